// The export command's bytes and ways on real files in a temporary folder,
// with a scripted save dialog and recorded message boxes; the CP932
// conversion and the line of a row as tables. How a file is replaced, and
// what a failure leaves, is in export_faults_test.cpp.
#include "folder_list/csv_export.h"

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <optional>
#include <span>

#include "export_fixture.h"
#include "folder_list/size_text.h"
#include "row_text_cases.h"
#include "shown_texts.h"

namespace orvane {
namespace {

using test::readFile;
using test::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// One text in CP932; "" when the converter is not available.
std::string toCp932(std::string_view text) {
  auto encoder = Cp932Encoder::open();
  if (!encoder) return {};
  std::string out;
  encoder.value().append(text, out);
  return out;
}

// --- Bytes -------------------------------------------------------------------

TEST_F(CsvExportTest, WritesEveryRowAsCp932LinesWithQuotingOnlyWhereNeeded) {
  addReadable(rows, "写真", 1073741824, "/home/user/写真");
  addUnreadable(rows, "秘密", "/home/user/秘密");
  addReadable(rows, "空", 0, "/home/user/空");
  addReadable(rows, "a,b", 1280, "/home/user/a,b");
  addReadable(rows, "say \"hi\"", 1, "/home/user/say \"hi\"");
  addReadable(rows, "\xff\xfeold", 1792, "/home/user/\xff\xfeold");  // not UTF-8
  dialog.answer = dir + "/list.csv";

  runExport();

  const std::vector<std::string> expected = {
      // 写真,01.0,001024.0,01048576.0,01073741824,/home/user/写真
      "8eca905e2c30312e302c3030313032342e302c30313034383537362e302c30313037333734313832342c2f686f6d652f75736572"
      "2f8eca905e0d0a",
      // 秘密,<the unreadable notice>,,,,/home/user/秘密
      "94e996a72c83748348838b835f82cc83548343835982f08ee693be82c582ab82dc82b982f182c582b582bd81428341834e835a8358"
      "8ca082aa96b382a282b182c682c882c782aa8d6c82a682e782ea82dc82b781422c2c2c2c2f686f6d652f757365722f94e996a70d0a",
      // 空,00.0,000000.0,00000000.0,0000000000,/home/user/空
      "8bf32c30302e302c3030303030302e302c30303030303030302e302c303030303030303030302c2f686f6d652f757365722f8bf3"
      "0d0a",
      // "a,b",00.0,000000.0,00000001.2,00000001280,"/home/user/a,b"
      "22612c62222c30302e302c3030303030302e302c30303030303030312e322c30303030303030313238302c222f686f6d652f7573"
      "65722f612c62220d0a",
      // "say ""hi""",00.0,000000.0,00000000.0,00000000001,"/home/user/say ""hi"""
      "2273617920222268692222222c30302e302c3030303030302e302c30303030303030302e302c30303030303030303030312c222f"
      "686f6d652f757365722f73617920222268692222220d0a",
      // ??old,00.0,000000.0,00000001.8,00000001792,/home/user/??old
      "3f3f6f6c642c30302e302c3030303030302e302c30303030303030312e382c30303030303030313739322c2f686f6d652f757365"
      "722f3f3f6f6c640d0a",
  };
  std::string all;
  for (const std::string& line : expected) all += line;
  EXPECT_EQ(hex(readFile(dir + "/list.csv")), all);
  // The name that is not UTF-8 lost its bytes, and the user is told.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].second, MessageStyle::Information);
  EXPECT_THAT(messages.shown[0].first, ::testing::HasSubstr("置き換えた行: 1 行"));
  EXPECT_THAT(busy, ElementsAre(true, false));
}

TEST_F(CsvExportTest, Utf8TypeWritesTheSameLinesAfterAByteOrderMark) {
  addReadable(rows, "写真", 1073741824, "/home/user/写真");
  addUnreadable(rows, "😀", "/home/user/😀");
  addReadable(rows, "a,𠮷", 1280, "/home/user/a,𠮷");
  addReadable(rows, "say \"한국\"", 1, "/home/user/say \"한국\"");
  addReadable(rows, "Tiếng Việt", 0, "/home/user/Tiếng Việt");
  dialog.answer = dir + "/list.csv";
  dialog.type = 2;

  runExport();

  const std::string expected =
      "\xEF\xBB\xBF"
      "写真,01.0,001024.0,01048576.0,01073741824,/home/user/写真\r\n"
      "😀," + std::string(kUnreadableNotice) + ",,,,/home/user/😀\r\n"
      "\"a,𠮷\",00.0,000000.0,00000001.2,00000001280,\"/home/user/a,𠮷\"\r\n"
      "\"say \"\"한국\"\"\",00.0,000000.0,00000000.0,00000000001,\"/home/user/say \"\"한국\"\"\"\r\n"
      "Tiếng Việt,00.0,000000.0,00000000.0,0000000000,/home/user/Tiếng Việt\r\n";
  EXPECT_EQ(readFile(dir + "/list.csv"), expected);
  EXPECT_THAT(messages.shown, IsEmpty());  // UTF-8 holds every name
  EXPECT_EQ(dialog.shows[0].fileTypes, "CSV (Shift_JIS / CP932)|*.csv|CSV (UTF-8)|*.csv|(*.*)|*.*");
}

TEST_F(CsvExportTest, ReplacedCharactersAreReportedWithTheFirstNamesAndTheFileIsWritten) {
  const std::vector<std::string> lossy = {"😀写真", "𠮷野家", "한국어", "Tiếng Việt", "café", "€", "\xff" "old"};
  addReadable(rows, "普通", 1, "/普通");
  for (const std::string& name : lossy) addReadable(rows, name, 1, "/" + name);
  addReadable(rows, "~", 1, "/~");
  struct Case {
    int type;
    std::size_t replaced;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {1, 7, {"😀写真", "𠮷野家", "한국어", "Tiếng Việt", "café"}},
      {3, 7, {"😀写真", "𠮷野家", "한국어", "Tiếng Việt", "café"}},  // 「(*.*)」 writes CP932 too
      {2, 1, {"\uFFFDold"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    messages.shown.clear();
    std::filesystem::remove(dir + "/list.csv");
    dialog.answer = dir + "/list.csv";
    dialog.type = c.type;
    runExport();
    // Every row is written all the same.
    const std::string written = readFile(dir + "/list.csv");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 9);
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& text = messages.shown[0].first;
    EXPECT_EQ(messages.shown[0].second, MessageStyle::Information);
    EXPECT_THAT(text, ::testing::HasSubstr("置き換えた行: " + std::to_string(c.replaced) + " 行"));
    for (const std::string& name : c.shown) EXPECT_THAT(text, ::testing::HasSubstr("\n" + name));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("普通")));
    if (c.replaced > 5) {
      EXPECT_THAT(text, ::testing::HasSubstr("ほか 2 行"));
      EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("\n€")));
      EXPECT_THAT(text, ::testing::HasSubstr("「CSV (UTF-8)」"));
    }
  }
  EXPECT_EQ(replacedRowsMessage({2, {"😀", "𠮷"}}, CsvEncoding::Cp932),
            "CP932 で表せない文字を「?」に置き換えて書き出しました。\n置き換えた行: 2 行\n\n😀\n𠮷\n\n"
            "名前をそのまま残すには、ファイルの種類に「CSV (UTF-8)」を選んでください。");
}

