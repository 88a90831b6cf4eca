#include "folder_list/size_text.h"

#include <gtest/gtest.h>

#include "byte_count_print.h"

namespace orvane {
namespace {

struct SizeCase {
  ByteCount bytes;
  const char* gb;
  const char* mb;
  const char* kb;
  const char* b;
  RowKind kind;
};

TEST(SizeTextTest, TextsAndIconsOfEachSize) {
  const SizeCase cases[] = {
      {0, "00.0", "000000.0", "00000000.0", "0000000000", RowKind::Empty},
      {1, "00.0", "000000.0", "00000000.0", "00000000001", RowKind::Ordinary},
      // 1.25 KB and 1.75 KB are exact halves: ties go to the even tenth.
      {1280, "00.0", "000000.0", "00000001.2", "00000001280", RowKind::Ordinary},
      {1792, "00.0", "000000.0", "00000001.8", "00000001792", RowKind::Ordinary},
      {1331, "00.0", "000000.0", "00000001.3", "00000001331", RowKind::Ordinary},
      {1073741824, "01.0", "001024.0", "01048576.0", "01073741824", RowKind::Ordinary},
      {1073741825, "01.0", "001024.0", "01048576.0", "01073741825", RowKind::Large},
      {99999999999ull, "93.1", "095367.4", "97656250.0", "99999999999", RowKind::Large},
      // Twelve digits and more: the integer part is never cut.
      {100000000000ull, "93.1", "095367.4", "97656250.0", "100000000000", RowKind::Large},
      {200ull * 1000 * 1000 * 1000, "186.3", "190734.9", "195312500.0", "200000000000", RowKind::Large},
      {18446744073709551615ull, "17179869184.0", "17592186044416.0", "18014398509481984.0",
       "18446744073709551615", RowKind::Large},
      // Four files of 4 EiB: not an empty folder.
      {ByteCount::fromHalves(1, 0), "17179869184.0", "17592186044416.0", "18014398509481984.0",
       "18446744073709551616", RowKind::Large},
      {ByteCount::max(), "316912650057057350374175801344.0", "324518553658426726783156020576256.0",
       "332306998946228968225951765070086144.0", "340282366920938463463374607431768211455", RowKind::Large},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.b);
    const SizeTexts t = makeSizeTexts(c.bytes);
    EXPECT_EQ(t.gb, c.gb);
    EXPECT_EQ(t.mb, c.mb);
    EXPECT_EQ(t.kb, c.kb);
    EXPECT_EQ(t.bytes, c.b);
    EXPECT_EQ(kindOfSize(c.bytes), c.kind);
  }
}

// The sum carries from the low half into the high one and stays at the top
// rather than wrap round; the order is the numbers' order.
TEST(ByteCountTest, SumsCarryAndStopAtTheTop) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  constexpr std::uint64_t k4EiB = std::uint64_t{1} << 62;
  ByteCount four;
  for (int i = 0; i < 4; ++i) four += k4EiB;
  EXPECT_EQ(four, ByteCount::fromHalves(1, 0));
  EXPECT_FALSE(four.isZero());
  EXPECT_EQ(four.saturated64(), kAll);

  ByteCount three;
  for (int i = 0; i < 3; ++i) three += kAll >> 1;  // 2^63 - 1
  EXPECT_EQ(three, ByteCount::fromHalves(1, 9223372036854775805u));

  EXPECT_EQ(ByteCount(kAll) + 1, ByteCount::fromHalves(1, 0));
  EXPECT_EQ(ByteCount::fromHalves(5, kAll) + ByteCount::fromHalves(1, 2), ByteCount::fromHalves(7, 1));
  EXPECT_EQ(ByteCount::fromHalves(kAll, kAll - 1) + 1, ByteCount::max());
  EXPECT_EQ(ByteCount::max() + 1, ByteCount::max());
  EXPECT_EQ(ByteCount::fromHalves(kAll, 0) + ByteCount::fromHalves(1, 0), ByteCount::max());
  EXPECT_EQ(ByteCount::fromHalves(kAll - 1, kAll) + ByteCount::fromHalves(0, 1), ByteCount::fromHalves(kAll, 0));
  EXPECT_EQ(ByteCount(7).saturated64(), 7u);

  EXPECT_LT(ByteCount(kAll), ByteCount::fromHalves(1, 0));
  EXPECT_LT(ByteCount::fromHalves(1, kAll), ByteCount::fromHalves(2, 0));
  EXPECT_GT(ByteCount(1), ByteCount());
  EXPECT_TRUE(ByteCount().isZero());
}

}  // namespace
}  // namespace orvane
