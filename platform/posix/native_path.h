#pragma once
// Native paths as byte strings: lexical cleaning, and opening paths of any
// length (the kernel refuses whole paths of PATH_MAX bytes or more).

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/posix/unique_fd.h"

namespace orvane {

// The absolute form of path, lexically cleaned: a relative path is taken from
// the current directory; "//", "." and ".." parts and a trailing "/" go (the
// root stays "/"). Symlinks are not resolved, so "link/.." is cleaned away
// like any other name. An empty path fails with ENOENT.
Result<std::string> absoluteCleanPath(const std::string& path);

// The last component of a cleaned absolute path; "/" for the root.
std::string lastPathComponent(const std::string& cleanPath);

// folder + "/" + name, without doubling a "/" folder ends in; name alone
// when folder is empty (not known). appendToPath makes path that in place.
std::string joinPath(std::string_view folder, std::string_view name);
void appendToPath(std::string& path, std::string_view name);

// open(2) and stat(2) for a path of any length: a long path is resolved a
// piece at a time, each piece shorter than PATH_MAX. Symlinks are followed
// as open and stat follow them. Return -1 and set errno on failure. A
// relative path given to openAnyLength starts from the folder open as base.
int openAnyLength(const std::string& path, int flags, int base = AT_FDCWD);
int statAnyLength(const std::string& path, struct stat* st);
// openAnyLength, failing with an error that carries path.
Result<UniqueFd> openPathAnyLength(const std::string& path, int flags);

}  // namespace orvane
