#pragma once
// The folder list written without a window (orvane --csv FILE DIR...): the
// folders taken in as a drop takes them, measured, and written as the
// export writes the list.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "folder_list/passed_over.h"
#include "folder_list/row_store.h"
#include "platform/error.h"
#include "platform/folder_service.h"

namespace orvane {

// How a run ended. Incomplete: the file is written, but not all of it as
// asked: some folder in it is marked unreadable as the list marks it, a
// path was passed over, or a row lost characters to "?".
enum class CsvRunOutcome { Written, WrittenIncomplete, Failed };

struct CsvRunProgress {
  // "i / n", as the window's status line shows it, when path i begins.
  std::function<void(const std::string& status)> folderBegun;
  // The counts of the walk in hand, now and then while it runs.
  std::function<void(std::uint64_t files, std::uint64_t bytes)> walked;
  // Each row once the list has finished it, measured or unreadable (the
  // moment the window records it in the history).
  std::function<void(const FolderRow& row)> rowFinished;
};

// The rows a drop of `paths` leaves in an empty list, in order: a path
// given twice, a file and a path that does not exist are passed over, an
// unreadable folder gets its marked row. The paths that did not open as a
// folder are named with the reason.
struct ListedFolders {
  RowStore rows;
  std::vector<PassedOverPath> passedOver;
};
ListedFolders listFolders(const std::vector<std::string>& paths, const FolderServiceFactory& services,
                          const CsvRunProgress& progress = {});

// The full paths of the rows whose lines have a "?" for what CP932 could
// not hold: those whose name and path are UTF-8, which the export's UTF-8
// type keeps whole, and those with bytes that are no character, which no
// type keeps.
struct LostCharacters {
  std::vector<std::string> keptByUtf8;
  std::vector<std::string> notUtf8;
};

// Writes the rows as the export writes them to `file`, replacing it whole
// or not at all; "-" is standard output.
Result<LostCharacters> writeRowsCsv(const RowStore& rows, const std::string& file);

struct CsvRun {
  CsvRunOutcome outcome = CsvRunOutcome::Failed;
  std::string message;  // why it failed, one line of UTF-8
  // What the file leaves out of what was asked, a line of UTF-8 each for
  // standard error: each path passed over, then the rows that lost
  // characters and the way to keep them.
  std::vector<std::string> warnings;
};

// listFolders, then writeRowsCsv. A run that lists no folder writes
// nothing, as the export writes nothing for an empty list.
CsvRun writeFoldersCsv(const std::vector<std::string>& paths, const std::string& file,
                       const FolderServiceFactory& services, const CsvRunProgress& progress = {});

}  // namespace orvane
