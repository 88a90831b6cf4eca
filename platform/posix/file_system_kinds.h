#pragma once
// Which file systems are which. Two lists that look alike answer two
// different questions, so they sit side by side here:
// - The size walk asks of a folder's statfs magic number whether the sizes of
//   its files say anything about disk use. Kernel interfaces (proc, sysfs
//   ...) do not: /proc/kcore alone reports some 128 TB. tmpfs and ramfs do:
//   their files take memory, which a user may well be looking for.
// - The destination picker's drive list asks of a mount's type name whether
//   it is a place to keep folders. Memory and read-only image file systems
//   (tmpfs, ramfs, squashfs) are not, though the walk counts files on them.
// A third list says where every call may wait on a network or another
// process, so that a walk starts with many calls in flight.

#include <string_view>

namespace orvane {

// True for the statfs f_type of a pseudo file system (proc, sysfs, cgroup
// ...), whose file sizes say nothing about disk use.
bool isPseudoFileSystem(long fsType);

// True for a mountinfo file system type that is no drive to move folders to.
bool isPseudoMountType(std::string_view type);

// True for the statfs f_type of a network or user-space file system (NFS,
// SMB/CIFS, FUSE, 9p, Ceph ...), where every call waits on another machine
// or process.
bool waitsOnOthers(long fsType);

}  // namespace orvane
