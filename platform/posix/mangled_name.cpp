/*
 * Splits the path into folder and last name, looks the name up, and only on ENOENT lists the
 * folder to compare each entry's displayUtf8 form with it. One descriptor serves both lookup and
 * listing, so they see the same folder even if its path changes meanwhile.
 */
#include "platform/posix/mangled_name.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/posix/directory_listing.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/native_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/utf8.h"

namespace orvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

std::optional<std::string> resolveMangledName(const std::string& path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::size_t slash = trimmed.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.find(kReplacement) == std::string_view::npos) return std::nullopt;
  // For "/x" slash is 0 and substr(0, 0) would be empty, so the root is spelled out.
  std::string folder = slash == std::string_view::npos ? std::string(".")
                       : slash == 0                   ? std::string("/")
                                                      : std::string(trimmed.substr(0, slash));

  const UniqueFd dir(openAnyLength(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::nullopt;
  // A name that is there as given, even a dangling link, is what was meant.
  struct stat st;
  const std::string given(name);
  // Failures other than ENOENT leave open whether the name exists, so no substitute is looked for.
  if (retryInterrupted([&] { return fstatat(dir.get(), given.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 ||
      errno != ENOENT)
    return std::nullopt;

  auto names = listNames(dir.get());
  if (!names) return std::nullopt;
  std::optional<std::string> found;
  for (std::string& entry : names.value()) {
    if (displayUtf8(entry) != name) continue;
    if (found) return std::nullopt;  // two candidates: neither is sure
    found = std::move(entry);
  }
  if (!found) return std::nullopt;
  // A bare name comes back bare, without the "." it was looked up in.
  return slash == std::string_view::npos ? *found : joinPath(folder, *found);
}

}  // namespace orvane
