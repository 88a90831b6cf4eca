// A move to another file system keeps extended attributes and POSIX ACLs
// of every file, folder and symbolic link it copies, leaves out only what
// the destination cannot hold or the caller may not set, and fails (leaving
// the source whole) on any other refusal.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdint>
#include <map>

#include "fs_fixture.h"
#include "platform/posix/folder_move.h"

namespace orvane {
namespace {

using test::TempDir;
using Attributes = std::map<std::string, std::string>;

Folder folderAt(const std::string& path) { return Folder{path.substr(path.rfind('/') + 1), path}; }

// Every extended attribute of the entry itself (links not followed).
Attributes attributesOf(const std::string& path) {
  Attributes out;
  std::string names(65536, '\0');
  const ssize_t n = ::llistxattr(path.c_str(), names.data(), names.size());
  for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n);) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    std::string value(65536, '\0');
    const ssize_t v = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    out[name] = v < 0 ? "(unreadable)" : value.substr(0, static_cast<std::size_t>(v));
  }
  return out;
}

bool setAttribute(const std::string& path, const std::string& name, const std::string& value) {
  return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// A POSIX ACL as the kernel stores it in system.posix_acl_*: a version
// header, then (tag, permissions, id) entries ordered by tag and id.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id = 0xffffffff;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;

std::string acl(const std::vector<AclEntry>& entries) {
  std::string out;
  const auto put = [&out](auto v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(std::uint32_t{2});
  for (const AclEntry& e : entries) {
    put(e.tag);
    put(e.perm);
    put(e.id);
  }
  return out;
}

// Gives nobody (65534) the rights perm on top of the owner's rw/rwx.
std::string aclForNobody(std::uint16_t ownerPerm, std::uint16_t perm) {
  return acl({{kUserObj, ownerPerm}, {kUser, perm, test::kNobody}, {kGroupObj, 4}, {kMask, static_cast<std::uint16_t>(perm | 4)}, {kOther, 4}});
}

const std::vector<std::string> kEntries = {"", "/empty", "/sub", "/sub/inner", "/plain", "/link", "/pipe"};

// A zero-byte folder as a relocation meets it: empty files and subfolders,
// each with attributes of its own; a folder default ACL that the older
// entry "plain" does not carry; a link with a trusted.* attribute (user.*
// ones are not allowed on links); a FIFO with none.
void buildTree(const std::string& zero) {
  test::makeDir(zero + "/sub");
  test::writeFile(zero + "/empty", "");
  test::writeFile(zero + "/sub/inner", "");
  test::writeFile(zero + "/plain", "");
  ASSERT_EQ(::symlink("empty", (zero + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((zero + "/pipe").c_str(), 0640), 0);
  ASSERT_TRUE(setAttribute(zero + "/empty", "user.a", "1"));
  ASSERT_TRUE(setAttribute(zero + "/empty", "user.long", std::string(300, 'v')));
  ASSERT_TRUE(setAttribute(zero + "/empty", "system.posix_acl_access", aclForNobody(6, 4)));
  ASSERT_TRUE(setAttribute(zero + "/sub", "user.sub", "s"));
  ASSERT_TRUE(setAttribute(zero + "/sub/inner", "user.empty-value", ""));
  if (::geteuid() == 0) {
    ASSERT_TRUE(setAttribute(zero + "/link", "trusted.t", "t"));
  }
  ASSERT_TRUE(setAttribute(zero, "user.folder", "f"));
  ASSERT_TRUE(setAttribute(zero, "system.posix_acl_access", aclForNobody(7, 7)));
  ASSERT_TRUE(setAttribute(zero, "system.posix_acl_default", aclForNobody(7, 5)));
}

std::map<std::string, Attributes> attributesOfTree(const std::string& zero) {
  std::map<std::string, Attributes> out;
  for (const std::string& rel : kEntries) out[rel] = attributesOf(zero + rel);
  return out;
}

// Both ways between ext4 and tmpfs, into a plain folder and into one with
// a default ACL: that ACL would give every new entry ACLs of its own, and
// every new folder a default ACL. The copy ends with the source's alone, as
// mv leaves it.
TEST(MoveAttributes, AcrossFileSystemsEveryEntryKeepsItsAttributesAndAclsAndNoOthers) {
  const std::string destinationDefault =
      acl({{kUserObj, 7}, {kUser, 7, test::kNobody}, {kGroupObj, 5}, {kMask, 7}, {kOther, 0}});
  for (const bool defaultAcl : {false, true}) {
    for (const auto& [from, to] : {std::pair{"/tmp", "/dev/shm"}, std::pair{"/dev/shm", "/tmp"}}) {
      SCOPED_TRACE(std::string(from) + " to " + to + (defaultAcl ? ", with a default ACL" : ""));
      TempDir src(from);
      TempDir dst(to);
      buildTree(src / "zero");
      if (defaultAcl) {
        ASSERT_TRUE(setAttribute(dst.path(), "system.posix_acl_default", destinationDefault));
      }
      const auto attributes = attributesOfTree(src / "zero");
      ASSERT_EQ(attributes.at("").count("system.posix_acl_default"), 1u);
      const auto entries = test::snapshot(src / "zero");

      ASSERT_TRUE(moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/"));

      EXPECT_FALSE(test::exists(src / "zero"));
      EXPECT_EQ(attributesOfTree(dst / "zero"), attributes);
      EXPECT_EQ(test::snapshot(dst / "zero"), entries) << "modes agree with the ACLs";
    }
  }
}

// A capability (security.capability) may be set by privileged callers only:
// an unprivileged move leaves it out, as mv does, and keeps the rest.
TEST(MoveAttributes, ASecurityAttributeTheCallerMayNotSetIsLeftOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file a capability needs root";
  TempDir src;
  TempDir dst("/dev/shm");
  test::makeDir(src / "zero");
  test::writeFile(src / "zero/tool", "");
  test::chownTree(src.path(), test::kNobody);
  test::chownTree(dst.path(), test::kNobody);
  // Version 2, effective, permitting CAP_NET_BIND_SERVICE; set after the
  // change of owner, which would drop it.
  const std::uint32_t capability[5] = {0x02000001, 1u << 10, 0, 0, 0};
  ASSERT_TRUE(setAttribute(src / "zero/tool", "security.capability",
                           std::string(reinterpret_cast<const char*>(capability), sizeof capability)));
  ASSERT_TRUE(setAttribute(src / "zero/tool", "user.kept", "k"));

  const int number = test::inChild([&] {
    if (!test::becomeNobody()) return 1;
    auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/");
    return r ? 0 : messageNumber(r.error());
  });

  EXPECT_EQ(number, 0);
  EXPECT_EQ(attributesOf(dst / "zero/tool"), (Attributes{{"user.kept", "k"}}));
  EXPECT_FALSE(test::exists(src / "zero"));
}

// ramfs keeps no extended attributes at all: the move goes on without them.
TEST(MoveAttributes, ADestinationWithoutAttributesTakesTheTreeWithoutThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  TempDir src;
  TempDir mountPoint;
  buildTree(src / "zero");
  const auto entries = test::snapshot(src / "zero");

  const int result = test::inPrivateMounts([&] {
    if (::mount("ramfs", mountPoint.path().c_str(), "ramfs", 0, nullptr) != 0) return 102;
    auto r = moveFolderNoReplace(folderAt(src / "zero"), mountPoint.path() + "/");
    if (!r) return messageNumber(r.error());
    if (test::exists(src / "zero")) return 103;
    if (test::snapshot(mountPoint / "zero") != entries) return 104;
    for (const std::string& rel : kEntries) {
      if (!attributesOf(mountPoint / ("zero" + rel)).empty()) return 105;
    }
    return 0;
  });

  EXPECT_EQ(result, 0);
}

// Any other refusal of an attribute fails the move like a failed write:
// here a value larger than an ext4 block. Nothing is lost or left half.
TEST(MoveAttributes, AnAttributeTheDestinationRefusesFailsTheMove) {
  TempDir src("/dev/shm");
  TempDir dst;
  test::makeDir(src / "zero/sub");
  test::writeFile(src / "zero/sub/empty", "");
  ASSERT_TRUE(setAttribute(src / "zero/sub/empty", "user.huge", std::string(10000, 'h')));
  const auto before = test::snapshot(src.path());

  auto r = moveFolderNoReplace(folderAt(src / "zero"), dst.path() + "/");

  ASSERT_FALSE(r);
  EXPECT_EQ(messageNumber(r.error()), 61) << r.error().message();
  EXPECT_EQ(test::snapshot(src.path()), before);
  EXPECT_EQ(attributesOf(src / "zero/sub/empty").at("user.huge").size(), 10000u);
  EXPECT_EQ(test::snapshot(dst.path()).size(), 1u) << "the destination holds only itself";
}

}  // namespace
}  // namespace orvane
