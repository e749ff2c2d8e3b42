#pragma once

#include "common/accounts.h"
#include "common/oauth.h"
#include "common/secrets.h"

#include <QDialog>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

namespace quorin {

// A sign-in's network part on a thread of its own: the window's thread never waits
// for the token endpoint or the browser. `cancelled` is set when the dialog goes; the
// thread then ends soon and deletes itself.
class SignInThread : public QThread
{
    Q_OBJECT

public:
    using Work = std::function<OAuthOutcome(SignInThread &self)>;
    explicit SignInThread(Work work)
        : m_work(std::move(work))
    {
    }

    bool cancelled() const { return m_cancelled.load(); }
    void cancel() { m_cancelled.store(true); }
    // From the work: a text for the dialog (the device code to type).
    void tell(const QString &text) { emit told(text); }

signals:
    void told(const QString &text);
    void ended(const quorin::OAuthOutcome &outcome);

protected:
    void run() override { emit ended(m_work(*this)); }

private:
    Work m_work;
    std::atomic<bool> m_cancelled{false};
};

// "Кабинеты вебмастера": sign-in and sign-out of each console. The application ids go
// to the settings, every secret to the keyring; the keyring's jobs answer later and
// the sign-ins run on a thread of their own, so nothing here waits.
class AccountsDialog : public QDialog
{
    Q_OBJECT

public:
    // Without a store: the desktop's keyring.
    explicit AccountsDialog(QSettings *settings, std::shared_ptr<SecretStore> store = nullptr,
                            QWidget *parent = nullptr);
    ~AccountsDialog() override;

    // How Google's sign-in page is opened (the desktop's browser; tests play it).
    std::function<void(const QString &address)> openBrowser;

    QLabel *YandexState;
    QLineEdit *YandexClientId;
    QLineEdit *YandexClientSecret;
    QPushButton *YandexSignIn;
    QLineEdit *YandexToken;
    QPushButton *YandexSaveToken;
    QPushButton *YandexSignOut;
    QLabel *GoogleState;
    QLineEdit *GoogleClientId;
    QLineEdit *GoogleClientSecret;
    QPushButton *GoogleSignIn;
    QPushButton *GoogleKeyFile;
    QPushButton *GoogleSignOut;
    QLabel *BingState;
    QLineEdit *BingKey;
    QPushButton *BingSave;
    QPushButton *BingSignOut;
    QPushButton *CloseButton;

    // Reads each service's state from the keyring again.
    void refreshStates();
    // Signs in to Google with a service account's key file (the file dialog's answer).
    void useKeyFile(const QString &path);

private:
    QLabel *stateLabel(Service service) const;
    void readState(Service service, QStringList names);
    void setBusy(Service service, bool busy);
    void showState(Service service, const QString &text);
    void save(Service service, const SecretChange &change);
    // The application's secret typed in the dialog (kept first), or the one kept.
    void withClientSecret(Service service, const QString &typed, std::function<void(const QString &secret)> then);
    void signInYandex();
    void signInGoogle();
    void saveYandexToken();
    void saveBingKey();
    void start(Service service, SignInThread::Work work, std::function<SecretChange(const OAuthTokens &)> keep);

    QSettings *m_settings;
    std::shared_ptr<SecretStore> m_store;
    QList<SignInThread *> m_threads;
};

} // namespace quorin
