// A FUSE file system of the tests' own where one call never answers, as a
// server that has gone away leaves a network mount:
//
//   orvane_hanging_fs MOUNTPOINT lookup|opendir|statfs
//
// lookup:  /d lists a file x whose lookup never answers;
// opendir: /d, an empty folder, never opens;
// statfs:  the file system's size never comes (what a drive list asks).
// Everything else answers at once. Runs in the foreground until killed;
// killing it ends the waits with an error, then fusermount3 -u -z
// MOUNTPOINT takes the mount away.
#define FUSE_USE_VERSION 312

#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum class Stuck { Lookup, Opendir, Statfs };
Stuck gStuck = Stuck::Lookup;

[[noreturn]] void never() {
  for (;;) ::pause();
}

void* init(fuse_conn_info* conn, fuse_config* cfg) {
  cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 0;
  conn->want &= ~FUSE_CAP_READDIRPLUS;  // each entry is looked up on its own
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  const std::string p = path;
  if (p == "/" || (p == "/d" && gStuck != Stuck::Statfs)) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (p == "/d/x" && gStuck == Stuck::Lookup) never();
  return -ENOENT;
}

int opendir(const char* path, fuse_file_info*) {
  if (std::string(path) == "/d" && gStuck == Stuck::Opendir) never();
  return 0;
}

int readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
  const std::string p = path;
  if (p == "/" && gStuck != Stuck::Statfs) fill(buf, "d", nullptr, 0, fuse_fill_dir_flags{});
  if (p == "/d" && gStuck == Stuck::Lookup) fill(buf, "x", nullptr, 0, fuse_fill_dir_flags{});
  return 0;
}

int statfs(const char*, struct statvfs* st) {
  if (gStuck == Stuck::Statfs) never();
  std::memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = 1u << 20;  // 4 GiB: a drive, not a helper mount
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvane_hanging_fs MOUNTPOINT lookup|opendir|statfs\n");
    return 2;
  }
  const std::string mode = argv[2];
  if (mode == "lookup") {
    gStuck = Stuck::Lookup;
  } else if (mode == "opendir") {
    gStuck = Stuck::Opendir;
  } else if (mode == "statfs") {
    gStuck = Stuck::Statfs;
  } else {
    std::fprintf(stderr, "orvane_hanging_fs: unknown mode %s\n", argv[2]);
    return 2;
  }
  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.opendir = opendir;
  ops.readdir = readdir;
  ops.statfs = statfs;
  char* fuseArgv[] = {argv[0], argv[1], const_cast<char*>("-f"), const_cast<char*>("-o"),
                      const_cast<char*>("ro,fsname=orvane-stuck")};
  return fuse_main(5, fuseArgv, &ops, nullptr);
}
