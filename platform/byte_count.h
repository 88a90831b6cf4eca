#pragma once
// A count of bytes that does not wrap round: a folder's files may together
// hold more than 2^64 bytes (sparse files of exbibytes each). 128 bits, kept
// as two 64-bit halves because 32-bit targets have no 128-bit integer type;
// no real tree comes near its top, and adding past it stays at the top.

#include <compare>
#include <cstdint>
#include <limits>

namespace orvane {

class ByteCount {
 public:
  constexpr ByteCount() = default;
  // Implicit: every 64-bit count is a byte count.
  constexpr ByteCount(std::uint64_t bytes) : low_(bytes) {}
  static constexpr ByteCount fromHalves(std::uint64_t high, std::uint64_t low) {
    ByteCount c;
    c.high_ = high;
    c.low_ = low;
    return c;
  }
  static constexpr ByteCount max() {
    return fromHalves(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max());
  }

  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }
  constexpr bool isZero() const { return high_ == 0 && low_ == 0; }
  // The count where it fits in 64 bits, else 2^64 - 1.
  constexpr std::uint64_t saturated64() const {
    return high_ == 0 ? low_ : std::numeric_limits<std::uint64_t>::max();
  }

  constexpr ByteCount& operator+=(ByteCount other) {
    const std::uint64_t low = low_ + other.low_;
    const std::uint64_t carry = low < low_ ? 1 : 0;
    const std::uint64_t high = high_ + other.high_;
    if (high < high_ || high + carry < high) return *this = max();
    high_ = high + carry;
    low_ = low;
    return *this;
  }
  friend constexpr ByteCount operator+(ByteCount a, ByteCount b) { return a += b; }

  // The high half first, so the order of the members is the order of the
  // numbers.
  friend constexpr bool operator==(const ByteCount&, const ByteCount&) = default;
  friend constexpr std::strong_ordering operator<=>(const ByteCount&, const ByteCount&) = default;

 private:
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

}  // namespace orvane
