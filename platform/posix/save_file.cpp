#include "platform/posix/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <random>
#include <tuple>
#include <utility>

#include "platform/posix/interrupted.h"
#include "platform/posix/native_path.h"

namespace orvane {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Links followed from the chosen name to the file, as many as the kernel
// follows in one lookup.
constexpr int kMaxLinks = 40;
constexpr int kNameTries = 100;
// ".", the target's name, "." and six letters.
constexpr std::size_t kTemporaryNameRoom = NAME_MAX - 8;

// The folder and the last name of path; the name is empty when the path
// ends in "/".
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string randomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string out(6, ' ');
  for (char& c : out) c = kLetters[pick(random)];
  return out;
}

Error failureAt(const std::string& path) { return Error::fromErrno(errno, path); }

// The folder, opened for reading where allowed so that the rename can be
// synced; a folder that may only be searched and written still takes the
// file. A relative folder starts from base.
UniqueFd openFolder(const std::string& folder, int base, bool& syncable) {
  UniqueFd dir(openAnyLength(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, base));
  syncable = dir.ok();
  if (!dir && errno == EACCES) dir.reset(openAnyLength(folder, O_PATH | O_DIRECTORY | O_CLOEXEC, base));
  return dir;
}

// fs.protected_symlinks, read each time, as root may change it. Taken as
// on (Debian's default, which refuses more) when it cannot be read.
bool symlinksProtected() {
  UniqueFd fd(retryInterrupted([] { return ::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC); }));
  char value = '1';
  if (fd) std::ignore = retryInterrupted([&] { return ::read(fd.get(), &value, 1); });
  return value != '0';
}

// The kernel's rule for following the link `link` found in the folder dir
// (fs.protected_symlinks): in a folder that is sticky and writable by all,
// only a link of the follower's own or of the folder's owner is followed.
// The follower is the effective user, as this program never sets another
// for file access.
bool kernelWouldFollow(int dir, const struct stat& link) {
  if (link.st_uid == ::geteuid() || !symlinksProtected()) return true;
  struct stat folder {};
  if (retryInterrupted([&] { return ::fstat(dir, &folder); }) != 0) return false;
  constexpr mode_t kOpenToAll = S_ISVTX | S_IWOTH;
  return (folder.st_mode & kOpenToAll) != kOpenToAll || folder.st_uid == link.st_uid;
}

// What the link held open as fd says. Links are read only to find the
// folder of what the kernel reached, or to follow one to nothing (see
// findTarget); from the descriptor, not by name, so that it is the link
// whose owner was checked.
Result<std::string> readLink(int fd) {
  std::string link(PATH_MAX, '\0');
  const ssize_t n = retryInterrupted([&] { return ::readlinkat(fd, "", link.data(), link.size()); });
  if (n < 0) return Error::fromErrno(errno);
  if (n == 0) return Error::fromErrno(ENOENT);  // no link leads nowhere; a file system might say so
  if (static_cast<std::size_t>(n) == link.size()) return Error::fromErrno(ENAMETOOLONG);
  link.resize(static_cast<std::size_t>(n));
  return link;
}

}  // namespace

struct SaveFile::Target {
  bool exists = false;
  struct stat st {};
};

SaveFile::~SaveFile() { discard(); }

Result<void> SaveFile::open(const std::string& path) {
  discard();
  dir_.reset();
  buffer_.clear();
  path_.clear();
  auto [folder, name] = splitPath(path);
  if (name.empty()) return Error::fromErrno(EISDIR, path);
  bool syncable = false;
  UniqueFd dir = openFolder(folder, AT_FDCWD, syncable);
  if (!dir) return failureAt(folder);
  Target target;
  if (auto found = findTarget(std::move(dir), std::move(name), path, syncable, target); !found) return found;
  if (target.exists) {
    // Never opened: a FIFO would block the open, and a device would take
    // the bytes or be replaced by a file.
    if (!S_ISREG(target.st.st_mode)) return Error(ErrorKind::ReplaceRefused, path_);
    // A file the user may not write is not replaced, though the folder
    // would allow it.
    if (retryInterrupted([&] { return ::faccessat(dir_.get(), name_.c_str(), W_OK, AT_EACCESS); }) != 0) {
      return failureAt(path_);
    }
  }
  return createTemporary(target);
}

