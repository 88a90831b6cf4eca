#include "platform/posix/loop_check.h"

namespace orvane::walk {

namespace {

// splitmix64's finaliser: inode numbers come in runs, the bits taken from
// them must not.
std::uint64_t mix(dev_t dev, ino_t ino) {
  std::uint64_t z = static_cast<std::uint64_t>(ino) * 0x9e3779b97f4a7c15ULL ^ static_cast<std::uint64_t>(dev);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint32_t ancestorBit(std::uint64_t mixed) { return std::uint32_t{1} << (mixed >> 59); }

std::uint64_t filterMask(std::uint64_t mixed) {
  const std::uint64_t one = 1;
  return one << ((mixed >> 20) & 63) | one << ((mixed >> 30) & 63) | one << ((mixed >> 40) & 63);
}

// The ancestors of a folder being opened are read without the job's lock:
// their identity was set before any thread could reach them, and it never
// changes once known at their opening (Node::idAtOpen); the folder being
// opened keeps them alive.
bool sameFolder(const Node* a, const struct stat& st) NO_THREAD_SAFETY_ANALYSIS {
  return a->idAtOpen && a->dev == st.st_dev && a->ino == st.st_ino;
}

bool anyAncestorIs(const Node* n, const struct stat& st) {
  for (const Node* a = n->parent; a; a = a->parent) {
    if (sameFolder(a, st)) return true;
  }
  return false;
}

}  // namespace

std::uint32_t LoopCheck::ancestorBitsBelow(const Node* n) {
  return n->idAtOpen ? n->ancestorBits | ancestorBit(mix(n->dev, n->ino)) : n->ancestorBits;
}

std::atomic<std::uint64_t>& LoopCheck::wordOf(std::uint64_t mixed) {
  std::call_once(made_, [this] { filter_ = std::make_unique<std::atomic<std::uint64_t>[]>(std::size_t{1} << kWordBits); });
  return filter_[mixed & ((std::uint64_t{1} << kWordBits) - 1)];
}

// The job's lock, taken between a folder's check and its subfolders',
// orders the bits set here before their looking; marked, before the bits of
// whoever sees it set.
void LoopCheck::put(Node* a) NO_THREAD_SAFETY_ANALYSIS {
  if (!a->idAtOpen || a->marked.load(std::memory_order_acquire)) return;
  const std::uint64_t mixed = mix(a->dev, a->ino);
  const std::uint64_t mask = filterMask(mixed);
  std::atomic<std::uint64_t>& word = wordOf(mixed);
  if ((word.load(std::memory_order_relaxed) & mask) != mask) word.fetch_or(mask, std::memory_order_relaxed);
  a->marked.store(true, std::memory_order_release);
}

bool LoopCheck::mayHold(const struct stat& st) {
  const std::uint64_t mixed = mix(st.st_dev, st.st_ino);
  const std::uint64_t mask = filterMask(mixed);
  return (wordOf(mixed).load(std::memory_order_relaxed) & mask) == mask;
}

bool LoopCheck::returnsToAncestor(const Node* n, const struct stat* st) {
  if (n->depth <= kNearLevels) {
    if (n->depth == kNearLevels) {
      for (Node* a = n->parent; a; a = a->parent) put(a);  // for the folders below
    }
    return st && (n->ancestorBits & ancestorBit(mix(st->st_dev, st->st_ino))) && anyAncestorIs(n, *st);
  }
  put(n->parent);
  // In the filter, maybe as a folder elsewhere in the tree: is it above?
  return st && mayHold(*st) && anyAncestorIs(n, *st);
}

}  // namespace orvane::walk
