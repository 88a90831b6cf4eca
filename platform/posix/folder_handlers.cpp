/*
 * Works out what opens a folder on the desktop by running xdg-mime and gio and reading the desktop
 * files of the applications they name. folderOpener joins the parts: it settles for the default
 * handler unless that is unset or kOwnDesktopId, and otherwise goes through the registered
 * handlers, looking up their desktop files and preferring a file manager. The environment passed
 * in decides which PATH and data folders are searched and what the started programs see. Failures
 * come back as empty strings or lists, so a missing tool looks the same as no answer.
 */
#include "platform/folder_handlers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/posix/unique_fd.h"

extern char** environ;

namespace orvane {

namespace {

// What a program found on the PATH writes on standard output, read to its
// end; empty when it cannot be started. Its standard input and error are
// /dev/null, its signals as a program started from a shell finds them.
std::string outputOf(std::vector<std::string> words, Environment environment) {
  words[0] = programOnPath(words[0], environment);
  if (words[0].empty()) return {};
  // Both arrays point into words and environment, which are this function's own copies and must
  // stay unchanged until the spawn.
  std::vector<char*> argv = execArray(words);
  std::vector<char*> envp = execArray(environment);
  int ends[2];
  // Close-on-exec keeps the pipe's own descriptors out of started programs; the duplicate made on
  // standard output lacks the flag and survives the exec.
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  UniqueFd reader(ends[0]);
  UniqueFd writer(ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, writer.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawnattr_init(&attributes);
  // A blocked signal mask and an ignored SIGPIPE are inherited through exec, so both are reset for
  // the child.
  sigset_t none;
  sigset_t pipeSignal;
  ::sigemptyset(&none);
  ::sigemptyset(&pipeSignal);
  ::sigaddset(&pipeSignal, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // Must come before the reading: while this process holds a write end, read never reports the end
  // and the loop would hang.
  writer.reset();
  if (spawned != 0) return {};

  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  // Waits only after the output is drained, since a child facing a full pipe could not exit. The
  // exit status is not looked at: a failing program's output is returned too.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return output;
}

// The value of name in environment; empty when it is not set.
std::string valueOf(const Environment& environment, std::string_view name) {
  for (const std::string& e : environment) {
    // The '=' test keeps "HOME" from matching "HOMEPAGE=x". A variable set to nothing gives the
    // same result as one not set.
    if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=') return e.substr(name.size() + 1);
  }
  return {};
}

// The data folders of the rules of base directories, the user's first.
// Relative paths are passed over, as the rules say.
std::vector<std::string> dataFolders(const Environment& environment) {
  std::vector<std::string> folders;
  if (const std::string home = valueOf(environment, "XDG_DATA_HOME"); home.starts_with('/')) {
    folders.push_back(home);
  } else if (const std::string user = valueOf(environment, "HOME"); user.starts_with('/')) {
    folders.push_back(user + "/.local/share");
  }
  const std::string dirs = valueOf(environment, "XDG_DATA_DIRS");
  std::istringstream list(dirs.empty() ? "/usr/local/share:/usr/share" : dirs);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (folder.starts_with('/')) folders.push_back(folder);
  }
  return folders;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file of id under folder: folder/id, or for each '-' of the id whose
// part before it names a subfolder, the rest of the id in there.
std::string findDesktopFile(const std::string& folder, std::string_view id) {
  const std::string whole = folder + "/" + std::string(id);
  struct stat st {};
  if (::stat(whole.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return whole;
  // For "a-b-c.desktop" this tries "b-c.desktop" in folder/a, then "c.desktop" in folder/a-b. The
  // recursion also finds a/b/c.desktop, and ends because the id gets shorter at each step.
  for (std::size_t dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
    const std::string sub = folder + "/" + std::string(id.substr(0, dash));
    if (!isFolder(sub)) continue;
    if (std::string found = findDesktopFile(sub, id.substr(dash + 1)); !found.empty()) return found;
  }
  return {};
}

// Whether the entry's Categories name it a file manager.
bool isFileManager(const std::string& desktopFile) {
  std::ifstream in(desktopFile);
  bool inEntry = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || !line.starts_with("Categories")) continue;
    const std::size_t equals = line.find('=');
    // 10 is the length of "Categories": only spaces may stand between the key and '='. "Categories
    // =" passes, while "Categories[de]=" is skipped.
    if (equals == std::string::npos || line.find_first_not_of(' ', 10) != equals) continue;
    std::istringstream categories(line.substr(equals + 1));
    for (std::string c; std::getline(categories, c, ';');) {
      if (c == "FileManager") return true;
    }
  }
  return false;
}

}  // namespace

Environment environmentNow() {
  Environment environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  return environment;
}

// The pointers hold only as long as words lives and is not changed; the closing null is what the
// exec family expects.
std::vector<char*> execArray(std::vector<std::string>& words) {
  std::vector<char*> array;
  for (std::string& w : words) array.push_back(w.data());
  array.push_back(nullptr);
  return array;
}

std::string programOnPath(std::string_view name, const Environment& environment) {
  std::istringstream path(valueOf(environment, "PATH"));
  for (std::string folder; std::getline(path, folder, ':');) {
    // An empty piece of PATH means the current directory, so "/bin::/usr/bin" also tries "./name".
    const std::string program = (folder.empty() ? "." : folder) + "/" + std::string(name);
    struct stat st {};
    // access alone would accept a folder, for which X_OK means searchable.
    if (::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(program.c_str(), X_OK) == 0) {
      return program;
    }
  }
  return {};
}

std::string defaultFolderHandler(const Environment& environment) {
  std::string id = outputOf({"xdg-mime", "query", "default", "inode/directory"}, environment);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::vector<std::string> folderHandlers(const Environment& environment) {
  return registeredApplications(outputOf({"gio", "mime", "inode/directory"}, environment));
}

std::vector<std::string> registeredApplications(std::string_view listing) {
  std::vector<std::string> ids;
  std::istringstream lines{std::string(listing)};
  for (std::string line; std::getline(lines, line);) {
    // Takes the first run of tab-indented lines; the next line without a tab ends it, so ids under
    // a later heading are not mixed in.
    if (line.starts_with('\t')) {
      ids.push_back(line.substr(1));
    } else if (!ids.empty()) {
      break;
    }
  }
  return ids;
}

std::string desktopFileOf(std::string_view id, const Environment& environment) {
  // The id becomes part of a path, so one that could lead out of the applications folder is turned
  // down.
  if (id.empty() || id.find('/') != std::string_view::npos || id.starts_with('.')) return {};
  // The user's folder comes first, so a desktop file there hides a system one with the same id.
  for (const std::string& folder : dataFolders(environment)) {
    if (std::string found = findDesktopFile(folder + "/applications", id); !found.empty()) return found;
  }
  return {};
}

FolderOpener folderOpener(const Environment& environment) {
  if (const std::string named = defaultFolderHandler(environment); !named.empty() && named != kOwnDesktopId) {
    return {FolderOpener::Kind::XdgOpen, {}};
  }
  FolderOpener first;
  for (const std::string& id : folderHandlers(environment)) {
    if (id == kOwnDesktopId) continue;
    std::string file = desktopFileOf(id, environment);
    if (file.empty()) continue;
    if (isFileManager(file)) return {FolderOpener::Kind::DesktopFile, std::move(file)};
    // Keeps the earliest handler that has a desktop file as the fallback. Given an editor, a
    // viewer and a file manager in that order, the file manager is returned; without it, the
    // editor.
    if (first.kind == FolderOpener::Kind::None) first = {FolderOpener::Kind::DesktopFile, std::move(file)};
  }
  return first;
}

}  // namespace orvane
