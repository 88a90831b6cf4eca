#pragma once
// The texts of a row field by field, as the list shows them (before they
// are decoded for display): the name, then each sub-item it has.

#include <string>
#include <vector>

#include "folder_list/row_texts.h"

namespace orvane::test {

inline std::vector<std::string> shownTexts(const FolderRow& row) {
  std::vector<std::string> all;
  for (int field = kFieldName; field <= detailFieldCount(row); ++field) all.push_back(fieldText(row, field));
  return all;
}

}  // namespace orvane::test
