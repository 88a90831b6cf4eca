#pragma once
// The export command on real files: a scripted save dialog, recorded message
// boxes and busy calls, and a fixture with a temporary folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "folder_list/csv_export.h"
#include "folder_list/finished_row.h"
#include "fs_fixture.h"
#include "message_style_text.h"

namespace orvane {

using test::reportFromChild;

inline void addReadable(RowStore& rows, const std::string& name, std::uint64_t bytes, const std::string& path) {
  appendReadableRow(rows, name, {bytes, 1}, path);
}

inline void addUnreadable(RowStore& rows, const std::string& name, const std::string& path) {
  appendUnreadableRow(rows, name, path);
}

// The names in folder dir, sorted: what shows a temporary file left behind.
inline std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Answers the dialog as a user would: picks `answer`, keeps the offered
// name (answer ""), or cancels (no answer). Records the settings it was
// shown with.
class ScriptedSaveDialog : public SaveDialog {
 public:
  struct Settings {
    bool confirmOverwrite;
    bool pathMustExist;
    std::string defaultSuffix;
    std::string fileTypes;
    std::string offered;
  };
  std::optional<std::string> answer;
  int type = 1;  // the file type the user leaves chosen
  std::vector<Settings> shows;

  bool exec() override {
    shows.push_back({confirmOverwrite, pathMustExist, defaultSuffix, fileTypes, fileName});
    if (!answer) return false;
    if (!answer->empty()) fileName = *answer;
    fileType = type;
    return true;
  }
};

class RecordedMessages : public MessageBoxes {
 public:
  std::vector<std::pair<std::string, MessageStyle>> shown;
  void show(const std::string& text, MessageStyle style) override { shown.emplace_back(text, style); }
};

// Keeps the busy toggle's calls.
class BusyCalls : public ListWindow {
 public:
  explicit BusyCalls(std::vector<bool>& calls) : calls_(calls) {}
  void setBusy(bool busy) override { calls_.push_back(busy); }

 private:
  std::vector<bool>& calls_;
};

class CsvExportTest : public ::testing::Test {
 protected:
  void runExport() {
    exportList(rows, {window, dialog, messages});
  }
  // What the child of a forked test reports back: the messages (the
  // temporary folder in them as "~") and the busy calls.
  std::string outcome() const {
    std::string s;
    for (const auto& [text, style] : messages.shown) {
      std::string shown = text;
      for (std::size_t at; (at = shown.find(dir)) != std::string::npos;) shown.replace(at, dir.size(), "~");
      s += shown + " [" + std::string(test::styleText(style)) + "]\n";
    }
    for (const bool b : busy) s += b ? "busy;" : "idle;";
    return s;
  }

  test::TempDir tmp;  // readable by the unprivileged child of the permission tests
  const std::string dir = tmp.path();
  RowStore rows;
  ScriptedSaveDialog dialog;
  RecordedMessages messages;
  std::vector<bool> busy;
  BusyCalls window{busy};
};

}  // namespace orvane
