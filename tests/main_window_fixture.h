#pragma once
// The main window offscreen with seams of the tests' own: a walk or a move
// held at a gate on the job's thread, dialogs that answer at once, and
// folders dropped on the list as a file manager drops them.

#include <QTest>
#include <QUrl>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "answering_seams.h"
#include "app/window_seams.h"
#include "drop_events.h"
#include "folder_list/main_window.h"
#include "fs_fixture.h"
#include "platform/destination_picker.h"
#include "platform/file_manager.h"
#include "platform/move_review.h"
#include "platform/posix/posix_folder_service.h"
#include "platform/qt/report_list.h"
#include "window_jobs.h"

namespace orvane::test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class CountingAlert : public Alert {
 public:
  int beeps = 0;
  void beep() override { ++beeps; }
};

// Holds walks and moves on the job's thread, by folder name, until the test
// lets them go (or, unless told otherwise, the walk is cancelled). A walk
// held here counts files meanwhile.
class Gate {
 public:
  // On the job's thread.
  void hold(const std::string& name, SizeQueryControl* control, bool ignoringCancel = false) {
    std::unique_lock lock(m_);
    if (!names_.count(name)) return;
    ++held_[name];
    while (!open_ && names_.count(name) && !(control && control->cancel && !ignoringCancel)) {
      if (control) {
        control->files += 10;
        control->bytes += 1000;
      }
      wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  void holdAt(std::initializer_list<std::string> names) {
    const std::lock_guard lock(m_);
    names_.insert(names.begin(), names.end());
  }
  // On the test's thread: the event loop runs until `name` has been held
  // `times` times in all.
  bool waitHeld(const std::string& name, int times = 1) {
    return QTest::qWaitFor(
        [&] {
          const std::lock_guard lock(m_);
          return held_[name] >= times;
        },
        10000);
  }
  void open() {
    const std::lock_guard lock(m_);
    open_ = true;
    wake_.notify_all();
  }
  // Lets the walks of one name go, now and later.
  void release(const std::string& name) {
    const std::lock_guard lock(m_);
    names_.erase(name);
    wake_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable wake_;
  std::set<std::string> names_;
  std::map<std::string, int> held_;
  bool open_ = false;
};

// Wraps the real folder service; lets a test act inside a size query or a
// move, on the job's thread.
class HookedService : public FolderService {
 public:
  std::function<void(const Folder&, SizeQueryControl*)> beforeSize;
  std::function<void(const Folder&)> beforeMove;
  std::unique_ptr<FolderService> real = makePosixFolderService();

  Result<Folder> getFolder(const std::string& path) override { return real->getFolder(path); }
  Result<FolderSize> size(const Folder& folder, SizeQueryControl* control) override {
    if (beforeSize) beforeSize(folder, control);
    if (control && control->cancel) return Error(ErrorKind::Interrupted);
    return real->size(folder, control);
  }
  Result<void> move(const Folder& folder, const std::string& dest, const std::atomic<bool>* stop) override {
    if (beforeMove) beforeMove(folder);
    return real->move(folder, dest, stop);
  }
};

class AnsweringPicker : public DestinationPicker {
 public:
  std::optional<std::string> answer;
  std::optional<std::string> pick() override { return answer; }
};

struct NoFileManager : FileManager {
  void open(const std::string&, Opened done) override { done({}); }
};

// A file URL of native bytes, whatever their encoding.
inline QUrl urlOf(const std::string& nativePath) {
  return QUrl::fromEncoded("file://" + QByteArray(nativePath.data(), static_cast<qsizetype>(nativePath.size())).toPercentEncoding("/"));
}

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    seams_.alert = &alert_;
    seams_.saveDialog = &saveDialog_;
    seams_.picker = &picker_;
    seams_.review = &review_;
    seams_.fileManager = &files_;
    seams_.messages = &messages_;
    seams_.folderServiceFactory = [this]() -> Result<std::unique_ptr<FolderService>> {
      auto service = std::make_unique<HookedService>();
      service->beforeSize = beforeSize_;
      service->beforeMove = beforeMove_;
      return std::unique_ptr<FolderService>(std::move(service));
    };
  }
  ~MainWindowTest() override {
    // Lets go of every thread a test left held, and gives it a moment to
    // end before the folders go.
    gate_.open();
    QTest::qWait(20);
  }

  // Drops and waits until the drop has been handled; the view then shows
  // every row of the store.
  void dropAndWait(MainWindow& w, const QList<QUrl>& urls) {
    ASSERT_EQ(dropOn(w, urls), Qt::CopyAction);
    ASSERT_TRUE(waitForJobs(w));
    ASSERT_TRUE(w.list()->isEnabled());
    ASSERT_EQ(static_cast<std::size_t>(w.list()->model()->rowCount()), w.rows().count());
  }
  QUrl folder(const std::string& name) {
    std::filesystem::create_directories(tmp_.fsPath() / name);
    return urlOf((tmp_.fsPath() / name).string());
  }
  // Walks of these folders wait at the gate.
  void holdWalksOf(std::initializer_list<std::string> names) {
    gate_.holdAt(names);
    beforeSize_ = [this](const Folder& f, SizeQueryControl* control) { gate_.hold(f.name, control); };
  }

  TempDir tmp_;
  CountingAlert alert_;
  AnsweringSaveDialog saveDialog_;
  AnsweringPicker picker_;
  // OK on every folder, as a user who looks and agrees.
  struct AcceptingReview : MoveReview {
    bool confirm(std::vector<ReviewedFolder>&, const std::string&) override { return true; }
  } review_;
  NoFileManager files_;
  RecordedMessages messages_;
  Gate gate_;
  std::function<void(const Folder&, SizeQueryControl*)> beforeSize_;
  std::function<void(const Folder&)> beforeMove_;
  MainWindowSeams seams_ = desktopSeams();
};

}  // namespace orvane::test
