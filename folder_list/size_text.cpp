#include "folder_list/size_text.h"

#include <array>

namespace orvane {

namespace {

// The digits of every count fit: 2^128 has 39.
constexpr std::size_t kMaxDigits = 40;

// The arithmetic the texts need on 128-bit counts, done on the two halves.
ByteCount shiftedRight(ByteCount c, unsigned n) {  // 0 < n < 64
  return ByteCount::fromHalves(c.high() >> n, (c.low() >> n) | (c.high() << (64 - n)));
}
ByteCount shiftedLeft(ByteCount c, unsigned n) {  // 0 < n < 64, nothing shifted out
  return ByteCount::fromHalves((c.high() << n) | (c.low() >> (64 - n)), c.low() << n);
}

// Divides c by d in place, as four 32-bit limbs from the top; returns the
// remainder.
std::uint32_t divideInPlace(ByteCount& c, std::uint32_t d) {
  std::array<std::uint64_t, 4> limbs = {c.high() >> 32, c.high() & 0xffffffffu, c.low() >> 32, c.low() & 0xffffffffu};
  std::uint64_t rest = 0;
  for (std::uint64_t& limb : limbs) {
    const std::uint64_t current = (rest << 32) | limb;
    limb = current / d;
    rest = current % d;
  }
  c = ByteCount::fromHalves((limbs[0] << 32) | limbs[1], (limbs[2] << 32) | limbs[3]);
  return static_cast<std::uint32_t>(rest);
}

// Writes the decimal digits of value so that they end just before end;
// returns where they begin. Zero is one digit.
char* writeDigits(ByteCount value, char* end) {
  char* p = end;
  // Above 64 bits, nine digits at a time, until the rest fits.
  while (value.high() != 0) {
    std::uint32_t chunk = divideInPlace(value, 1000000000u);
    for (int i = 0; i < 9; ++i, chunk /= 10) *--p = static_cast<char>('0' + chunk % 10);
  }
  std::uint64_t low = value.low();
  do {
    *--p = static_cast<char>('0' + low % 10);
    low /= 10;
  } while (low != 0);
  return p;
}

void appendZeroPadded(ByteCount value, std::size_t width, std::string& out) {
  char digits[kMaxDigits];
  char* const end = digits + kMaxDigits;
  const char* begin = writeDigits(value, end);
  const auto length = static_cast<std::size_t>(end - begin);
  if (length < width) out.append(width - length, '0');
  out.append(begin, length);
}

// Tenths as a mask of intDigits zeros, a point and one zero: "00.0" for
// intDigits 2. The integer part is never cut.
void appendOneDecimal(ByteCount tenths, std::size_t intDigits, std::string& out) {
  char digits[kMaxDigits];
  char* const end = digits + kMaxDigits;
  const char* begin = writeDigits(tenths, end);
  const auto length = static_cast<std::size_t>(end - begin);
  if (length < intDigits + 1) out.append(intDigits + 1 - length, '0');
  out.append(begin, length - 1);
  out.push_back('.');
  out.push_back(end[-1]);
}

// bytes / 2^shift rounded to tenths, ties to the even tenth. Done in
// integers so it is exact for every count; for sizes a double holds exactly
// this is the same as dividing in double precision and rounding.
ByteCount tenthsRoundedHalfEven(ByteCount bytes, unsigned shift) {
  const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const ByteCount whole = shiftedRight(bytes, shift);
  // The part below one unit, in tenths and what is left of them.
  const std::uint64_t scaledRest = (bytes.low() & mask) * 10;
  const std::uint64_t rem = scaledRest & mask;
  ByteCount tenths = shiftedLeft(whole, 3) + shiftedLeft(whole, 1) + (scaledRest >> shift);
  if (rem > half || (rem == half && (tenths.low() & 1u) != 0)) tenths += 1;
  return tenths;
}

}  // namespace

void appendSizeText(ByteCount bytes, int field, std::string& out) {
  switch (field) {
    case kFieldGb:
      appendOneDecimal(tenthsRoundedHalfEven(bytes, 30), 2, out);
      break;
    case kFieldMb:
      appendOneDecimal(tenthsRoundedHalfEven(bytes, 20), 6, out);
      break;
    case kFieldKb:
      appendOneDecimal(tenthsRoundedHalfEven(bytes, 10), 8, out);
      break;
    case kFieldBytes:
      // The last place of "0000000000#" shows a digit only where the number
      // has one, and zero has none.
      if (bytes.isZero()) {
        out.append(10, '0');
      } else {
        appendZeroPadded(bytes, 11, out);
      }
      break;
    default:
      break;
  }
}

std::string decimalDigits(ByteCount bytes) {
  std::string out;
  appendZeroPadded(bytes, 0, out);
  return out;
}

SizeTexts makeSizeTexts(ByteCount bytes) {
  SizeTexts t;
  appendSizeText(bytes, kFieldGb, t.gb);
  appendSizeText(bytes, kFieldMb, t.mb);
  appendSizeText(bytes, kFieldKb, t.kb);
  appendSizeText(bytes, kFieldBytes, t.bytes);
  return t;
}

IconKey iconForSize(ByteCount bytes) {
  IconKey key = IconKey::Yellow;
  if (bytes.isZero()) key = IconKey::Cyan;
  if (bytes > ByteCount(kOneGiB)) key = IconKey::Red;
  return key;
}

}  // namespace orvane
