#pragma once
// Native bytes as UTF-8 text: file names on Linux need not be UTF-8, and
// what shows or converts them decides byte by byte what is well formed.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Length of the well-formed UTF-8 character starting at s[0], or 0 when the
// byte there does not begin one (stray continuation byte, overlong form,
// surrogate, beyond U+10FFFF, or cut short). Checked here rather than by
// the C library, so that nothing depends on how lenient its decoder is.
std::size_t utf8CharLength(std::string_view s);

// bytes for display: well-formed UTF-8 as it is, every other byte U+FFFD.
std::string displayUtf8(std::string_view bytes);

}  // namespace orvane
