#pragma once
// The path from a folder down to the one a depth-first pass over its tree is
// in, as descriptors, few of them open however deep the tree: the move's
// copy, its check before copying and its removal each walk one, so that
// every tree the size walk measures can also be moved.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

class FolderStack {
 public:
  // Levels kept open below the base: the deepest ones. A level above them is
  // closed as the pass goes deeper and reopened through ".." from the level
  // below it when the pass comes back up, a call per level.
  static constexpr std::size_t kOpenLevels = 8;

  // base: the folder holding the first level pushed; it is not owned and must
  // stay open for the stack's life. basePath: where it is, for the paths
  // errors carry (empty when not known).
  explicit FolderStack(int base, std::string basePath = {}) : base_(base), basePath_(std::move(basePath)) {}

  // Opens the folder `name` in the deepest level (the base while empty),
  // not following a symbolic link, and makes it the deepest level. Its
  // failures, and pop's, carry the path of the folder concerned.
  Result<void> push(const std::string& name);

  // Leaves the deepest level: the one above it is open again (reopened and
  // checked to be the same folder when it had been closed; a folder moved
  // away meanwhile fails with ESTALE's error) before the deepest one's
  // descriptor is handed back, still open.
  Result<UniqueFd> pop();

  bool empty() const { return levels_.empty(); }
  std::size_t depth() const { return levels_.size(); }
  // The deepest level's descriptor; the base while empty.
  int top() const { return levels_.empty() ? base_ : levels_.back().fd.get(); }
  // The deepest level as fstat saw it when it was opened.
  const struct stat& topStat() const { return levels_.back().st; }
  const std::string& topName() const { return levels_.back().name; }
  // The name of a level, 0 being the first pushed.
  const std::string& nameAt(std::size_t level) const { return levels_[level].name; }
  // The path of the entry `name` in the deepest level, from basePath; of
  // the deepest level itself when name is empty.
  std::string pathOf(std::string_view name = {}) const { return pathOf(levels_.size(), name); }

 private:
  // The path of `name` in the level `depth` levels down from the base.
  std::string pathOf(std::size_t depth, std::string_view name) const;

  struct Level {
    UniqueFd fd;  // closed while far above the deepest level
    struct stat st;
    std::string name;
  };
  int base_;
  std::string basePath_;
  std::vector<Level> levels_;
};

}  // namespace orvane