// Links are followed only where the kernel follows them: the kernel opens
// the chosen name first (O_PATH: nothing is really opened, so no FIFO
// waits), with its own checks on every link (fs.protected_symlinks refuses
// one that another user planted in a sticky folder such as /tmp), and its
// refusal is the export's. Reading the links here only finds the folder
// that holds what the kernel reached, so that the temporary file goes
// beside it; the entry found at the end must be that very file, or nothing
// is replaced.
//
// The kernel follows a link to nothing only to create the file at its end,
// which would show an empty file before the list is whole. Such a link is
// followed here once the kernel's lookup has found it leads to nothing
// (rather than refusing it), and, as it may have been planted since, only
// where the kernel's rule follows the link held open and read.
Result<void> SaveFile::findTarget(UniqueFd dir, std::string name, std::string current, bool syncable, Target& target) {
  // What the kernel opened, held so that its inode number stays its own.
  UniqueFd file;
  std::optional<struct stat> reached;
  for (int links = 0;; ++links) {
    if (!reached) {
      file.reset(retryInterrupted([&] { return ::openat(dir.get(), name.c_str(), O_PATH | O_CLOEXEC); }));
      struct stat st {};
      if (file && retryInterrupted([&] { return ::fstat(file.get(), &st); }) == 0) {
        reached = st;
      } else if (file || errno != ENOENT) {
        return failureAt(current);
      }
    }
    // The entry itself, held while it is looked at.
    UniqueFd entry(
        retryInterrupted([&] { return ::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    struct stat st {};
    if (!entry) {
      // Nothing there: a new file, unless the kernel's file has gone.
      if (errno != ENOENT || reached) return failureAt(current);
      break;
    }
    if (retryInterrupted([&] { return ::fstat(entry.get(), &st); }) != 0) return failureAt(current);
    if (!S_ISLNK(st.st_mode)) {
      if (reached && (st.st_dev != reached->st_dev || st.st_ino != reached->st_ino)) {
        return Error(ErrorKind::ReplaceRefused, current);  // changed while it was looked at
      }
      target = Target{true, st};
      break;
    }
    if (links == kMaxLinks) return Error::fromErrno(ELOOP, current);
    if (!reached && !kernelWouldFollow(dir.get(), st)) return Error::fromErrno(EACCES, current);
    auto link = readLink(entry.get());
    if (!link) return link.error().withPath(current);
    current = link.value().front() == '/' ? link.value() : splitPath(current).first + "/" + link.value();
    auto [folder, next] = splitPath(link.value());
    if (next.empty()) return Error::fromErrno(EISDIR, current);
    UniqueFd nextDir = openFolder(folder, dir.get(), syncable);
    if (!nextDir) return failureAt(splitPath(current).first);
    dir = std::move(nextDir);
    name = std::move(next);
  }
  dir_ = std::move(dir);
  dirSyncable_ = syncable;
  name_ = std::move(name);
  path_ = std::move(current);
  return {};
}

UniqueFd SaveFile::createNew(const std::string& name, mode_t mode) {
  // Looked at first, so that when the create answers EINTR and its next
  // try finds the name taken, what took it is the try that answered (a
  // FUSE server may answer so after the work): the file is then ours.
  struct stat st {};
  if (retryInterrupted([&] { return ::fstatat(dir_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0) {
    errno = EEXIST;
    return UniqueFd();
  }
  if (errno != ENOENT) return UniqueFd();
  return createNewFile(dir_.get(), name, mode);
}

Result<void> SaveFile::createTemporary(const Target& target) {
  // A new file is made with 0666, so the umask or the folder's default ACL
  // decide its mode as they would for any new file.
  const mode_t createMode = target.exists ? 0600 : 0666;
  const std::string stem = "." + name_.substr(0, kTemporaryNameRoom) + ".";
  for (int tries = 0; tries < kNameTries && !fd_; ++tries) {
    std::string candidate = stem + randomLetters();
    fd_ = createNew(candidate, createMode);
    if (fd_) {
      temporary_ = std::move(candidate);
    } else if (errno != EEXIST) {
      return failureAt(path_);
    }
  }
  if (!fd_) return Error::fromErrno(EEXIST, path_);
  if (!target.exists) return {};

  // The owner first, as changing it clears set-id bits.
  mode_t mode = target.st.st_mode & 07777;
  if (retryInterrupted([&] { return ::fchown(fd_.get(), target.st.st_uid, target.st.st_gid); }) != 0) {
    // A group of ours.
    std::ignore = retryInterrupted([&] { return ::fchown(fd_.get(), static_cast<uid_t>(-1), target.st.st_gid); });
    // Set-id bits would hand their rights to an owner that never had them.
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  if (retryInterrupted([&] { return ::fchmod(fd_.get(), mode); }) != 0) return fail(failureAt(path_));
  return {};
}

Result<void> SaveFile::append(std::string_view bytes) {
  if (!fd_) return Error::fromErrno(EBADF, path_);  // not open
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) return flush();
  return {};
}

Result<void> SaveFile::commit() {
  if (!fd_) return Error::fromErrno(EBADF, path_);  // not open
  if (auto flushed = flush(); !flushed) return fail(flushed);
  if (retryInterrupted([&] { return ::fsync(fd_.get()); }) != 0) return fail(failureAt(path_));
  struct stat written {};
  if (retryInterrupted([&] { return ::fstat(fd_.get(), &written); }) != 0) return fail(failureAt(path_));
  // Once synced, EINTR from close loses nothing (the descriptor is released
  // all the same on Linux).
  if (fd_.close() != 0 && errno != EINTR) return fail(failureAt(path_));
  // The rename replaces the entry at the name, whatever it is by now, and
  // never follows a link there: one put in its place since open() is
  // itself replaced, not what it leads to.
  bool interrupted = false;
  if (retryInterrupted([&] { return ::renameat(dir_.get(), temporary_.c_str(), dir_.get(), name_.c_str()); },
                       interrupted) != 0) {
    // A try that answered EINTR may have renamed the file all the same:
    // then the target is the file just written.
    const int err = errno;
    struct stat now {};
    const bool renamed =
        interrupted && err == ENOENT &&
        retryInterrupted([&] { return ::fstatat(dir_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        now.st_dev == written.st_dev && now.st_ino == written.st_ino;
    errno = err;
    if (!renamed) return fail(failureAt(path_));
  }
  temporary_.clear();
  // So that the new name outlasts a power loss too. The file is in place
  // by now either way, so a failure here is not one of the save.
  if (dirSyncable_) std::ignore = retryInterrupted([&] { return ::fsync(dir_.get()); });
  return {};
}

Result<void> SaveFile::flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t n = retryInterrupted([&] { return ::write(fd_.get(), rest.data(), rest.size()); });
    if (n < 0) return failureAt(path_);
    if (n == 0) return Error::fromErrno(ENOSPC, path_);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
  return {};
}

Result<void> SaveFile::fail(Result<void> failure) {
  discard();
  return failure;
}

void SaveFile::discard() {
  fd_.reset();
  buffer_.clear();
  if (temporary_.empty()) return;
  std::ignore = retryInterrupted([&] { return ::unlinkat(dir_.get(), temporary_.c_str(), 0); });
  temporary_.clear();
}

}  // namespace orvane
