// Measures folders with the program's own size walk, for the benchmarks and
// for tests that need a walk in a separate process.
//
//   orvane_size [--threads N] DIR...
//
// Prints one line per folder: its byte total and the folder, separated by a
// tab, or "error <number>" and the folder when the query fails. --threads 0
// (the default) lets the walker choose, as the window does. On standard
// error, one line per folder: the threads the walk ended with and the calls
// it spent reopening folders, and the processor time of the calling thread
// (which starts the walk alone, then only watches it and chooses the thread
// count), e.g. "threads 128 reopens 0 caller_ms 2.1 DIR".
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "folder_list/size_text.h"
#include "platform/folder_service.h"
#include "platform/open_file_limit.h"
#include "platform/posix/folder_walker.h"
#include "platform/posix/posix_folder_service.h"

namespace {

// The processor time this thread has taken, user and system.
double callerMilliseconds() {
  rusage ru{};
  ::getrusage(RUSAGE_THREAD, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  orvane::raiseOpenFileLimit();  // as the program does at start-up
  orvane::WalkOptions options;
  orvane::WalkStats stats;
  options.stats = &stats;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0') {
      std::fprintf(stderr, "orvane_size: --threads needs a number\n");
      return 2;
    }
    options.threads = static_cast<unsigned>(n);
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: orvane_size [--threads N] DIR...\n");
    return 2;
  }

  const auto service = orvane::makePosixFolderService();
  int failures = 0;
  for (int i = first; i < argc; ++i) {
    auto folder = service->getFolder(argv[i]);
    if (!folder) {
      std::printf("error %d\t%s\n", orvane::messageNumber(folder.error()), argv[i]);
      ++failures;
      continue;
    }
    stats = {};
    const double before = callerMilliseconds();
    const auto size = orvane::walkFolderSize(folder.value().path, nullptr, options);
    std::fprintf(stderr, "threads %u reopens %llu caller_ms %.1f %s\n", stats.threads,
                 static_cast<unsigned long long>(stats.reopenCalls), callerMilliseconds() - before, argv[i]);
    if (size) {
      std::printf("%s\t%s\n", orvane::decimalDigits(size.value().bytes).c_str(), argv[i]);
    } else {
      std::printf("error %d\t%s\n", orvane::messageNumber(size.error()), argv[i]);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
