#pragma once

#include "common/runcontext.h"
#include "store/database.h"
#include "store/store.h"
#include "support/testdatabase.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// The shared test database with the rows of the backlink tests.
class BacklinkDatabase : public quorin::test::TestDatabase
{
public:
    explicit BacklinkDatabase(const QString &connection = QStringLiteral("backlinks-test"))
        : quorin::test::TestDatabase(connection) {}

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
