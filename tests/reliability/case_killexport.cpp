// kill -9 of the command-line program during 20 exports that replace an older file:
// the file is always either the old one or the complete new one. The XML sitemap of
// this many rows is an index and three parts: once the index is new, every part it
// names (under the parts' own names or, for the few steps of the switch, under the
// interim names of that export) is whole and new. The next export leaves nothing but
// its own files.
#include "cases.h"
#include "harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

namespace quorin::reliability {

bool KillExportCase(QTextStream &out, int count)
{
    const int kills = count > 0 ? count : 20;
    constexpr int kRows = 150000;
    const QString site = QStringLiteral("http://export-site.ru/");
    Sandbox box;
    box.cli({QStringLiteral("add-site"), site});
    const QStringList inserted = QueryRows(box.database(), QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO pages (web, url, link0, link1) SELECT 1, 'http://export-site.ru/section/page-' || i || "
        "'.html?with=a&long=query&string=to&make=the&file=big', i % 9, 1 FROM n RETURNING id").arg(kRows));
    if (inserted.size() != kRows) {
        out << "kill-export: could not fill the database\n";
        return false;
    }
    const QDir dir(box.path(QStringLiteral("exports")));
    QDir().mkpath(dir.path());
    const QByteArray oldBytes = "an older export\r\n";
    const QStringList kinds = {QStringLiteral("pages"), QStringLiteral("xml-sitemap")};

    // Part files of the sitemap beside export.out.
    const auto partName = [](int n) { return QStringLiteral("export-%1.out").arg(n); };
    constexpr int kParts = (kRows + 49999) / 50000;

    // The complete new files (written under the same name elsewhere, so that the
    // index names the same parts) and how long an export takes.
    QList<QByteArray> complete;
    QList<QByteArray> completeParts;
    qint64 longest = 0;
    for (const QString &kind : kinds) {
        const QDir completeDir(box.path(kind + QStringLiteral(".complete")));
        QDir().mkpath(completeDir.path());
        const QString path = completeDir.filePath(QStringLiteral("export.out"));
        const ChildResult r = box.cli({QStringLiteral("export"), kind, site, QStringLiteral("--output"), path});
        complete << ReadFile(path);
        if (kind == QLatin1String("xml-sitemap"))
            for (int n = 1; n <= kParts; ++n)
                completeParts << ReadFile(completeDir.filePath(partName(n)));
        longest = qMax(longest, r.ms);
        const qint64 size = kind == QLatin1String("xml-sitemap") ? completeParts.value(0).size() * kParts : complete.last().size();
        if (r.status != 0 || size < kRows * 50) {
            out << "kill-export: the uninterrupted export failed\n";
            return false;
        }
    }

    int old = 0, whole = 0, other = 0, ended = 0, leftovers = 0, duringWrite = 0, partsBesideOld = 0, interim = 0;
    int leftAfterNext = 0;
    QRandomGenerator rng(777);
    for (int i = 0; i < kills; ++i) {
        const int k = i % 2;
        const QString path = dir.filePath(QStringLiteral("export.out"));
        WriteFile(path, oldBytes);
        // Half the kills at a moment of the whole export, half while the new file is
        // being written (the program holds a file open in the folder).
        Child child;
        const auto writing = [&] {
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(child.pid()));
            for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System))
                if (fd.symLinkTarget().startsWith(dir.path() + u'/'))
                    return true;
            return false;
        };
        box.startCli(child, {QStringLiteral("export"), kinds[k], site, QStringLiteral("--output"), path});
        qint64 moment = 0;
        QElapsedTimer clock;
        clock.start();
        if (i % 4 < 2) {
            moment = qint64(rng.bounded(quint32(longest)));
            QThread::msleep(quint64(moment));
        } else {
            while (child.running() && !writing() && clock.elapsed() < 30000)
                QThread::usleep(200);
            QThread::usleep(rng.bounded(20000));
            moment = clock.elapsed();
        }
        ended += !child.running();
        duringWrite += writing();
        child.signal(SIGKILL);
        child.wait(10000);
        const QByteArray now = ReadFile(path);
        // Parts: absent or complete each; all complete beside a new index.
        int newParts = 0;
        bool partsSound = true;
        for (int n = 1; k == 1 && n <= kParts; ++n) {
            const QString part = dir.filePath(partName(n));
            if (!QFile::exists(part))
                continue;
            const bool same = ReadFile(part) == completeParts[n - 1];
            partsSound = partsSound && same;
            newParts += same;
        }
        // An index that names the new parts under their interim names.
        bool interimIndex = k == 1 && now != complete[k] && now.startsWith("<?xml");
        QStringList named;
        for (qsizetype at = now.indexOf("<loc>"); interimIndex && at >= 0; at = now.indexOf("<loc>", at + 1)) {
            const qsizetype end = now.indexOf("</loc>", at);
            named << QString::fromUtf8(now.mid(at + 5, end - at - 5)).section(u'/', -1);
        }
        interimIndex = interimIndex && named.size() == kParts;
        for (int n = 1; interimIndex && n <= kParts; ++n)
            interimIndex = named[n - 1].contains(QLatin1String(".quorin-"))
                           && ReadFile(dir.filePath(named[n - 1])) == completeParts[n - 1];
        if (now == oldBytes && partsSound) {
            ++old;
            partsBesideOld += newParts > 0;
        } else if (now == complete[k] && partsSound && (k == 0 || newParts == kParts))
            ++whole;
        else if (interimIndex)
            ++interim;
        else {
            ++other;
            std::fprintf(stderr, "  kill %d at %lld ms: a file of %lld bytes, neither old nor new\n", i, moment,
                         qint64(now.size()));
        }
        const auto own = [&](const QString &name) {
            for (int n = 1; n <= kParts; ++n)
                if (name == partName(n))
                    return true;
            return name == QLatin1String("export.out");
        };
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
            leftovers += !own(name);
        // The next export removes what the killed one left.
        const ChildResult next = box.cli({QStringLiteral("export"), kinds[k], site, QStringLiteral("--output"), path});
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
            if (!own(name) || next.status != 0) {
                ++leftAfterNext;
                std::fprintf(stderr, "  kill %d: %s left after the next export\n", i, qPrintable(name));
            }
            QFile::remove(dir.filePath(name));
        }
    }
    qint64 sitemapBytes = complete[1].size();
    for (const QByteArray &part : completeParts)
        sitemapBytes += part.size();
    out << "kill-export: kills " << kills << " (exports of " << kRows << " rows, " << complete[0].size() / 1024 << " kB and "
        << sitemapBytes / 1024 << " kB in an index and " << kParts << " parts, up to " << longest << " ms), file old " << old << ", complete new " << whole
        << ", anything else " << other << "; killed while writing the new file " << duringWrite
        << ", exports that had ended before the kill " << ended
        << ", temporary files left by killed exports " << leftovers << " (after the next export " << leftAfterNext << ")"
        << ", old sitemaps with new parts beside them (killed between the parts and the index) " << partsBesideOld
        << ", indexes naming the new parts under interim names " << interim << "\n";
    return other == 0 && leftAfterNext == 0;
}

} // namespace quorin::reliability
