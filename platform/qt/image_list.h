#pragma once
// The row pictures, addressed by icon key, and the program icon.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "platform/icon_key.h"

namespace orvane {

// The picture of a key drawn at size x size pixels on a transparent ground.
// 16 and 32 are drawn as such; other sizes are scaled from one of them.
QImage drawRowPicture(IconKey key, int size);

// The 16 x 16 picture of a row, dimmed for an unreadable row's marker.
// Cached: cheap to call on every paint.
QPixmap rowPicture(IconKey key, bool dimmed = false);

// The sizes of the program icon, in pixels: 16 and 32 drawn pixel by pixel,
// the larger ones enlarged from the 32 for docks and the desktop's menus.
inline constexpr int kProgramIconSizes[] = {16, 32, 64, 128};

// The program icon: the tilted yellow folder at every size above.
QIcon programIcon();

}  // namespace orvane
