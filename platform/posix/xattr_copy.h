#pragma once
// Extended attributes of one file handed to its copy, as mv keeps them across
// file systems: user.*, POSIX ACLs (system.posix_acl_access and _default),
// security.* and trusted.* where the caller may set them.

#include <string>

#include "platform/error.h"

namespace orvane {

// One side of the copy: the file open as fd, or, when name is not empty, the
// entry `name` in the directory open as fd, not followed (symbolic links and
// special files, which cannot be opened for this).
struct XattrEnd {
  int fd;
  std::string name;
  std::string path = {};  // where it is, for the errors of this side; may be empty
};

// Sets on `to` every extended attribute of `from`, and takes from `to` the
// POSIX ACLs `from` lacks (given to a new file by its folder's default ACL),
// so that `to` ends with the ACLs of `from` and no others. An attribute the
// destination does not support (ENOTSUP: none at all, or not of that kind)
// is left out, and so is a security.* one the caller may not set (EPERM);
// every other failure is reported, with the path of the side it came from.
// A source that supports none has none. Calls failing with EINTR are made
// again (all of them may be: setting a value twice sets it once).
Result<void> copyExtendedAttributes(const XattrEnd& from, const XattrEnd& to);

}  // namespace orvane
