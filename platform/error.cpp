#include "platform/error.h"

#include <cerrno>
#include <cstring>

#include "platform/utf8.h"

namespace orvane {

namespace {

ErrorCode codeOfErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::PermissionDenied;
    case EEXIST:
    case ENOTEMPTY:
      return ErrorCode::FileAlreadyExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::DiskFull;
    case ENOENT:
      return ErrorCode::FileNotFound;
    case ENOTDIR:
      return ErrorCode::PathNotFound;
    // Not EINTR: the calls that can fail with it are made again, and one
    // that still does after many tries is a failure of the file system, not
    // something the user stopped.
    case ECANCELED:
      return ErrorCode::Interrupted;
    default:
      return ErrorCode::PathFileAccess;
  }
}

}  // namespace

Error Error::fromErrno(int err, std::string path) {
  return Error(codeOfErrno(err), std::move(path), err);
}

Error Error::withPath(std::string path) const& { return Error(*this).withPath(std::move(path)); }

Error Error::withPath(std::string path) && {
  path_ = std::move(path);
  return std::move(*this);
}

std::string Error::reason() const {
  if (errno_ == 0) return {};
  // The GNU strerror_r: thread-safe, and it hands back either the buffer
  // or a text of its own.
  char buffer[256];
  return ::strerror_r(errno_, buffer, sizeof buffer);
}

const char* Error::description() const {
  switch (code_) {
    case ErrorCode::Interrupted: return "処理が中断されました。";
    case ErrorCode::FileNotFound: return "ファイルが見つかりません。";
    case ErrorCode::FileAlreadyExists: return "同じ名前のファイルが既に存在します。";
    case ErrorCode::DiskFull: return "ディスクの空き容量が不足しています。";
    case ErrorCode::PermissionDenied: return "アクセスが拒否されました。";
    case ErrorCode::MoveRefused: return "シンボリックリンク、または別のファイルシステムを含むフォルダのため、移動しませんでした。";
    case ErrorCode::PathFileAccess: return "パスまたはファイルへのアクセス中にエラーが発生しました。";
    case ErrorCode::PathNotFound: return "パスが見つかりません。";
    case ErrorCode::Cancelled: return "キャンセルされました。";
  }
  return "";
}

std::string Error::numberAndDescription() const {
  return std::to_string(number()) + " " + description();
}

std::string Error::detail() const {
  std::string text = displayUtf8(path_);
  // UTF-8 in a UTF-8 locale; made so in any other.
  const std::string why = displayUtf8(reason());
  if (!text.empty() && !why.empty()) text += ": ";
  return text + why;
}

std::string Error::message() const {
  std::string text = numberAndDescription();
  if (const std::string more = detail(); !more.empty()) text += "\n" + more;
  return text;
}

std::string Error::messageLine() const {
  std::string text = numberAndDescription();
  if (const std::string more = detail(); !more.empty()) text += " (" + more + ")";
  return text;
}

}  // namespace orvane
