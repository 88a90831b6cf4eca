/*
 * Turns command-line arguments and file URIs into native paths, and paths back into URIs. An
 * argument passes the scheme test, then the URI is split into host and path, its escapes are
 * decoded and the result is cleaned; plain paths skip straight to the cleaning. Nothing is kept
 * between calls.
 */
#include "app/folder_arguments.h"

#include <strings.h>
#include <unistd.h>

#include <climits>

#include "platform/posix/native_path.h"

namespace orvane {

namespace {

constexpr std::string_view kScheme = "file:";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool sameName(std::string_view a, std::string_view b) {
  // Sizes are compared first because a string_view need not end in NUL, and so that a mere prefix
  // does not match.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Host names compare without regard to case.
bool isThisHost(std::string_view host) {
  if (host.empty() || sameName(host, "localhost")) return true;
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte of the zeroed buffer is never offered, so the name stays terminated even if cut
  // short.
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  return sameName(host, name);
}

std::optional<std::string> decodeEscapes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A.
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '/' || byte == '\0') return std::nullopt;
    bytes += byte;
    i += 2;
  }
  return bytes;
}

}  // namespace

bool isFileUri(std::string_view text) { return sameName(text.substr(0, kScheme.size()), kScheme); }

std::optional<std::string> localPathOfFileUri(std::string_view uri) {
  if (!isFileUri(uri)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  // Tested before decoding, so a name holding an escaped "%3F" or "%23" still passes.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !isThisHost(rest.substr(0, slash))) return std::nullopt;
    // The slash stays: "//localhost/p" loses two characters, the slash is found at 9, and "/p"
    // remains.
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  return decodeEscapes(rest);
}

std::string fileUriOfPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + path.size() * 3);
  for (const char c : path) {
    // Unsigned, since a negative char would shift to a negative index; byte 0xE9 becomes "%E9".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

std::optional<std::string> folderOfArgument(std::string_view argument) {
  std::string path;
  if (isFileUri(argument)) {
    auto local = localPathOfFileUri(argument);
    if (!local) return std::nullopt;
    path = std::move(*local);
  } else {
    path = argument;
  }
  if (path.empty()) return path;
  auto cleaned = absoluteCleanPath(path);
  // A path that cannot be cleaned is handed on unchanged, not dropped.
  return cleaned ? std::move(cleaned).value() : path;
}

}  // namespace orvane
