/*
 * Keeps a counted set of paths in an open-addressing hash table whose slots point into one shared
 * string of bytes. Lookups, additions and removals first strip trailing slashes, then probe slot
 * by slot from the hash. A removal leaves a marker and dead bytes behind, and a rebuild sweeps out
 * both.
 */
#include "folder_list/path_index.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace orvane {

std::string_view withoutTrailingSlashes(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  // Slashes alone, as in "//", give "/"; an empty path stays empty.
  if (end == std::string_view::npos) return path.empty() ? path : path.substr(0, 1);
  return path.substr(0, end + 1);
}

std::uint64_t PathIndex::hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }

std::size_t PathIndex::find(std::string_view path, std::uint64_t hash) const {
  if (slots_.empty()) return npos;
  const std::size_t mask = slots_.size() - 1;
  // Comes to an end because at most half the slots are in use, so an empty one turns up. With 16
  // slots the mask is 15, and a probe at 15 goes on to 0.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.state == State::Empty) return npos;
    if (s.state == State::Live && s.hash == hash && s.size == path.size() &&
        std::string_view(bytes_).substr(s.offset, s.size) == path) {
      return i;
    }
  }
}

bool PathIndex::contains(std::string_view path) const {
  path = withoutTrailingSlashes(path);
  return find(path, hashOf(path)) != npos;
}

void PathIndex::add(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const std::uint64_t hash = hashOf(path);
  if (const std::size_t at = find(path, hash); at != npos) {
    ++slots_[at].count;
    return;
  }
  // Gone slots count as used, since probes pass over them too. With 16 slots and 8 used, one more
  // gives 18 > 16 and rebuilds.
  if ((live_ + gone_ + 1) * 2 > slots_.size()) rebuild(live_ + 1);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].state == State::Live) i = (i + 1) & mask;
  Slot& s = slots_[i];
  // The slot is used again, but its old bytes stay counted in goneBytes_ until a rebuild.
  if (s.state == State::Gone) --gone_;
  s = Slot{hash, bytes_.size(), static_cast<std::uint32_t>(path.size()), 1, State::Live};
  bytes_.append(path);
  ++live_;
}

void PathIndex::remove(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const std::size_t at = find(path, hashOf(path));
  if (at == npos) return;
  Slot& s = slots_[at];
  if (--s.count > 0) return;
  // Kept as gone rather than emptied, so that lookups still probe past it.
  s.state = State::Gone;
  --live_;
  ++gone_;
  goneBytes_ += s.size;
  if (goneBytes_ > bytes_.size() / 2 && bytes_.size() > 4096) rebuild(live_);
}

void PathIndex::clear() {
  slots_.clear();
  bytes_.clear();
  live_ = gone_ = goneBytes_ = 0;
}

void PathIndex::reserve(std::size_t paths) {
  if (paths * 2 > slots_.size()) rebuild(paths);
}

void PathIndex::rebuild(std::size_t paths) {
  std::vector<Slot> old = std::move(slots_);
  std::string oldBytes = std::move(bytes_);
  // 20 paths need 40 slots, rounded up to 64.
  slots_.assign(std::bit_ceil(std::max<std::size_t>(16, std::max(paths, live_) * 2)), Slot{});
  bytes_.clear();
  bytes_.reserve(oldBytes.size() - goneBytes_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.state != State::Live) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].state != State::Empty) i = (i + 1) & mask;
    slots_[i] = Slot{s.hash, bytes_.size(), s.size, s.count, State::Live};
    bytes_.append(oldBytes, s.offset, s.size);
  }
  gone_ = 0;
  goneBytes_ = 0;
}

}  // namespace orvane
