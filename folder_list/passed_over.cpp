#include "folder_list/passed_over.h"

#include <cerrno>
#include <utility>

#include "platform/utf8.h"

namespace orvane {

std::string openFailureWords(const Error& why) {
  // Only the two a drop meets every day get words of their own; the
  // system's text says the rest better than a table of ours would.
  if (why.systemErrno() == ENOENT) return "見つかりません";
  if (why.systemErrno() == ENOTDIR) return "フォルダではありません";
  if (std::string reason = displayUtf8(why.reason()); !reason.empty()) return reason;
  // Words among others, without the full stop of a sentence of its own.
  std::string description = why.description();
  if (const std::string stop = "。"; description.ends_with(stop)) description.resize(description.size() - stop.size());
  return description;
}

std::string reopenFailureNotice(const Error& why) { return "フォルダを開けませんでした: " + openFailureWords(why); }

std::string passedOverSummary(const std::vector<PassedOverPath>& passed) {
  std::vector<std::pair<std::string, std::size_t>> reasons;
  for (const PassedOverPath& p : passed) {
    std::string words = openFailureWords(p.why);
    auto it = reasons.begin();
    while (it != reasons.end() && it->first != words) ++it;
    if (it == reasons.end()) {
      reasons.emplace_back(std::move(words), 1);
    } else {
      ++it->second;
    }
  }
  std::string text = std::to_string(passed.size()) + " 個のパスを飛ばしました (";
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    if (i > 0) text += "、";
    text += reasons[i].first + " " + std::to_string(reasons[i].second);
  }
  return text + ")";
}

std::string passedOverLine(const PassedOverPath& passed) {
  std::string reason = displayUtf8(passed.why.reason());
  if (reason.empty()) reason = "cannot be opened as a folder";
  return displayUtf8(passed.path) + ": " + reason + " \u2014 passed over";
}

}  // namespace orvane
