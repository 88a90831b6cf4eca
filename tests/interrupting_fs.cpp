// Serves a small in-memory tree through libfuse's low-level interface and answers the first calls
// of each kind on an entry with EINTR before letting them through. The constructor builds a table
// of nodes indexed by inode number, mounts it and starts one thread running the session loop;
// requests from the kernel reach the static handlers there, which find their Server through the
// request's user data. Handlers that make, rename or remove something can give the EINTR before or
// after the work, the others give it before. Once the loop runs, the tree belongs to its thread,
// and the mutex covers the switch and counts shared with the test's thread. The destructor
// unmounts, joins the thread and then destroys the session.
#define FUSE_USE_VERSION 312
#include "interrupting_fs.h"

#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace orvane::test {

namespace {

// The values index both Calls and kKindNames, so a new kind goes before kKinds and its name at the
// same place in the list below.
enum Kind {
  kLookup, kGetattr, kSetattr, kAccess, kOpendir, kReaddir, kOpen, kRead, kWrite, kLseek, kReadlink,
  kListxattr, kGetxattr, kSetxattr, kRemovexattr, kMkdir, kMknod, kCreate, kSymlink, kLink, kUnlink,
  kRmdir, kRename, kKinds
};
// These become the keys of the counts given to tests. A name left out would leave a null pointer
// at the end, from which interrupt() could not build a key.
constexpr const char* kKindNames[kKinds] = {
    "lookup", "getattr", "setattr", "access", "opendir", "readdir", "open", "read", "write", "lseek", "readlink",
    "listxattr", "getxattr", "setxattr", "removexattr", "mkdir", "mknod", "create", "symlink", "link", "unlink",
    "rmdir", "rename"};
using Calls = std::array<int, kKinds>;

// One inode. The defaults describe a folder, which is how the root gets its mode without being set
// up.
struct Node {
  mode_t mode = S_IFDIR | 0755;
  // Starts at 1 for the name that add() gives the node; link() raises it and drop() lowers it.
  nlink_t links = 1;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string data;  // a file's bytes, a link's target
  // When false, readdir leaves the type unset, so a reader has to stat the entry to learn it.
  bool typeInListing = true;
  timespec atime{}, mtime{}, ctime{};
  std::map<std::string, fuse_ino_t> children;  // listed in name order
  std::map<std::string, std::string> attributes;
  // Calls so far by kind. Hard links share a node and therefore these counts.
  Calls calls{};
};

// The realtime clock, since these times are compared with those that callers set as dates.
timespec now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

}  // namespace

// The state behind the mount together with its handlers. The loop takes one request at a time, so
// nodes and makeCalls need no lock. add() may move the nodes, so a reference to a Node must not be
// used after it.
struct InterruptingFs::Server {
  // Nodes are not erased when their last name goes: inode numbers are not used twice, and a
  // handler can still count a call against an entry it has just removed.
  std::vector<Node> nodes;  // by inode number; 0 unused, 1 the root
  // Calls that make an entry, by folder and name: the entry is not there yet.
  std::map<std::pair<fuse_ino_t, std::string>, Calls> makeCalls;
  // How many calls of one kind on one entry get EINTR before the next is let through.
  int interruptions = 0;
  Interrupting when = Interrupting::InsteadOfTheWork;
  std::mutex mu;  // guards what the test thread reads or sets
  // Once false, calls go through at once and are no longer counted.
  bool interrupting = true;
  std::map<std::string, int> given;
  fuse_session* session = nullptr;
  // Tells the destructor that there is a mount to undo and a loop thread to join.
  bool mounted = false;
  std::thread loop;
  std::string failure;

  // The pointer is the one handed to fuse_session_new as user data.
  static Server& of(fuse_req_t req) { return *static_cast<Server*>(fuse_req_userdata(req)); }

