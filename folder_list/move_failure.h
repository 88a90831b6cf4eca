#pragma once
// What happened to a folder that was not moved, in words, for the lists of
// such folders the relocation and its undo show: "<folder>: <what
// happened>". The words come from the error's kind (and its errno where
// that tells more), never from its number.

#include <string>

#include "platform/error.h"

namespace orvane {

// Which way the folder was going: into the destination, or back to where
// it was taken from. The words name the two places by it.
enum class MoveWay { Away, Back };

// Why `folder` (native bytes) was not moved: what happened, and the entry
// concerned where that is not the folder itself.
std::string moveFailureWords(const Error& error, const std::string& folder, MoveWay way);

// "<folder>: <words>", the folder shown as UTF-8.
std::string moveFailureLine(const Error& error, const std::string& folder, MoveWay way);

}  // namespace orvane
