#include "folder_list/csv_export.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "folder_list/row_texts.h"

#include "platform/posix/save_file.h"

namespace orvane {

namespace {

// Appends the text of one field of the row: quoted only when it holds a
// character that would otherwise split the field or the line.
void appendField(const FolderRow& row, int field, std::string& out, std::string& spare) {
  const std::size_t start = out.size();
  appendFieldText(row, field, out);
  // A size text is digits and a point.
  if (row.measured() && field >= kFieldGb && field <= kFieldBytes) return;
  const bool needsQuotes = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (!needsQuotes) return;
  spare.assign(out, start);
  out.resize(start);
  out.push_back('"');
  for (const char c : spare) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// Room reused from row to row.
struct LineBuffers {
  std::string text;   // the line's UTF-8 form
  std::string line;   // the line in CP932
  std::string spare;  // a field being quoted
};

// The line of a row into buffers.line.
void makeLine(const FolderRow& row, Cp932Encoder& encoder, LineBuffers& b) {
  // Made as text first and converted whole: the separators and quotes are
  // ASCII, which CP932 keeps as it is.
  b.text.clear();
  appendField(row, kFieldName, b.text, b.spare);
  b.text.push_back(',');
  const int count = subItemCount(row);
  for (int field = kFieldGb; field <= count; ++field) {
    appendField(row, field, b.text, b.spare);
    if (field < count) b.text.push_back(',');
  }
  b.text.append("\r\n");
  b.line.clear();
  encoder.append(b.text, b.line);
}

}  // namespace

std::string csvLine(const FolderRow& row, Cp932Encoder& encoder) {
  LineBuffers buffers;
  makeLine(row, encoder, buffers);
  return std::move(buffers.line);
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
    LineBuffers buffers;
    for (const FolderRow& row : rows.rows()) {
      makeLine(row, encoder.value(), buffers);
      file.bytes += buffers.line;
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
