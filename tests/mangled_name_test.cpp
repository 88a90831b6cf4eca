// A folder name the file manager mangled (each byte that is no UTF-8
// character sent as U+FFFD) taken as the one entry it stands for, on real
// folders, alone and through the drop's rules.
#include "platform/posix/mangled_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "folder_list/csv_run.h"
#include "byte_count_print.h"
#include "fs_fixture.h"
#include "platform/posix/posix_folder_service.h"

namespace orvane {
namespace {

using test::makeDir;
using test::TempDir;
using test::writeFile;

constexpr const char* kFffd = "\xEF\xBF\xBD";

struct MangledCase {
  const char* what;
  std::vector<std::string> entries;  // made in the folder; a name ending in "/" is a folder
  std::string asked;                 // the last name as the file manager sent it
  std::optional<std::string> taken;  // the entry taken, if any
};

TEST(MangledName, TheOneEntryThatReadsAsTheNameIsTaken) {
  const std::string caf = std::string("caf") + kFffd;
  const std::vector<MangledCase> cases = {
      {"one match", {"caf\xE9/", "cafe/"}, caf, "caf\xE9"},
      {"one match, two bad bytes", {"\xFF\xFE" "x/"}, std::string(kFffd) + kFffd + "x", "\xFF\xFE" "x"},
      {"a file matches too (the drop passes it over)", {"caf\xE9"}, caf, "caf\xE9"},
      {"two candidates", {"caf\xE9/", "caf\xE8/"}, caf, std::nullopt},
      {"none", {"cafe/", "caf\xE9" "s/"}, caf, std::nullopt},
      {"the name itself exists", {"caf\xE9/", caf + "/"}, caf, std::nullopt},
      {"no U+FFFD in the name", {"caf\xE9/"}, "cafe", std::nullopt},
  };
  for (const MangledCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    for (const std::string& e : c.entries) {
      if (e.back() == '/') {
        makeDir(tmp / e.substr(0, e.size() - 1));
      } else {
        writeFile(tmp / e, "x");
      }
    }
    const auto taken = resolveMangledName(tmp / c.asked);
    if (c.taken) {
      EXPECT_EQ(taken, tmp / *c.taken);
      EXPECT_EQ(resolveMangledName(tmp / (c.asked + "/")), tmp / *c.taken);  // as a drop may end it
    } else {
      EXPECT_EQ(taken, std::nullopt);
    }
  }
  // A folder above that is not there, or a U+FFFD above the last name only.
  TempDir tmp;
  makeDir(tmp / "caf\xE9/x\xE9");
  EXPECT_EQ(resolveMangledName(tmp / "gone/" + caf), std::nullopt);
  EXPECT_EQ(resolveMangledName(tmp / (caf + "/x\xE9")), std::nullopt);
}

TEST(MangledName, ADropTakesTheRealFolderOnceAndNamesItsRealPath) {
  TempDir tmp;
  makeDir(tmp / "caf\xE9");
  writeFile(tmp / "caf\xE9/f", "12345");
  makeDir(tmp / "two\xE9");
  makeDir(tmp / "two\xE8");
  const std::string mangled = tmp / (std::string("caf") + kFffd);
  const FolderServiceFactory services = []() -> Result<std::unique_ptr<FolderService>> {
    return makePosixFolderService();
  };
  // Two candidates: no row.
  const RowStore rows = listFolders({tmp / (std::string("two") + kFffd), mangled}, services).rows;
  ASSERT_EQ(rows.count(), 1u);
  EXPECT_EQ(rows.at(0).name, "caf\xE9");
  EXPECT_EQ(rows.at(0).path, tmp / "caf\xE9");
  EXPECT_TRUE(rows.at(0).measured());
  EXPECT_EQ(rows.at(0).size.bytes, ByteCount{5});
  EXPECT_EQ(rows.at(0).size.files, 1u);
  // Mangled twice, then by its real name: the one folder, once.
  EXPECT_EQ(listFolders({mangled, mangled + "/", tmp / "caf\xE9"}, services).rows.count(), 1u);
}

}  // namespace
}  // namespace orvane
