#pragma once
// Writing the folder list to a comma-separated file.
//
// The file holds one line per row in the list's row order and no header.
// A line is the row text, ",", then each sub-item's text as the list shows
// it, every one but the last followed by ",", then "\r\n" (the last line
// too). The bytes are code page 932 without a byte-order mark. A field
// holding a comma, a double quote or a line break is enclosed in double
// quotes with its inner quotes doubled, so that it reads back as one field;
// every other field is written as is. When the user asks for it in the
// save dialog, a finished row's line has two more fields after the full
// path: the previous size and the change, as the list shows them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "folder_list/list_window.h"
#include "folder_list/row_store.h"
#include "platform/posix/cp932.h"
#include "platform/save_dialog.h"
#include "platform/ui_seams.h"

namespace orvane {

inline constexpr const char* kNothingToExport = "書き出すデータがありません。";

// The save dialog's types: CP932 first, as it always was, each CSV type
// named by its encoding. The type chosen is kept by its place in the list
// (SaveDialog::fileType), so a name may change and a setting stays right.
inline constexpr const char* kExportFilter = "CSV (Shift_JIS / CP932)|*.csv|CSV (UTF-8)|*.csv|(*.*)|*.*";
enum class CsvEncoding { Cp932, Utf8 };
// The encoding of a type of kExportFilter (from 1).
CsvEncoding csvEncodingOfType(int filterIndex);

// The line of one row, in CP932, "\r\n" included.
std::string csvLine(const FolderRow& row, Cp932Encoder& encoder, bool withHistory = false);
// The same line appended to `out`; returns how many "?" in it stand for
// something CP932 could not hold.
std::size_t appendCsvLine(const FolderRow& row, Cp932Encoder& encoder, std::string& out, bool withHistory = false);

// Rows of an export whose texts could not be written as they are: a
// character the encoding lacks, or a byte of a name that is not UTF-8,
// became "?".
struct ReplacedRows {
  static constexpr std::size_t kNamesKept = 5;
  std::size_t count = 0;
  std::vector<std::string> firstNames;  // up to kNamesKept, native bytes
};

// The file's bytes for the rows in row order.
struct ExportText {
  std::string bytes;
  ReplacedRows replaced;
};
Result<ExportText> exportText(const RowStore& rows, CsvEncoding encoding, bool withHistory = false);

// The report after a file was written with replacements (UTF-8).
std::string replacedRowsMessage(const ReplacedRows& replaced, CsvEncoding encoding);

struct ExportSeams {
  ListWindow& window;
  SaveDialog& saveDialog;
  MessageBoxes& messages;
};

// The export command: asks for a file and writes the list to it. Reads the
// rows only. A cancel ends silently; any other failure is reported as
// "number description" with no icon, and leaves a file that was to be
// replaced as it was; the file or folder concerned and the system's reason
// follow on a line of their own. A file written with replaced characters is reported
// with the information icon. The list is enabled again on every way out
// once the command has begun. In three steps, as the window runs it: the first and
// the last on the window's thread, the writing elsewhere, as it can wait on
// a file system.
void exportList(const RowStore& rows, ExportSeams seams);

// What is to be written where.
struct ExportFile {
  std::string path;   // native bytes
  std::string bytes;  // every line, in the encoding of the type chosen
  std::string report;  // shown once it is written: the replaced characters, or ""
};

// Up to the lines: nothing to write, busy, the save dialog, the lines of the
// rows as they are now. Nothing to write, or a step that failed, ends the
// command here (reported, idle again): nullopt.
std::optional<ExportFile> beginExport(const RowStore& rows, ExportSeams seams);
// Writes the file, on any thread.
Result<void> writeExport(const ExportFile& file);
// The report of a failure, or of a written file's report; idle again.
void endExport(const Result<void>& outcome, ExportSeams seams, const std::string& report = {});

}  // namespace orvane
