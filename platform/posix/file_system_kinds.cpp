#include "platform/posix/file_system_kinds.h"

#include <linux/magic.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace orvane {

namespace {

// The magic numbers are 32 bits wide, but f_type is a signed word: on 32-bit
// targets one above 2^31 arrives negative. Compared as its low 32 bits, it
// means the same on every architecture.
std::uint32_t magicOf(long fsType) { return static_cast<std::uint32_t>(fsType); }

}  // namespace

bool isPseudoFileSystem(long fsType) {
  // Magic numbers missing from <linux/magic.h>.
  constexpr std::uint32_t kConfigFs = 0x62656570;
  constexpr std::uint32_t kFuseCtl = 0x65735543;
  constexpr std::uint32_t kMqueue = 0x19800202;
  constexpr std::uint32_t kRpcPipeFs = 0x67596969;
  constexpr std::uint32_t kNfsd = 0x6e667364;
  switch (magicOf(fsType)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case kConfigFs:
    case kFuseCtl:
    case kMqueue:
    case HUGETLBFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case NSFS_MAGIC:
    case kRpcPipeFs:
    case kNfsd:
      return true;
    default:
      return false;
  }
}

namespace {

// Kernel and memory file systems: nothing on them is a place to keep folders.
constexpr std::string_view kPseudoTypes[] = {
    "autofs",   "binfmt_misc", "bpf",        "cgroup",     "cgroup2",   "configfs",        "debugfs",
    "devfs",    "devpts",      "devtmpfs",   "efivarfs",   "fusectl",   "fuse.gvfsd-fuse", "fuse.lxcfs",
    "fuse.portal", "hugetlbfs", "mqueue",    "nfsd",       "nsfs",      "proc",            "pstore",
    "ramfs",    "rootfs",      "rpc_pipefs", "securityfs", "selinuxfs", "squashfs",        "sysfs",
    "tmpfs",    "tracefs",
};

}  // namespace

bool isPseudoMountType(std::string_view type) {
  return std::find(std::begin(kPseudoTypes), std::end(kPseudoTypes), type) != std::end(kPseudoTypes);
}

bool waitsOnOthers(long fsType) {
  constexpr std::uint32_t kCifs = 0xFF534D42;
  constexpr std::uint32_t kSmb2 = 0xFE534D42;
  constexpr std::uint32_t kFuse = 0x65735546;
  constexpr std::uint32_t kNinep = 0x01021997;
  constexpr std::uint32_t kCeph = 0x00c36400;
  constexpr std::uint32_t kLustre = 0x0BD00BD0;
  constexpr std::uint32_t kGpfs = 0x47504653;
  switch (magicOf(fsType)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case kCifs:
    case kSmb2:
    case kFuse:
    case kNinep:
    case kCeph:
    case kLustre:
    case kGpfs:
      return true;
    default:
      return false;
  }
}

}  // namespace orvane
