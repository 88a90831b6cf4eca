#pragma once
// Opening a folder in the desktop's file manager.

#include <string>

#include "platform/error.h"

namespace orvane {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Starts the file manager on the folder (native bytes) and returns without
  // waiting for it. An empty path opens nothing and succeeds. Fails when the
  // file manager cannot be started.
  virtual Result<void> open(const std::string& folder) = 0;
};

}  // namespace orvane
