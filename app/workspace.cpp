#include "workspace.h"

#include "common/textfile.h"

#include "databasechoice.h"
#include "userdialogs.h"

#include "common/curlhttpclient.h"
#include "common/settings.h"
#include "store/database.h"
#include "store/serverdatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUrl>
#include <QUuid>
#include <QWidget>

namespace quorin {

const QString Workspace::kCaption = QStringLiteral("Quorin WEB");

Workspace::Workspace(UserDialogs *dialogs, const QString &databasePath)
    : m_dialogs(dialogs)
    , m_databasePath(databasePath)
    , m_connection(QStringLiteral("window-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_settings(std::make_unique<QSettings>(QLatin1String(kOrganisation), QLatin1String(kApplication)))
    , m_cookies(std::make_shared<CookieShare>())
{
    // Without a database given: the one chosen in the window, by default the file in the
    // documents folder.
    if (m_databasePath.isEmpty())
        m_databasePath = ChosenDatabaseLocation(*m_settings);
    if (m_databasePath.isEmpty())
        m_databasePath = DefaultDatabasePath(&m_openError);
    if (!m_databasePath.isEmpty()) {
        const DbResult made = EnsureDatabaseFile(m_databasePath);
        if (!made.ok)
            m_openError = made.error;
    }
    if (m_openError.isEmpty()) {
        const DbResult opened = OpenDatabase(m_databasePath, m_connection);
        m_open = opened.ok;
        if (!opened.ok)
            m_openError = opened.error;
    }
}

Workspace::~Workspace()
{
    if (m_open)
        CloseDatabase(m_connection);
}

bool Workspace::isServer() const
{
    return IsServerDatabase(m_databasePath);
}

std::optional<Store> Workspace::store() const
{
    if (!m_open)
        return std::nullopt;
    return Store(QSqlDatabase::database(m_connection));
}

bool Workspace::hasSites() const
{
    const auto s = store();
    return s && s->hasSites();
}

std::optional<qint64> Workspace::siteId() const
{
    const auto s = store();
    if (!s)
        return std::nullopt;
    return s->siteId(site());
}

bool Workspace::guarded(const std::function<void()> &work, QWidget *owner) const
{
    try {
        work();
        return true;
    } catch (const StoreError &e) {
        m_dialogs->error(owner ? owner : m_window, owner ? owner->windowTitle() : kCaption,
                         DatabaseErrorText(e.message(), m_databasePath));
        return false;
    }
}

void Workspace::info(const QString &text, std::function<void()> closed) const
{
    m_dialogs->information(m_window, kCaption, text, std::move(closed));
}

void Workspace::error(const QString &text, std::function<void()> closed) const
{
    m_dialogs->error(m_window, kCaption, text, std::move(closed));
}

void Workspace::ask(const QString &text, std::function<void(bool)> answered) const
{
    m_dialogs->question(m_window, kCaption, text, std::move(answered));
}

void Workspace::saveExport(QWidget *owner, const QString &kind, const QString &filter, const QString &suffix,
                           const QString &what, const QString &dateText,
                           std::function<void(const QString &path)> chosen) const
{
    const QString key = QStringLiteral("Export/") + kind + QStringLiteral("/Folder");
    QString folder = m_settings->value(key).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    SaveStart start{folder, QDir(folder).filePath(ExportFileName(site(), dateText, what, suffix))};
    QSettings *settings = m_settings.get();
    m_dialogs->saveFileNameFrom(owner, filter, suffix, start, [settings, key, chosen = std::move(chosen)](const QString &path) {
        if (!path.isEmpty()) {
            settings->setValue(key, QFileInfo(path).absolutePath());
            settings->sync();
        }
        chosen(path);
    });
}

QString Workspace::ExportFileName(const QString &site, const QString &dateText, const QString &what, const QString &suffix)
{
    QString host = QUrl(site).host();
    if (host.isEmpty())
        host = QStringLiteral("site");
    const QString iso = DateTextToIso(dateText);
    return host + (iso.isEmpty() ? QString() : QString(u'-' + iso)) + u'-' + what + u'.' + suffix;
}

bool Workspace::tellExport(const WriteResult &written, const QString &path, const QString &message) const
{
    if (!written.ok) {
        error(written.error);
        return false;
    }
    tellWritten(path);
    if (!message.isEmpty())
        info(message);
    return true;
}

void Workspace::tellWritten(const QString &path) const
{
    if (auto *main = qobject_cast<QMainWindow *>(m_window))
        main->statusBar()->showMessage(QStringLiteral(" Записан файл: ") + QDir::toNativeSeparators(path), 20000);
}

} // namespace quorin
