#include "folder_list/add_folders_job.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>

#include "platform/posix/native_path.h"

namespace orvane {

namespace {

using Clock = std::chrono::steady_clock;
// The thread wakes a waiting window once it has waited this long, or at the
// last folder: woken for every small folder on its own, the window would
// take longer over the wake-ups than the thread over the folders.
constexpr auto kTellAfter = std::chrono::milliseconds(1);
// A wait not told of by then looks again: news queued just before the
// thread went into a call that does not return.
constexpr int kStillWaitingMs = 20;

}  // namespace

// What the job's thread has found, in the order it found it, until the
// window takes it; and what the window asks of the thread. The window holds
// the lock only to swap the queue out or to ask; it never waits on the
// thread's work.
struct AddFoldersJob::Queue {
  // One piece of news of path `path`: it has opened (folder), or it has
  // been measured (outcome).
  struct News {
    std::size_t path = 0;
    std::optional<Folder> opened;
    std::optional<FolderOutcome> measured;
  };

  explicit Queue(std::vector<bool> worth) : ahead(std::move(worth)), walks(new SizeQueryControl[ahead.size()]) {}

  const std::vector<bool> ahead;  // the paths measured ahead of their turn
  const std::unique_ptr<SizeQueryControl[]> walks;
  std::vector<News> taking;  // the window's own: the news it takes in

  std::mutex lock;  // everything below
  std::vector<News> news;
  bool windowWaits = false;       // the window has found nothing: wake it with the news
  Clock::time_point waitingSince;  // when it began to wait
  bool cancelled = false;
  std::vector<std::size_t> now;   // paths to measure before the others
  bool running = false;           // the measuring runs on the job's thread
  std::size_t nextAhead = 0;      // the thread's own

