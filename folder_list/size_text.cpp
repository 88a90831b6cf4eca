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
  // Two digits at a time.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const auto writePair = [&](std::uint32_t pair) {
    *--p = kPairs[pair * 2 + 1];
    *--p = kPairs[pair * 2];
  };
  std::uint64_t low = value.low();
  while (low > 0xffffffffu) {
    writePair(static_cast<std::uint32_t>(low % 100));
    low /= 100;
  }
  // Most counts end here, in 32-bit arithmetic, which is cheaper.
  auto rest = static_cast<std::uint32_t>(low);
  while (rest >= 100) {
    writePair(rest % 100);
    rest /= 100;
  }
  if (rest >= 10) {
    writePair(rest);
  } else {
    *--p = static_cast<char>('0' + rest);
  }
  return p;
}

// Room for the digits of every count, zeros to the left, a point and one
// more digit.
constexpr std::size_t kTextRoom = kMaxDigits + 2;

void appendZeroPadded(ByteCount value, std::size_t width, std::string& out) {
  char text[kTextRoom];
  char* const end = text + kTextRoom;
  char* begin = writeDigits(value, end);
  while (static_cast<std::size_t>(end - begin) < width) *--begin = '0';
  out.append(begin, static_cast<std::size_t>(end - begin));
}

// Tenths as a mask of intDigits zeros, a point and one zero: "00.0" for
// intDigits 2. The integer part is never cut.
void appendOneDecimal(ByteCount tenths, std::size_t intDigits, std::string& out) {
  char text[kTextRoom];
  char* const end = text + kTextRoom;
  // The digits, then the last one moved right to make room for the point.
  char* begin = writeDigits(tenths, end - 1);
  while (static_cast<std::size_t>(end - 1 - begin) < intDigits + 1) *--begin = '0';
  end[-1] = end[-2];
  end[-2] = '.';
  out.append(begin, static_cast<std::size_t>(end - begin));
}

// bytes / 2^shift rounded to tenths, ties to the even tenth. Done in
// integers so it is exact for every count; for sizes a double holds exactly
// this is the same as dividing in double precision and rounding.
ByteCount tenthsRoundedHalfEven(ByteCount bytes, unsigned shift) {
  const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  // The part below one unit, in tenths and what is left of them.
  const std::uint64_t scaledRest = (bytes.low() & mask) * 10;
  const std::uint64_t rem = scaledRest & mask;
  const auto roundsUp = [&](std::uint64_t tenths) { return rem > half || (rem == half && (tenths & 1u) != 0); };
  if (bytes.high() == 0) {
    // Fewer than 2^54 whole units: ten times them fits in 64 bits.
    const std::uint64_t tenths = (bytes.low() >> shift) * 10 + (scaledRest >> shift);
    return roundsUp(tenths) ? tenths + 1 : tenths;
  }
  const ByteCount whole = shiftedRight(bytes, shift);
  ByteCount tenths = shiftedLeft(whole, 3) + shiftedLeft(whole, 1) + (scaledRest >> shift);
  if (roundsUp(tenths.low())) tenths += 1;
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

RowKind kindOfSize(ByteCount bytes) {
  if (bytes.isZero()) return RowKind::Empty;
  if (bytes > ByteCount(kOneGiB)) return RowKind::Large;
  return RowKind::Ordinary;
}

}  // namespace orvane
