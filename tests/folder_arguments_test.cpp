// Folders named on the command line and in the URIs one start sends another:
// file URIs decoded to the bytes they escape, paths made absolute and
// cleaned as the folder service cleans them, links left as they are.
#include "app/folder_arguments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "fs_fixture.h"

namespace orvane {
namespace {

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

struct UriCase {
  std::string uri;
  std::optional<std::string> path;
};

TEST(FileUri, DecodesToTheBytesEscaped) {
  const std::vector<UriCase> cases = {
      {"file:///tmp/a", "/tmp/a"},
      {"file:///tmp/a%20b/", "/tmp/a b/"},
      {"file:///tmp/caf%E9", "/tmp/caf\xE9"},                 // not UTF-8: the byte itself
      {"file:///tmp/caf%C3%A9", "/tmp/caf\xC3\xA9"},          // UTF-8 escaped
      {"file:///tmp/caf\xC3\xA9", "/tmp/caf\xC3\xA9"},        // typed unescaped
      {"file:///tmp/%25", "/tmp/%"},
      {"FILE:///tmp/a", "/tmp/a"},                            // the scheme in any case
      {"file:/tmp/a", "/tmp/a"},                              // no authority
      {"file://localhost/tmp/a", "/tmp/a"},
      {"file://LocalHost/tmp/a", "/tmp/a"},
      {"file://" + hostName() + "/tmp/a", "/tmp/a"},          // this computer by name
      {"file://elsewhere.example/tmp/a", std::nullopt},       // another computer
      {"file://elsewhere.example", std::nullopt},
      {"file:tmp/a", std::nullopt},                           // relative: names nothing
      {"file:///tmp/a%2Fb", std::nullopt},                    // no name holds a slash
      {"file:///tmp/a%00b", std::nullopt},                    // nor a NUL
      {"file:///tmp/a%4", std::nullopt},                      // an escape cut short
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a?x=1", std::nullopt},                    // a query names no folder
      {"file:///tmp/a#top", std::nullopt},
      {"sftp://host/tmp/a", std::nullopt},
      {"/tmp/a", std::nullopt},
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(localPathOfFileUri(c.uri), c.path) << c.uri;
  }
}

TEST(FileUri, EveryByteOfANameGoesThereAndBack) {
  std::string name;
  for (int b = 1; b < 256; ++b) {
    if (b != '/') name += static_cast<char>(b);
  }
  const std::string path = "/tmp/" + name + "/x";
  const std::string uri = fileUriOfPath(path);
  // Nothing but what no reader could take another way.
  EXPECT_EQ(uri.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%", 7),
            std::string::npos);
  EXPECT_EQ(uri.substr(0, 12), "file:///tmp/");
  EXPECT_EQ(localPathOfFileUri(uri), path);
}

// Arguments are made into paths in the current folder of the test.
class FolderArgument : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    test::makeDir(dir_ / "work/sub");
    test::makeDir(dir_ / "target/inner");
    std::filesystem::create_directory_symlink(dir_ / "target", dir_ / "work/link");
    std::filesystem::current_path(dir_ / "work");
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  test::TempDir dir_;
  std::filesystem::path previous_;
};

TEST_F(FolderArgument, IsThePathADropWouldHandOver) {
  const std::string work = dir_ / "work";
  const std::vector<UriCase> cases = {
      {"sub", work + "/sub"},
      {"./sub/", work + "/sub"},
      {"sub//", work + "/sub"},
      {".", work},
      {"..", dir_.path()},
      {"-", work + "/-"},
      {"caf\xE9", work + "/caf\xE9"},
      {work + "/sub/../sub", work + "/sub"},
      // A link stays in the path: its own name is what the user named.
      {"link/inner", work + "/link/inner"},
      // ".." is taken by its text, as the folder service takes it.
      {"link/..", work},
      {"gone", work + "/gone"},  // a path that does not exist is the drop's to pass over
      {"file://" + work + "/sub/", work + "/sub"},
      {"file://" + work + "/caf%E9", work + "/caf\xE9"},
      {"file://elsewhere.example" + work, std::nullopt},
      {"", ""},
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(folderOfArgument(c.uri), c.path) << c.uri;
  }
}

}  // namespace
}  // namespace orvane
