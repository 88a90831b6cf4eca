#include "folder_list/csv_export.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "folder_list/row_texts.h"

#include "platform/posix/save_file.h"
#include "platform/utf8.h"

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

// Text to the file's encoding, counting the "?" written for what it cannot
// hold.
class LineEncoder {
 public:
  static Result<LineEncoder> open(CsvEncoding encoding) {
    if (encoding == CsvEncoding::Utf8) return LineEncoder(std::nullopt);
    auto cp932 = Cp932Encoder::open();
    if (!cp932) return cp932.error();
    return LineEncoder(std::move(cp932.value()));
  }

  std::size_t append(std::string_view text, std::string& out) {
    if (cp932_) return cp932_->append(text, out);
    // UTF-8 holds every character; only bytes of a name that is not UTF-8
    // cannot be written as they are.
    std::size_t replaced = 0;
    while (!text.empty()) {
      std::size_t len = static_cast<unsigned char>(text[0]) < 0x80 ? 1 : utf8CharLength(text);
      if (len == 0) {
        out.push_back('?');
        ++replaced;
        len = 1;
      } else {
        out.append(text.substr(0, len));
      }
      text.remove_prefix(len);
    }
    return replaced;
  }

 private:
  explicit LineEncoder(std::optional<Cp932Encoder> cp932) : cp932_(std::move(cp932)) {}
  std::optional<Cp932Encoder> cp932_;
};

// The line of a row into buffers.line; returns how many "?" replaced
// something.
template <typename Encoder>
std::size_t makeLine(const FolderRow& row, Encoder& encoder, LineBuffers& b, bool withHistory) {
  // Made as text first and converted whole: the separators and quotes are
  // ASCII, which both encodings keep as it is.
  b.text.clear();
  appendField(row, kFieldName, b.text, b.spare);
  b.text.push_back(',');
  const int count = detailFieldCount(row);
  for (int field = kFieldGb; field <= count; ++field) {
    appendField(row, field, b.text, b.spare);
    if (field < count) b.text.push_back(',');
  }
  if (withHistory && count == kDetailFieldCount) {
    for (const int field : {kFieldPrevious, kFieldChange}) {
      b.text.push_back(',');
      appendField(row, field, b.text, b.spare);
    }
  }
  b.text.append("\r\n");
  b.line.clear();
  return encoder.append(b.text, b.line);
}

}  // namespace

CsvEncoding csvEncodingOfType(int filterIndex) {
  return filterIndex == 2 ? CsvEncoding::Utf8 : CsvEncoding::Cp932;
}

Result<ExportText> exportText(const RowStore& rows, CsvEncoding encoding, bool withHistory) {
  auto encoder = LineEncoder::open(encoding);
  if (!encoder) return encoder.error();
  ExportText text;
  // The mark lets spreadsheets on Japanese systems take the file for UTF-8
  // without asking.
  if (encoding == CsvEncoding::Utf8) text.bytes = "\xEF\xBB\xBF";
  LineBuffers buffers;
  for (const FolderRow& row : rows.rows()) {
    if (makeLine(row, encoder.value(), buffers, withHistory) > 0) {
      ReplacedRows& r = text.replaced;
      ++r.count;
      if (r.firstNames.size() < ReplacedRows::kNamesKept) r.firstNames.push_back(row.name);
    }
    text.bytes += buffers.line;
  }
  return text;
}

std::string replacedRowsMessage(const ReplacedRows& replaced, CsvEncoding encoding) {
  std::string text = encoding == CsvEncoding::Cp932 ? "CP932 で表せない文字を「?」に置き換えて書き出しました。"
                                                    : "UTF-8 でない名前のバイトを「?」に置き換えて書き出しました。";
  text += "\n置き換えた行: " + std::to_string(replaced.count) + " 行\n";
  for (const std::string& name : replaced.firstNames) text += "\n" + displayUtf8(name);
  if (replaced.count > replaced.firstNames.size()) {
    text += "\nほか " + std::to_string(replaced.count - replaced.firstNames.size()) + " 行";
  }
  if (encoding == CsvEncoding::Cp932) {
    text += "\n\n名前をそのまま残すには、ファイルの種類に「CSV (UTF-8)」を選んでください。";
  }
  return text;
}

std::string csvLine(const FolderRow& row, Cp932Encoder& encoder, bool withHistory) {
  LineBuffers buffers;
  makeLine(row, encoder, buffers, withHistory);
  return std::move(buffers.line);
}

std::size_t appendCsvLine(const FolderRow& row, Cp932Encoder& encoder, std::string& out, bool withHistory) {
  LineBuffers buffers;
  const std::size_t replaced = makeLine(row, encoder, buffers, withHistory);
  out += buffers.line;
  return replaced;
}

std::optional<ExportFile> beginExport(const RowStore& rows, ExportSeams seams) {
  // 1. Nothing to write.
  if (rows.empty()) {
    seams.messages.show(kNothingToExport, MessageStyle::Critical);
    return std::nullopt;
  }

  // 2. From here the command ends through step 7. 3. Busy.
  seams.window.setBusy(true);

  // 4. The save dialog; a cancel ends the command without a word.
  SaveDialog& saveDialog = seams.saveDialog;
  saveDialog.confirmOverwrite = true;
  saveDialog.pathMustExist = true;
  saveDialog.defaultSuffix = ".csv";
  saveDialog.fileTypes = kExportFilter;
  saveDialog.offerHistory = true;
  if (!saveDialog.exec()) {
    endExport({}, seams);
    return std::nullopt;
  }

  // The lines first, so that a converter that cannot be made never
  // touches the chosen file.
  const CsvEncoding encoding = csvEncodingOfType(saveDialog.fileType);
  auto text = exportText(rows, encoding, saveDialog.includeHistory);
  if (!text) {
    endExport(text.error(), seams);
    return std::nullopt;
  }
  ExportFile file;
  file.path = saveDialog.fileName;
  file.bytes = std::move(text.value().bytes);
  // The file is written whole even when some names lost characters; the
  // user learns which.
  if (text.value().replaced.count > 0) file.report = replacedRowsMessage(text.value().replaced, encoding);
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

void endExport(const Result<void>& outcome, ExportSeams seams, const std::string& report) {
  // 7. End: report, not busy.
  if (!outcome) {
    seams.messages.show(outcome.error().message(), MessageStyle::NoIcon);
  } else if (outcome && !report.empty()) {
    seams.messages.show(report, MessageStyle::Information);
  }
  seams.window.setBusy(false);
}

void exportList(const RowStore& rows, ExportSeams seams) {
  if (auto file = beginExport(rows, seams)) endExport(writeExport(*file), seams, file->report);
}

}  // namespace orvane
