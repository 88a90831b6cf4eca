#pragma once
// What a row of the folder list tells of its folder at a glance, made from
// the row's values where it is shown: the image list has one picture of
// each.

#include <cstdint>

namespace orvane {

enum class RowKind : std::uint8_t {
  Ordinary,    // being measured, or a size above 0 bytes and up to 1 GiB
  Empty,       // exactly 0 bytes
  Large,       // more than 1073741824 bytes
  Unreadable,  // its size could not be read
  MoveFailed,  // a zero-byte folder whose move failed
};

inline constexpr RowKind kAllRowKinds[] = {RowKind::Ordinary, RowKind::Empty, RowKind::Large, RowKind::Unreadable,
                                           RowKind::MoveFailed};

}  // namespace orvane