  // True, and counted, when this call is one to answer with EINTR.
  bool interrupt(Calls& calls, Kind kind) {
    std::lock_guard lock(mu);
    // With interruptions at 2, the count is 0 and then 1 for the first two calls, which are
    // interrupted; the third sees 2 and goes through. The switch is tested first, so the count
    // stands still while it is off.
    if (!interrupting || calls[kind]++ >= interruptions) return false;
    // Summed over all entries, unlike the count in `calls`.
    ++given[kKindNames[kind]];
    return true;
  }
  bool interrupt(fuse_ino_t ino, Kind kind) { return interrupt(nodes[ino].calls, kind); }
  // For a call that changes the tree: interrupted in place of the work, or
  // after it.
  bool interruptBefore(Calls& calls, Kind kind) { return when == Interrupting::InsteadOfTheWork && interrupt(calls, kind); }
  // A repeat often fails an earlier check because the work is done, so an entry may get one such
  // EINTR even where interruptions is 2.
  bool interruptAfter(Calls& calls, Kind kind) { return when == Interrupting::AfterTheWork && interrupt(calls, kind); }

  struct stat attributes(fuse_ino_t ino) const {
    const Node& n = nodes[ino];
    struct stat st {};
    st.st_ino = ino;
    st.st_mode = n.mode;
    // A folder reports 2 however many subfolders it holds; its own count in the node covers just
    // its name.
    st.st_nlink = S_ISDIR(n.mode) ? 2 : n.links;
    st.st_uid = n.uid;
    st.st_gid = n.gid;
    st.st_size = static_cast<off_t>(n.data.size());
    // Counted in units of 512 bytes, rounded up: 1000 bytes give 1511 / 512 = 2 blocks, an empty
    // file 0.
    st.st_blocks = static_cast<blkcnt_t>((n.data.size() + 511) / 512);
    st.st_atim = n.atime;
    st.st_mtim = n.mtime;
    st.st_ctim = n.ctime;
    return st;
  }

  void replyEntry(fuse_req_t req, fuse_ino_t ino) const {
    // Zeroed, so both timeouts are 0 and the kernel asks again instead of answering from its
    // cache, which would hide calls from the counts. Generation 0 will do because inode numbers
    // are not reused.
    fuse_entry_param entry{};
    entry.ino = ino;
    entry.attr = attributes(ino);
    fuse_reply_entry(req, &entry);  // timeouts 0: nothing is kept
  }

  // The child `name` of parent, 0 when there is none.
  fuse_ino_t child(fuse_ino_t parent, const char* name) const {
    const auto& children = nodes[parent].children;
    const auto it = children.find(name);
    return it == children.end() ? 0 : it->second;
  }

  // Gives the node its number and its name in parent. It does not look for an entry already there:
  // make() does so beforehand.
  fuse_ino_t add(fuse_ino_t parent, const std::string& name, Node node) {
    const timespec t = now();
    node.atime = node.mtime = node.ctime = t;
    // The index the push_back below fills. The table starts with two slots, so the first entry
    // added becomes inode 2.
    const fuse_ino_t ino = nodes.size();
    nodes.push_back(std::move(node));
    // The parent is looked up by number after the push_back, which may have moved the whole table.
    nodes[parent].children[name] = ino;
    nodes[parent].mtime = nodes[parent].ctime = t;
    return ino;
  }

  // Takes one name away and leaves the node in the table. The name must exist, as at() throws
  // otherwise; callers look it up first.
  void drop(fuse_ino_t parent, const std::string& name) {
    Node& folder = nodes[parent];
    const fuse_ino_t ino = folder.children.at(name);
    folder.children.erase(name);
    folder.mtime = folder.ctime = now();
    --nodes[ino].links;
    nodes[ino].ctime = folder.ctime;
  }

  // --- Calls that only look --------------------------------------------

