#define FUSE_USE_VERSION 312
#include "interrupting_fs.h"

#include <fuse_lowlevel.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace orvane::test {

namespace {

enum Kind { kLookup, kGetattr, kOpendir, kReaddir, kKinds };
constexpr const char* kKindNames[kKinds] = {"lookup", "getattr", "opendir", "readdir"};

struct Node {
  bool folder = true;
  std::uint64_t size = 0;
  bool typeInListing = true;
  std::map<std::string, fuse_ino_t> children;  // listed in name order
  int calls[kKinds] = {};
};

}  // namespace

struct InterruptingFs::Server {
  std::vector<Node> nodes;  // by inode number; 0 unused, 1 the root
  int interruptions = 0;
  std::mutex mu;
  std::map<std::string, int> given;
  fuse_session* session = nullptr;
  bool mounted = false;
  std::thread loop;
  std::string failure;

  static Server& of(fuse_req_t req) { return *static_cast<Server*>(fuse_req_userdata(req)); }

  // True, and counted, when this call is one to answer with EINTR.
  bool interrupt(fuse_ino_t ino, Kind kind) {
    std::lock_guard lock(mu);
    if (nodes[ino].calls[kind]++ >= interruptions) return false;
    ++given[kKindNames[kind]];
    return true;
  }

  struct stat attributes(fuse_ino_t ino) const {
    const Node& n = nodes[ino];
    struct stat st {};
    st.st_ino = ino;
    st.st_mode = n.folder ? S_IFDIR | 0755 : S_IFREG | 0644;
    st.st_nlink = n.folder ? 2 : 1;
    st.st_size = static_cast<off_t>(n.size);
    return st;
  }

  static void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Server& s = of(req);
    const auto& children = s.nodes[parent].children;
    const auto it = children.find(name);
    if (it == children.end()) {
      fuse_reply_err(req, ENOENT);
      return;
    }
    if (s.interrupt(it->second, kLookup)) {
      fuse_reply_err(req, EINTR);
      return;
    }
    fuse_entry_param entry{};
    entry.ino = it->second;
    entry.attr = s.attributes(it->second);
    fuse_reply_entry(req, &entry);  // timeouts 0: nothing is kept
  }

  static void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Server& s = of(req);
    if (s.interrupt(ino, kGetattr)) {
      fuse_reply_err(req, EINTR);
      return;
    }
    const struct stat st = s.attributes(ino);
    fuse_reply_attr(req, &st, 0);
  }

  static void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Server& s = of(req);
    if (!s.nodes[ino].folder) {
      fuse_reply_err(req, ENOTDIR);
      return;
    }
    if (s.interrupt(ino, kOpendir)) {
      fuse_reply_err(req, EINTR);
      return;
    }
    fuse_reply_open(req, fi);
  }

  static void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    Server& s = of(req);
    if (s.interrupt(ino, kReaddir)) {
      fuse_reply_err(req, EINTR);
      return;
    }
    std::vector<std::pair<std::string, fuse_ino_t>> listing = {{".", ino}, {"..", ino}};
    for (const auto& child : s.nodes[ino].children) listing.push_back(child);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (auto i = static_cast<std::size_t>(offset); i < listing.size(); ++i) {
      const auto& [name, child] = listing[i];
      struct stat st {};
      st.st_ino = child;
      const Node& n = s.nodes[child];
      if (n.typeInListing) st.st_mode = n.folder ? S_IFDIR : S_IFREG;
      const std::size_t need = fuse_add_direntry(req, nullptr, 0, name.c_str(), nullptr, 0);
      if (used + need > size) break;
      fuse_add_direntry(req, buffer.data() + used, size - used, name.c_str(), &st, static_cast<off_t>(i + 1));
      used += need;
    }
    fuse_reply_buf(req, buffer.data(), used);
  }

  static void releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); }
};

InterruptingFs::InterruptingFs(const std::string& mountPoint, const std::vector<Entry>& tree, int interruptions)
    : server_(std::make_unique<Server>()) {
  Server& s = *server_;
  s.interruptions = interruptions;
  s.nodes.resize(2);  // 0 unused, 1 the root
  std::map<std::string, fuse_ino_t> folders{{"", FUSE_ROOT_ID}};
  for (const Entry& e : tree) {
    const std::size_t slash = e.path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
    const auto p = folders.find(parent);
    if (p == folders.end()) {
      s.failure = "no folder for " + e.path;
      return;
    }
    const fuse_ino_t ino = s.nodes.size();
    s.nodes.push_back(Node{e.folder, e.size, e.typeInListing, {}, {}});
    s.nodes[p->second].children[e.path.substr(slash + 1)] = ino;
    if (e.folder) folders[e.path] = ino;
  }

  fuse_lowlevel_ops ops{};
  ops.lookup = &Server::lookup;
  ops.getattr = &Server::getattr;
  ops.opendir = &Server::opendir;
  ops.readdir = &Server::readdir;
  ops.releasedir = &Server::releasedir;
  char name[] = "orvane-interrupting-fs";
  char* argv[] = {name, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  s.session = fuse_session_new(&args, &ops, sizeof ops, &s);
  fuse_opt_free_args(&args);
  if (!s.session) {
    s.failure = "fuse_session_new failed";
    return;
  }
  if (fuse_session_mount(s.session, mountPoint.c_str()) != 0) {
    s.failure = "fuse_session_mount failed";
    return;
  }
  s.mounted = true;
  s.loop = std::thread([&s] { fuse_session_loop(s.session); });
}

InterruptingFs::~InterruptingFs() {
  Server& s = *server_;
  if (s.mounted) {
    // The unmount ends the connection, and with it the loop's wait for the
    // next request.
    fuse_session_exit(s.session);
    fuse_session_unmount(s.session);
    s.loop.join();
  }
  if (s.session) fuse_session_destroy(s.session);
}

const std::string& InterruptingFs::failure() const { return server_->failure; }

std::map<std::string, int> InterruptingFs::interruptionsGiven() const {
  std::lock_guard lock(server_->mu);
  return server_->given;
}

}  // namespace orvane::test
