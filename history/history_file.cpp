#include "history/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orvane {
namespace {

constexpr std::size_t kHeaderSize = 100;
constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes

std::uint32_t bigEndian(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// logPending: a write-ahead log with frames lies beside the file.
HistoryFileKind judgeHeader(const unsigned char* header, std::size_t got, off_t fileSize, bool logPending) {
  const std::size_t magicSize = sizeof kMagic;
  if (got < kHeaderSize) {
    // Only a cut-off database starts with the magic text.
    const std::size_t n = got < magicSize ? got : magicSize;
    return n > 0 && std::memcmp(header, kMagic, n) == 0 ? HistoryFileKind::Truncated : HistoryFileKind::Foreign;
  }
  if (std::memcmp(header, kMagic, magicSize) != 0) return HistoryFileKind::Foreign;
  std::uint32_t pageSize = bigEndian(header + 16, 2);
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return HistoryFileKind::Foreign;
  if (fileSize % pageSize != 0) return HistoryFileKind::Truncated;
  // The page count in the header counts only when written with the change
  // counter it belongs to. A finished checkpoint never leaves the file
  // shorter than the count it wrote, so a shorter file was cut by someone
  // else; but a checkpoint writes the first page before the pages that
  // lengthen the file, and one cut off by a kill leaves the file short with
  // the log beside it, which SQLite takes up again on opening.
  const std::uint32_t pages = bigEndian(header + 28, 4);
  const bool countValid = bigEndian(header + 24, 4) == bigEndian(header + 92, 4);
  if (countValid && !logPending && pages > 0 &&
      static_cast<std::uint64_t>(fileSize) < std::uint64_t{pages} * pageSize) {
    return HistoryFileKind::Truncated;
  }
  return HistoryFileKind::Database;
}

}  // namespace

HistoryFileCheck checkHistoryFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return {HistoryFileKind::Missing, 0};
    return {HistoryFileKind::Unreadable, err};
  }
  HistoryFileCheck check{HistoryFileKind::Foreign, 0};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      check.identity = FileIdentity{st.st_dev, st.st_ino};
    }
    std::array<unsigned char, kHeaderSize> header{};
    std::size_t got = 0;
    while (got < header.size()) {
      const ssize_t n = ::pread(fd, header.data() + got, header.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        check = {HistoryFileKind::Unreadable, errno};
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (check.kind != HistoryFileKind::Unreadable) {
      struct stat log {};
      const bool logPending = ::stat((path + "-wal").c_str(), &log) == 0 && log.st_size > 0;
      check.kind = st.st_size == 0 ? HistoryFileKind::Empty : judgeHeader(header.data(), got, st.st_size, logPending);
    }
  }
  ::close(fd);
  return check;
}

}  // namespace orvane
