// Makes the benchmark tree: the same arguments give the same tree, byte for
// byte in every size and name.
//
//   orvane_make_tree DIR FILES FOLDERS [SEED]
//
// FOLDERS folders at most 8 levels deep, FILES regular files spread over
// them (mostly small ones with real contents, some medium and a few very
// large ones sparse, so that they take little disk), hard links to 1 % of the
// files from other folders, symlinks to files and folders for 0.5 % (to
// folders only to leaf folders that hold no such symlink, so that no chain
// of folders and links loops), one dangling symlink and one symlink loop
// (two links naming each other, which no server can follow into a tree).
// DIR must not exist yet.
//
//   orvane_make_tree --deep DIR LEVELS
//
// makes instead a tree LEVELS folders deep: each level holds a one-byte file
// and two folders, a leaf holding another one-byte file and the next level.
//
//   orvane_make_tree --chain DIR LEVELS
//
// makes a chain LEVELS folders deep, nothing to walk beside it: each level
// holds a one-byte file and the next level.
//
// Prints what it made as key=value lines; total_bytes is the sum of st_size
// of the regular files, each inode once: what the size query must report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: tiny, and the same sequence on every machine and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "orvane_make_tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Names of varied length, as real trees have.
std::string nameFor(Random& rng, const char* stem, std::size_t index) {
  static const char* const kWords[] = {"data", "src", "photos", "cache", "build", "notes", "old",
                                       "backup", "music", "project", "assets", "tmp", "docs", "lib"};
  std::string name = kWords[rng.below(std::size(kWords))];
  if (rng.below(3) == 0) {
    name += '_';
    name += kWords[rng.below(std::size(kWords))];
  }
  name += '-';
  name += stem;
  name += std::to_string(index);
  return name;
}

void writeByte(int dirFd, const char* name) {
  const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, "x", 1) != 1) die(std::string("create ") + name);
  ::close(fd);
}

