#pragma once

class QApplication;
class QIcon;

namespace quorin {

// The program's name, font, Qt's own Russian texts (standard buttons, file dialogs)
// and window icon, for the program and for everything that shows its windows.
void SetUpApplication(QApplication &app);

// The window icon, drawn from the program's SVG icon (the painted logo mark should
// that be unreadable).
QIcon ProgramIcon();

} // namespace quorin
