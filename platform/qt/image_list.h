#pragma once
// The row pictures, one for each kind of row, and the program icon.

#include <QIcon>
#include <QImage>

#include "platform/row_kind.h"

namespace orvane {

// The picture of a kind of row drawn at size x size device pixels on a transparent
// ground. 16 is pixel art, and so is 32 for the tilted folders; every other
// size is drawn from the pictures' shapes at that size, never enlarged.
QImage drawRowPicture(RowKind kind, int size);

// The icon of a row, 16 x 16 logical pixels in the list, drawn at the
// device pixel ratio of the screen it is painted on; dimmed for an
// unreadable row's marker. Its pictures are cached: cheap on every paint.
QIcon rowIcon(RowKind kind, bool dimmed = false);

// The sizes of the program icon the desktop gets, in pixels; the window's
// icon draws any other size it is asked for just the same.
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The program icon: the tilted yellow folder.
QIcon programIcon();

}  // namespace orvane
