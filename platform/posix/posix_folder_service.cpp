#include "platform/posix/posix_folder_service.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/folder_move.h"
#include "platform/posix/folder_walker.h"
#include "platform/posix/native_path.h"

namespace orvane {

namespace {

class PosixFolderService : public FolderService {
 public:
  Result<Folder> getFolder(const std::string& path) override {
    auto clean = absoluteCleanPath(path);
    if (!clean) return clean.error();
    // stat, not open: a folder that refuses to be read still opens here; its
    // size query is what reports the refusal.
    struct stat st {};
    if (statAnyLength(clean.value(), &st) != 0) return Error::fromErrno(errno, clean.value());
    if (!S_ISDIR(st.st_mode)) return Error::fromErrno(ENOTDIR, clean.value());
    std::string name = lastPathComponent(clean.value());
    return Folder{std::move(name), std::move(clean).value()};
  }

  Result<FolderSize> size(const Folder& folder, SizeQueryControl* control) override {
    auto measured = walkFolderSize(folder.path, control);
    // The walk tells what failed; where, if it does not say, is the folder.
    if (!measured && measured.error().path().empty() && !measured.error().is(ErrorKind::Interrupted)) {
      return measured.error().withPath(folder.path);
    }
    return measured;
  }

  Result<void> move(const Folder& folder, const std::string& destinationDir,
                    const std::atomic<bool>* stop) override {
    return moveFolderNoReplace(folder, destinationDir, stop);
  }
};

}  // namespace

std::unique_ptr<FolderService> makePosixFolderService() { return std::make_unique<PosixFolderService>(); }

}  // namespace orvane
