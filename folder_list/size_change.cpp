/*
 * Splits the difference of two byte totals into a direction and a magnitude, then turns that into
 * display text or sort key bytes.
 */
#include "folder_list/size_change.h"

#include <cstdio>

#include "folder_list/size_text.h"

namespace orvane {

namespace {

ByteCount minus(ByteCount big, ByteCount small) {
  // Needs big >= small. For 2^64 minus 1, the low half 0 is below 1, so one is borrowed: the high
  // half becomes 0 and the low half wraps to all ones.
  const std::uint64_t borrow = big.low() < small.low() ? 1 : 0;
  return ByteCount::fromHalves(big.high() - small.high() - borrow, big.low() - small.low());
}

long double asReal(ByteCount c) { return static_cast<long double>(c.high()) * 18446744073709551616.0L + c.low(); }

}  // namespace

SizeChange sizeChange(ByteCount before, ByteCount after) {
  if (after < before) return {true, minus(before, after)};
  return {false, minus(after, before)};
}

std::optional<SizeChange> rowChange(const FolderRow& row) {
  if (!row.measured() || !row.previous) return std::nullopt;
  return sizeChange(row.previous->bytes, row.size.bytes);
}

void appendChangeText(ByteCount before, SizeChange change, std::string& out) {
  out.push_back(change.shrank ? '-' : '+');
  appendSizeText(change.amount, kFieldMb, out);
  // A previous size of 0 would be the divisor below.
  if (before.isZero()) return;
  char percent[48];
  // From 200 bytes to 150 the amount is 50, giving " (-25.0%)".
  std::snprintf(percent, sizeof percent, " (%c%.1Lf%%)", change.shrank ? '-' : '+',
                asReal(change.amount) * 100.0L / asReal(before));
  out.append(percent);
}

void appendCountKey(ByteCount bytes, std::string& key) {
  for (const std::uint64_t half : {bytes.high(), bytes.low()}) {
    for (int shift = 56; shift >= 0; shift -= 8) key.push_back(static_cast<char>((half >> shift) & 0xff));
  }
}

void appendChangeKey(SizeChange change, std::string& key) {
  // No change counts as growth of 0, below every real growth.
  if (!change.shrank || change.amount.isZero()) {
    key.push_back('\x02');
    appendCountKey(change.amount, key);
    return;
  }
  key.push_back('\x01');
  // Inverting puts larger losses first: last bytes 5 and 3 become 0xFA and 0xFC.
  const ByteCount inverted = ByteCount::fromHalves(~change.amount.high(), ~change.amount.low());
  appendCountKey(inverted, key);
}

}  // namespace orvane
