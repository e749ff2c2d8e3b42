#include "appsetup.h"
#include "userdialogs.h"
#include "windowhost.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quorin WEB: crawl your web sites, track their search positions and backlinks."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);

    // Help and version open no window, so they must work without a display too.
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    parser.parse(words); // Qt's own options are unknown here; only the three below matter
    if ((parser.isSet(help) || parser.isSet(QStringLiteral("help-all")) || parser.isSet(version))
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral(QUORIN_APP_ID));
    // Help and version as a terminal command answers, before the window's Russian.
    parser.process(app); // Qt's own options are gone from the arguments by now
    if (parser.isSet(version)) {
        std::fputs("quorin-web " QUORIN_VERSION "\n", stdout);
        return 0;
    }
    quorin::SetUpApplication(app);

    quorin::SystemDialogs dialogs;
    // The window on the working database chosen, a server's password from the keyring.
    quorin::WindowHost host(&dialogs);
    host.start();
    return app.exec();
}
