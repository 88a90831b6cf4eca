#pragma once
// Whether a folder met by a size walk is one of its own ancestors again, by
// device and inode: a loop, such as a bind mount of an ancestor or a file
// system with broken inode numbers shows, and one without end. Such a
// folder is not entered: what it holds is counted already, as its
// ancestor's. Internal to the size walk (walk_job.cpp asks).
//
// A walk may go thousands of levels deep, and comparing each folder with
// every ancestor would cost each folder its depth; even one or two levels
// cost a walk on all cores something, as the ancestors' memory is far from
// the thread that asks. So down to kNearLevels levels below the walk's
// root, a folder carries a bit for each ancestor's identity (ancestorBits,
// 32 of them), and only one whose own bit is among them is compared with
// every ancestor. Further down, the ancestors are looked up in a filter of
// identities (bits set, never cleared): each folder kNearLevels down puts
// all its ancestors in, and each folder below that its parent, so that by
// the time a folder is checked all its ancestors are in (one of them, or the
// folder itself, put each in). Only a folder whose own identity shows in the
// filter (on a sane file system about one in a thousand) is then compared
// with every ancestor. A walk that goes no deeper than kNearLevels never
// makes the filter.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/posix/held_folders.h"

namespace orvane::walk {

class LoopCheck {
 public:
  static constexpr std::uint32_t kNearLevels = 16;

  // The ancestorBits of a subfolder of n: n's own, and n's bit.
  static std::uint32_t ancestorBitsBelow(const Node* n) REQUIRES(jobLock);

  // Whether n, of identity st (nullptr: not known), is one of its own
  // ancestors. To be asked of every folder below the walk's root before it
  // is read (those of unknown identity too), from any thread, without the
  // job's lock.
  bool returnsToAncestor(const Node* n, const struct stat* st);

 private:
  // 2^14 words of 64 bits (128 KiB); an identity sets three bits of one word.
  static constexpr unsigned kWordBits = 14;
  std::atomic<std::uint64_t>& wordOf(std::uint64_t mixed);
  void put(Node* a);
  bool mayHold(const struct stat& st);

  std::once_flag made_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> filter_;  // made once, then its bits only set
};

}  // namespace orvane::walk
