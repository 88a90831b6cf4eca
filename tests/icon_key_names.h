#pragma once
// The row picture keys by the names the image list has always given them,
// for test messages.

#include <string_view>

#include "platform/icon_key.h"

namespace orvane {

constexpr std::string_view iconKeyName(IconKey key) {
  switch (key) {
    case IconKey::Yellow: return "YELLOW";
    case IconKey::Cyan: return "CYAN";
    case IconKey::Red: return "RED";
    case IconKey::YellowOrg: return "YELLOW_ORG";
    case IconKey::CyanF: return "CYAN_F";
  }
  return "";
}

}  // namespace orvane
