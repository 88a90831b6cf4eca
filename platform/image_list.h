#pragma once
// The row pictures, addressed by icon key, and the program icon.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "folder_list/folder_row.h"

namespace orvane {

// The picture of a key drawn at size x size pixels on a transparent ground.
QImage drawRowPicture(IconKey key, int size);

// The 16 x 16 picture of a row, dimmed for an unreadable row's marker.
QPixmap rowPicture(IconKey key, bool dimmed = false);

// The program icon: the tilted yellow folder at 16 x 16 and 32 x 32.
QIcon programIcon();

}  // namespace orvane
