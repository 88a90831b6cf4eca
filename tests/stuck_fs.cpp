// A small FUSE file system for the tests where one call never answers, as
// a server that hangs or has gone away leaves a network mount: the lookup
// of the one folder "/d3/stuck", its opening, or its listing; or the file
// system's size (what a drive list asks). Everything else answers at once:
// eight folders "/d0" ... "/d7" of ten 10-byte files "f0" ... "f9".
//
//   orvane_stuck_fs MOUNTPOINT lookup|opendir|readdir|statfs
//
// Runs in the foreground until killed; a call that never answers holds one
// of its threads for ever. Killing it ends the waits with an error, then
// fusermount3 -u -z MOUNTPOINT takes the mount away.
#define FUSE_USE_VERSION 312

#include <fuse.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuse_server.h"

namespace {

enum class Stuck { Lookup, Opendir, Readdir, Statfs };
Stuck gStuck = Stuck::Lookup;
constexpr const char* kStuckPath = "/d3/stuck";

[[noreturn]] void hang() {
  for (;;) ::pause();
}

// "/", "/dN", "/dN/fM" (N < 8, M < 10) and the stuck folder.
enum class Kind { None, Folder, File };
Kind kindOf(const char* path) {
  if (std::strcmp(path, "/") == 0 || std::strcmp(path, kStuckPath) == 0) return Kind::Folder;
  if (path[1] != 'd' || path[2] < '0' || path[2] > '7') return Kind::None;
  if (path[3] == '\0') return Kind::Folder;
  if (path[3] == '/' && path[4] == 'f' && path[5] >= '0' && path[5] <= '9' && path[6] == '\0') return Kind::File;
  return Kind::None;
}

void* init(fuse_conn_info* conn, fuse_config* cfg) {
  conn->want &= ~FUSE_CAP_READDIRPLUS;
  cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 0;
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  if (gStuck == Stuck::Lookup && std::strcmp(path, kStuckPath) == 0) hang();
  std::memset(st, 0, sizeof *st);
  switch (kindOf(path)) {
    case Kind::Folder:
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
      return 0;
    case Kind::File:
      st->st_mode = S_IFREG | 0644;
      st->st_nlink = 1;
      st->st_size = 10;
      return 0;
    case Kind::None:
      break;
  }
  return -ENOENT;
}

int opendir(const char* path, fuse_file_info*) {
  if (gStuck == Stuck::Opendir && std::strcmp(path, kStuckPath) == 0) hang();
  return kindOf(path) == Kind::Folder ? 0 : -ENOENT;
}

int readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (gStuck == Stuck::Readdir && std::strcmp(path, kStuckPath) == 0) hang();
  const auto add = [&](const std::string& name, mode_t mode) {
    struct stat st {};
    st.st_mode = mode;
    fill(buf, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0));
  };
  if (std::strcmp(path, "/") == 0) {
    for (int i = 0; i < 8; ++i) add("d" + std::to_string(i), S_IFDIR);
  } else if (kindOf(path) == Kind::Folder && std::strcmp(path, kStuckPath) != 0) {
    for (int i = 0; i < 10; ++i) add("f" + std::to_string(i), S_IFREG);
    if (std::strcmp(path, "/d3") == 0) add("stuck", S_IFDIR);
  }
  return 0;
}

int statfs(const char*, struct statvfs* st) {
  if (gStuck == Stuck::Statfs) hang();
  std::memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = 1u << 20;  // 4 GiB: a drive, not a helper mount
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvane_stuck_fs MOUNTPOINT lookup|opendir|readdir|statfs\n");
    return 2;
  }
  const std::string call = argv[2];
  if (call == "lookup") {
    gStuck = Stuck::Lookup;
  } else if (call == "opendir") {
    gStuck = Stuck::Opendir;
  } else if (call == "readdir") {
    gStuck = Stuck::Readdir;
  } else if (call == "statfs") {
    gStuck = Stuck::Statfs;
  } else {
    std::fprintf(stderr, "orvane_stuck_fs: no such call: %s\n", argv[2]);
    return 2;
  }
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.opendir = opendir;
  ops.readdir = readdir;
  ops.statfs = statfs;
  return serveFuse("stuck", argv[0], argv[1], ops, 64);
}
