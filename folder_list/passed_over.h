#pragma once
// A path an intake passed over because it does not open as a folder, and
// why in words: a summary for the status line, a line for standard error,
// and the notice of a listed folder that no longer opens.

#include <string>
#include <vector>

#include "platform/error.h"

namespace orvane {

struct PassedOverPath {
  std::string path;  // as it was given, native bytes
  Error why;         // the opening's failure
};

// Why a path does not open as a folder, in a few words: 見つかりません,
// フォルダではありません (a file, or a file on the way to it), else the
// system's own text in the user's locale.
std::string openFailureWords(const Error& why);

// The notice of a listed folder that does not open when measured again:
// "フォルダを開けませんでした: 見つかりません".
std::string reopenFailureNotice(const Error& why);

// "2 個のパスを飛ばしました (見つかりません 1、フォルダではありません 1)":
// how many, and how many for each reason, in the order first met.
std::string passedOverSummary(const std::vector<PassedOverPath>& passed);

// "/x/typo: No such file or directory — passed over", the path shown as
// UTF-8 and the reason in the C library's words.
std::string passedOverLine(const PassedOverPath& passed);

}  // namespace orvane
