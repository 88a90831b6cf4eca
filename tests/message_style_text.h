#pragma once
// A message box's style as the tests' records of the boxes show it.

#include "platform/ui_seams.h"

namespace orvane::test {

inline const char* styleText(MessageStyle style) {
  switch (style) {
    case MessageStyle::NoIcon: return "no icon";
    case MessageStyle::Critical: return "critical";
    case MessageStyle::Information: return "information";
  }
  return "?";
}

}  // namespace orvane::test