  static void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Server& s = of(req);
    const fuse_ino_t ino = s.child(parent, name);
    // A missing name has no node to count against, so it gets ENOENT at once and is not
    // interrupted.
    if (ino == 0) return void(fuse_reply_err(req, ENOENT));
    if (s.interrupt(ino, kLookup)) return void(fuse_reply_err(req, EINTR));
    s.replyEntry(req, ino);
  }

  static void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Server& s = of(req);
    if (s.interrupt(ino, kGetattr)) return void(fuse_reply_err(req, EINTR));
    const struct stat st = s.attributes(ino);
    fuse_reply_attr(req, &st, 0);
  }

  // The requested mask is ignored: once the interruptions are used up, access is granted.
  static void access(fuse_req_t req, fuse_ino_t ino, int) {
    Server& s = of(req);
    fuse_reply_err(req, s.interrupt(ino, kAccess) ? EINTR : 0);
  }

  static void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Server& s = of(req);
    // Checked before the interruption, so a refused call does not use one up.
    if (!S_ISDIR(s.nodes[ino].mode)) return void(fuse_reply_err(req, ENOTDIR));
    if (s.interrupt(ino, kOpendir)) return void(fuse_reply_err(req, EINTR));
    fuse_reply_open(req, fi);
  }

  static void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    Server& s = of(req);
    // Each request counts, also one that continues a long listing, not just the first for a
    // folder.
    if (s.interrupt(ino, kReaddir)) return void(fuse_reply_err(req, EINTR));
    // Nodes do not know their parent, so \"..\" carries the folder's own number.
    std::vector<std::pair<std::string, fuse_ino_t>> listing = {{".", ino}, {"..", ino}};
    for (const auto& child : s.nodes[ino].children) listing.push_back(child);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    // An offset is an index into this listing. Each entry is handed out with the index after its
    // own, so a request that continues starts with the first entry that did not fit.
    for (auto i = static_cast<std::size_t>(offset); i < listing.size(); ++i) {
      const auto& [name, child] = listing[i];
      struct stat st {};
      st.st_ino = child;
      const Node& n = s.nodes[child];
      // Left at 0 otherwise, which reaches the reader as an unknown type.
      if (n.typeInListing) st.st_mode = n.mode & S_IFMT;
      // With no buffer, libfuse only returns the space the entry would take.
      const std::size_t need = fuse_add_direntry(req, nullptr, 0, name.c_str(), nullptr, 0);
      if (used + need > size) break;
      fuse_add_direntry(req, buffer.data() + used, size - used, name.c_str(), &st, static_cast<off_t>(i + 1));
      used += need;
    }
    // Zero bytes, sent when the offset is past the last entry, tell the kernel that the listing
    // has ended.
    fuse_reply_buf(req, buffer.data(), used);
  }

  // opendir keeps nothing for an open folder, so there is nothing to free.
  static void releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }

  static void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Server& s = of(req);
    if (s.interrupt(ino, kOpen)) return void(fuse_reply_err(req, EINTR));
    // Follows the interruption, so an open answered with EINTR has not emptied the file.
    if (fi->flags & O_TRUNC) s.nodes[ino].data.clear();
    fi->direct_io = 1;  // every read and write reaches the server
    fuse_reply_open(req, fi);
  }

  static void read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
    Server& s = of(req);
    if (s.interrupt(ino, kRead)) return void(fuse_reply_err(req, EINTR));
    const std::string& data = s.nodes[ino].data;
    // Held to the file's size, so a read at or past the end gets 0 bytes: at offset 4096 of 1000
    // bytes, from is 1000 and the length 0.
    const auto from = std::min(static_cast<std::size_t>(off), data.size());
    fuse_reply_buf(req, data.data() + from, std::min(size, data.size() - from));
  }

  static void lseek(fuse_req_t req, fuse_ino_t ino, off_t off, int whence, fuse_file_info*) {
    Server& s = of(req);
    if (s.interrupt(ino, kLseek)) return void(fuse_reply_err(req, EINTR));
    // No holes: all of a file is data.
    const auto size = static_cast<off_t>(s.nodes[ino].data.size());
    // The kernel works out the other kinds of seek without asking the server.
    if (whence != SEEK_DATA && whence != SEEK_HOLE) return void(fuse_reply_err(req, EINVAL));
    // Holds for both kinds of seek, and for an empty file even at offset 0.
    if (off >= size) return void(fuse_reply_err(req, ENXIO));
    // The one hole is at the end: from offset 0 of 300000 bytes, SEEK_DATA finds 0 and SEEK_HOLE
    // 300000.
    fuse_reply_lseek(req, whence == SEEK_DATA ? off : size);
  }

  static void readlink(fuse_req_t req, fuse_ino_t ino) {
    Server& s = of(req);
    if (s.interrupt(ino, kReadlink)) return void(fuse_reply_err(req, EINTR));
    fuse_reply_readlink(req, s.nodes[ino].data.c_str());
  }

  static void listxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
    Server& s = of(req);
    if (s.interrupt(ino, kListxattr)) return void(fuse_reply_err(req, EINTR));
    std::string names;
    // Each name ends in a NUL, the form listxattr callers expect: \"user.orvane\" takes 12 bytes.
    // It has to be added as a char, since the literal \"\\0\" would add nothing.
    for (const auto& attribute : s.nodes[ino].attributes) names += attribute.first + '\0';
    // Size 0 asks how large a buffer is needed; getxattr below follows the same convention.
    if (size == 0) return void(fuse_reply_xattr(req, names.size()));
    if (size < names.size()) return void(fuse_reply_err(req, ERANGE));
    fuse_reply_buf(req, names.data(), names.size());
  }

  static void getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
    Server& s = of(req);
    const auto& attributes = s.nodes[ino].attributes;
    const auto it = attributes.find(name);
    // Asking for an attribute that is not there is answered truthfully at once and leaves the
    // count alone.
    if (it == attributes.end()) return void(fuse_reply_err(req, ENODATA));
    if (s.interrupt(ino, kGetxattr)) return void(fuse_reply_err(req, EINTR));
    if (size == 0) return void(fuse_reply_xattr(req, it->second.size()));
    if (size < it->second.size()) return void(fuse_reply_err(req, ERANGE));
    fuse_reply_buf(req, it->second.data(), it->second.size());
  }

  // --- Calls that change an entry --------------------------------------

  static void write(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off, fuse_file_info*) {
    Server& s = of(req);
    // Comes before the copy whichever way of interrupting is chosen; setattr and setxattr do the
    // same.
    if (s.interrupt(ino, kWrite)) return void(fuse_reply_err(req, EINTR));
    Node& n = s.nodes[ino];
    const auto at = static_cast<std::size_t>(off);
    // Grows but does not shorten. Writing 5 bytes at offset 20 of a 10-byte file makes it 25 long,
    // with zeros in 10 to 19.
    if (n.data.size() < at + size) n.data.resize(at + size);
    std::memcpy(n.data.data() + at, buf, size);
    n.mtime = n.ctime = now();
    fuse_reply_write(req, size);
  }

  static void setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info*) {
    Server& s = of(req);
    if (s.interrupt(ino, kSetattr)) return void(fuse_reply_err(req, EINTR));
    Node& n = s.nodes[ino];
    // Read once, so that times set to now and the change time agree exactly.
    const timespec t = now();
    // The type bits stay as they were, so a change of mode cannot turn a file into something else.
    if (toSet & FUSE_SET_ATTR_MODE) n.mode = (n.mode & S_IFMT) | (attr->st_mode & 07777);
    if (toSet & FUSE_SET_ATTR_UID) n.uid = attr->st_uid;
    if (toSet & FUSE_SET_ATTR_GID) n.gid = attr->st_gid;
    if (toSet & FUSE_SET_ATTR_SIZE) n.data.resize(static_cast<std::size_t>(attr->st_size));
    if (toSet & FUSE_SET_ATTR_ATIME) n.atime = attr->st_atim;
    // Stands after the line for a given time, so the current time wins when both bits are set; the
    // same holds for mtime below.
    if (toSet & FUSE_SET_ATTR_ATIME_NOW) n.atime = t;
    if (toSet & FUSE_SET_ATTR_MTIME) n.mtime = attr->st_mtim;
    if (toSet & FUSE_SET_ATTR_MTIME_NOW) n.mtime = t;
    n.ctime = t;
    const struct stat st = s.attributes(ino);
    fuse_reply_attr(req, &st, 0);
  }

  static void setxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value, size_t size, int) {
    Server& s = of(req);
    if (s.interrupt(ino, kSetxattr)) return void(fuse_reply_err(req, EINTR));
    // Creates or replaces alike, as the flags are ignored. The length is passed on because a value
    // may contain NUL bytes.
    s.nodes[ino].attributes[name].assign(value, size);
    s.nodes[ino].ctime = now();
    fuse_reply_err(req, 0);
  }

  static void removexattr(fuse_req_t req, fuse_ino_t ino, const char* name) {
    Server& s = of(req);
    auto& attributes = s.nodes[ino].attributes;
    if (attributes.count(name) == 0) return void(fuse_reply_err(req, ENODATA));
    if (s.interruptBefore(s.nodes[ino].calls, kRemovexattr)) return void(fuse_reply_err(req, EINTR));
    attributes.erase(name);
    // The attribute is gone by now, so a repeat gets ENODATA above.
    if (s.interruptAfter(s.nodes[ino].calls, kRemovexattr)) return void(fuse_reply_err(req, EINTR));
    fuse_reply_err(req, 0);
  }

  // --- Calls that make, rename or remove entries -----------------------

  // Makes the entry `name` in parent as `node` and answers with it; or
  // with EINTR instead or after.
  void make(fuse_req_t req, fuse_ino_t parent, const char* name, Kind kind, Node node, fuse_file_info* fi = nullptr) {
    // Counted by folder and name, as there is no node before the work. The reference outlasts
    // add(), since a map does not move its elements.
    Calls& calls = makeCalls[{parent, name}];
    // Comes before the check for an existing name, so even a call that will fail with EEXIST is
    // interrupted first.
    if (interruptBefore(calls, kind)) return void(fuse_reply_err(req, EINTR));
    if (child(parent, name) != 0) return void(fuse_reply_err(req, EEXIST));
    const fuse_ino_t ino = add(parent, name, std::move(node));
    // The entry stays although the caller sees a failure; a repeat that reaches the server gets
    // EEXIST.
    if (interruptAfter(calls, kind)) return void(fuse_reply_err(req, EINTR));
    // Only create passes fi: its answer has to open the file as well as name it.
    if (!fi) return replyEntry(req, ino);
    fuse_entry_param entry{};
    entry.ino = ino;
    entry.attr = attributes(ino);
    fi->direct_io = 1;
    fuse_reply_create(req, &entry, fi);
  }

  static Node newNode(fuse_req_t req, mode_t mode) {
    // New entries belong to the process that made the call, not to the one serving the mount.
    const fuse_ctx* ctx = fuse_req_ctx(req);
    Node n;
    n.mode = mode;
    n.uid = ctx->uid;
    n.gid = ctx->gid;
    return n;
  }

  static void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    of(req).make(req, parent, name, kMkdir, newNode(req, S_IFDIR | (mode & 07777)));
  }

  // The mode is kept whole because it carries the type, such as a FIFO; the device number is
  // dropped.
  static void mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
    of(req).make(req, parent, name, kMknod, newNode(req, mode));
  }

  static void create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
    of(req).make(req, parent, name, kCreate, newNode(req, S_IFREG | (mode & 07777)), fi);
  }

  static void symlink(fuse_req_t req, const char* link, fuse_ino_t parent, const char* name) {
    Node n = newNode(req, S_IFLNK | 0777);
    // The target is the node's data, so readlink returns it and the link's size is its length.
    n.data = link;
    of(req).make(req, parent, name, kSymlink, std::move(n));
  }

  // Like make(), but no node is added: the new name gets the existing inode number, so bytes,
  // attributes and mode are shared. Calls are counted by the new name, not by the inode.
  static void link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t parent, const char* name) {
    Server& s = of(req);
    Calls& calls = s.makeCalls[{parent, name}];
    if (s.interruptBefore(calls, kLink)) return void(fuse_reply_err(req, EINTR));
    if (s.child(parent, name) != 0) return void(fuse_reply_err(req, EEXIST));
    s.nodes[parent].children[name] = ino;
    ++s.nodes[ino].links;
    s.nodes[ino].ctime = s.nodes[parent].mtime = s.nodes[parent].ctime = now();
    if (s.interruptAfter(calls, kLink)) return void(fuse_reply_err(req, EINTR));
    s.replyEntry(req, ino);
  }

  static void unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Server& s = of(req);
    const fuse_ino_t ino = s.child(parent, name);
    if (ino == 0) return void(fuse_reply_err(req, ENOENT));
    if (S_ISDIR(s.nodes[ino].mode)) return void(fuse_reply_err(req, EISDIR));
    if (s.interruptBefore(s.nodes[ino].calls, kUnlink)) return void(fuse_reply_err(req, EINTR));
    s.drop(parent, name);
    // The node outlives its name, so its counts can still be used. A repeat finds no name and gets
    // ENOENT above.
    if (s.interruptAfter(s.nodes[ino].calls, kUnlink)) return void(fuse_reply_err(req, EINTR));
    fuse_reply_err(req, 0);
  }

  static void rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Server& s = of(req);
    const fuse_ino_t ino = s.child(parent, name);
    if (ino == 0) return void(fuse_reply_err(req, ENOENT));
    if (!S_ISDIR(s.nodes[ino].mode)) return void(fuse_reply_err(req, ENOTDIR));
    // A folder with entries is refused before any interruption is counted.
    if (!s.nodes[ino].children.empty()) return void(fuse_reply_err(req, ENOTEMPTY));
    if (s.interruptBefore(s.nodes[ino].calls, kRmdir)) return void(fuse_reply_err(req, EINTR));
    s.drop(parent, name);
    if (s.interruptAfter(s.nodes[ino].calls, kRmdir)) return void(fuse_reply_err(req, EINTR));
    fuse_reply_err(req, 0);
  }

  static void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
                     unsigned flags) {
    Server& s = of(req);
    const fuse_ino_t ino = s.child(parent, name);
    if (ino == 0) return void(fuse_reply_err(req, ENOENT));
    // Of the rename flags only RENAME_NOREPLACE is supported; an exchange, for example, gets
    // EINVAL.
    if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) return void(fuse_reply_err(req, EINVAL));
    if (s.interruptBefore(s.nodes[ino].calls, kRename)) return void(fuse_reply_err(req, EINTR));
    if (const fuse_ino_t there = s.child(newParent, newName); there != 0) {
      if (flags & RENAME_NOREPLACE) return void(fuse_reply_err(req, EEXIST));
      // Files have no children, so this stops only the replacement of a folder that still holds
      // entries.
      if (!s.nodes[there].children.empty()) return void(fuse_reply_err(req, ENOTEMPTY));
      s.drop(newParent, newName);
    }
    // The link count stays the same: the entry loses one name and gains one.
    s.nodes[parent].children.erase(name);
    s.nodes[newParent].children[newName] = ino;
    // One reading of the clock serves the entry and both folders.
    s.nodes[ino].ctime = s.nodes[parent].mtime = s.nodes[parent].ctime = s.nodes[newParent].mtime =
        s.nodes[newParent].ctime = now();
    // The old name is gone, so a repeat gets ENOENT above: a rename is interrupted once this way,
    // but twice before the work when interruptions is 2.
    if (s.interruptAfter(s.nodes[ino].calls, kRename)) return void(fuse_reply_err(req, EINTR));
    fuse_reply_err(req, 0);
  }
};

