// 100 damaged copies of a working database, each given to the command-line program:
// no crash, and every copy that SQLite finds damaged refused with a message that names
// the file, its bytes unchanged.
#include "cases.h"
#include "damage.h"
#include "harness.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace quorin::reliability {

namespace {

// SQLite's quick check of a copy of the bytes: "ok", or what it found.
QString QuickCheck(const Sandbox &box, const QByteArray &bytes, const char *pragma)
{
    const QString copy = box.path(QStringLiteral("verdict.web"));
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(copy + QLatin1String(suffix));
    WriteFile(copy, bytes);
    const QString name = QUuid::createUuid().toString();
    QString verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(copy);
        if (!db.open()) {
            verdict = QStringLiteral("cannot open");
        } else {
            QSqlQuery q(db);
            if (!q.exec(QLatin1String(pragma)))
                verdict = QStringLiteral("error");
            else
                verdict = q.next() ? q.value(0).toString() : QStringLiteral("no answer");
            q.finish();
            if (verdict == QLatin1String("ok")) {
                // The tables of the program must be there too.
                QSqlQuery t(db);
                if (!t.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
                                           "('web','pages','links','webmaster','nkey','keys')"))
                    || !t.next() || t.value(0).toInt() != 6)
                    verdict = QStringLiteral("no tables");
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

} // namespace

bool DamagedFilesCase(QTextStream &out, int count)
{
    const int files = count > 0 ? count : 100;
    Sandbox box;
    const QString basePath = box.path(QStringLiteral("base.web"));
    if (!MakeFilledDatabase(basePath)) {
        out << "damaged-files: could not make the database\n";
        return false;
    }
    const QByteArray base = ReadFile(basePath);
    const QList<QStringList> commands = {
        {QStringLiteral("sites")},
        {QStringLiteral("show"), QStringLiteral("pages"), QStringLiteral("http://damaged-site.ru/")},
        {QStringLiteral("export"), QStringLiteral("links"), QStringLiteral("http://damaged-site.ru/"),
         QStringLiteral("--output"), box.path(QStringLiteral("links.txt"))},
        {QStringLiteral("add-site"), QStringLiteral("http://another-site.ru/")},
    };

    int damaged = 0, refusedNamed = 0, changed = 0, crashes = 0, sanitizer = 0, intact = 0, intactWorked = 0,
        fullCheckOnly = 0, unclear = 0;
    for (int i = 0; i < files; ++i) {
        const Damaged d = DamagedCopy(base, i);
        const QString path = box.path(QStringLiteral("damaged-%1.web").arg(i));
        WriteFile(path, d.bytes);
        const bool isDamaged = QuickCheck(box, d.bytes, "PRAGMA quick_check") != QLatin1String("ok");
        if (!isDamaged && QuickCheck(box, d.bytes, "PRAGMA integrity_check") != QLatin1String("ok"))
            ++fullCheckOnly;
        damaged += isDamaged;
        intact += !isDamaged;
        bool allRefused = true, allWorked = true, unchanged = true;
        for (const QStringList &args : commands) {
            const ChildResult r = box.cli(QStringList{QStringLiteral("--database"), path} + args, 60000);
            const QString err = QString::fromUtf8(r.err);
            if (err.contains(QLatin1String("Sanitizer")))
                ++sanitizer;
            if (!r.exited || r.timedOut) {
                ++crashes;
                out.flush();
                std::fprintf(stderr, "  file %d (%s): %s %s\n", i, qPrintable(d.kind),
                             r.timedOut ? "hung" : "signal", qPrintable(QString::number(r.signal)));
                allRefused = allWorked = false;
                continue;
            }
            if (r.status != 0)
                allWorked = false;
            const bool named = r.status == 1 && err.count(u'\n') == 1 && err.contains(path);
            if (!named) {
                allRefused = false;
                if (r.status != 0) {
                    ++unclear;
                    std::fprintf(stderr, "  file %d (%s): unclear message: %s\n", i, qPrintable(d.kind), r.err.constData());
                }
            }
            if (isDamaged && ReadFile(path) != d.bytes)
                unchanged = false;
        }
        if (isDamaged) {
            refusedNamed += allRefused;
            changed += !unchanged;
            if (!allRefused || !unchanged)
                std::fprintf(stderr, "  file %d (%s): refused %d unchanged %d\n", i, qPrintable(d.kind), allRefused, unchanged);
        } else {
            intactWorked += allWorked;
        }
    }
    out << "damaged-files: files " << files << ", damaged " << damaged << ", refused naming the file " << refusedNamed
        << "/" << damaged << ", damaged files changed " << changed << ", crashes or hangs " << crashes
        << ", sanitizer reports " << sanitizer << ", unclear messages " << unclear << ", sound files " << intact
        << " (worked normally " << intactWorked << "/" << intact << ", damage only a full integrity_check finds "
        << fullCheckOnly << ")\n";
    return refusedNamed == damaged && changed == 0 && crashes == 0 && sanitizer == 0 && unclear == 0;
}

} // namespace quorin::reliability
