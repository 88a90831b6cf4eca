#include "folder_list/csv_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace orvane {

namespace {

// The file being written. Lines are gathered into a buffer and written in
// large pieces (a write call per line costs more than the rest of the
// export); every write and the close are checked. After a failure the file
// keeps what the system accepted before it.
class CsvFile {
 public:
  CsvFile() = default;
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;
  ~CsvFile() { closeIfOpen(); }

  // Creates the file, or empties an existing one.
  Result<void> open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return Error::fromErrno(errno);
    return {};
  }

  Result<void> write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) return flush();
    return {};
  }

  // Writes what is buffered and closes the file.
  Result<void> close() {
    if (auto flushed = flush(); !flushed) return flushed;
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close fails with EINTR, so a
    // retry could close a descriptor opened meanwhile elsewhere.
    if (::close(fd) != 0 && errno != EINTR) return Error::fromErrno(errno);
    return {};
  }

  // Closes the file after a failure; what is still buffered is dropped.
  void closeIfOpen() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  Result<void> flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error::fromErrno(errno);
      if (n == 0) return Error::fromErrno(ENOSPC);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return {};
  }

  int fd_ = -1;
  std::string buffer_;
};

// One field: quoted only when it holds a character that would otherwise
// split the field or the line.
void appendField(std::string_view text, std::string& out) {
  const bool needsQuotes = std::any_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (!needsQuotes) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The line of a row into `line`, with `text` as room for its UTF-8 form;
// both are reused from row to row.
void makeLine(const FolderRow& row, Cp932Encoder& encoder, std::string& text, std::string& line) {
  // Made as text first and converted whole: the separators and quotes are
  // ASCII, which CP932 keeps as it is.
  text.clear();
  appendField(row.text, text);
  text.push_back(',');
  const std::size_t count = row.subItems.size();
  for (std::size_t index = 1; index <= count; ++index) {
    appendField(row.subItems[index - 1], text);
    if (index < count) text.push_back(',');
  }
  text.append("\r\n");
  line.clear();
  encoder.append(text, line);
}

}  // namespace

std::string csvLine(const FolderRow& row, Cp932Encoder& encoder) {
  std::string text;
  std::string line;
  makeLine(row, encoder, text, line);
  return line;
}

void exportList(const RowStore& rows, ExportSeams seams) {
  // 1. Nothing to write.
  if (rows.empty()) {
    seams.messages.show(kNothingToExport, MessageStyle::Critical);
    return;
  }

  // 2. From here every failure ends the command through step 7.
  SaveDialog& cdlgM = seams.cdlgM;
  CsvFile file;
  Result<void> outcome = [&]() -> Result<void> {
    // 3. Busy.
    seams.subSetEnabled(false);

    // 4. The save dialog; a cancel fails with ErrorCode::Cancelled.
    cdlgM.CancelError = true;
    cdlgM.Flags = kSaveOverwritePrompt | kSaveHideReadOnly | kSavePathMustExist;
    cdlgM.DefaultExt = ".csv";
    cdlgM.Filter = "(*.csv)|*.csv|(*.*)|*.*";
    if (auto shown = cdlgM.ShowSave(); !shown) return shown;

    // The converter first, so that a failure to make it never empties the
    // chosen file.
    auto encoder = Cp932Encoder::open();
    if (!encoder) return encoder.error();

    // 5. Open, emptying a file that exists.
    if (auto opened = file.open(cdlgM.FileName); !opened) return opened;

    // 6. The lines in row order, then close.
    std::string text;
    std::string line;
    for (const FolderRow& row : rows.rows()) {
      makeLine(row, encoder.value(), text, line);
      if (auto written = file.write(line); !written) return written;
    }
    return file.close();
  }();

  // 7. End: close, report, not busy.
  file.closeIfOpen();
  if (!outcome && !outcome.error().is(ErrorCode::Cancelled)) {
    seams.messages.show(outcome.error().numberAndDescription(), MessageStyle::NoIcon);
  }
  seams.subSetEnabled(true);
}

}  // namespace orvane
