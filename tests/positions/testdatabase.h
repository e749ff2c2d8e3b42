#pragma once

#include "store/database.h"
#include "store/store.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A working database of its own in a temporary folder, open for the life of the
// object.
class TestDatabase
{
public:
    TestDatabase()
    {
        const QString path = dir.filePath(QStringLiteral("quorin.web"));
        const quorin::DbResult made = quorin::EnsureDatabaseFile(path);
        if (!made.ok)
            qFatal("%s", qPrintable(made.error));
        const quorin::DbResult opened = quorin::OpenDatabase(path, connection);
        if (!opened.ok)
            qFatal("%s", qPrintable(opened.error));
        store = std::make_unique<quorin::Store>(QSqlDatabase::database(connection));
    }
    ~TestDatabase()
    {
        store.reset();
        quorin::CloseDatabase(connection);
    }

    // Inserts a check with a given stored date (YYYY-MM-DD).
    void insertCheck(qint64 phraseId, int position, const QString &isoDate) const
    {
        store->exec(QStringLiteral("INSERT INTO keys (nk, pos, dates) VALUES (?, ?, ?)"),
                    {phraseId, position, isoDate});
    }

    // (position, date) of every check of the phrase, by date.
    QList<QPair<int, QString>> checks(qint64 phraseId) const
    {
        QList<QPair<int, QString>> rows;
        QSqlQuery q = store->exec(QStringLiteral("SELECT pos, dates FROM keys WHERE nk = ? ORDER BY dates, id"),
                                  {phraseId});
        while (q.next())
            rows.append({q.value(0).toInt(), q.value(1).toString()});
        return rows;
    }

    QString todayIso() const { return quorin::DateTextToIso(store->today()); }

    QTemporaryDir dir;
    const QString connection = QStringLiteral("positions-test");
    std::unique_ptr<quorin::Store> store;
};
