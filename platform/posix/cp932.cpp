#include "platform/posix/cp932.h"

#include <cerrno>
#include <utility>

#include "platform/utf8.h"

namespace orvane {

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// Length of the longest prefix of s made of well-formed UTF-8 characters;
// ascii tells whether they are all ASCII.
std::size_t wellFormedPrefix(std::string_view s, bool& ascii) {
  ascii = true;
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8CharLength(s.substr(i));
    if (len == 0) break;
    ascii = false;
    i += len;
  }
  return i;
}

}  // namespace

Result<Cp932Encoder> Cp932Encoder::open() {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == kNoConversion) return Error::fromErrno(errno);
  return Cp932Encoder(cd);
}

Cp932Encoder::Cp932Encoder(Cp932Encoder&& other) noexcept : cd_(std::exchange(other.cd_, kNoConversion)) {}

Cp932Encoder& Cp932Encoder::operator=(Cp932Encoder&& other) noexcept {
  if (this != &other) {
    if (cd_ != kNoConversion) iconv_close(cd_);
    cd_ = std::exchange(other.cd_, kNoConversion);
  }
  return *this;
}

Cp932Encoder::~Cp932Encoder() {
  if (cd_ != kNoConversion) iconv_close(cd_);
}

std::size_t Cp932Encoder::append(std::string_view text, std::string& out) {
  std::size_t replaced = 0;
  while (!text.empty()) {
    bool ascii = true;
    const std::size_t good = wellFormedPrefix(text, ascii);
    if (good == 0) {
      out.push_back('?');  // a byte that does not decode
      ++replaced;
      text.remove_prefix(1);
      continue;
    }
    if (ascii) {
      // CP932 keeps ASCII as it is; most of a list's text is ASCII, and this
      // spares the conversion call.
      out.append(text.substr(0, good));
      text.remove_prefix(good);
      continue;
    }
    // Convert the well-formed run; CP932 never needs more than two bytes
    // per character, and no character is shorter than one byte of input.
    std::string_view run = text.substr(0, good);
    text.remove_prefix(good);
    while (!run.empty()) {
      const std::size_t start = out.size();
      out.resize(start + 2 * run.size());
      char* in = const_cast<char*>(run.data());
      std::size_t inLeft = run.size();
      char* o = out.data() + start;
      std::size_t outLeft = 2 * run.size();
      const std::size_t r = iconv(cd_, &in, &inLeft, &o, &outLeft);
      const int err = errno;
      out.resize(static_cast<std::size_t>(o - out.data()));
      run.remove_prefix(run.size() - inLeft);
      if (r != static_cast<std::size_t>(-1)) break;
      if (err == E2BIG) continue;  // cannot happen with the sizing above
      // The run is well formed, so a stop here is a character CP932 lacks.
      out.push_back('?');
      ++replaced;
      const std::size_t len = utf8CharLength(run);
      run.remove_prefix(len == 0 ? 1 : len);
    }
  }
  return replaced;
}

}  // namespace orvane
