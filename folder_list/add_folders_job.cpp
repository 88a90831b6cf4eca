#include "folder_list/add_folders_job.h"

#include <QElapsedTimer>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/posix/native_path.h"

namespace orvane {

namespace {

constexpr qint64 kStepBudgetNs = 1'000'000;

}  // namespace

// What the job's thread found, path by path, and what it is asked to do.
struct AddFoldersJob::Outcomes {
  struct Path {
    std::shared_ptr<SizeQueryControl> walk;  // none until its measuring begins
    std::optional<Folder> opened;            // its row can show while it is measured
    std::optional<FolderOutcome> measured;
  };
  std::mutex lock;
  std::vector<Path> paths;        // by index
  std::vector<bool> ahead;        // the paths measured ahead of their turn
  std::size_t nextAhead = 0;
  std::vector<std::size_t> now;   // paths to measure before the others
  bool running = false;           // the measuring runs on the job's thread
  bool nudged = false;            // the window has been told of news not yet taken
  bool cancelled = false;
};

AddFoldersJob::AddFoldersJob(IntakeRequest request, RowStore& rows, DropSeams seams, JobProgress& progress)
    : intake_(std::move(request), rows, seams), progress_(progress), outcomes_(std::make_shared<Outcomes>()) {}

AddFoldersJob::~AddFoldersJob() { stopWalks(); }

void AddFoldersJob::startMeasuring() {
  outcomes_->paths.resize(intake_.paths().size());
  outcomes_->ahead = intake_.worthMeasuring();
  if (thread_.start()) keepMeasuring();
}

void AddFoldersJob::keepMeasuring() {
  {
    const std::lock_guard hold(outcomes_->lock);
    if (outcomes_->running) return;
    outcomes_->running = true;
  }
  // In order, the paths likely to get rows, each one asked for out of turn
  // first. News is told once until the window has taken it.
  thread_.run([this, outcomes = outcomes_, service = intake_.service(),
               paths = intake_.paths()](const JobThread::Reply& reply) {
    auto tell = [&] {
      if (outcomes->nudged) return;
      outcomes->nudged = true;
      reply([this] {
        {
          const std::lock_guard hold(outcomes_->lock);
          outcomes_->nudged = false;
        }
        resume();
      });
    };
    for (;;) {
      std::size_t i;
      auto walk = std::make_shared<SizeQueryControl>();
      {
        const std::lock_guard hold(outcomes->lock);
        while (outcomes->nextAhead < paths.size() && !outcomes->ahead[outcomes->nextAhead]) ++outcomes->nextAhead;
        if (outcomes->cancelled) return;
        if (!outcomes->now.empty()) {
          i = outcomes->now.back();
          outcomes->now.pop_back();
        } else if (outcomes->nextAhead < paths.size()) {
          i = outcomes->nextAhead++;
        } else {
          outcomes->running = false;
          return;
        }
        outcomes->paths[i] = {walk, std::nullopt, std::nullopt};
      }
      FolderOutcome m = measureFolder(service.get(), paths[i], *walk, [&](const Folder& folder) {
        const std::lock_guard hold(outcomes->lock);
        outcomes->paths[i].opened = folder;
        tell();
      });
      const std::lock_guard hold(outcomes->lock);
      outcomes->paths[i].measured = std::move(m);
      tell();
    }
  });
}

void AddFoldersJob::measureNow(std::size_t i) {
  {
    const std::lock_guard hold(outcomes_->lock);
    outcomes_->now.push_back(i);
  }
  keepMeasuring();
}

WindowJob::Next AddFoldersJob::step() {
  if (!begun_) {
    begun_ = true;
    intake_.begin();
    startMeasuring();
    return Next::Step;
  }
  // The folders whose outcomes are in, for up to a millisecond: a turn of
  // the event loop for each small folder would cost more than measuring it.
  // Commands and repaints run between two steps, so between two folders; a
  // command given meanwhile ends the step.
  QElapsedTimer clock;
  clock.start();
  do {
    if (inHand_ == intake_.paths().size() || intake_.closing()) {
      intake_.end();
      return Next::Done;
    }
    if (!takePath()) return Next::Wait;
  } while (clock.nsecsElapsed() < kStepBudgetNs && !jobAbove());
  return Next::Step;
}

bool AddFoldersJob::takePath() {
  const std::size_t i = inHand_;
  // The outcome, once in, is taken out rather than copied: every way on
  // from here either hands it to the row or leaves the path behind.
  Outcomes::Path path;
  bool measuredAhead;
  {
    const std::lock_guard hold(outcomes_->lock);
    Outcomes::Path& shared = outcomes_->paths[i];
    path = {shared.walk, shared.opened, std::move(shared.measured)};
    shared.measured.reset();
    measuredAhead = outcomes_->ahead[i];
  }
  if (!rowShown_ && !measuringNow_) {
    // The path's turn: measured ahead or not, it is placed by the rows as
    // they are now.
    const bool placed = intake_.beginPath(i);
    if (!placed) {
      if (path.walk && !path.measured) path.walk->cancel = true;
      ++inHand_;
      return true;
    }
    if (!thread_.started()) {
      // No thread to measure on (the system gives none): the folder is
      // listed with the reason, never measured here.
      FolderOutcome m;
      const std::string& p = intake_.paths()[i];
      auto cleaned = absoluteCleanPath(p);
      m.folder = Folder{lastPathComponent(cleaned ? cleaned.value() : p), p};
      m.failed = true;
      m.sizeFailure = Error::fromErrno(EAGAIN);
      intake_.opened(*m.folder);
      intake_.measured(std::move(m));
      ++inHand_;
      return true;
    }
    if (!measuredAhead) {
      // Not worth measuring when the intake began (listed then), but a
      // clear has made it so since.
      measuringNow_ = true;
      measureNow(i);
      return false;
    }
  }
  if (!path.walk) return false;
  if (!rowShown_) {
    // Set before the outcome whenever the folder could be opened.
    if (path.opened) {
      intake_.opened(*path.opened);
      rowShown_ = true;
    }
  }
  if (!path.measured) {
    if (!walkWatched_) {
      walkWatched_ = true;
      progress_.walkBegan(path.walk);
    }
    return false;
  }
  if (walkWatched_) {
    walkWatched_ = false;
    progress_.walkEnded();
  }
  intake_.measured(std::move(*path.measured));
  rowShown_ = false;
  measuringNow_ = false;
  ++inHand_;
  return true;
}

void AddFoldersJob::stopWalks() {
  const std::lock_guard hold(outcomes_->lock);
  outcomes_->cancelled = true;
  for (auto& p : outcomes_->paths) {
    if (p.walk) p.walk->cancel = true;
  }
}

bool AddFoldersJob::cancel() {
  // The walks stop within a moment, or are left behind if a call of theirs
  // never returns; the row of the folder in hand goes, so no row stays
  // without its texts.
  stopWalks();
  if (walkWatched_) {
    walkWatched_ = false;
    progress_.walkEnded();
  }
  intake_.abandon();
  return true;
}

}  // namespace orvane
