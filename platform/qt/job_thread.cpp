#include "platform/qt/job_thread.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvane {

namespace {

// Where a thread's answers land: an object of the window's thread. Its
// address is handed out under the lock, and taken back under it when it
// goes, so no answer is posted to an object that no longer exists (the
// answers posted before are dropped with it).
struct Mailbox {
  std::mutex lock;
  QObject* inbox = nullptr;

  void post(std::function<void()> onWindowThread) {
    const std::lock_guard hold(lock);
    if (inbox) QMetaObject::invokeMethod(inbox, std::move(onWindowThread), Qt::QueuedConnection);
  }
};

class Inbox : public QObject {
 public:
  Inbox(std::shared_ptr<Mailbox> mailbox, QObject* parent) : QObject(parent), mailbox_(std::move(mailbox)) {
    mailbox_->inbox = this;
  }
  ~Inbox() override {
    const std::lock_guard hold(mailbox_->lock);
    mailbox_->inbox = nullptr;
  }

 private:
  std::shared_ptr<Mailbox> mailbox_;
};

// Starts a detached thread; false when the system gives none.
bool startThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

struct JobThread::Shared {
  std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
  std::unique_ptr<Inbox> inbox;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Task> tasks;
  bool gone = false;
  bool started = false;
};

JobThread::JobThread() : shared_(std::make_shared<Shared>()) {
  shared_->inbox = std::make_unique<Inbox>(shared_->mailbox, nullptr);
}

JobThread::~JobThread() {
  {
    const std::lock_guard hold(shared_->lock);
    shared_->gone = true;
    shared_->tasks.clear();
  }
  shared_->wake.notify_all();
  // No answer lands after this; the thread keeps `shared_` alive until it
  // ends, and this object never waits for it.
  shared_->inbox.reset();
}

bool JobThread::start() {
  if (shared_->started) return true;
  shared_->started = startThread([shared = shared_] {
    const std::shared_ptr<Mailbox> mailbox = shared->mailbox;
    const Reply reply = [mailbox](std::function<void()> onWindowThread) { mailbox->post(std::move(onWindowThread)); };
    for (;;) {
      Task task;
      {
        std::unique_lock hold(shared->lock);
        shared->wake.wait(hold, [&] { return shared->gone || !shared->tasks.empty(); });
        if (shared->gone) return;
        task = std::move(shared->tasks.front());
        shared->tasks.pop_front();
      }
      task(reply);
    }
  });
  return shared_->started;
}

bool JobThread::started() const { return shared_->started; }

void JobThread::run(Task task) {
  {
    const std::lock_guard hold(shared_->lock);
    shared_->tasks.push_back(std::move(task));
  }
  shared_->wake.notify_one();
}

bool JobThread::startDetached(QObject* context, std::function<std::function<void()>()> work) {
  auto mailbox = std::make_shared<Mailbox>();
  auto* inbox = new Inbox(mailbox, context);
  // The answer runs only while the inbox lives, so it may name it; the
  // inbox's use ends with the answer.
  const bool started = startThread([mailbox, inbox, work = std::move(work)] {
    mailbox->post([done = work(), inbox] {
      done();
      inbox->deleteLater();
    });
  });
  if (!started) delete inbox;
  return started;
}

}  // namespace orvane
