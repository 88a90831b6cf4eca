#pragma once
// The full paths of the listed rows, each with the number of rows that list
// it, for the duplicate check of a drop. Paths are compared without the
// slashes they end in, as "x" and "x/" name one folder; nothing else of a
// path is changed, so the comparison is otherwise byte for byte.
//
// Written by hand rather than taken from std::unordered_map because of
// where a drop uses it: one lookup before each folder's walk and one
// addition after it, and each walk pushes the table out of the processor's
// caches. Here both touch one line of slots (plus the path's bytes where the
// hash matches) and an addition allocates nothing; a node-based map touches
// three or four lines and allocates a node and a string for every path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// path without the slashes it ends in; a path of slashes alone is "/".
std::string_view withoutTrailingSlashes(std::string_view path);

class PathIndex {
 public:
  bool contains(std::string_view path) const;
  // Counts one more row listing path.
  void add(std::string_view path);
  // Counts one row less; the path is gone when none is left.
  void remove(std::string_view path);
  void clear();
  // Room for this many paths without growing.
  void reserve(std::size_t paths);

 private:
  enum class State : std::uint8_t { Empty, Live, Gone };
  struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t offset = 0;  // of the path's bytes in bytes_
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    State state = State::Empty;
  };

  static std::uint64_t hashOf(std::string_view path);
  // The live slot holding path, or npos.
  std::size_t find(std::string_view path, std::uint64_t hash) const;
  // Remakes the table with room for `paths` live paths (gone slots and the
  // bytes of gone paths dropped).
  void rebuild(std::size_t paths);

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::vector<Slot> slots_;  // a power of two of them, at most half in use
  std::string bytes_;        // the paths back to back
  std::size_t live_ = 0;
  std::size_t gone_ = 0;
  std::size_t goneBytes_ = 0;
};

}  // namespace orvane
