#pragma once
// What the window shows of a job in hand: that folders are being measured
// (and can be stopped), the counts of a walk as they grow, the folder a
// relocation moves.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/folder_service.h"

namespace orvane {

class JobProgress {
 public:
  virtual ~JobProgress() = default;
  // A job measuring folders has begun, or ended; several may be in hand.
  virtual void measuringBegan() = 0;
  virtual void measuringEnded() = 0;
  // The counts of `walk` grow from another thread until walkEnded().
  virtual void walkBegan(std::shared_ptr<const SizeQueryControl> walk) = 0;
  virtual void walkEnded() = 0;
  // The i-th of n folders (1-based) is being moved; then the next, until
  // movesEnded().
  virtual void moving(std::size_t i, std::size_t n, const std::string& path) = 0;
  virtual void movesEnded() = 0;
};

}  // namespace orvane
