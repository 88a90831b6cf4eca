#pragma once
// Byte counts in test messages as their decimal digits.

#include <ostream>

#include "folder_list/size_text.h"
#include "platform/byte_count.h"

namespace orvane {

inline void PrintTo(const ByteCount& bytes, std::ostream* os) { *os << decimalDigits(bytes); }

}  // namespace orvane
