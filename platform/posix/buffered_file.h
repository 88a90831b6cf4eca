#pragma once
// A file written from start to end through a buffer.

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

// Owns its descriptor from open to close. Small appends gather in a buffer
// that goes to the file in large pieces (a write call per line of a big
// export costs more than making the lines). Every write and the close are
// checked; after a failure the file keeps what the system accepted before.
class BufferedFile {
 public:
  BufferedFile() = default;
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  // Closes a file still open; what is buffered then is dropped.
  ~BufferedFile() = default;

  // Creates the file (mode 0666 less the umask), or empties an existing one.
  Result<void> create(const std::string& path);
  Result<void> append(std::string_view bytes);
  // Writes what is buffered and closes the file, reporting close's own
  // failure too.
  Result<void> close();

 private:
  Result<void> flush();

  UniqueFd fd_;
  std::string buffer_;
};

}  // namespace orvane
