#pragma once
// Opening a folder in the desktop's file manager.
// Thread: the window's. open() returns at once and never touches a file
// system; the look-up and the start run on a thread of their own.

#include <functional>
#include <string>

#include "platform/error.h"

namespace orvane {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // The answer of an open: the file manager was started, or why not.
  using Opened = std::function<void(Result<void>)>;
  // Starts the file manager on the folder (native bytes) and returns at
  // once: which program to start can take a while to work out. done gets
  // the answer later on the caller's thread (or at once, if it is known at
  // once), failing when the file manager cannot be started; it is never
  // called once the seam is gone. An empty path opens nothing and succeeds.
  virtual void open(const std::string& folder, Opened done) = 0;
};

}  // namespace orvane
