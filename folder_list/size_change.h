#pragma once
// How a folder's size changed since its previous measurement: the previous
// size and the change as the list shows and sorts them.

#include <optional>
#include <string>

#include "folder_list/folder_row.h"

namespace orvane {

// A signed byte count: the change between two totals.
struct SizeChange {
  bool shrank = false;
  ByteCount amount;  // how much, always the magnitude
};

SizeChange sizeChange(ByteCount before, ByteCount after);

// The change of a measured row that has a previous size; none otherwise.
std::optional<SizeChange> rowChange(const FolderRow& row);

// "+000001.5 (+12.5%)": the change in the MB column's text with its sign,
// then the percentage of the previous size (left out when that was 0).
void appendChangeText(ByteCount before, SizeChange change, std::string& out);

// Sort keys: sixteen big-endian bytes of a count, and a change as one byte
// for its sign before its magnitude (inverted when it shrank), so that keys
// order as the numbers do.
void appendCountKey(ByteCount bytes, std::string& key);
void appendChangeKey(SizeChange change, std::string& key);

}  // namespace orvane
