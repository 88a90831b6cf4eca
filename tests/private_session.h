#pragma once
// A test program's desktop session of its own, made first thing in its
// main: HOME, the XDG base folders and a runtime folder (0700) in a
// temporary folder of the process's own, removed when main returns, and a
// session bus of nobody's. Nothing of the user's is read or changed (the
// history, the settings, what a file dialog lists), no service of the
// user's session is reached or started in the user's runtime folder (gvfs
// needs a bus), and tests that run at the same time never share a history.
//
// Two things are taken as given:
// - a session the test's script made (ORVANE_TEST_SESSION, set by
//   tests/session.sh, or by an earlier PrivateSession of this process
//   tree): its folders are kept, with its bus, display and compositor;
// - the suite's cache (ORVANE_TEST_CACHE_HOME, tests/CMakeLists.txt): one
//   folder for every test, so fontconfig builds its cache once, not in
//   each process.

#include <string>

namespace orvane::test {

class PrivateSession {
 public:
  enum class Bus {
    Nobodys,  // a path where no bus listens: the program runs as without a session bus
    Given,    // the bus the environment names (the test starts its own: dbus-run-session)
  };
  // Sets the environment: call before any thread starts or any library reads it.
  explicit PrivateSession(Bus bus = Bus::Nobodys);
  ~PrivateSession();
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;

  // The session's folder; empty where a given one is kept.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace orvane::test
