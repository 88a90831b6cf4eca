/*
 * Writes a row's field as text at the end of the caller's string. The name and the two history
 * fields are handled first; the size and path fields then share one range check.
 */
#include "folder_list/row_texts.h"

#include "folder_list/size_change.h"
#include "folder_list/size_text.h"

namespace orvane {

int detailFieldCount(const FolderRow& row) { return row.finished() ? kDetailFieldCount : 0; }

void appendFieldText(const FolderRow& row, int field, std::string& out) {
  if (field == kFieldName) {
    out.append(row.name);
    return;
  }
  if (field == kFieldPrevious) {
    if (row.finished() && row.previous) appendSizeText(row.previous->bytes, kFieldMb, out);
    return;
  }
  if (field == kFieldChange) {
    // A change exists only when the row has a previous size, so previous can be read here.
    if (const auto change = rowChange(row)) appendChangeText(row.previous->bytes, *change, out);
    return;
  }
  // While a row is being measured the upper bound is 0, which shuts out sizes and path.
  if (field < kFieldGb || field > detailFieldCount(row)) return;
  if (field == kFieldFullPath) {
    out.append(row.path);
  } else if (row.measured()) {
    appendSizeText(row.size.bytes, field, out);
  } else if (field == kFieldGb) {
    out.append(row.notice);
  }
}

std::string fieldText(const FolderRow& row, int field) {
  std::string text;
  appendFieldText(row, field, text);
  return text;
}

}  // namespace orvane
