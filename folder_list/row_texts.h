#pragma once
// The texts of a row, made from its values: what the list shows and the
// CSV file holds, field by field (the field numbers of folder_row.h).

#include <string>

#include "folder_list/folder_row.h"

namespace orvane {

// The sub-items a row has: none while it is measured, all five after.
int detailFieldCount(const FolderRow& row);

// Appends the text of field k to out. A measured row shows its four size
// texts, an unreadable one its notice in the "Size GB" column and nothing in
// the other size columns; a field the row does not have adds nothing. The
// previous size (kFieldPrevious) shows in the MB column's text, the change
// (kFieldChange) of a measured row with its sign and percentage; both are
// empty for a folder measured for the first time.
void appendFieldText(const FolderRow& row, int field, std::string& out);
std::string fieldText(const FolderRow& row, int field);

}  // namespace orvane
