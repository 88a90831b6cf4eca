#pragma once
// Conversion of the list's texts to code page 932 (Windows Japanese,
// Shift_JIS with its extensions), the encoding of the exported file.

#include <iconv.h>

#include <string>
#include <string_view>

#include "platform/error.h"

namespace orvane {

// One conversion descriptor, reused for many texts (opening one is far
// dearer than converting a short text). Not copyable; one thread at a time.
class Cp932Encoder {
 public:
  // Fails when the C library offers no CP932 conversion.
  static Result<Cp932Encoder> open();

  Cp932Encoder(Cp932Encoder&& other) noexcept;
  Cp932Encoder& operator=(Cp932Encoder&& other) noexcept;
  Cp932Encoder(const Cp932Encoder&) = delete;
  Cp932Encoder& operator=(const Cp932Encoder&) = delete;
  ~Cp932Encoder();

  // Appends the CP932 bytes of `text` (UTF-8, or native bytes that may not
  // be UTF-8) to `out`. A character CP932 cannot represent becomes one "?",
  // and so does every byte that is not part of a well-formed UTF-8
  // character. The result does not depend on the locale. Returns how many
  // "?" stand for something else.
  std::size_t append(std::string_view text, std::string& out);

 private:
  explicit Cp932Encoder(iconv_t cd) : cd_(cd) {}
  iconv_t cd_;
};

}  // namespace orvane
