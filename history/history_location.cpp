#include "history/history_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvane {
namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string homeFromPasswd() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  return found->pw_dir != nullptr ? found->pw_dir : "";
}

std::string withoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;  // "" for the root
}

}  // namespace

std::string historyPathFor(const char* xdgStateHome, const char* home) {
  std::string base;
  if (isAbsolute(xdgStateHome)) {
    base = withoutTrailingSlashes(xdgStateHome);
  } else if (isAbsolute(home)) {
    base = withoutTrailingSlashes(home) + "/.local/state";
  } else {
    return {};
  }
  return base + "/orvane/history.sqlite3";
}

std::string defaultHistoryPath() {
  const char* home = std::getenv("HOME");
  std::string fromPasswd;
  if (!isAbsolute(home)) {
    fromPasswd = homeFromPasswd();
    home = fromPasswd.c_str();
  }
  return historyPathFor(std::getenv("XDG_STATE_HOME"), home);
}

}  // namespace orvane
