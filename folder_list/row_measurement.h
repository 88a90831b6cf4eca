#pragma once
// A finished row as the history records it, and the user's switch for
// recording: one meaning for every way a measurement reaches the history
// (the window, the list written without a window).

#include "folder_list/folder_row.h"
#include "history/history_store.h"

namespace orvane {

// The recording switch in the user's settings file, and its value when the
// file does not say.
inline constexpr const char* kRecordingSettingKey = "history/record";
inline constexpr bool kRecordingByDefault = true;

// The time a measurement is recorded under.
HistoryTime historyNow();

// The row's values at `time`: its byte total and file count, or, for an
// unreadable row, the unreadable state.
Measurement measurementOf(const FolderRow& row, HistoryTime time);

}  // namespace orvane
