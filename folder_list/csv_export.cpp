#include "folder_list/csv_export.h"

#include <algorithm>
#include <string_view>

#include "platform/posix/save_file.h"

namespace orvane {

namespace {

// One field: quoted only when it holds a character that would otherwise
// split the field or the line.
void appendField(std::string_view text, std::string& out) {
  const bool needsQuotes = std::any_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (!needsQuotes) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The line of a row into `line`, with `text` as room for its UTF-8 form;
// both are reused from row to row.
void makeLine(const FolderRow& row, Cp932Encoder& encoder, std::string& text, std::string& line) {
  // Made as text first and converted whole: the separators and quotes are
  // ASCII, which CP932 keeps as it is.
  text.clear();
  appendField(row.text, text);
  text.push_back(',');
  const std::size_t count = row.subItems.size();
  for (std::size_t index = 1; index <= count; ++index) {
    appendField(row.subItems[index - 1], text);
    if (index < count) text.push_back(',');
  }
  text.append("\r\n");
  line.clear();
  encoder.append(text, line);
}

}  // namespace

std::string csvLine(const FolderRow& row, Cp932Encoder& encoder) {
  std::string text;
  std::string line;
  makeLine(row, encoder, text, line);
  return line;
}

std::optional<ExportFile> beginExport(const RowStore& rows, ExportSeams seams) {
  // 1. Nothing to write.
  if (rows.empty()) {
    seams.messages.show(kNothingToExport, MessageStyle::Critical);
    return std::nullopt;
  }

  // 2. From here every failure ends the command through step 7.
  SaveDialog& cdlgM = seams.cdlgM;
  ExportFile file;
  Result<void> outcome = [&]() -> Result<void> {
    // 3. Busy.
    seams.window.subSetEnabled(false);

    // 4. The save dialog; a cancel fails with ErrorCode::Cancelled.
    cdlgM.CancelError = true;
    cdlgM.Flags = kSaveOverwritePrompt | kSaveHideReadOnly | kSavePathMustExist;
    cdlgM.DefaultExt = ".csv";
    cdlgM.Filter = "(*.csv)|*.csv|(*.*)|*.*";
    if (auto shown = cdlgM.ShowSave(); !shown) return shown;

    // The lines first, so that a converter that cannot be made never
    // touches the chosen file.
    auto encoder = Cp932Encoder::open();
    if (!encoder) return encoder.error();
    file.path = cdlgM.FileName;
    std::string text;
    std::string line;
    for (const FolderRow& row : rows.rows()) {
      makeLine(row, encoder.value(), text, line);
      file.bytes += line;
    }
    return {};
  }();
  if (!outcome) {
    endExport(outcome, seams);
    return std::nullopt;
  }
  return file;
}

Result<void> writeExport(const ExportFile& export_) {
  // 5. Open: a temporary file beside the chosen one. A chosen file that is
  // not a regular file is refused here, never opened.
  SaveFile file;
  if (auto opened = file.open(export_.path); !opened) return opened;
  // 6. The lines, then the temporary file takes the chosen file's place.
  // Until then a file that exists keeps its contents, and after a failure
  // it is as it was.
  if (auto written = file.append(export_.bytes); !written) return written;
  return file.commit();
}

void endExport(const Result<void>& outcome, ExportSeams seams) {
  // 7. End: report, not busy.
  if (!outcome && !outcome.error().is(ErrorCode::Cancelled)) {
    seams.messages.show(outcome.error().numberAndDescription(), MessageStyle::NoIcon);
  }
  seams.window.subSetEnabled(true);
}

void exportList(const RowStore& rows, ExportSeams seams) {
  if (auto file = beginExport(rows, seams)) endExport(writeExport(*file), seams);
}

}  // namespace orvane
