#include "windowhost.h"

#include "databasechoice.h"
#include "mainwindow.h"

#include "common/settings.h"
#include "store/serverdatabase.h"

#include <QSettings>

namespace quorin {

WindowHost::WindowHost(UserDialogs *dialogs, std::shared_ptr<SecretStore> secrets, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_passwords(std::move(secrets))
{
    m_passwords.install();
}

WindowHost::~WindowHost()
{
    // The window's runs and connections end before the passwords' source goes.
    delete m_window;
}

void WindowHost::start()
{
    open();
}

void WindowHost::open()
{
    const QSettings settings{QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)};
    const QString location = ChosenDatabaseLocation(settings);
    // A password typed in this run is known already; otherwise the keyring is asked, and
    // the window opens when it has answered (found or not).
    if (!IsServerDatabase(location) || m_passwords.kept(location)) {
        show();
        return;
    }
    m_passwords.readAhead(location, [this](const QString &) { show(); });
}

void WindowHost::show()
{
    TForm1 *old = m_window;
    m_window = new TForm1(m_dialogs);
    connect(m_window, &TForm1::databaseChosen, this, &WindowHost::open, Qt::QueuedConnection);
    m_window->showAsStored();
    // The new window is up before the old one closes: the program goes on.
    if (old) {
        old->close();
        old->deleteLater();
    }
    emit windowOpened(m_window);
}

} // namespace quorin
