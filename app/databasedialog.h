#pragma once

#include "databasechoice.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;

namespace quorin {

class ServerPasswords;
class UserDialogs;

// "Рабочая база данных": the window's working database, the file on this computer (as
// always) or a database on a PostgreSQL server (address, port, database, user; the
// password goes to the keyring). OK tries a server first, on a thread of its own: a
// connection that fails is told in a message box and the dialog stays as it was filled;
// one that opens has its password written to the keyring, then the choice goes to the
// settings (never the password) and `chosen` runs. Opened with showDialog().
class DatabaseDialog : public QDialog
{
    Q_OBJECT

public:
    DatabaseDialog(QSettings *settings, UserDialogs *dialogs, ServerPasswords *passwords, QWidget *parent = nullptr);
    // Waits for a try under way to end (at most the connection's time-out).
    ~DatabaseDialog() override;

    // Shows the dialog (window-modal, without blocking) with the stored choice; a
    // server's password comes from the keyring a moment later.
    void showDialog();
    // The choice as the controls give it.
    DatabaseChoice choice() const;
    void setChoice(const DatabaseChoice &choice);
    // A connection to the server is being tried.
    bool isTrying() const { return m_trying; }
    // The choice was tried and kept.
    std::function<void()> chosen;

    // Cancels a try under way too: its answer is not kept.
    void reject() override;

    QRadioButton *FileChoice;
    QLabel *FilePath;
    QRadioButton *ServerChoice;
    QLineEdit *ServerHost;
    QSpinBox *ServerPort;
    QLineEdit *ServerDatabase;
    QLineEdit *ServerUser;
    QLineEdit *ServerPassword;
    QLabel *DatabaseState; // what the dialog is doing: connecting, saving the password
    QPushButton *Button1;  // "OK"
    QPushButton *Button2;  // "Отмена"

private:
    // What the memory of passwords held for a URI before a try.
    struct Before {
        bool known = false;
        QString password;
    };
    void updateControls();
    void Button1Click();
    void tried(int attempt, const DatabaseChoice &choice, const QString &password, const QString &error);
    void keep(const DatabaseChoice &choice);
    void setTrying(bool trying, const QString &state = {});
    // The password memory of the try's URI as it was before the try.
    void putBack();

    QSettings *m_settings;
    UserDialogs *m_dialogs;
    ServerPasswords *m_passwords;
    bool m_trying = false;
    // Which try an answer belongs to: one that was cancelled is not kept.
    int m_attempt = 0;
    // The thread of the last try, until it has ended; its URI and what the memory of
    // passwords held for it before.
    QPointer<QThread> m_tryThread;
    QString m_tryUri;
    Before m_tryBefore;
    // The password field was typed in since the dialog opened (the keyring's answer then
    // leaves it be).
    bool m_passwordTyped = false;
};

} // namespace quorin
