#pragma once
// The keys of the row pictures, as the image list knows them: each row of
// the folder list names one of them as its small icon.

#include <string_view>

namespace orvane {

enum class IconKey {
  Yellow,     // ordinary folder; every new row starts with it
  Cyan,       // exactly 0 bytes
  Red,        // more than 1073741824 bytes
  YellowOrg,  // size not readable
  CyanF,      // zero-byte folder whose move failed
};

inline constexpr IconKey kAllIconKeys[] = {IconKey::Yellow, IconKey::Cyan, IconKey::Red,
                                           IconKey::YellowOrg, IconKey::CyanF};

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
