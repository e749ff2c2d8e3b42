#pragma once

#include "support/testdatabase.h"

#include <QSqlQuery>
#include <QTest>

// The shared test database with the checks of the position tests.
class PositionDatabase : public quorin::test::TestDatabase
{
public:
    PositionDatabase() : quorin::test::TestDatabase(QStringLiteral("positions-test")) {}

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
};
