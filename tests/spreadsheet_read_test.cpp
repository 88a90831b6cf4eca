// The exported files as a spreadsheet reads them: LibreOffice opens each
// with the import settings a user picks for it (CP932, or UTF-8 taken from
// the byte-order mark) and writes its cells back out, so every name lands
// in its own cell, whole. Skipped, and said so, without LibreOffice
// (scripts/deps --office).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_list/csv_export.h"
#include "folder_list/finished_row.h"
#include "fs_fixture.h"

namespace orvane {
namespace {

using test::readFile;
using test::writeFile;

bool haveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The cells of LibreOffice's own CSV: every field quoted or bare, "" for ".
std::vector<std::vector<std::string>> cellsOf(const std::string& csv) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        cell.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      rows.back().push_back(std::move(cell));
      cell.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      cell.push_back(c);
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

TEST(SpreadsheetReadTest, LibreOfficeReadsBothTypesIntoTheirCells) {
  if (!haveSoffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/deps --office";
  test::TempDir tmp;
  const std::string dir = tmp.fsPath().string();
  struct Name {
    std::string utf8;
    std::string inCp932;  // as the CP932 file keeps it
  };
  const std::vector<Name> names = {
      {"写真", "写真"},           {"😀 phone", "? phone"},        {"𠮷野家", "?野家"},
      {"한국어", "???"},          {"Tiếng Việt", "Ti?ng Vi?t"},   {"a,b \"c\"", "a,b \"c\""},
      // CP932's minus is read back as the full-width hyphen-minus, as
      // Windows reads it.
      {"～①−", "～①\uFF0D"},
  };
  RowStore rows;
  for (const Name& n : names) appendReadableRow(rows, n.utf8, {1280, 1}, "/home/user/" + n.utf8);

  struct Type {
    CsvEncoding encoding;
    const char* importOptions;  // separator, quote, charset, first line, ..., Japanese, quoted as text
    bool keepsEveryName;
  };
  const Type types[] = {
      {CsvEncoding::Cp932, "44,34,64,1,,1041,true,false", false},
      {CsvEncoding::Utf8, "44,34,76,1,,1041,true,false", true},
  };
  for (const Type& type : types) {
    SCOPED_TRACE(type.importOptions);
    auto text = exportText(rows, type.encoding);
    ASSERT_TRUE(text.ok());
    const std::string in = dir + "/list.csv";
    const std::string out = dir + "/read";
    std::filesystem::remove_all(out);
    writeFile(in, text.value().bytes);
    const std::string command = "soffice --headless -env:UserInstallation=file://" + dir +
                                "/profile --infilter='CSV:" + type.importOptions +
                                "' --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true' --outdir " +
                                out + " " + in + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto cells = cellsOf(readFile(out + "/list.csv"));
    ASSERT_EQ(cells.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = type.keepsEveryName ? names[i].utf8 : names[i].inCp932;
      ASSERT_EQ(cells[i].size(), 6u) << name;
      EXPECT_EQ(cells[i][0], name);
      EXPECT_EQ(cells[i][4], "1280");  // the byte count, read as a number
      EXPECT_EQ(cells[i][5], "/home/user/" + name);
    }
  }
}

}  // namespace
}  // namespace orvane
