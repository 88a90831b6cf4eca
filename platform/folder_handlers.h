#pragma once
// The desktop's programs for folders (inode/directory), as the freedesktop
// tools rank them, and which of them opens a folder in Orvane's place.
//
// But for registeredApplications, each call here starts a freedesktop tool
// or reads the user's files: never on the window's thread.
// Thread: any but the window's: it reads the desktop's files and waits for
// xdg-mime and gio, which may block on the file system (qt_file_manager runs
// it on a thread of its own).

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The desktop file id of Orvane's own menu entry.
inline constexpr std::string_view kOwnDesktopId = "orvane.desktop";

// An environment as NAME=value words: the programs started here get it, and
// the folders of the rules are read from it. Taken once, on the calling
// thread, so that a change to the process's own meanwhile cannot race.
using Environment = std::vector<std::string>;
Environment environmentNow();

// Words (a program's arguments, an environment) as the null-ended array
// execve and posix_spawn take. It points into words, which must outlive it.
std::vector<char*> execArray(std::vector<std::string>& words);

// The program name as found on the environment's PATH; empty when none is
// there to run.
std::string programOnPath(std::string_view name, const Environment& environment);

// The default program for folders as `xdg-mime query default
// inode/directory` names it (what xdg-open starts where no desktop has a
// tool of its own); empty when it names none or cannot be run.
std::string defaultFolderHandler(const Environment& environment = environmentNow());

// Every program registered for folders, best first, as `gio mime
// inode/directory` lists them (the user's associations, then the caches of
// the data folders in order); empty when gio cannot be run.
std::vector<std::string> folderHandlers(const Environment& environment = environmentNow());

// The registered applications of `gio mime`'s listing: its first block of
// indented lines (the headings are translated, the ids are not).
std::vector<std::string> registeredApplications(std::string_view listing);

// The desktop file of a desktop file id, looked up in $XDG_DATA_HOME and
// $XDG_DATA_DIRS as the rules of desktop entries say (a '-' of the id may
// stand for a subfolder); empty when there is none.
std::string desktopFileOf(std::string_view id, const Environment& environment = environmentNow());

// How a folder is opened so that it opens in a file manager, not in Orvane.
struct FolderOpener {
  enum class Kind {
    XdgOpen,      // the default program is another's: xdg-open, as always
    DesktopFile,  // Orvane is the default (or none is): this one instead
    None,         // nothing but Orvane takes folders
  };
  Kind kind = Kind::None;
  std::string desktopFile;  // for DesktopFile
};

// Asks the tools above. Of the other registered programs, the first whose
// entry calls itself a file manager is taken, else the first.
FolderOpener folderOpener(const Environment& environment = environmentNow());

}  // namespace orvane
