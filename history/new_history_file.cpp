#include "history/new_history_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "history/history_schema.h"
#include "history/sqlite_handle.h"
#include "platform/posix/unique_fd.h"

namespace orvane {
namespace {

std::string folderOf(const std::string& file) {
  const std::string folder = file.substr(0, file.rfind('/'));
  return folder.empty() ? "/" : folder;
}

// "<name>.new-<pid>", and SQLite's "-wal" and "-shm" beside it.
std::string temporaryPrefix(const std::string& file) { return file.substr(file.rfind('/') + 1) + ".new-"; }

void removeLeftovers(const std::string& file) {
  const std::string prefix = temporaryPrefix(file);
  DIR* dir = ::opendir(folderOf(file).c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    // Only a maker that is gone: another may be making its file right now.
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

void removeTemporary(const std::string& temporary) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temporary + suffix).c_str());
}

// Moves without replacing: 0, EEXIST, or another errno.
int placeWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a link fails just as well on
  // an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool taken(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 || errno != ENOENT;
}

// "<file>.unreadable-20240520-153000", or with "-2", "-3"… after it when
// that name, or its "-wal" or "-shm", is taken.
std::string asideName(const std::string& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = file + ".unreadable-" + stamp;
  std::string name = base;
  for (int n = 2; n < 1000 && (taken(name) || taken(name + "-wal") || taken(name + "-shm")); ++n) {
    name = base + "-" + std::to_string(n);
  }
  return name;
}

// Moves the file (or only what lies beside it) to one name aside: 0 or
// errno, with nothing moved then. The log goes first: a log left behind
// would be taken for the next file's.
int moveAside(const std::string& file, bool withFile, std::string& keptAs) {
  const std::string aside = asideName(file);
  std::vector<std::string> moved;
  int err = 0;
  for (const std::string suffix : {"-wal", "-shm", ""}) {
    if (suffix.empty() ? !withFile : !taken(file + suffix)) continue;
    if ((err = placeWithoutReplacing(file + suffix, aside + suffix)) != 0) break;
    moved.push_back(suffix);
  }
  if (err != 0) {
    for (auto s = moved.rbegin(); s != moved.rend(); ++s) placeWithoutReplacing(aside + *s, file + *s);
    return err;
  }
  keptAs = withFile ? aside : aside + "-wal";
  return 0;
}

bool logLeftBehind(const std::string& file) {
  struct stat st {};
  return ::stat((file + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

// The new file into the place, in turn with every other maker (see
// makeNewFile): 0 or errno.
int takePlace(const std::string& temporary, const std::string& file, const FileIdentity* unusable, NewFile& out) {
  struct stat st {};
  const bool there = ::lstat(file.c_str(), &st) == 0;
  if (unusable != nullptr && there) {
    if (FileIdentity{st.st_dev, st.st_ino} != *unusable) return 0;
    if (const int err = moveAside(file, true, out.keptAs); err != 0) return err;
  } else if (!there && logLeftBehind(file)) {
    if (const int err = moveAside(file, false, out.keptAs); err != 0) return err;
  }
  const int err = placeWithoutReplacing(temporary, file);
  return err == EEXIST ? 0 : err;
}

// The folder's lock (flock), held while a file takes the place: makers take
// turns, so that none moves aside the file another has just put there. On a
// file system without flock the moves' own checks are all there is.
class PlaceLock {
 public:
  explicit PlaceLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (fd_ && ::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // The folder's new names on the disk.
  void sync() const {
    if (fd_) ::fsync(fd_.get());
  }

 private:
  UniqueFd fd_;
};

// WAL mode, checked: a connection that cannot switch answers with the mode
// it stayed in.
int switchToWal(sqlite3* db, std::string& detail) {
  SqliteStatement mode(db, "PRAGMA journal_mode = WAL");
  if (!mode) return mode.prepareCode();
  if (const int rc = mode.step(); rc != SQLITE_ROW) return rc;
  if (mode.text(0) == "wal") return SQLITE_OK;
  detail = "journal mode " + mode.text(0) + ", not wal";
  return SQLITE_ERROR;
}

}  // namespace

int makeParentFolders(const std::string& file) {
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    const std::string dir = file.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  const std::string parent = file.substr(0, file.rfind('/'));
  if (!parent.empty() && ::stat(parent.c_str(), &st) != 0) return errno;
  return parent.empty() || S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Every step checked: closing would fold the log in all the same, but say
// nothing when that fails (a full disk), and the file would then hold only
// part of what its first page promises. A file left half-made is thrown
// away, so nothing is synced on the way, only the finished file, once.
bool writeNewHistory(const std::string& path, std::string& detail) {
  // Made here first, for the system's own words when it cannot be.
  if (!UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644))) {
    detail = std::strerror(errno);
    return false;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE,
                           nullptr);
  if (rc == SQLITE_OK) rc = execute(db, "PRAGMA synchronous = OFF");
  if (rc == SQLITE_OK) rc = switchToWal(db, detail);
  if (rc == SQLITE_OK) {
    const SchemaLook look = upgradeSchema(db);
    if ((rc = look.rc) != SQLITE_OK) detail = look.message;
  }
  if (rc == SQLITE_OK) {
    int frames = -1;
    int folded = -1;
    rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &frames, &folded);
    if (rc == SQLITE_OK && frames != folded) {
      detail = "the log was not folded in";
      rc = SQLITE_ERROR;
    }
  }
  if (rc != SQLITE_OK && detail.empty()) detail = errorText(db, rc);
  if (const int closed = sqlite3_close(db); closed != SQLITE_OK && detail.empty()) detail = sqlite3_errstr(closed);
  if (detail.empty() && logLeftBehind(path)) detail = "the log was left beside the file";
  if (!detail.empty()) return false;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd && ::fsync(fd.get()) == 0) return true;
  detail = std::strerror(errno);
  return false;
}

NewFile makeNewFile(const std::string& file, const std::function<bool(const std::string&)>& make,
                    const FileIdentity* unusable) {
  removeLeftovers(file);
  const std::string temporary =
      file.substr(0, file.rfind('/') + 1) + temporaryPrefix(file) + std::to_string(::getpid());
  removeTemporary(temporary);
  NewFile out;
  if (!make(temporary)) {
    removeTemporary(temporary);
    out.error = EIO;
    return out;
  }
  {
    const PlaceLock lock(folderOf(file));
    out.error = takePlace(temporary, file, unusable, out);
    lock.sync();
  }
  removeTemporary(temporary);
  return out;
}

}  // namespace orvane
