#pragma once
// A thread of its own for the work of one command of the window, whose
// answers come back on the window's thread through its event loop.
// Thread: made and given tasks on the window's thread; the tasks run on the
// job's own thread and may block there.

#include <functional>
#include <memory>

class QObject;

namespace orvane {

// Tasks run one after the other on the thread, in the order given. A task
// sends its answers with the Reply it is handed: each runs later on the
// thread that made the JobThread, from its event loop, as long as the
// JobThread lives; answers sent after it has gone are dropped.
//
// The thread is never joined. Going away, a JobThread drops the tasks not
// begun yet, and the thread ends when the task in hand returns: a call that
// never returns (a file system that no longer answers) keeps only that
// thread, never the window, and the process ends without it.
class JobThread {
 public:
  // Thread-safe, copyable, and valid after the JobThread has gone.
  using Reply = std::function<void(std::function<void()> onWindowThread)>;
  using Task = std::function<void(const Reply& reply)>;

  JobThread();
  ~JobThread();
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Starts the thread; false when the system gives no thread (a per-user
  // process limit reached, say). Tasks given before are kept for the start.
  bool start();
  bool started() const;
  void run(Task task);

  // A one-off: `work` on a thread of its own, then its result handed to
  // `done` on the calling thread while `context` lives. False when no thread
  // could be started; `done` is then never called.
  template <class Work, class Done>
  static bool runDetached(QObject* context, Work work, Done done);

 private:
  struct Shared;
  static bool startDetached(QObject* context, std::function<std::function<void()>()> work);
  std::shared_ptr<Shared> shared_;
};

template <class Work, class Done>
bool JobThread::runDetached(QObject* context, Work work, Done done) {
  return startDetached(context, [work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
    auto result = std::make_shared<decltype(work())>(work());
    return [done = std::move(done), result] { done(std::move(*result)); };
  });
}

}  // namespace orvane
