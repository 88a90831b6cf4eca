#include "folder_list/csv_run.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "folder_list/csv_export.h"
#include "folder_list/drop_ingestion.h"
#include "platform/posix/cp932.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/save_file.h"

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
    if (progress_.folderBegun) progress_.folderBegun(text);
  }
  bool closing() const override { return false; }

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

}  // namespace

RowStore listFolders(const std::vector<std::string>& paths, const FolderServiceFactory& services,
                     const CsvRunProgress& progress) {
  // The window's intake, its steps taken one after another on this thread:
  // the same rules for every path as a drop.
  RowStore rows;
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
  intake.end();
  rows.setFinishListener(nullptr);
  return rows;
}

Result<void> writeRowsCsv(const RowStore& rows, const std::string& file) {
  auto encoder = Cp932Encoder::open();
  if (!encoder) return encoder.error();
  // Standard output takes the lines as they are made; a file is written
  // under a temporary name and takes the target's place once whole.
  const bool toStdout = file == "-";
  SaveFile saved;
  if (!toStdout) {
    if (auto opened = saved.open(file); !opened) return opened;
  }
  std::string lines;
  for (const FolderRow& row : rows.rows()) {
    lines += csvLine(row, encoder.value());
    if (lines.size() < (1u << 16)) continue;
    if (auto written = toStdout ? writeOut(lines) : saved.append(lines); !written) return written;
    lines.clear();
  }
  if (auto written = toStdout ? writeOut(lines) : saved.append(lines); !written) return written;
  return toStdout ? Result<void>{} : saved.commit();
}

CsvRun writeFoldersCsv(const std::vector<std::string>& paths, const std::string& file,
                       const FolderServiceFactory& services, const CsvRunProgress& progress) {
  const RowStore rows = listFolders(paths, services, progress);
  CsvRun run;
  if (rows.empty()) {
    run.message = "nothing to write: no folder was listed";
    return run;
  }
  if (auto written = writeRowsCsv(rows, file); !written) {
    run.message = written.error().messageLine();
    return run;
  }
  const bool unreadable = std::any_of(rows.rows().begin(), rows.rows().end(),
                                      [](const FolderRow& row) { return row.state == RowState::Unreadable; });
  run.outcome = unreadable ? CsvRunOutcome::WrittenWithUnreadable : CsvRunOutcome::Written;
  return run;
}

}  // namespace orvane
