#pragma once
// The relocation of zero-byte folders driven as the window's job drives it,
// with the window, picker, messages and file manager recorded in one log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "folder_list/finished_row.h"
#include "folder_list/zero_cut.h"
#include "fs_fixture.h"
#include "message_style_text.h"
#include "platform/posix/posix_folder_service.h"

namespace orvane::test {

inline constexpr ByteCount kZero;  // the size of an empty folder

// Why a folder was not moved: its name taken where it was to go.
inline const std::string kTaken = "移動先に同じ名前のフォルダかファイルがあります";

// Drives a run as the window's job does, in one go; the window moves each
// folder on a thread of its own.
inline void runZeroCut(RowStore& rows, ZeroCutSeams seams) {
  ZeroCutRun run(rows, seams);
  if (!run.begin()) return;
  while (const ZeroCutFolder* folder = run.nextFolder()) {
    run.moved(moveListedFolder(*run.service(), folder->path, run.destination()));
  }
  bool ended = false;
  run.end([&] { ended = true; });
  EXPECT_TRUE(ended);
}

struct Recorder : ListWindow, DestinationPicker, MessageBoxes, FileManager {
  std::vector<std::string> log;
  std::optional<std::string> answer;  // what the picker returns; nothing: cancelled
  bool fileManagerFails = false;
  bool answersLater = false;  // the file manager's answers wait in `later`
  std::vector<std::function<void()>> later;
  std::vector<std::string> texts;

  void setBusy(bool busy) override { log.push_back(busy ? "busy" : "idle"); }
  std::optional<std::string> pick() override {
    log.push_back("picker");
    return answer;
  }
  void show(const std::string& text, MessageStyle style) override {
    log.push_back(std::string("message ") + styleText(style));
    texts.push_back(text);
  }
  void open(const std::string& folder, Opened done) override {
    log.push_back("open " + folder);
    Result<void> result = fileManagerFails ? Result<void>(Error::fromErrno(ENOENT, "xdg-open")) : Result<void>();
    if (!answersLater) return done(result);
    later.push_back([done, result] { done(result); });
  }
  // Gives the file manager's answer awaited longest.
  void answerOpen() {
    ASSERT_FALSE(later.empty());
    auto next = std::move(later.front());
    later.erase(later.begin());
    next();
  }
};

class Relocation : public ::testing::Test {
 protected:
  // A row as the drop handling makes it: name, size, full path; without a
  // size, a folder whose size could not be read. moveFailed: marked as an
  // earlier move of zero-byte folders left it.
  void addRow(const std::string& fullPath, std::optional<ByteCount> bytes, bool moveFailed = false) {
    const std::size_t i = rows.add(fullPath.substr(fullPath.rfind('/') + 1));
    if (bytes) {
      rows.setMeasured(i, {*bytes, 0}, fullPath);
    } else {
      rows.setUnreadable(i, kUnreadableNotice, fullPath);
    }
    if (moveFailed) rows.setMoveFailed(i);
  }
  std::vector<std::string> pathsLeft() const {
    std::vector<std::string> out;
    for (const FolderRow& r : rows.rows()) out.push_back(r.path);
    return out;
  }
  void run() {
    runZeroCut(rows, {rec, rec, factory, rec, rec});
  }

  Recorder rec;
  RowStore rows;
  FolderServiceFactory factory = [] {
    return Result<std::unique_ptr<FolderService>>(makePosixFolderService());
  };
  TempDir tmp;
};

}  // namespace orvane::test
