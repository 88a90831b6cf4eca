#include "folder_list/size_text.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct SizeCase {
  std::uint64_t bytes;
  const char* gb;
  const char* mb;
  const char* kb;
  const char* b;
  IconKey icon;
};

TEST(SizeTextTest, TextsAndIconsOfEachSize) {
  const SizeCase cases[] = {
      {0, "00.0", "000000.0", "00000000.0", "0000000000", IconKey::Cyan},
      {1, "00.0", "000000.0", "00000000.0", "00000000001", IconKey::Yellow},
      // 1.25 KB and 1.75 KB are exact halves: ties go to the even tenth.
      {1280, "00.0", "000000.0", "00000001.2", "00000001280", IconKey::Yellow},
      {1792, "00.0", "000000.0", "00000001.8", "00000001792", IconKey::Yellow},
      {1331, "00.0", "000000.0", "00000001.3", "00000001331", IconKey::Yellow},
      {1073741824, "01.0", "001024.0", "01048576.0", "01073741824", IconKey::Yellow},
      {1073741825, "01.0", "001024.0", "01048576.0", "01073741825", IconKey::Red},
      {99999999999ull, "93.1", "095367.4", "97656250.0", "99999999999", IconKey::Red},
      // Twelve digits and more: the integer part is never cut.
      {100000000000ull, "93.1", "095367.4", "97656250.0", "100000000000", IconKey::Red},
      {200ull * 1000 * 1000 * 1000, "186.3", "190734.9", "195312500.0", "200000000000", IconKey::Red},
      {18446744073709551615ull, "17179869184.0", "17592186044416.0", "18014398509481984.0",
       "18446744073709551615", IconKey::Red},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    const SizeTexts t = makeSizeTexts(c.bytes);
    EXPECT_EQ(t.gb, c.gb);
    EXPECT_EQ(t.mb, c.mb);
    EXPECT_EQ(t.kb, c.kb);
    EXPECT_EQ(t.bytes, c.b);
    EXPECT_EQ(iconForSize(c.bytes), c.icon);
  }
}

}  // namespace
}  // namespace orvane
