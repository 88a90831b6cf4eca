#pragma once
// Seams of the window that answer at once: a save dialog that picks the file
// set beforehand, and message boxes kept rather than shown, their questions
// answered as set beforehand.

#include <string>
#include <vector>

#include "platform/save_dialog.h"
#include "platform/ui_seams.h"

namespace orvane::test {

class AnsweringSaveDialog : public SaveDialog {
 public:
  std::string answer;
  bool exec() override {
    fileName = answer;
    return true;
  }
};

struct RecordedMessages : MessageBoxes {
  std::vector<std::string> shown;
  std::vector<std::string> asked;
  bool answer = false;  // Yes or No to every question
  void show(const std::string& text, MessageStyle) override { shown.push_back(text); }
  bool ask(const std::string& text) override {
    asked.push_back(text);
    return answer;
  }
};

}  // namespace orvane::test
