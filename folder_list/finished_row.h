#pragma once
// The values of a finished row and what they make it: the one place that
// says what a readable and an unreadable folder look like in the list.

#include <cstddef>
#include <string>

#include "folder_list/row_store.h"
#include "folder_list/size_text.h"
#include "platform/row_kind.h"

namespace orvane {

// Completes a row appended with its name as a folder of that size: its size
// and full path.
void finishReadableRow(RowStore& rows, std::size_t row, FolderSize size, std::string path);

// Completes such a row as a folder whose size could not be read: `notice`
// in the GB column, empty size texts, the full path.
void finishUnreadableRow(RowStore& rows, std::size_t row, std::string notice, std::string path);

// A finished row appended in one go, as a drop leaves it; returns its index.
std::size_t appendReadableRow(RowStore& rows, std::string name, FolderSize size, std::string path);
std::size_t appendUnreadableRow(RowStore& rows, std::string name, std::string path,
                                std::string notice = kUnreadableNotice);

// What the row shows: a row being measured is Ordinary, a measured one of
// its size (kindOfSize) unless its move failed, an unreadable one
// Unreadable.
RowKind rowKind(const FolderRow& row);

}  // namespace orvane
