/*
 * Looks up folders with stat, so a symbolic link to a folder counts as one, and passes moves on to
 * moveFolderNoReplace.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/folder_move.h"
#include "platform/folder_service.h"

namespace orvane {

namespace {

class PosixFolderService : public FolderService {
 public:
  Result<Folder> getFolder(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Error::fromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return Error(ErrorCode::PathNotFound);
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    // "/a/b//" gives the name "b" and the path "/a/b". Without a slash rfind returns npos, and
    // npos + 1 wraps to 0, so the whole path is the name.
    return Folder{p == "/" ? p : p.substr(slash + 1), p};
  }
  Result<std::uint64_t> size(const Folder&, SizeQueryControl*) override { return std::uint64_t{0}; }
  Result<void> move(const Folder& folder, const std::string& destinationDir) override {
    return moveFolderNoReplace(folder, destinationDir);
  }
};

}  // namespace

std::unique_ptr<FolderService> makePosixFolderService() { return std::make_unique<PosixFolderService>(); }

}  // namespace orvane
