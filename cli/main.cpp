// quorin-web-cli: the desktop program's collections and exports from a command line.
#include "arguments.h"
#include "commands.h"
#include "interrupt.h"
#include "queuecommands.h"
#include "schedulecommands.h"

#include "common/filename.h"
#include "common/secrets.h"
#include "store/serverdatabase.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

void Print(std::FILE *out, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
}

// Qt's notes about the drawing platform (no runtime folder, an offscreen window) mean
// nothing to someone who asked for a chart file; errors still show.
void QuietNotes(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        Print(stderr, message + u'\n');
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace quorin::cli;

    // File names are bytes: one that is not valid UTF-8 keeps every byte on its way to
    // the file it names.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << quorin::FileNameFromBytes(QByteArray(argv[i]));
    const auto parsed = ParseArguments(args);
    if (const auto *error = std::get_if<UsageError>(&parsed)) {
        Print(stderr, QStringLiteral("quorin-web-cli: ") + error->message + u'\n' + UsageText());
        return ExitUsage;
    }
    const Invocation &inv = std::get<Invocation>(parsed);
    if (inv.help) {
        Print(stdout, HelpText());
        return ExitOk;
    }
    if (inv.version) {
        Print(stdout, QStringLiteral("quorin-web-cli " QUORIN_VERSION "\n"));
        return ExitOk;
    }

    InstallInterruptHandlers(inv.quiet);

    // Only the chart needs a GUI application; it draws offscreen when no display is
    // there. Qt sees no arguments of ours.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (inv.command == QLatin1String("export") && inv.arguments.value(0) == QLatin1String("chart")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(QuietNotes);
        app = std::make_unique<QApplication>(qtArgc, qtArgv);
    } else {
        app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrun"));
    QCoreApplication::setApplicationName(QStringLiteral("QuorinWEB"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORIN_VERSION));

    // A server database that asks for a password gets the one the keyring keeps for it
    // (`login database`, or the window's choice of the database). The keyring answers on
    // this thread's event loop: a connection of another thread does without.
    quorin::SetServerPasswordSource([](const QString &uri) -> QString {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return {};
        quorin::KeychainSecretStore keyring;
        const quorin::SecretResult kept = quorin::ReadSecret(keyring, quorin::ServerPasswordEntry(uri));
        return kept.found ? kept.value : QString();
    });

    if (inv.command == QLatin1String("schedule"))
        return RunScheduleCommand(inv);
    if (IsQueueCommand(inv.command))
        return RunQueueCommand(inv);
    Runner runner(inv);
    return runner.run();
}
