#include "history/history_store.h"

namespace orvane {

std::string historyNotice(HistoryStatus status) {
  if (status.problem == HistoryProblem::KeptAside) {
    return "履歴ファイルが使えなかったため、別の名前で残して新しい履歴を始めました。";
  }
  if (status.access == HistoryAccess::ReadWrite) return {};
  const bool readOnly = status.access == HistoryAccess::ReadOnly;
  std::string why;
  switch (status.problem) {
    case HistoryProblem::None: return {};
    case HistoryProblem::CannotCreate: why = "履歴ファイルを作成できない"; break;
    case HistoryProblem::NoAccess: why = "履歴ファイルを読み込めない"; break;
    case HistoryProblem::ReadOnly: why = "履歴ファイルに書き込めない"; break;
    case HistoryProblem::Locked: why = "履歴ファイルが他のプログラムに使用されている"; break;
    case HistoryProblem::NotHistory: why = "履歴ファイルがこのプログラムのものではない"; break;
    case HistoryProblem::Damaged: why = "履歴ファイルが壊れている"; break;
    case HistoryProblem::NewerSchema: why = "履歴ファイルが新しい版で作られている"; break;
    case HistoryProblem::KeptAside: break;
    case HistoryProblem::NoThread: why = "履歴を記録するスレッドを開始できない"; break;
  }
  return why + (readOnly ? "ため、履歴は読み取り専用です。" : "ため、履歴なしで動作します。");
}

}  // namespace orvane
