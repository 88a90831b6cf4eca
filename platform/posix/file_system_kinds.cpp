#include "platform/posix/file_system_kinds.h"

#include <linux/magic.h>

#include <algorithm>
#include <iterator>

namespace orvane {

bool isPseudoFileSystem(long fsType) {
  // Magic numbers missing from <linux/magic.h>.
  constexpr long kConfigFs = 0x62656570;
  constexpr long kFuseCtl = 0x65735543;
  constexpr long kMqueue = 0x19800202;
  constexpr long kRpcPipeFs = 0x67596969;
  constexpr long kNfsd = 0x6e667364;
  switch (fsType) {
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
  constexpr long kCifs = 0xFF534D42;
  constexpr long kSmb2 = 0xFE534D42;
  constexpr long kFuse = 0x65735546;
  constexpr long kNinep = 0x01021997;
  constexpr long kCeph = 0x00c36400;
  constexpr long kLustre = 0x0BD00BD0;
  constexpr long kGpfs = 0x47504653;
  switch (fsType) {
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
