#pragma once
// Seams of the window that answer at once: a save dialog that picks the file
// set beforehand, and message boxes kept rather than shown.

#include <string>
#include <vector>

#include "platform/save_dialog.h"
#include "platform/ui_seams.h"

namespace orvane::test {

class AnsweringSaveDialog : public SaveDialog {
 public:
  std::string answer;
  Result<void> exec() override {
    fileName = answer;
    return {};
  }
};

struct RecordedMessages : MessageBoxes {
  std::vector<std::string> shown;
  void show(const std::string& text, MessageStyle) override { shown.push_back(text); }
};

}  // namespace orvane::test
