#pragma once
// Measuring listed rows again, each in its place: the row shows as being
// measured, then takes its new size (or why it could not be read) as a
// dropped folder would.

#include <cstdint>
#include <vector>

#include "folder_list/drop_ingestion.h"

namespace orvane {

// The rows with these ids, in that order; ids no longer listed are passed
// over. A folder that cannot be opened any more (gone, refused) is marked
// unreadable with the reason, in its place. The sort settings stay; the rows
// do not move.
void measureAgain(const std::vector<std::uint64_t>& ids, RowStore& rows, DropSeams seams);

}  // namespace orvane
