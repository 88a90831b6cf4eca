/*
 * Builds clipboard text from rows picked by index. Each field goes through fieldText, displayUtf8
 * and then tabSeparatedCell, so quoting is decided on the text as it is written out.
 */
#include "folder_list/row_clipboard.h"

#include "folder_list/row_texts.h"
#include "platform/utf8.h"

namespace orvane {

std::string tabSeparatedCell(const std::string& text) {
  if (text.find_first_of("\t\r\n\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string tabSeparatedRows(const RowStore& rows, const std::vector<std::size_t>& indexes,
                             const std::vector<int>& fields) {
  std::string out;
  for (std::size_t i : indexes) {
    // An index past the end is skipped without leaving an empty line.
    if (i >= rows.count()) continue;
    const FolderRow& row = rows.at(i);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f != 0) out += '\t';
      out += tabSeparatedCell(displayUtf8(fieldText(row, fields[f])));
    }
    out += '\n';
  }
  return out;
}

std::string pathLines(const RowStore& rows, const std::vector<std::size_t>& indexes) {
  std::string out;
  for (std::size_t i : indexes) {
    // The bounds test must come first, as at() does not check its index.
    if (i >= rows.count() || rows.at(i).path.empty()) continue;
    out += displayUtf8(rows.at(i).path);
    out += '\n';
  }
  return out;
}

}  // namespace orvane