TEST(CsvLineTest, FieldsAreQuotedOnlyForCommaQuoteAndLineBreaks) {
  auto encoder = Cp932Encoder::open();
  ASSERT_TRUE(encoder);
  struct Case {
    std::string name;
    std::optional<std::uint64_t> bytes;  // none: unreadable, with the notice
    std::string notice;
    std::string path;
    std::string line;
  };
  const Case cases[] = {
      {"photos", 1073741824, "", "C:\\work\\photos",
       "photos,01.0,001024.0,01048576.0,01073741824,C:\\work\\photos\r\n"},
      {"", 0, "", "", ",00.0,000000.0,00000000.0,0000000000,\r\n"},
      {"a,b", 1, "", "c", "\"a,b\",00.0,000000.0,00000000.0,00000000001,c\r\n"},
      {"q\"q", 1, "", "\"", "\"q\"\"q\",00.0,000000.0,00000000.0,00000000001,\"\"\"\"\r\n"},
      {"cr\rname", 1, "", "lf\nname", "\"cr\rname\",00.0,000000.0,00000000.0,00000000001,\"lf\nname\"\r\n"},
      {"semi;colon 'tick' tab\t", 1, "", " space ",
       "semi;colon 'tick' tab\t,00.0,000000.0,00000000.0,00000000001, space \r\n"},
      {"plain", std::nullopt, "75 a, b", "/p", "plain,\"75 a, b\",,,,/p\r\n"},
      {"quote", std::nullopt, "say \"no\"", "/p", "quote,\"say \"\"no\"\"\",,,,/p\r\n"},
  };
  for (const Case& c : cases) {
    RowStore rows;
    if (c.bytes) {
      appendReadableRow(rows, c.name, {*c.bytes, 1}, c.path);
    } else {
      appendUnreadableRow(rows, c.name, c.path, c.notice);
    }
    EXPECT_EQ(csvLine(rows.at(0), encoder.value()), c.line) << c.name;
  }
}

// The line and the texts of every size at the edges of the size texts and
// of every other kind of row, as they have always been.
TEST(CsvLineTest, LinesAndTextsOfEverySizeAndKindOfRow) {
  auto encoder = Cp932Encoder::open();
  ASSERT_TRUE(encoder);
  const std::span<const test::SizeCase> tables[] = {test::kSizeCases, test::kSizeCasesBeyond64Bits};
  for (const auto table : tables) {
    for (const test::SizeCase& c : table) {
      SCOPED_TRACE(c.b);
      RowStore rows;
      appendReadableRow(rows, "f", {c.bytes, 3}, "/p");
      EXPECT_EQ(csvLine(rows.at(0), encoder.value()), c.line);
      EXPECT_THAT(test::shownTexts(rows.at(0)), ElementsAre("f", c.gb, c.mb, c.kb, c.b, "/p"));
    }
  }
  for (const test::OtherRowCase& c : test::otherRowCases()) {
    RowStore rows;
    c.append(rows);
    EXPECT_EQ(hex(csvLine(rows.at(0), encoder.value())), hex(c.line)) << c.what;
  }
}

