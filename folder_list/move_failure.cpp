#include "folder_list/move_failure.h"

#include <cerrno>
#include <string_view>

#include "platform/posix/folder_move.h"
#include "platform/utf8.h"

namespace orvane {

namespace {

struct Places {
  const char* from;
  const char* to;
};

Places placesOf(MoveWay way) {
  return way == MoveWay::Away ? Places{"元の場所", "移動先"} : Places{"移動先", "元の場所"};
}

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether the error names no entry but the folder itself (a row's path
// may end in "/", the error's never does).
bool aboutTheFolder(const Error& error, const std::string& folder) {
  return error.path().empty() || withoutTrailingSlashes(error.path()) == withoutTrailingSlashes(folder);
}

// The entry concerned, in brackets, where it is another than the folder:
// a copy in the making is shown as the folder it is made in.
std::string where(const Error& error, const std::string& folder) {
  if (aboutTheFolder(error, folder)) return {};
  std::string_view path = error.path();
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0 &&
                                                 isMoveTemporary(path.substr(slash + 1))) {
    path = path.substr(0, slash);
  }
  return " (" + displayUtf8(path) + ")";
}

std::string notFound(const Error& error, const std::string& folder, Places places) {
  if (aboutTheFolder(error, folder)) return std::string("フォルダが") + places.from + "にありません";
  return displayUtf8(error.path()) + " が見つかりません";
}

std::string diskFull(const Error& error, Places places) {
  switch (error.systemErrno()) {
    case EDQUOT: return std::string(places.to) + "で使える容量の上限を超えました";
    case EFBIG: return std::string("大きすぎて") + places.to + "に置けないファイルがあります";
    default: return std::string(places.to) + "の空き容量が足りません";
  }
}

std::string refused(const Error& error, const std::string& folder) {
  if (aboutTheFolder(error, folder)) return "シンボリックリンクのため、移動しませんでした";
  if (error.systemErrno() != 0) return "中に削除できない項目があるため、移動しませんでした" + where(error, folder);
  return "中に別のファイルシステムがあるか、移動中に中身が変わったため、移動しませんでした" + where(error, folder);
}

// Any other failure: the system's own words for it, and where.
std::string otherFailure(const Error& error, const std::string& folder) {
  const Error about = aboutTheFolder(error, folder) ? error.withPath({}) : error;
  const std::string detail = about.detail();
  return "移動中にエラーが発生しました" + (detail.empty() ? std::string() : " (" + detail + ")");
}

}  // namespace

std::string moveFailureWords(const Error& error, const std::string& folder, MoveWay way) {
  const Places places = placesOf(way);
  switch (error.kind()) {
    case ErrorKind::MoveRefused: return refused(error, folder);
    case ErrorKind::Interrupted: return "移動を中断しました";
    case ErrorKind::ReplaceRefused:
    case ErrorKind::NoFolderService: return otherFailure(error, folder);
    case ErrorKind::System: break;
  }
  switch (error.systemErrno()) {
    case EEXIST:
    case ENOTEMPTY: return std::string(places.to) + "に同じ名前のフォルダかファイルがあります";
    case ENOENT:
    case ENOTDIR: return notFound(error, folder, places);
    case EROFS: return "読み取り専用のファイルシステムのため、移動できません" + where(error, folder);
    case EACCES:
    case EPERM: return "移動する権限がありません" + where(error, folder);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull(error, places);
    default: return otherFailure(error, folder);
  }
}

std::string moveFailureLine(const Error& error, const std::string& folder, MoveWay way) {
  return displayUtf8(folder) + ": " + moveFailureWords(error, folder, way);
}

}  // namespace orvane
