// A FUSE file system of the tests' own where another user plants a link
// just after a program looked: its one folder, the root, is sticky and
// writable by all like /tmp, and its one name "planted.csv" is nothing at
// the first look (a lookup or an attribute read), then a symbolic link of
// user 65534's to TARGET. The kernel caches nothing (all timeouts 0), so
// every look reaches the server.
//
//   orvane_planting_fs MOUNTPOINT TARGET
//
// Runs in the foreground until killed.
#define FUSE_USE_VERSION 312

#include <fuse.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuse_server.h"

namespace {

constexpr const char* kName = "/planted.csv";
constexpr uid_t kPlanter = 65534;
std::string gTarget;
std::atomic<int> gLooks{0};

void* init(fuse_conn_info* conn, fuse_config* cfg) {
  conn->want &= ~FUSE_CAP_READDIRPLUS;
  cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 0;
  cfg->use_ino = 1;
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_ino = 1;
    st->st_mode = S_IFDIR | 01777;
    st->st_nlink = 2;
    return 0;
  }
  // The first look finds nothing; the link is there from the next on.
  if (std::strcmp(path, kName) != 0 || gLooks++ == 0) return -ENOENT;
  st->st_ino = 2;
  st->st_mode = S_IFLNK | 0777;
  st->st_nlink = 1;
  st->st_uid = kPlanter;
  st->st_gid = kPlanter;
  st->st_size = static_cast<off_t>(gTarget.size());
  return 0;
}

// Not "readlink": where ssize_t is int (i386) it would be ambiguous with unistd.h's.
int readLink(const char* path, char* buf, size_t size) {
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  if (size == 0) return -EINVAL;
  const std::size_t n = std::min(size - 1, gTarget.size());
  gTarget.copy(buf, n);
  buf[n] = '\0';
  return 0;
}

int readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, kName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvane_planting_fs MOUNTPOINT TARGET\n");
    return 2;
  }
  gTarget = argv[2];
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readlink = readLink;
  ops.readdir = readdir;
  // One thread: the lookups are counted in the order they come.
  return serveFuse("planting", argv[0], argv[1], ops, 1);
}
