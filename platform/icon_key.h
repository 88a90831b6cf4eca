#pragma once
// The keys of the row pictures, as the image list knows them: each row of
// the folder list names one of them as its small icon.

namespace orvane {

enum class IconKey {
  Yellow,     // "YELLOW": ordinary folder; every new row starts with it
  Cyan,       // "CYAN": exactly 0 bytes
  Red,        // "RED": more than 1073741824 bytes
  YellowOrg,  // "YELLOW_ORG": size not readable
  CyanF,      // "CYAN_F": zero-byte folder whose move failed
};

inline constexpr IconKey kAllIconKeys[] = {IconKey::Yellow, IconKey::Cyan, IconKey::Red,
                                           IconKey::YellowOrg, IconKey::CyanF};

}  // namespace orvane
