#pragma once
// How the list orders its texts, as a seam: the row store sorts by it, and
// the Qt side supplies the Japanese collation.
// Thread: any (the sort keys are made on a thread of their own); never
// touches a file system.

#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// The order of folder names and paths, as sort keys: appends the key of a
// non-empty text to key. Two texts order as their keys compare byte by byte
// (a key that begins another orders first); equal keys are equal texts.
// Called on the store's thread, once for each name and path as it is set.
using TextCollator = std::function<void(std::string_view text, std::string& key)>;

}  // namespace orvane