TEST(Cp932Test, ConvertsCharacterByCharacterWithOneQuestionMarkPerUnwritable) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string cp932;
  };
  const Case cases[] = {
      {"ascii", "abc \\~", "abc \\~"},
      {"kanji", "写真", "\x8e\xca\x90\x5e"},
      {"fullwidth tilde", "\uff5e", "\x81\x60"},
      {"wave dash", "\u301c", "\x81\x60"},
      {"minus sign", "\u2212", "\x81\x7c"},
      {"circled one", "\u2460", "\x87\x40"},
      {"emoji", "x\U0001F600y", "x?y"},
      {"euro", "\u20ac", "?"},
      {"e acute", "\u00e9", "?"},
      {"not in cp932 between kanji", "写\U00020BB7真", "\x8e\xca?\x90\x5e"},
      {"invalid byte", "a\xff" "b", "a?b"},
      {"stray continuation bytes", "\x80\x80", "??"},
      {"cut-off character at the end", "a\xe3\x81", "a??"},
      {"overlong slash", "\xc0\xaf", "??"},
      {"surrogate", "\xed\xa0\x80", "???"},
      {"empty", "", ""},
  };
  // The result must not depend on the locale.
  for (const char* locale : {"C", "C.UTF-8"}) {
    std::setlocale(LC_ALL, locale);
    for (const Case& c : cases) {
      EXPECT_EQ(hex(toCp932(c.utf8)), hex(c.cp932)) << c.what << " in locale " << locale;
      // No input holds a "?": every one in the output is counted.
      auto encoder = Cp932Encoder::open();
      ASSERT_TRUE(encoder.ok());
      std::string out;
      const std::size_t replaced = encoder.value().append(c.utf8, out);
      EXPECT_EQ(replaced, static_cast<std::size_t>(std::count(out.begin(), out.end(), '?'))) << c.what;
    }
  }
  std::setlocale(LC_ALL, "C");
}

// --- The command's ways ------------------------------------------------------

TEST_F(CsvExportTest, EmptyListShowsOnlyTheMessage) {
  dialog.answer = dir + "/list.csv";
  runExport();
  EXPECT_THAT(messages.shown, ElementsAre(std::pair<std::string, MessageStyle>(
                                  "書き出すデータがありません。", MessageStyle::Critical)));
  EXPECT_THAT(busy, IsEmpty());
  EXPECT_THAT(dialog.shows, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/list.csv"));
}

TEST_F(CsvExportTest, DialogGetsItsSettingsAndTheNextExportOffersTheLastFile) {
  addReadable(rows, "a", 1, "/a");
  dialog.answer = dir + "/first.csv";
  runExport();
  dialog.answer = "";  // OK on the name offered
  std::filesystem::remove(dir + "/first.csv");
  runExport();

  ASSERT_EQ(dialog.shows.size(), 2u);
  for (const auto& s : dialog.shows) {
    EXPECT_TRUE(s.confirmOverwrite);
    EXPECT_TRUE(s.pathMustExist);
    EXPECT_EQ(s.defaultSuffix, ".csv");
    EXPECT_EQ(s.fileTypes, "CSV (Shift_JIS / CP932)|*.csv|CSV (UTF-8)|*.csv|(*.*)|*.*");
  }
  EXPECT_EQ(dialog.shows[0].offered, "");
  EXPECT_EQ(dialog.shows[1].offered, dir + "/first.csv");
  EXPECT_EQ(readFile(dir + "/first.csv"), "a,00.0,000000.0,00000000.0,00000000001,/a\r\n");
  EXPECT_THAT(busy, ElementsAre(true, false, true, false));
}

TEST_F(CsvExportTest, CancelWritesNothingAndSaysNothing) {
  addReadable(rows, "a", 1, "/a");
  dialog.fileName = dir + "/list.csv";  // offered, but the user cancels
  dialog.answer.reset();
  runExport();
  EXPECT_FALSE(std::filesystem::exists(dir + "/list.csv"));
  EXPECT_THAT(messages.shown, IsEmpty());
  EXPECT_THAT(busy, ElementsAre(true, false));
}

TEST_F(CsvExportTest, OverwritingALongerFileLeavesOnlyTheNewContent) {
  writeFile(dir + "/list.csv", std::string(10000, 'x'));
  addReadable(rows, "b", 0, "/b");
  dialog.answer = dir + "/list.csv";
  runExport();
  EXPECT_EQ(readFile(dir + "/list.csv"), "b,00.0,000000.0,00000000.0,0000000000,/b\r\n");
  EXPECT_THAT(namesIn(dir), ElementsAre("list.csv"));  // no temporary file left beside it
}

}  // namespace
}  // namespace orvane
