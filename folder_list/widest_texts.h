#pragma once
// The longest texts the list's size columns are made to show whole: those
// of the largest total a folder is taken to reach, 16 EiB (2^64 bytes, all
// a 64-bit file system can address; more is counted, but is no folder's
// real size), and for the change a percentage of up to five digits (a
// thousandfold growth).

#include <string>

namespace orvane {

// The text of field kFieldGb, kFieldMb, kFieldKb, kFieldBytes,
// kFieldPrevious or kFieldChange at that size; empty for the others (the
// name and the path, whose lengths have no bound).
std::string widestFieldText(int field);

}  // namespace orvane
