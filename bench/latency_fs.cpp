// A read-only FUSE mirror of a folder that waits a set time in every call
// that looks a name up, reads attributes or lists a folder, as a network
// file system would. Its many threads let the waits of concurrent calls
// overlap, as a server's would.
//
//   orvane_latency_fs [--no-cache | --plus] SOURCE MOUNTPOINT MICROSECONDS [THREADS]
//
// As it is mounted afresh for each run, the kernel's caches start cold; by
// default it keeps every name and its attributes once looked up, and a
// listing carries no attributes (each entry is looked up, once). With
// --no-cache the kernel keeps nothing and asks again for every name and
// its attributes each time (a client without caches); with --plus a
// listing carries every entry's attributes (READDIRPLUS, as NFS and most
// network clients do), so the walk's stats wait on nothing.
//
// Runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT). Sizes,
// links and inode numbers are the source's, so every tool must find the
// same totals through it as on the source.
#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int gSource = -1;
useconds_t gDelay = 0;
enum class Mode { kCold, kNoCache, kPlus } gMode = Mode::kCold;

void wait() {
  if (gDelay > 0) ::usleep(gDelay);
}

// FUSE paths start with "/"; the source is opened relative to its root.
const char* relative(const char* path) { return path[1] == '\0' ? "." : path + 1; }

void* init(fuse_conn_info* conn, fuse_config* cfg) {
  cfg->use_ino = 1;  // the source's inode numbers, so hard links are seen as such
  // Mounted afresh for each run: what the kernel keeps starts empty.
  const double kept = gMode == Mode::kNoCache ? 0 : 3600;
  cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = kept;
  if (gMode == Mode::kPlus) {
    conn->want |= FUSE_CAP_READDIRPLUS;
    conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;  // every listing, not only where lookups follow
  } else {
    conn->want &= ~FUSE_CAP_READDIRPLUS;  // a listing carries no attributes: each is looked up
  }
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  wait();
  return ::fstatat(gSource, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int readlink(const char* path, char* buf, size_t size) {
  const ssize_t n = ::readlinkat(gSource, relative(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

// Without READDIRPLUS a listing is read whole in its first call (libfuse
// keeps it for the calls after). With it, entries are given with offsets,
// as the library passes attributes on only then: each call the kernel makes
// (a page of entries) waits, as each READDIRPLUS of NFS does.
int readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, fuse_file_info*, fuse_readdir_flags flags) {
  wait();
  const int fd = ::openat(gSource, relative(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return -ENOMEM;
  }
  const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
  off_t at = 0;
  while (const dirent* e = ::readdir(d)) {
    if (plus && at++ < off) continue;
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (plus && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (fill(buf, e->d_name, &st, at, FUSE_FILL_DIR_PLUS) != 0) break;
    } else if (fill(buf, e->d_name, &st, plus ? at : 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
      break;
    }
  }
  ::closedir(d);
  return 0;
}

int statfs(const char*, struct statvfs* st) { return ::fstatvfs(gSource, st) == 0 ? 0 : -errno; }

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  if (argc > 1 && std::strcmp(argv[1], "--no-cache") == 0) gMode = Mode::kNoCache;
  if (argc > 1 && std::strcmp(argv[1], "--plus") == 0) gMode = Mode::kPlus;
  if (gMode != Mode::kCold) {
    --argc;
    ++argv;
  }
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: orvane_latency_fs [--no-cache | --plus] SOURCE MOUNTPOINT MICROSECONDS [THREADS]\n");
    return 2;
  }
  gSource = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (gSource < 0) {
    std::perror(argv[1]);
    return 1;
  }
  gDelay = static_cast<useconds_t>(std::strtoul(argv[3], nullptr, 10));
  const unsigned threads = argc == 5 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 512;

  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readlink = readlink;
  ops.readdir = readdir;
  ops.statfs = statfs;
  char* fuseArgv[] = {name.data(), const_cast<char*>("-o"), const_cast<char*>("ro,fsname=orvane-latency")};
  fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
  fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (!fs || fuse_mount(fs, argv[2]) != 0) {
    std::fprintf(stderr, "orvane_latency_fs: cannot mount on %s\n", argv[2]);
    return 1;
  }
  fuse_set_signal_handlers(fuse_get_session(fs));
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(config, threads);
  fuse_loop_cfg_set_idle_threads(config, threads);
  const int rc = fuse_loop_mt(fs, config);
  fuse_loop_cfg_destroy(config);
  fuse_remove_signal_handlers(fuse_get_session(fs));
  fuse_unmount(fs);
  fuse_destroy(fs);
  return rc == 0 ? 0 : 1;
}
