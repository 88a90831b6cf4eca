// The index of listed paths against a plain count of them, through
// additions, repeats, removals (which leave gone slots the next lookups
// must probe past, and now and then drop the bytes of gone paths), clears
// and growth; and what it takes as the same path.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "folder_list/path_index.h"

namespace orvane {
namespace {

TEST(PathIndexTest, FollowsAPlainCountOfPaths) {
  std::mt19937 random(11);
  PathIndex index;
  std::map<std::string, int> counted;
  const auto somePath = [&] {
    // Paths of many lengths that share long beginnings, as dropped ones do;
    // "" and one with a NUL byte too.
    const unsigned n = random() % 3000;
    if (n == 0) return std::string();
    if (n == 1) return std::string("/a\0b", 4);
    return "/home/user/" + std::string(n % 40, 'x') + "/folder" + std::to_string(n);
  };
  for (int step = 0; step < 200000; ++step) {
    const unsigned what = random() % 100;
    const std::string path = somePath();
    if (what < 55) {
      index.add(path);
      ++counted[path];
    } else if (what < 99) {
      index.remove(path);
      if (auto it = counted.find(path); it != counted.end() && --it->second == 0) counted.erase(it);
    } else if (random() % 50 == 0) {
      index.clear();
      counted.clear();
    } else {
      index.reserve(counted.size() + random() % 5000);
    }
    const std::string probe = somePath();
    ASSERT_EQ(index.contains(probe), counted.count(probe) == 1) << "step " << step << " " << probe;
    ASSERT_EQ(index.contains(path), counted.count(path) == 1) << "step " << step << " " << path;
  }
  for (const auto& [path, count] : counted) ASSERT_TRUE(index.contains(path)) << path;

  // Most paths removed: the bytes of gone ones are dropped on the way, and
  // the rest must still be found.
  index.clear();
  const auto nth = [](int i) { return "/mnt/data/projects/" + std::to_string(i) + "/sub"; };
  for (int i = 0; i < 5000; ++i) index.add(nth(i));
  for (int i = 0; i < 5000; ++i) {
    if (i % 5 != 0) index.remove(nth(i));
  }
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(index.contains(nth(i)), i % 5 == 0) << i;
}

TEST(PathIndexTest, PathsAreComparedWithoutTrailingSlashesOnly) {
  struct Case {
    std::string listed;
    std::string probe;
    bool found;
  };
  const Case cases[] = {
      {"/home/user/x", "/home/user/x/", true},
      {"/home/user/x", "/home/user/x///", true},
      {"/home/user/x/", "/home/user/x", true},  // a row listed under the path as dropped
      {"/", "/", true},
      {"/", "//", true},
      {"//", "/", true},
      {"/home/user/x", "/home/user/x/.", false},  // nothing else of a path is cleaned
      {"/home/user/x", "/home/user//x", false},
      {"/home/user/x", "/home/user/X/", false},
      {"/home/user/x", "/home/user/", false},
      {"/home/user/x", "", false},
      {"", "", true},
      {"", "/", false},
  };
  for (const Case& c : cases) {
    PathIndex index;
    index.add(c.listed);
    EXPECT_EQ(index.contains(c.probe), c.found) << "'" << c.listed << "' probed with '" << c.probe << "'";
    // Removal goes by the same comparison.
    index.remove(c.probe);
    EXPECT_EQ(index.contains(c.listed), !c.found) << "'" << c.listed << "' after removing '" << c.probe << "'";
  }
  EXPECT_EQ(withoutTrailingSlashes("/a/b//"), "/a/b");
  EXPECT_EQ(withoutTrailingSlashes("///"), "/");
  EXPECT_EQ(withoutTrailingSlashes("a"), "a");
}

}  // namespace
}  // namespace orvane
