// A FUSE file system for the tests that has no end: every folder holds a
// folder "a" and a file "f", so that /a/a/a/... exists at any depth. The
// folder d levels down reports the inode number 1000 + d above START levels
// down (0 unless given), and 1000 + START + (d - START) % PERIOD from there
// (passed on as they are: use_ino). So from START down, the folder PERIOD
// levels below any folder is, by its device and inode, that folder again: a
// loop, as a server with broken inode numbers or a bind mount of an
// ancestor shows. The file "f" d levels down holds d + 1 bytes, so a total
// tells how many levels were counted.
//
// Beside them the root holds two folders "twin1" and "twin2", each holding a
// file "g" of 1000 bytes and a chain of 50 folders "c", one below the other,
// each holding a one-byte file "h". The two chains have each other's inode
// numbers in reverse: the folder k levels below one twin (the twin itself
// at 0) has the number of the one 50 - k levels below the other. Each folder
// there is the same folder as another by its number, and none is the
// other's ancestor; the deep ones are the high ones of the other chain.
//
//   orvane_loop_fs MOUNTPOINT PERIOD [START]
//
// Runs in the foreground until killed; then fusermount3 -u -z MOUNTPOINT.
#define FUSE_USE_VERSION 312

#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuse_server.h"

namespace {

long gPeriod = 1;
long gStart = 0;
constexpr ino_t kFirstFolder = 1000;
constexpr ino_t kFirstTwinFolder = 500;
constexpr ino_t kFirstFile = 1000000;
constexpr ino_t kFirstTwinFile = 2000000;
constexpr long kTwinLevels = 50;
constexpr off_t kTwinFileBytes = 1000;

enum class Kind { None, Folder, File, TwinFolder, TwinFile };
struct Entry {
  Kind kind = Kind::None;
  long depth = 0;  // of a folder, or of the folder a file is in; below the twin for the twins' chains
  bool secondTwin = false;
};

// The number of folders name at the start of p, one below the other; p
// then points past them.
long skipChain(const char*& p, const char* name) {
  const std::size_t length = std::strlen(name);
  long levels = 0;
  while (p[0] == '/' && std::strncmp(p + 1, name, length) == 0 && (p[1 + length] == '\0' || p[1 + length] == '/')) {
    ++levels;
    p += 1 + length;
  }
  return levels;
}

// "/", "/a", "/a/a", ..., each with "/f" in it; "/twinN", "/twinN/c",
// "/twinN/c/c", ... down to 50 levels, "/twinN/g" and "/twinN/c.../h".
Entry entryOf(const char* path) {
  const char* p = path;
  if (std::strncmp(path, "/twin1", 6) == 0 || std::strncmp(path, "/twin2", 6) == 0) {
    p += 6;
    if (*p != '\0' && *p != '/') return {};
    const bool second = path[5] == '2';
    const long depth = skipChain(p, "c");
    if (depth > kTwinLevels) return {};
    if (*p == '\0') return {Kind::TwinFolder, depth, second};
    if (std::strcmp(p, depth == 0 ? "/g" : "/h") == 0) return {Kind::TwinFile, depth, second};
    return {};
  }
  if (std::strcmp(path, "/") == 0) return {Kind::Folder, 0};
  const long depth = skipChain(p, "a");
  if (*p == '\0') return {Kind::Folder, depth};
  if (std::strcmp(p, "/f") == 0) return {Kind::File, depth};
  return {};
}

void* init(fuse_conn_info* conn, fuse_config* cfg) {
  conn->want &= ~FUSE_CAP_READDIRPLUS;
  cfg->use_ino = 1;
  cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 0;
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  const Entry e = entryOf(path);
  const auto depth = static_cast<ino_t>(e.depth);
  switch (e.kind) {
    case Kind::Folder:
    case Kind::TwinFolder:
      st->st_mode = S_IFDIR | 0755;
      st->st_nlink = 2;
      if (e.kind == Kind::Folder) {
        const long round = e.depth < gStart ? e.depth : gStart + (e.depth - gStart) % gPeriod;
        st->st_ino = kFirstFolder + static_cast<ino_t>(round);
      } else {
        st->st_ino = kFirstTwinFolder + static_cast<ino_t>(e.secondTwin ? kTwinLevels - e.depth : e.depth);
      }
      return 0;
    case Kind::File:
      st->st_mode = S_IFREG | 0644;
      st->st_nlink = 1;
      st->st_size = static_cast<off_t>(e.depth + 1);
      st->st_ino = kFirstFile + depth;
      return 0;
    case Kind::TwinFile:
      st->st_mode = S_IFREG | 0644;
      st->st_nlink = 1;
      st->st_size = e.depth == 0 ? kTwinFileBytes : 1;
      st->st_ino = kFirstTwinFile + 2 * depth + (e.secondTwin ? 1 : 0);
      return 0;
    case Kind::None:
      break;
  }
  return -ENOENT;
}

int opendir(const char* path, fuse_file_info*) {
  const Kind k = entryOf(path).kind;
  return k == Kind::Folder || k == Kind::TwinFolder ? 0 : -ENOENT;
}

int readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  const auto add = [&](const char* name) {
    std::string full = std::strcmp(path, "/") == 0 ? "" : path;
    full += '/';
    full += name;
    struct stat st {};
    getattr(full.c_str(), &st, nullptr);
    fill(buf, name, &st, 0, static_cast<fuse_fill_dir_flags>(0));
  };
  const Entry e = entryOf(path);
  if (e.kind == Kind::TwinFolder) {
    add(e.depth == 0 ? "g" : "h");
    if (e.depth < kTwinLevels) add("c");
  } else if (e.kind == Kind::Folder) {
    add("a");
    add("f");
    if (e.depth == 0) {
      add("twin1");
      add("twin2");
    }
  } else {
    return -ENOENT;
  }
  return 0;
}

int statfs(const char*, struct statvfs* st) {
  std::memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = 1u << 20;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  char* startEnd = nullptr;
  if (argc == 3 || argc == 4) gPeriod = std::strtol(argv[2], &end, 10);
  if (argc == 4) gStart = std::strtol(argv[3], &startEnd, 10);
  if ((argc != 3 && argc != 4) || *end != '\0' || gPeriod < 1 || (argc == 4 && (*startEnd != '\0' || gStart < 0))) {
    std::fprintf(stderr, "usage: orvane_loop_fs MOUNTPOINT PERIOD [START] (PERIOD 1 or more)\n");
    return 2;
  }
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.opendir = opendir;
  ops.readdir = readdir;
  ops.statfs = statfs;
  return serveFuse("loop", argv[0], argv[1], ops, 64);
}
