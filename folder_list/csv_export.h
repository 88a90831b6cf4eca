#pragma once
// Writing the folder list to a comma-separated file.
//
// The file holds one line per row in the list's row order and no header.
// A line is the row text, ",", then each sub-item's text as the list shows
// it, every one but the last followed by ",", then "\r\n" (the last line
// too). The bytes are code page 932 without a byte-order mark. A field
// holding a comma, a double quote or a line break is enclosed in double
// quotes with its inner quotes doubled, so that it reads back as one field;
// every other field is written as is.

#include <optional>
#include <string>

#include "folder_list/list_window.h"
#include "folder_list/row_store.h"
#include "platform/posix/cp932.h"
#include "platform/save_dialog.h"
#include "platform/ui_seams.h"

namespace orvane {

inline constexpr const char* kNothingToExport = "書き出すデータがありません。";

// The line of one row, in CP932, "\r\n" included.
std::string csvLine(const FolderRow& row, Cp932Encoder& encoder);

struct ExportSeams {
  ListWindow& window;
  SaveDialog& cdlgM;
  MessageBoxes& messages;
};

// The export command: asks for a file and writes the list to it. Reads the
// rows only. A cancel ends silently; any other failure is reported as
// "number description" with no icon, and leaves a file that was to be
// replaced as it was. The list is enabled again on every way out once the
// command has begun. In three steps, as the window runs it: the first and
// the last on the window's thread, the writing elsewhere, as it can wait on
// a file system.
void exportList(const RowStore& rows, ExportSeams seams);

// What is to be written where.
struct ExportFile {
  std::string path;   // native bytes
  std::string bytes;  // every line, in CP932
};

// Up to the lines: nothing to write, busy, the save dialog, the lines of the
// rows as they are now. Nothing to write, or a step that failed, ends the
// command here (reported, idle again): nullopt.
std::optional<ExportFile> beginExport(const RowStore& rows, ExportSeams seams);
// Writes the file, on any thread.
Result<void> writeExport(const ExportFile& file);
// The report of a failure, and idle again.
void endExport(const Result<void>& outcome, ExportSeams seams);

}  // namespace orvane
