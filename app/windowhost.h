#pragma once

#include "serverpasswords.h"

#include <QObject>

#include <memory>

namespace quorin {

class SecretStore;
class TForm1;
class UserDialogs;

// The program's main window over the working database the settings choose: a server's
// password is read from the keyring first (the window's thread never waits for the
// keyring), and the source of the server's passwords is installed for every connection
// of the program. When the user chooses another working database, a new window opens on
// it in the place of the old one.
class WindowHost : public QObject
{
    Q_OBJECT

public:
    // Without a store: the desktop's keyring.
    explicit WindowHost(UserDialogs *dialogs, std::shared_ptr<SecretStore> secrets = nullptr,
                        QObject *parent = nullptr);
    ~WindowHost() override;

    // Opens the first window, shown as it was closed.
    void start();
    // The window shown; none until the first opens.
    TForm1 *window() const { return m_window; }
    ServerPasswords &passwords() { return m_passwords; }

signals:
    // A window was opened on the working database (the first, or one chosen after).
    void windowOpened(quorin::TForm1 *window);

private:
    // A window on the chosen database, once the keyring has told its password.
    void open();
    void show();

    UserDialogs *m_dialogs;
    ServerPasswords m_passwords;
    TForm1 *m_window = nullptr;
};

} // namespace quorin
