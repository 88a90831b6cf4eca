#pragma once
// One row of the folder list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icon_key.h"

namespace orvane {

// Field numbers of a row: 0 is the row text, 1..5 the sub-items.
enum RowField : int {
  kFieldName = 0,
  kFieldGb = 1,
  kFieldMb = 2,
  kFieldKb = 3,
  kFieldBytes = 4,
  kFieldFullPath = 5,
};
inline constexpr int kSubItemCount = 5;

// Texts are bytes: the name and the path are the folder's native bytes
// (not necessarily UTF-8), every other text is UTF-8. Only the display and
// the export decode them.
struct FolderRow {
  std::uint64_t id = 0;                // stable identity while the row lives
  std::string text;                    // folder name
  std::vector<std::string> subItems;   // subItems[k-1] is sub-item k
  IconKey smallIcon = IconKey::Yellow;
  bool ghosted = false;                // marker of an unreadable row: drawn dimmed

  // Field 0 is the row text; a missing sub-item reads as nullptr.
  const std::string* field(int k) const {
    if (k == 0) return &text;
    if (k < 1 || k > static_cast<int>(subItems.size())) return nullptr;
    return &subItems[static_cast<std::size_t>(k - 1)];
  }
};

}  // namespace orvane
