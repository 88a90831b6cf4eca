#pragma once
// A path whose last name a file manager mangled: Dolphin and pcmanfm-qt
// hand over a name that is not UTF-8 (caf\xE9) with each byte that is no
// character replaced by U+FFFD, so the path they send does not exist.

#include <optional>
#include <string>

namespace orvane {

// For a path that does not exist and whose last name holds U+FFFD: the path
// of the one entry of its folder whose name, each byte that is no UTF-8
// character read as U+FFFD, is that name. Nothing when the path exists, its
// name holds no U+FFFD, the folder cannot be listed, or no entry or more
// than one reads so. Makes file-system calls.
std::optional<std::string> resolveMangledName(const std::string& path);

}  // namespace orvane
