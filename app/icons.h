#pragma once

#include <QIcon>
#include <QPixmap>

namespace quorin {

enum class IconKind {
    Start, Stop, Add, Delete, Settings, Info, DeleteDate, TopTen, Other, Logo,
    // Message boxes: their icons and the icons of their Yes, No and OK buttons.
    Question, Critical, Yes, No, Ok
};

// The program's small pictures, drawn rather than loaded, so that they are sharp at
// any scale and need no files.
QIcon MakeIcon(IconKind kind, int size = 24);
// The logo with the program's home page under it, 159 × 40, for the pixel ratio `ratio`.
QPixmap MakeLogo(const QString &host, qreal ratio = 1);

} // namespace quorin
