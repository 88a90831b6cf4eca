#include "folder_list/csv_run.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "folder_list/csv_export.h"
#include "folder_list/drop_ingestion.h"
#include "platform/posix/cp932.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/save_file.h"
#include "platform/utf8.h"

namespace orvane {

namespace {

// The drop's window, with nobody looking at it: nothing to enable, point
// or paint; the status goes to the progress.
class UnseenWindow : public DropWindow {
 public:
  explicit UnseenWindow(const CsvRunProgress& progress) : progress_(progress) {}
  void setBusy(bool) override {}
  void giveFocus() override {}
  void setWaitPointer(bool) override {}
  void setStatusText(const std::string& text) override {
    if (progress_.folderBegun && !ended) progress_.folderBegun(text);
  }
  bool closing() const override { return false; }
  // The intake is ending: its summary of what it passed over is for the
  // window's status line, and standard error gets a line a path instead.
  bool ended = false;

 private:
  const CsvRunProgress& progress_;
};

// Every byte to standard output, or the reason it could not be.
Result<void> writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retryInterrupted([&] { return ::write(STDOUT_FILENO, bytes.data(), bytes.size()); });
    if (n < 0) return Error::fromErrno(errno, "-");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// "2 rows: /t/a, /t/b", the first few named.
std::string namedRows(const std::vector<std::string>& paths) {
  constexpr std::size_t kNamed = 5;
  std::string text = std::to_string(paths.size()) + (paths.size() == 1 ? " row: " : " rows: ");
  for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i) text += (i > 0 ? ", " : "") + displayUtf8(paths[i]);
  if (paths.size() > kNamed) text += " and " + std::to_string(paths.size() - kNamed) + " more";
  return text;
}

bool isUtf8(std::string_view text) { return displayUtf8(text) == text; }

}  // namespace

ListedFolders listFolders(const std::vector<std::string>& paths, const FolderServiceFactory& services,
                          const CsvRunProgress& progress) {
  // The window's intake, its steps taken one after another on this thread:
  // the same rules for every path as a drop.
  ListedFolders listed;
  RowStore& rows = listed.rows;
  rows.setFinishListener(progress.rowFinished);
  UnseenWindow window(progress);
  FolderIntake intake({paths}, rows, DropSeams{window, services});
  intake.begin();
  while (const std::string* path = intake.nextPath()) {
    SizeQueryControl control;
    if (progress.walked) {
      control.pumpInterval = std::chrono::milliseconds(200);
      control.pump = [&progress, &control] { progress.walked(control.files.load(), control.bytes.load()); };
    }
    intake.measured(measureFolder(intake.service().get(), *path, control,
                                  [&intake](const Folder& folder) { intake.opened(folder); }));
  }
  window.ended = true;
  intake.end();
  rows.setFinishListener(nullptr);
  listed.passedOver = intake.passedOver();
  return listed;
}

Result<LostCharacters> writeRowsCsv(const RowStore& rows, const std::string& file) {
  auto encoder = Cp932Encoder::open();
  if (!encoder) return encoder.error();
  // Standard output takes the lines as they are made; a file is written
  // under a temporary name and takes the target's place once whole.
  const bool toStdout = file == "-";
  SaveFile saved;
  if (!toStdout) {
    if (auto opened = saved.open(file); !opened) return opened.error();
  }
  LostCharacters lost;
  std::string lines;
  for (const FolderRow& row : rows.rows()) {
    if (appendCsvLine(row, encoder.value(), lines) > 0) {
      (isUtf8(row.name) && isUtf8(row.path) ? lost.keptByUtf8 : lost.notUtf8).push_back(row.path);
    }
    if (lines.size() < (1u << 16)) continue;
    if (auto written = toStdout ? writeOut(lines) : saved.append(lines); !written) return written.error();
    lines.clear();
  }
  if (auto written = toStdout ? writeOut(lines) : saved.append(lines); !written) return written.error();
  if (!toStdout) {
    if (auto committed = saved.commit(); !committed) return committed.error();
  }
  return lost;
}

CsvRun writeFoldersCsv(const std::vector<std::string>& paths, const std::string& file,
                       const FolderServiceFactory& services, const CsvRunProgress& progress) {
  const ListedFolders listed = listFolders(paths, services, progress);
  const RowStore& rows = listed.rows;
  CsvRun run;
  for (const PassedOverPath& p : listed.passedOver) run.warnings.push_back(passedOverLine(p));
  if (rows.empty()) {
    run.message = "nothing to write: no folder was listed";
    return run;
  }
  auto written = writeRowsCsv(rows, file);
  if (!written) {
    run.message = written.error().messageLine();
    return run;
  }
  const LostCharacters& lost = written.value();
  if (!lost.keptByUtf8.empty()) {
    run.warnings.push_back("characters code page 932 lacks became \"?\" in " + namedRows(lost.keptByUtf8) +
                           "; to keep them, export the list from the window as CSV (UTF-8)");
  }
  if (!lost.notUtf8.empty()) {
    run.warnings.push_back("bytes of names that are not UTF-8 became \"?\" in " + namedRows(lost.notUtf8) +
                           "; no type of CSV keeps them");
  }
  const bool unreadable = std::any_of(rows.rows().begin(), rows.rows().end(),
                                      [](const FolderRow& row) { return row.state == RowState::Unreadable; });
  run.outcome = unreadable || !run.warnings.empty() ? CsvRunOutcome::WrittenIncomplete : CsvRunOutcome::Written;
  return run;
}

}  // namespace orvane
