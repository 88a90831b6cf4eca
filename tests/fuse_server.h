// How the tests' FUSE servers (orvane_KIND_fs: stuck, planting, loop)
// serve OPS: a read-only mount "orvane-KIND" on MOUNTPOINT, in the
// foreground until killed, with up to THREADS threads (1: one loop, the
// calls taken in the order they come). Returns the program's exit status.
// FUSE_USE_VERSION is defined before this is included.
#pragma once

#include <fuse.h>

#include <cstdio>
#include <string>

inline int serveFuse(const char* kind, const char* program, const char* mountPoint, const fuse_operations& ops,
                     unsigned threads) {
  std::string name = program;
  std::string options = std::string("ro,fsname=orvane-") + kind;
  char* fuseArgv[] = {name.data(), const_cast<char*>("-o"), options.data()};
  fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
  fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (!fs || fuse_mount(fs, mountPoint) != 0) {
    std::fprintf(stderr, "orvane_%s_fs: cannot mount on %s\n", kind, mountPoint);
    return 1;
  }
  int rc = 0;
  if (threads == 1) {
    rc = fuse_loop(fs);
  } else {
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, threads);
    rc = fuse_loop_mt(fs, config);
    fuse_loop_cfg_destroy(config);
  }
  fuse_unmount(fs);
  fuse_destroy(fs);
  return rc == 0 ? 0 : 1;
}
