#pragma once

#include "store/store.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QWidget;

namespace quorin {

class CookieShare;
struct WriteResult;
class UserDialogs;

// What the window and its tabs share: the working database and its connection, the
// settings, the message boxes and the selected Site. No widgets of its own.
class Workspace
{
public:
    // The caption of the main window, the title of its messages.
    static const QString kCaption;

    // `databasePath` empty: the working database chosen in the settings (a server's, or
    // by default the file in the documents folder). Failures to make or open it are kept
    // in openError().
    Workspace(UserDialogs *dialogs, const QString &databasePath);
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    UserDialogs *dialogs() const { return m_dialogs; }
    QSettings &settings() const { return *m_settings; }
    // The file's path or the server's URI.
    const QString &databasePath() const { return m_databasePath; }
    bool isServer() const;
    const std::shared_ptr<CookieShare> &cookies() const { return m_cookies; }
    bool isOpen() const { return m_open; }
    const QString &openError() const { return m_openError; }

    std::optional<Store> store() const;
    bool hasSites() const;

    // The text of the site selector, read afresh at every call.
    void setSiteSource(std::function<QString()> source) { m_site = std::move(source); }
    QString site() const { return m_site ? m_site() : QString(); }
    std::optional<qint64> siteId() const;

    // Runs `work`, showing a database error (owned by `owner`, with its caption; the
    // main window's caption without one) instead of letting it through. False when it
    // failed.
    bool guarded(const std::function<void()> &work, QWidget *owner = nullptr) const;
    void setWindow(QWidget *window) { m_window = window; }
    QWidget *window() const { return m_window; }
    // A message of the main window (information icon).
    void info(const QString &text, std::function<void()> closed = {}) const;
    // An error of the main window.
    void error(const QString &text, std::function<void()> closed = {}) const;
    // A question of the main window.
    void ask(const QString &text, std::function<void(bool yes)> answered) const;

    // Asks for the file of an export of `kind` (the command line's name of the export):
    // the dialog starts in the folder last used for that kind (at first the documents
    // folder) and proposes a name made of the Site's host, `dateText` (DD.MM.YYYY; none
    // when empty), `what` and `suffix`. The folder chosen is kept for the next time.
    void saveExport(QWidget *owner, const QString &kind, const QString &filter, const QString &suffix,
                    const QString &what, const QString &dateText, std::function<void(const QString &path)> chosen) const;
    // The name saveExport proposes.
    static QString ExportFileName(const QString &site, const QString &dateText, const QString &what, const QString &suffix);
    // After a save: the status bar names the file written.
    void tellWritten(const QString &path) const;
    // After an export to `path`: its error, or the file named in the status bar and then
    // `message` (none when empty). False when it failed.
    bool tellExport(const WriteResult &written, const QString &path, const QString &message) const;

private:
    UserDialogs *m_dialogs;
    QString m_databasePath;
    QString m_connection;
    bool m_open = false;
    QString m_openError;
    std::unique_ptr<QSettings> m_settings;
    std::shared_ptr<CookieShare> m_cookies;
    std::function<QString()> m_site;
    QWidget *m_window = nullptr;
};

} // namespace quorin
