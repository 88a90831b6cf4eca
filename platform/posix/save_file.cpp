#include "platform/posix/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
  Target target;
  std::string current = path;
  for (int links = 0;; ++links) {
    auto [folder, name] = splitPath(current);
    if (name.empty()) return Error::fromErrno(EISDIR, current);
    // Opened for reading where allowed, so that the rename can be synced;
    // a folder that may only be searched and written still takes the file.
    UniqueFd dir(openAnyLength(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool syncable = dir.ok();
    if (!dir && errno == EACCES) {
      dir.reset(openAnyLength(folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir) return failureAt(folder);
    if (retryInterrupted([&] { return ::fstatat(dir.get(), name.c_str(), &target.st, AT_SYMLINK_NOFOLLOW); }) == 0) {
      target.exists = true;
    } else if (errno != ENOENT) {
      return failureAt(current);
    }
    if (target.exists && S_ISLNK(target.st.st_mode)) {
      if (links == kMaxLinks) return Error::fromErrno(ELOOP, path);
      std::string link(PATH_MAX, '\0');
      const ssize_t n = retryInterrupted([&] { return ::readlinkat(dir.get(), name.c_str(), link.data(), link.size()); });
      if (n < 0) return failureAt(current);
      if (static_cast<std::size_t>(n) == link.size()) return Error::fromErrno(ENAMETOOLONG, current);
      link.resize(static_cast<std::size_t>(n));
      current = link.front() == '/' ? link : folder + "/" + link;
      target = Target{};
      continue;
    }
    dir_ = std::move(dir);
    dirSyncable_ = syncable;
    name_ = std::move(name);
    path_ = std::move(current);
    break;
  }
  if (target.exists) {
    // Never opened: a FIFO would block the open, and a device would take
    // the bytes or be replaced by a file.
    if (!S_ISREG(target.st.st_mode)) return Error(ErrorCode::PathFileAccess, path_);
    // A file the user may not write is not replaced, though the folder
    // would allow it.
    if (retryInterrupted([&] { return ::faccessat(dir_.get(), name_.c_str(), W_OK, AT_EACCESS); }) != 0) {
      return failureAt(path_);
    }
  }
  return createTemporary(target);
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
  if (!fd_) return Error(ErrorCode::PathFileAccess, path_);
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) return flush();
  return {};
}

Result<void> SaveFile::commit() {
  if (!fd_) return Error(ErrorCode::PathFileAccess, path_);
  if (auto flushed = flush(); !flushed) return fail(flushed);
  if (retryInterrupted([&] { return ::fsync(fd_.get()); }) != 0) return fail(failureAt(path_));
  struct stat written {};
  if (retryInterrupted([&] { return ::fstat(fd_.get(), &written); }) != 0) return fail(failureAt(path_));
  // Once synced, EINTR from close loses nothing (the descriptor is released
  // all the same on Linux).
  if (fd_.close() != 0 && errno != EINTR) return fail(failureAt(path_));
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