std::string InterruptingFs::contentsOf(std::uint64_t size) {
  std::string bytes(size, '\0');
  // The bytes follow from the size alone, so a reader can compute them again to compare. The
  // letters step by 7 and shift by one more every 4096 bytes: byte 0 is 'a', byte 1 'h', and byte
  // 4096 'v' rather than 'u'.
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return bytes;
}

// Builds the tree, then mounts it. A failure is recorded rather than thrown and leaves nothing
// mounted, so callers check failure() before using the mount point.
InterruptingFs::InterruptingFs(const std::string& mountPoint, const std::vector<Entry>& tree, int interruptions,
                               Interrupting when)
    : server_(std::make_unique<Server>()) {
  Server& s = *server_;
  s.interruptions = interruptions;
  s.when = when;
  s.nodes.resize(2);  // 0 unused, 1 the root
  s.nodes[FUSE_ROOT_ID].atime = s.nodes[FUSE_ROOT_ID].mtime = s.nodes[FUSE_ROOT_ID].ctime = now();
  // The empty path stands for the root, so an entry without a slash finds its folder like the
  // rest.
  std::map<std::string, fuse_ino_t> byPath{{"", FUSE_ROOT_ID}};
  for (const Entry& e : tree) {
    const std::size_t slash = e.path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
    // \"top/sub/c.bin\" splits into \"top/sub\" and \"c.bin\". Without a slash, npos + 1 wraps to
    // 0 and the name is the whole path.
    const std::string name = e.path.substr(slash + 1);
    const auto p = byPath.find(parent);
    // A folder must come before its contents in the list.
    if (p == byPath.end() || !S_ISDIR(s.nodes[p->second].mode)) {
      s.failure = "no folder for " + e.path;
      return;
    }
    if (!e.sameAs.empty()) {
      const auto first = byPath.find(e.sameAs);
      if (first == byPath.end()) {
        s.failure = "no file for " + e.path;
        return;
      }
      // A hard link adds a name and no node. Its path is not entered in byPath, so a later sameAs
      // has to give the first name.
      s.nodes[p->second].children[name] = first->second;
      ++s.nodes[first->second].links;
      continue;
    }
    Node n;
    n.typeInListing = e.typeInListing;
    if (e.folder) {
      n.mode = S_IFDIR | 0755;
    } else if (!e.linkTarget.empty()) {
      n.mode = S_IFLNK | 0777;
      n.data = e.linkTarget;
    } else {
      n.mode = S_IFREG | 0644;
      n.data = contentsOf(e.size);
    }
    if (!e.userAttribute.empty()) n.attributes["user.orvane"] = e.userAttribute;
    byPath[e.path] = s.add(p->second, name, std::move(n));
  }

  // Operations left null are answered by libfuse itself.
  fuse_lowlevel_ops ops{};
  ops.lookup = &Server::lookup;
  ops.getattr = &Server::getattr;
  ops.setattr = &Server::setattr;
  ops.access = &Server::access;
  ops.opendir = &Server::opendir;
  ops.readdir = &Server::readdir;
  ops.releasedir = &Server::releasedir;
  ops.open = &Server::open;
  ops.read = &Server::read;
  ops.write = &Server::write;
  ops.lseek = &Server::lseek;
  ops.readlink = &Server::readlink;
  ops.listxattr = &Server::listxattr;
  ops.getxattr = &Server::getxattr;
  ops.setxattr = &Server::setxattr;
  ops.removexattr = &Server::removexattr;
  ops.mkdir = &Server::mkdir;
  ops.mknod = &Server::mknod;
  ops.create = &Server::create;
  ops.symlink = &Server::symlink;
  ops.link = &Server::link;
  ops.unlink = &Server::unlink;
  ops.rmdir = &Server::rmdir;
  ops.rename = &Server::rename;
  // libfuse takes the first argument as the program's name, so one is supplied though there are no
  // options.
  char name[] = "orvane-interrupting-fs";
  char* argv[] = {name, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  s.session = fuse_session_new(&args, &ops, sizeof ops, &s);
  fuse_opt_free_args(&args);
  if (!s.session) {
    s.failure = "fuse_session_new failed";
    return;
  }
  // On failure the session still exists; the destructor destroys it without unmounting or joining.
  if (fuse_session_mount(s.session, mountPoint.c_str()) != 0) {
    s.failure = "fuse_session_mount failed";
    return;
  }
  s.mounted = true;
  // Started last, because the handlers use the tree without a lock. The reference to s stays good:
  // the Server is on the heap and the destructor joins the thread before it goes.
  s.loop = std::thread([&s] { fuse_session_loop(s.session); });
}

InterruptingFs::~InterruptingFs() {
  Server& s = *server_;
  if (s.mounted) {
    // The unmount ends the connection, and with it the loop's wait for the
    // next request.
    fuse_session_exit(s.session);
    fuse_session_unmount(s.session);
    // The loop uses the session until it returns, so the join has to come before the session is
    // destroyed.
    s.loop.join();
  }
  if (s.session) fuse_session_destroy(s.session);
}

// Empty when the mount succeeded. It needs no lock, being set only in the constructor and before
// the loop starts.
const std::string& InterruptingFs::failure() const { return server_->failure; }

std::map<std::string, int> InterruptingFs::interruptionsGiven() const {
  std::lock_guard lock(server_->mu);
  // A copy, so a test can take one before and one after a step and subtract. A kind that has not
  // been interrupted has no key.
  return server_->given;
}

// Lets a test look through the mount afterwards without its own calls being interrupted or
// counted.
void InterruptingFs::stopInterrupting() {
  std::lock_guard lock(server_->mu);
  server_->interrupting = false;
}

}  // namespace orvane::test
