#pragma once
// orvane --csv started for real, with no display in its environment, on a
// tree of folders of every kind a list meets.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fs_fixture.h"

namespace orvane::test {

// The program a run as uid 65534 starts: a copy beside its tree, as the
// build tree may lie in a folder user 65534 cannot enter (root's home).
constexpr const char* kProgramVariable = "ORVANE_CSV_TEST_PROGRAM";

inline std::string programPath() {
  const char* copy = std::getenv(kProgramVariable);
  return copy ? copy : ORVANE_BINARY;
}

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// The program with no display, no Wayland socket and no Qt platform chosen:
// a run that reached for a window system would fail here.
// `environment` is set on top (an empty value unsets the variable); with
// `program`, that program is started instead, with the arguments after it.
inline Ran runOrvane(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment = {},
                     const std::vector<std::string>& program = {}) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) env.remove(name);
  for (const auto& [name, value] : environment) {
    if (value.empty()) {
      env.remove(QString::fromStdString(name));
    } else {
      env.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
  }
  p.setProcessEnvironment(env);
  QStringList arguments;
  for (std::size_t i = 1; i < program.size(); ++i) arguments << QString::fromStdString(program[i]);
  for (const std::string& a : args) arguments << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
  p.start(QString::fromStdString(program.empty() ? programPath() : program.front()), arguments);
  if (!p.waitForFinished(60000)) return {};
  Ran run;
  run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput().toStdString();
  run.err = p.readAllStandardError().toStdString();
  return run;
}

// Folders of every kind a list meets, below root: sizes, a name that is not
// UTF-8, Japanese, a comma and a quote to be quoted, an empty folder, a
// folder refused at its top and one refused deeper down.
inline void makeTree(const std::string& root) {
  makeDir(root + "/a/b");
  writeFile(root + "/a/one", std::string(1500, 'x'));
  writeFile(root + "/a/b/two", std::string(3000000, 'y'));
  makeDir(root + "/caf\xE9");
  writeFile(root + "/caf\xE9/f", "12345");
  makeDir(root + "/写真,\"旅\"");
  writeFile(root + "/写真,\"旅\"/p", std::string(70000, 'p'));
  makeDir(root + "/empty");
  writeFile(root + "/file.txt", "not a folder");
  makeDir(root + "/inner/deep");
  writeFile(root + "/inner/x", "xx");
  makeDir(root + "/locked");
}

inline std::vector<std::string> with(std::vector<std::string> front, const std::vector<std::string>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

}  // namespace orvane::test
