#include "folder_list/add_folders_job.h"

#include <QElapsedTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/posix/native_path.h"

namespace orvane {

namespace {

constexpr qint64 kStepBudgetNs = 1'000'000;
// The thread tells the window of its news once the window has waited this
// long: told of every small folder on its own, the window would be woken
// (and the thread would post) ten thousand times a second.
constexpr std::int64_t kTellAfterNs = 1'000'000;
// A wait not told of by then looks again (a walk that has long opened its
// folder, a call that does not return).
constexpr int kStillWaitingMs = 20;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// What the job's thread found, path by path, and what it is asked to do.
// A path's fields are written by the thread before its state says so, and
// then left to the window: the window never waits for a lock the thread
// holds, nor the thread for one of the window's.
struct AddFoldersJob::Outcomes {
  enum State : int { kNone, kOpened, kMeasured };
  struct Path {
    SizeQueryControl walk;
    std::optional<Folder> opened;  // its row can show while it is measured
    std::optional<FolderOutcome> measured;
    std::atomic<int> state{kNone};
  };

  explicit Outcomes(std::vector<bool> worth) : ahead(std::move(worth)), paths(new Path[ahead.size()]) {}

  const std::vector<bool> ahead;  // the paths measured ahead of their turn
  const std::unique_ptr<Path[]> paths;
  std::atomic<bool> cancelled{false};
  // The window's wait: since when (0 while it does not wait), and for what.
  std::atomic<std::int64_t> waitingSince{0};
  std::atomic<std::size_t> awaitedPath{0};
  std::atomic<int> awaitedState{kNone};

