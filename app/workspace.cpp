#include "workspace.h"

#include "userdialogs.h"

#include "common/curlhttpclient.h"
#include "common/settings.h"
#include "store/database.h"

#include <QSettings>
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

} // namespace quorin
