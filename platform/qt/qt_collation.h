#pragma once
// The order of folder names and paths on Qt: Japanese collation, letter
// case ignored.
// Thread: any; never touches a file system.

#include "platform/text_collator.h"

namespace orvane {

// For RowStore::setCollator. Texts are native bytes, decoded as the list
// shows them (bytes that are not UTF-8 as U+FFFD); they order as QCollator
// orders them for Japanese with Qt::CaseInsensitive.
TextCollator qtTextCollator();

}  // namespace orvane
