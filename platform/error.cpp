#include "platform/error.h"

#include <cerrno>

namespace orvane {

Error Error::fromErrno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      return Error(ErrorCode::PermissionDenied);
    case EEXIST:
    case ENOTEMPTY:
      return Error(ErrorCode::FileAlreadyExists);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Error(ErrorCode::DiskFull);
    case ENOENT:
      return Error(ErrorCode::FileNotFound);
    case ENOTDIR:
      return Error(ErrorCode::PathNotFound);
    // Not EINTR: the calls that can fail with it are made again, and one
    // that still does after many tries is a failure of the file system, not
    // something the user stopped.
    case ECANCELED:
      return Error(ErrorCode::Interrupted);
    default:
      return Error(ErrorCode::PathFileAccess);
  }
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

}  // namespace orvane
