#pragma once
// The selected rows as text for the clipboard: tab-separated lines in the
// list's column order, which a spreadsheet pastes one cell per column, or
// the full paths alone, one a line.

#include <cstddef>
#include <string>
#include <vector>

#include "folder_list/row_store.h"

namespace orvane {

// The fields of a row as the list first shows them: name, sizes, full path.
inline const std::vector<int> kListedFields = {kFieldName, kFieldGb, kFieldMb, kFieldKb, kFieldBytes, kFieldFullPath};

// One line per row (rows by index, in the order given), its texts of the
// fields given as the list shows them (UTF-8, a byte that is not shown as
// U+FFFD), separated by tabs, each line ended by "\n". A text holding a
// tab, a line break or a double quote is quoted as spreadsheets read it
// ("a""b"), so it stays one cell.
std::string tabSeparatedRows(const RowStore& rows, const std::vector<std::size_t>& indexes,
                             const std::vector<int>& fields = kListedFields);

// The full paths of those rows that have one, as UTF-8, one a line.
std::string pathLines(const RowStore& rows, const std::vector<std::size_t>& indexes);

// One text as a cell of a tab-separated line.
std::string tabSeparatedCell(const std::string& text);

}  // namespace orvane