// Relative to each level's descriptor: the paths are far longer than PATH_MAX.
int makeDeep(const std::string& root, long levels, bool leaves) {
  if (::mkdir(root.c_str(), 0755) != 0) die("mkdir " + root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (long i = 0; i < levels && fd >= 0; ++i) {
    writeByte(fd, "f");
    if ((leaves && ::mkdirat(fd, "l", 0755) != 0) || ::mkdirat(fd, "d", 0755) != 0) die("mkdirat");
    if (leaves) writeByte(fd, "l/f");
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) die("openat");
  ::close(fd);
  const long perLevel = leaves ? 2 : 1;
  std::printf("folders=%ld\nfiles=%ld\nhard_links=0\nsymlinks=0\nsparse_files=0\nmax_depth=%ld\ntotal_bytes=%ld\n",
              perLevel * levels + 1, perLevel * levels, levels, perLevel * levels);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--deep") == 0) return makeDeep(argv[2], std::strtol(argv[3], nullptr, 10), true);
  if (argc == 4 && std::strcmp(argv[1], "--chain") == 0) return makeDeep(argv[2], std::strtol(argv[3], nullptr, 10), false);
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: orvane_make_tree DIR FILES FOLDERS [SEED] | --deep DIR LEVELS | --chain DIR LEVELS\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::size_t files = std::strtoull(argv[2], nullptr, 10);
  const std::size_t folders = std::max<std::size_t>(1, std::strtoull(argv[3], nullptr, 10));
  Random rng(argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1);
  constexpr int kMaxDepth = 8;

  if (::mkdir(root.c_str(), 0755) != 0) die("mkdir " + root);

  // Folder 0 is the root; every other one hangs below an earlier one.
  std::vector<std::string> paths{root};
  std::vector<int> depth{0};
  std::vector<std::size_t> parentOf{0};
  paths.reserve(folders);
  depth.reserve(folders);
  int deepest = 0;
  for (std::size_t i = 1; i < folders; ++i) {
    std::size_t parent;
    do {
      parent = rng.below(i);
    } while (depth[parent] >= kMaxDepth);
    paths.push_back(paths[parent] + "/" + nameFor(rng, "d", i));
    depth.push_back(depth[parent] + 1);
    parentOf.push_back(parent);
    deepest = std::max(deepest, depth.back());
    if (::mkdir(paths.back().c_str(), 0755) != 0) die("mkdir " + paths.back());
  }

  std::vector<std::string> made;
  made.reserve(files);
  std::uint64_t total = 0;
  std::size_t sparse = 0;
  static char contents[4096];
  std::memset(contents, 'o', sizeof contents);
  for (std::size_t i = 0; i < files; ++i) {
    const std::size_t folder = rng.below(paths.size());
    const std::string path = paths[folder] + "/" + nameFor(rng, "f", i) + ".dat";
    const std::uint64_t kind = rng.below(10000);
    std::uint64_t size;
    if (kind < 7000) {
      size = rng.below(4097);  // small, written
    } else if (kind < 9500) {
      size = 4096 + rng.below(60 * 1024);
    } else if (kind < 9999) {
      size = 64 * 1024 + rng.below(4 * 1024 * 1024);
    } else {
      size = (1ULL << 30) + rng.below(100ULL << 30);  // 1 to 101 GiB, sparse
      ++sparse;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) die("create " + path);
    if (size <= sizeof contents) {
      if (::write(fd, contents, size) != static_cast<ssize_t>(size)) die("write " + path);
    } else if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      die("ftruncate " + path);
    }
    ::close(fd);
    total += size;
    made.push_back(path);
  }

  const std::size_t links = files / 100;
  for (std::size_t i = 0; i < links && !made.empty(); ++i) {
    const std::string& target = made[rng.below(made.size())];
    const std::string path = paths[rng.below(paths.size())] + "/" + nameFor(rng, "link", i);
    if (::link(target.c_str(), path.c_str()) != 0) die("link " + path);
  }
  // Symlinks to folders lead only to leaf folders that hold no symlink to a
  // folder themselves, so that a server that follows links (Samba, an SFTP
  // client's view) still serves a finite tree: none of them loops.
  const std::size_t symlinks = files / 200;
  std::vector<bool> hasSubfolder(paths.size(), false);
  for (std::size_t i = 1; i < paths.size(); ++i) hasSubfolder[parentOf[i]] = true;
  std::vector<std::size_t> leaves;
  for (std::size_t i = 1; i < paths.size(); ++i) {
    if (!hasSubfolder[i]) leaves.push_back(i);
  }
  std::vector<std::size_t> targets;  // of the links to folders, in order
  std::vector<bool> isTarget(paths.size(), false);
  for (std::size_t i = 1; i < symlinks && !leaves.empty(); i += 2) {
    targets.push_back(leaves[rng.below(leaves.size())]);
    isTarget[targets.back()] = true;
  }
  for (std::size_t i = 0; i < symlinks; ++i) {
    const bool toFile = i % 2 == 0 || targets.empty();
    if (toFile && made.empty()) continue;
    // Relative targets, so that the tree is the same wherever it is made.
    const std::string& target = toFile ? made[rng.below(made.size())] : paths[targets[i / 2 % targets.size()]];
    std::size_t folder;
    do {
      folder = rng.below(paths.size());
    } while (!toFile && isTarget[folder]);
    const std::string path = paths[folder] + "/" + nameFor(rng, "sym", i);
    std::string relative;
    for (int up = 0; up < depth[folder]; ++up) relative += "../";
    relative += target.substr(root.size() + 1);
    if (::symlink(relative.c_str(), path.c_str()) != 0) die("symlink " + path);
  }
  if (::symlink("nowhere/at/all", (root + "/dangling").c_str()) != 0) die("symlink dangling");
  if (::symlink("loop-b", (root + "/loop-a").c_str()) != 0) die("symlink loop");
  if (::symlink("loop-a", (root + "/loop-b").c_str()) != 0) die("symlink loop");

  std::printf("folders=%zu\nfiles=%zu\nhard_links=%zu\nsymlinks=%zu\nsparse_files=%zu\nmax_depth=%d\ntotal_bytes=%llu\n"
              "folder_links=to_leaves\n",
              folders, files, links, symlinks + 3, sparse, deepest, static_cast<unsigned long long>(total));
  return 0;
}
