#pragma once
// Folders named outside a drop: on the command line, and in the file URIs
// one start of the program sends the running one. Paths stay native bytes
// all the way: a URI is decoded to exactly the bytes it escapes, and a URI
// made here escapes every byte that could be read another way, so a name
// that is not UTF-8 arrives as it left.

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// True for a URI of the file scheme (the scheme's letters in any case).
bool isFileUri(std::string_view text);

// The path a file URI names on this computer, its escapes decoded to bytes:
// file:///p, file:/p and file://localhost/p, or this computer's own host
// name. Nothing for another host, another scheme, a query or fragment, an
// escape that is no escape, and an escaped "/" or NUL (no name holds
// either).
std::optional<std::string> localPathOfFileUri(std::string_view uri);

// "file://" and the path, every byte but letters, digits, "-._~" and "/"
// escaped.
std::string fileUriOfPath(std::string_view path);

// An argument as the path a drop hands over: a file URI decoded, a relative
// path taken from the current folder, and either cleaned of ".", ".." and
// repeated or trailing slashes by their text, without resolving a link,
// as the folder service cleans what it opens. Nothing for a URI that names
// nothing on this computer. An empty argument stays empty: the drop passes
// it over.
std::optional<std::string> folderOfArgument(std::string_view argument);

}  // namespace orvane
