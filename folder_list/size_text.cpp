#include "folder_list/size_text.h"

namespace orvane {

namespace {

// bytes / 2^shift rounded to tenths, ties to the even tenth. Done in integers
// so it is exact for every 64-bit size; for sizes a double holds exactly this
// is the same as dividing in double precision and rounding.
std::uint64_t tenthsRoundedHalfEven(std::uint64_t bytes, unsigned shift) {
  const unsigned __int128 scaled = static_cast<unsigned __int128>(bytes) * 10u;
  const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << shift) - 1;
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  auto q = static_cast<std::uint64_t>(scaled >> shift);
  const unsigned __int128 rem = scaled & mask;
  if (rem > half || (rem == half && (q & 1u) != 0)) ++q;
  return q;
}

std::string zeroPadded(std::uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Mask of intDigits zeros, a point and one zero: "00.0" for intDigits 2.
std::string oneDecimal(std::uint64_t tenths, std::size_t intDigits) {
  return zeroPadded(tenths / 10, intDigits) + "." + std::to_string(tenths % 10);
}

}  // namespace

SizeTexts makeSizeTexts(std::uint64_t bytes) {
  SizeTexts t;
  t.gb = oneDecimal(tenthsRoundedHalfEven(bytes, 30), 2);
  t.mb = oneDecimal(tenthsRoundedHalfEven(bytes, 20), 6);
  t.kb = oneDecimal(tenthsRoundedHalfEven(bytes, 10), 8);
  // The last place of "0000000000#" shows a digit only where the number has
  // one, and zero has none.
  t.bytes = bytes == 0 ? std::string(10, '0') : zeroPadded(bytes, 11);
  return t;
}

IconKey iconForSize(std::uint64_t bytes) {
  IconKey key = IconKey::Yellow;
  if (bytes == 0) key = IconKey::Cyan;
  if (bytes > kOneGiB) key = IconKey::Red;
  return key;
}

}  // namespace orvane
