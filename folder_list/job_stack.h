#pragma once
// The window's commands that take longer than one turn of the event loop,
// as jobs on a stack that the event loop drives one step at a time.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class JobStack;

// One command in hand. A step does a short piece of work on the window's
// thread (one folder of a drop, say); what can wait on a file system runs on
// a thread of the job's own, and the job waits for its answer between
// steps.
class WindowJob {
 public:
  virtual ~WindowJob() = default;

  enum class Next {
    Step,  // step again at the next turn of the event loop
    Wait,  // an answer from another thread is awaited; resume() follows
    Done,  // the job has ended
  };
  virtual Next step() = 0;

  // The window is closing: stop what can stop. True when the job may go at
  // once (a thread still working is left behind); false when it must finish
  // first what it cannot leave half done, and then calls finished().
  virtual bool cancel() = 0;

  // The user stops what is being measured (Escape). A job that measures
  // stops as a close stops it, ends as it would at its end, and returns how
  // many of its folders it left out; it then goes. Any other job returns
  // nothing and goes on.
  virtual std::optional<std::size_t> stop() { return std::nullopt; }

 protected:
  // The awaited answer is in: the job steps again when its turn comes.
  void resume();
  // A cancelled job that had to finish something has done so.
  void finished();
  // Another job has come on top, and runs once this step has returned.
  bool jobAbove() const;

 private:
  friend class JobStack;
  JobStack* stack_ = nullptr;
};

// The jobs in hand, the newest on top. Only the top job steps, and none
// while any job waits for an answer: a job started meanwhile (a second
// drop, a menu command) begins once that answer is in and the waiting job
// has taken it, between two of its steps, and runs to its end before that
// one goes on.
class JobStack : public QObject {
  Q_OBJECT
 public:
  explicit JobStack(QObject* parent = nullptr);
  ~JobStack() override;

  void push(std::unique_ptr<WindowJob> job);
  // A command of one step, run in the same order as the others.
  void push(std::function<void()> command);
  bool empty() const { return jobs_.empty(); }

  // Cancels every job; those that need not finish anything go at once.
  // emptied() follows when the last one has gone (at once if none is left).
  void cancelAll();
  // Stops the jobs that measure (WindowJob::stop); the others go on. The
  // folders they left out, or nothing when no job measured.
  std::optional<std::size_t> stop();

 signals:
  // The last job has ended.
  void emptied();

 private:
  friend class WindowJob;
  void schedule();
  void stepTop();
  void resume(WindowJob* job);
  void remove(WindowJob* job);

  std::vector<std::unique_ptr<WindowJob>> jobs_;
  WindowJob* waiting_ = nullptr;  // the job whose answer is awaited
  WindowJob* resumed_ = nullptr;  // its answer is in: it steps next
  bool scheduled_ = false;
  bool stepping_ = false;  // inside a step (which may run a modal dialog's loop)
  bool cancelled_ = false;
};

}  // namespace orvane