  std::mutex lock;                // the two below
  std::vector<std::size_t> now;   // paths to measure before the others
  bool running = false;           // the measuring runs on the job's thread
  std::size_t nextAhead = 0;      // the thread's own
};

AddFoldersJob::AddFoldersJob(IntakeRequest request, RowStore& rows, DropSeams seams, JobProgress& progress)
    : intake_(std::move(request), rows, seams), progress_(progress) {
  stillWaiting_.setSingleShot(true);
  stillWaiting_.setInterval(kStillWaitingMs);
  QObject::connect(&stillWaiting_, &QTimer::timeout, [this] { resume(); });
}

AddFoldersJob::~AddFoldersJob() { stopWalks(); }

void AddFoldersJob::startMeasuring() {
  outcomes_ = std::make_shared<Outcomes>(intake_.worthMeasuring());
  if (thread_.start()) keepMeasuring();
}

void AddFoldersJob::keepMeasuring() {
  {
    const std::lock_guard hold(outcomes_->lock);
    if (outcomes_->running) return;
    outcomes_->running = true;
  }
  // In order, the paths likely to get rows, each one asked for out of turn
  // first.
  thread_.run([this, outcomes = outcomes_, service = intake_.service(),
               paths = intake_.paths()](const JobThread::Reply& reply) {
    // Ends the window's wait once what it waits for is in and it has waited
    // a while, or at once when nothing else is left to measure.
    auto tell = [&](bool last) {
      std::int64_t since = outcomes->waitingSince.load();
      if (since == 0) return;
      if (outcomes->paths[outcomes->awaitedPath.load()].state.load() < outcomes->awaitedState.load()) return;
      if (!last && nowNs() - since < kTellAfterNs) return;
      if (outcomes->waitingSince.compare_exchange_strong(since, 0)) reply([this] { resume(); });
    };
    for (;;) {
      std::size_t i;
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
          break;
        }
      }
      Outcomes::Path& path = outcomes->paths[i];
      if (path.walk.cancel) continue;  // passed over by the window meanwhile
      FolderOutcome m = measureFolder(service.get(), paths[i], path.walk, [&](const Folder& folder) {
        path.opened = folder;
        path.state.store(Outcomes::kOpened);
        tell(false);
      });
      path.measured = std::move(m);
      path.state.store(Outcomes::kMeasured);
      tell(false);
    }
    tell(true);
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
    measuring_ = true;
    progress_.measuringBegan();
    startMeasuring();
    return Next::Step;
  }
  // Resumed, told or not: the thread need not tell of this wait any more.
  outcomes_->waitingSince.store(0);
  // The folders whose outcomes are in, for up to a millisecond: a turn of
  // the event loop for each small folder would cost more than measuring it.
  // Commands and repaints run between two steps, so between two folders; a
  // command given meanwhile ends the step.
  QElapsedTimer clock;
  clock.start();
  do {
    if (inHand_ == intake_.paths().size() || intake_.closing()) {
      stillWaiting_.stop();
      intake_.end();
      measuringEnded();
      return Next::Done;
    }
    if (const int awaited = takePath(); awaited != Outcomes::kNone && waitFor(awaited)) return Next::Wait;
  } while (clock.nsecsElapsed() < kStepBudgetNs && !jobAbove());
  return Next::Step;
}

bool AddFoldersJob::waitFor(int awaited) {
  Outcomes& o = *outcomes_;
  o.awaitedPath.store(inHand_);
  o.awaitedState.store(awaited);
  o.waitingSince.store(nowNs());
  // In meanwhile: taken now, unless the thread has told of it already (its
  // answer is on its way, and this wait ends with it).
  if (o.paths[inHand_].state.load() >= awaited && o.waitingSince.exchange(0) != 0) return false;
  if (!stillWaiting_.isActive()) stillWaiting_.start();
  return true;
}

int AddFoldersJob::takePath() {
  const std::size_t i = inHand_;
  if (!placed_) {
    // The path's turn: measured ahead or not, it is placed by the rows as
    // they are now.
    const bool placed = intake_.beginPath(i);
    if (!placed) {
      // Its walk stops, or never begins.
      if (Outcomes::Path& path = outcomes_->paths[i]; path.state.load() < Outcomes::kMeasured) path.walk.cancel = true;
      ++inHand_;
      return Outcomes::kNone;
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
      return Outcomes::kNone;
    }
    placed_ = true;  // placed once: a wait for its outcome does not place it again
    if (!outcomes_->ahead[i]) {
      // Not worth measuring when the intake began (listed then), but a
      // clear has made it so since.
      measureNow(i);
      return Outcomes::kOpened;
    }
  }
  Outcomes::Path& path = outcomes_->paths[i];
  const int state = path.state.load();
  if (state == Outcomes::kNone) return Outcomes::kOpened;
  // Set before the outcome whenever the folder could be opened.
  if (!rowShown_ && path.opened) {
    intake_.opened(*path.opened);
    rowShown_ = true;
  }
  if (state != Outcomes::kMeasured) {
    if (!walkWatched_) {
      walkWatched_ = true;
      progress_.walkBegan(std::shared_ptr<const SizeQueryControl>(outcomes_, &path.walk));
    }
    return Outcomes::kMeasured;
  }
  if (walkWatched_) {
    walkWatched_ = false;
    progress_.walkEnded();
  }
  // Taken out rather than copied: the thread is done with it.
  intake_.measured(std::move(*path.measured));
  path.measured.reset();
  rowShown_ = false;
  placed_ = false;
  ++inHand_;
  return Outcomes::kNone;
}

void AddFoldersJob::stopWalks() {
  if (!outcomes_) return;
  outcomes_->cancelled = true;
  for (std::size_t i = 0; i < outcomes_->ahead.size(); ++i) outcomes_->paths[i].walk.cancel = true;
}

bool AddFoldersJob::cancel() {
  // The walks stop within a moment, or are left behind if a call of theirs
  // never returns; the row of the folder in hand goes, so no row stays
  // without its texts.
  stopWalks();
  stillWaiting_.stop();
  if (walkWatched_) {
    walkWatched_ = false;
    progress_.walkEnded();
  }
  intake_.abandon();
  measuringEnded();
  return true;
}

std::optional<std::size_t> AddFoldersJob::stop() {
  if (!begun_) return intake_.leftOut(0, false);
  const std::size_t left = intake_.leftOut(inHand_, placed_);
  // As a close stops it, a walk stuck in the file system left behind; then
  // the list is ready again, as at the end.
  cancel();
  intake_.end();
  return left;
}

void AddFoldersJob::measuringEnded() {
  if (!measuring_) return;
  measuring_ = false;
  progress_.measuringEnded();
}

}  // namespace orvane
