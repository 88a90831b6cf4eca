#include "platform/error.h"

#include <cerrno>
#include <cstring>

#include "platform/utf8.h"

namespace orvane {

namespace {

// A message's number and the description that follows it.
struct Numbered {
  int number;
  const char* description;
};

constexpr Numbered kInterrupted{18, "処理が中断されました。"};
constexpr Numbered kFileNotFound{53, "ファイルが見つかりません。"};
constexpr Numbered kNameTaken{58, "同じ名前のファイルが既に存在します。"};
constexpr Numbered kDiskFull{61, "ディスクの空き容量が不足しています。"};
constexpr Numbered kPermissionDenied{70, "アクセスが拒否されました。"};
constexpr Numbered kMoveRefused{73, "シンボリックリンク、または別のファイルシステムを含むフォルダのため、移動しませんでした。"};
constexpr Numbered kAccessFailed{75, "パスまたはファイルへのアクセス中にエラーが発生しました。"};
constexpr Numbered kPathNotFound{76, "パスが見つかりません。"};

Numbered numberedOfErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case EEXIST:
    case ENOTEMPTY:
      return kNameTaken;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    // Not EINTR: the calls that can fail with it are made again, and one
    // that still does after many tries is a failure of the file system, not
    // something the user stopped.
    case ECANCELED:
      return kInterrupted;
    default:
      return kAccessFailed;
  }
}

Numbered numbered(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::System: return numberedOfErrno(error.systemErrno());
    case ErrorKind::Interrupted: return kInterrupted;
    case ErrorKind::MoveRefused: return kMoveRefused;
    case ErrorKind::ReplaceRefused:
    case ErrorKind::NoFolderService: break;
  }
  return kAccessFailed;
}

}  // namespace

int messageNumber(const Error& error) { return numbered(error).number; }

Error Error::fromErrno(int err, std::string path) { return Error(ErrorKind::System, std::move(path), err); }

bool Error::isPermissionDenied() const {
  return kind_ == ErrorKind::System && (errno_ == EACCES || errno_ == EPERM || errno_ == EROFS);
}

bool Error::isNameTaken() const { return kind_ == ErrorKind::System && (errno_ == EEXIST || errno_ == ENOTEMPTY); }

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

const char* Error::description() const { return numbered(*this).description; }

std::string Error::numberAndDescription() const {
  const Numbered text = numbered(*this);
  return std::to_string(text.number) + " " + text.description;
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