  // Queues the news; true when the window is to be woken now. The
  // thread's last folder tells with `now`.
  bool push(std::optional<News> item, bool now = false) {
    const std::lock_guard hold(lock);
    if (item) news.push_back(std::move(*item));
    if (!windowWaits || news.empty()) return false;
    if (!now && Clock::now() - waitingSince < kTellAfter) return false;
    windowWaits = false;
    return true;
  }
};

AddFoldersJob::AddFoldersJob(IntakeRequest request, RowStore& rows, DropSeams seams, JobProgress& progress)
    : intake_(std::move(request), rows, seams), progress_(progress) {
  stillWaiting_.setSingleShot(true);
  stillWaiting_.setInterval(kStillWaitingMs);
  QObject::connect(&stillWaiting_, &QTimer::timeout, [this] { resume(); });
}

AddFoldersJob::~AddFoldersJob() { stopWalks(); }

void AddFoldersJob::startMeasuring() {
  queue_ = std::make_shared<Queue>(intake_.worthMeasuring());
  taken_.resize(intake_.paths().size());
  if (thread_.start()) keepMeasuring();
}

void AddFoldersJob::keepMeasuring() {
  {
    const std::lock_guard hold(queue_->lock);
    if (queue_->running) return;
    queue_->running = true;
  }
  // In order, the paths likely to get rows, each one asked for out of turn
  // first.
  thread_.run([this, queue = queue_, service = intake_.service(),
               paths = intake_.paths()](const JobThread::Reply& reply) {
    auto tell = [&](std::optional<Queue::News> news, bool now = false) {
      if (queue->push(std::move(news), now)) reply([this] { resume(); });
    };
    for (;;) {
      std::size_t i;
      {
        const std::lock_guard hold(queue->lock);
        while (queue->nextAhead < paths.size() && !queue->ahead[queue->nextAhead]) ++queue->nextAhead;
        if (queue->cancelled) return;
        if (!queue->now.empty()) {
          i = queue->now.back();
          queue->now.pop_back();
        } else if (queue->nextAhead < paths.size()) {
          i = queue->nextAhead++;
        } else {
          queue->running = false;
          break;
        }
      }
      SizeQueryControl& walk = queue->walks[i];
      if (walk.cancel) continue;  // passed over by the window meanwhile
      FolderOutcome m = measureFolder(service.get(), paths[i], walk,
                                      [&](const Folder& folder) { tell(Queue::News{i, folder, std::nullopt}); });
      tell(Queue::News{i, std::nullopt, std::move(m)});
    }
    tell(std::nullopt, true);
  });
}

void AddFoldersJob::measureNow(std::size_t i) {
  {
    const std::lock_guard hold(queue_->lock);
    queue_->now.push_back(i);
  }
  keepMeasuring();
}

bool AddFoldersJob::takeQueue() {
  std::vector<Queue::News>& news = queue_->taking;
  {
    const std::lock_guard hold(queue_->lock);
    // The thread goes on in the buffer taken last time, emptied.
    news.swap(queue_->news);
    // Nothing in: the thread wakes the job with its news.
    if (!news.empty()) {
      queue_->windowWaits = false;
    } else if (!queue_->windowWaits) {
      queue_->windowWaits = true;
      queue_->waitingSince = Clock::now();
    }
  }
  const bool any = !news.empty();
  for (Queue::News& n : news) {
    Taken& t = taken_[n.path];
    if (n.opened) t.opened = std::move(n.opened);
    if (n.measured) t.measured = std::move(n.measured);
  }
  news.clear();
  return any;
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
  // What has come in since the last turn, a folder at a time; commands and
  // repaints run between two turns, so between two folders (a command given
  // meanwhile ends the turn).
  takeQueue();
  for (std::size_t taken = 0;; ++taken) {
    if (inHand_ == intake_.paths().size() || intake_.closing()) {
      stillWaiting_.stop();
      intake_.end();
      measuringEnded();
      return Next::Done;
    }
    // What came in is taken: the rest is the next turn's, or comes with
    // the thread's next news.
    if (taken > 0 && !placed_ && !hasNews(inHand_)) return takeQueue() ? Next::Step : waitForNews();
    // The folder in hand is taken in whole before any other job runs: its
    // news is looked for now, else the thread wakes the job with it.
    while (!takePath()) {
      if (!takeQueue()) return waitForNews();
    }
    if (jobAbove()) return Next::Step;
  }
}

WindowJob::Next AddFoldersJob::waitForNews() {
  if (!stillWaiting_.isActive()) stillWaiting_.start();
  return Next::Wait;
}

bool AddFoldersJob::hasNews(std::size_t i) const {
  // A path not measured ahead, or with no thread to measure it, is placed
  // at once: it may well get no row.
  return taken_[i].opened || taken_[i].measured || !queue_->ahead[i] || !thread_.started();
}

void AddFoldersJob::listUnmeasured(std::size_t i) {
  FolderOutcome m;
  const std::string& p = intake_.paths()[i];
  auto cleaned = absoluteCleanPath(p);
  m.folder = Folder{lastPathComponent(cleaned ? cleaned.value() : p), p};
  m.failed = true;
  m.sizeFailure = Error::fromErrno(EAGAIN);
  intake_.opened(*m.folder);
  intake_.measured(std::move(m));
}

bool AddFoldersJob::takePath() {
  const std::size_t i = inHand_;
  if (!placed_) {
    // The path's turn: measured ahead or not, it is placed by the rows as
    // they are now.
    if (!intake_.beginPath(i)) {
      // Its walk stops, or never begins.
      if (!taken_[i].measured) queue_->walks[i].cancel = true;
      ++inHand_;
      return true;
    }
    if (!thread_.started()) {
      // No thread to measure on (the system gives none): the folder is
      // listed with the reason, never measured here.
      listUnmeasured(i);
      ++inHand_;
      return true;
    }
    placed_ = true;  // placed once: a wait for its outcome does not place it again
    if (!queue_->ahead[i]) {
      // Not worth measuring when the intake began (listed then), but a
      // clear has made it so since.
      measureNow(i);
      return false;
    }
  }
  Taken& path = taken_[i];
  // Opened before it is measured whenever the folder could be opened.
  if (!rowShown_ && path.opened) {
    intake_.opened(*path.opened);
    rowShown_ = true;
  }
  if (!path.measured) {
    if (rowShown_ && !walkWatched_) {
      walkWatched_ = true;
      progress_.walkBegan(std::shared_ptr<const SizeQueryControl>(queue_, &queue_->walks[i]));
    }
    return false;
  }
  if (walkWatched_) {
    walkWatched_ = false;
    progress_.walkEnded();
  }
  intake_.measured(std::move(*path.measured));
  path = Taken{};
  rowShown_ = false;
  placed_ = false;
  ++inHand_;
  return true;
}

void AddFoldersJob::stopWalks() {
  if (!queue_) return;
  {
    const std::lock_guard hold(queue_->lock);
    queue_->cancelled = true;
  }
  for (std::size_t i = 0; i < queue_->ahead.size(); ++i) queue_->walks[i].cancel = true;
}

bool AddFoldersJob::cancel() {
  // The walks stop within a moment, or are left behind if a call of theirs
  // never returns; the row of the folder in hand goes, so no row stays
  // without its texts, or is as it was if it is measured again.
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
