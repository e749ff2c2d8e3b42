#pragma once

#include "common/runcontext.h"
#include "store/database.h"
#include "store/store.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// A working database of its own in a temporary folder, open for the life of the
// object.
class TestDatabase
{
public:
    explicit TestDatabase(const QString &connection = QStringLiteral("backlinks-test"))
        : m_connection(connection)
    {
        const QString path = dir.filePath(QStringLiteral("quorin.web"));
        const quorin::DbResult made = quorin::EnsureDatabaseFile(path);
        if (!made.ok)
            qFatal("%s", qPrintable(made.error));
        const quorin::DbResult opened = quorin::OpenDatabase(path, m_connection);
        if (!opened.ok)
            qFatal("%s", qPrintable(opened.error));
        store = std::make_unique<quorin::Store>(QSqlDatabase::database(m_connection));
    }
    ~TestDatabase()
    {
        store.reset();
        quorin::CloseDatabase(m_connection);
    }

    // "link" values of a table's rows of one Site and date (YYYY-MM-DD, today when
    // empty), in id order.
    QStringList links(const QString &table, qint64 siteId, const QString &isoDate = {}) const
    {
        QStringList rows;
        QSqlQuery q = store->exec(
            QStringLiteral("SELECT link FROM %1 WHERE web = ? AND dates = coalesce(nullif(?, ''), date('now', 'localtime')) ORDER BY id")
                .arg(table),
            {siteId, isoDate});
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }

    // "tic" values of today's `links` rows of a Site, in id order.
    QList<qint64> tics(qint64 siteId) const
    {
        QList<qint64> rows;
        QSqlQuery q = store->exec(
            QStringLiteral("SELECT tic FROM links WHERE web = ? AND dates = date('now', 'localtime') ORDER BY id"),
            {siteId});
        while (q.next())
            rows << q.value(0).toLongLong();
        return rows;
    }

    void insertDated(const QString &table, qint64 siteId, const QString &link, const QString &isoDate) const
    {
        store->exec(QStringLiteral("INSERT INTO %1 (web, link, dates) VALUES (?, ?, ?)").arg(table),
                    {siteId, link, isoDate});
    }

    QTemporaryDir dir;
    std::unique_ptr<quorin::Store> store;

private:
    QString m_connection;
};

// Remembers what a collector reported.
class RecordingContext : public quorin::RunContext
{
public:
    void status(const QString &text) override
    {
        statuses << text;
        if (onStatus)
            onStatus(text);
    }
    void progress(const quorin::Progress &p) override { progresses << p; }
    void rowsStored(int count, const QString &gridTitle) override { stored.append({count, gridTitle}); }

    QStringList statuses;
    QList<quorin::Progress> progresses;
    QList<QPair<int, QString>> stored;
    std::function<void(const QString &)> onStatus;
};
