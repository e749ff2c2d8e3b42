#include "mainwindow.h"
#include "userdialogs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Veltrun"));
    QApplication::setApplicationName(QStringLiteral("QuorinWEB"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorin WEB"));
    QApplication::setApplicationVersion(QStringLiteral(QUORIN_VERSION));
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    QApplication::setFont(font);

    quorin::SystemDialogs dialogs;
    quorin::TForm1 window(&dialogs);
    window.showAsStored();
    return app.exec();
}
