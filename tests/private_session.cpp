#include "private_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

[[noreturn]] void cannot(const std::string& what) {
  std::fprintf(stderr, "the test's own session: %s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}

std::string makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) cannot("mkdir " + path);
  return path;
}

}  // namespace

PrivateSession::PrivateSession(Bus bus) {
  if (const char* given = std::getenv("ORVANE_TEST_SESSION"); given && *given) return;
  const char* tmp = std::getenv("TMPDIR");
  // Short: sockets in the runtime folder have 107 bytes for their path.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-session-XXXXXX";
  if (!::mkdtemp(pattern.data())) cannot("mkdtemp " + pattern);
  path_ = pattern;
  set("HOME", makeFolder(path_ + "/home"));
  set("XDG_CONFIG_HOME", makeFolder(path_ + "/config"));
  set("XDG_STATE_HOME", makeFolder(path_ + "/state"));
  set("XDG_DATA_HOME", makeFolder(path_ + "/data"));
  set("XDG_RUNTIME_DIR", makeFolder(path_ + "/runtime"));
  const char* cache = std::getenv("ORVANE_TEST_CACHE_HOME");
  set("XDG_CACHE_HOME", cache && *cache ? std::string(cache) : makeFolder(path_ + "/cache"));
  if (bus == Bus::Nobodys) set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path_ + "/no-session-bus");
  set("ORVANE_TEST_SESSION", path_);
}

PrivateSession::~PrivateSession() {
  if (path_.empty()) return;
  std::error_code ec;
  // What a test left unwritable goes too.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(path_, ec);
  // A mount or a process left in it: said, not hidden.
  if (ec) std::fprintf(stderr, "the test's own session %s stays: %s\n", path_.c_str(), ec.message().c_str());
}

}  // namespace orvane::test
