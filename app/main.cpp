#include "appsetup.h"
#include "mainwindow.h"
#include "userdialogs.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    quorin::SetUpApplication(app);

    quorin::SystemDialogs dialogs;
    quorin::TForm1 window(&dialogs);
    window.showAsStored();
    return app.exec();
}
