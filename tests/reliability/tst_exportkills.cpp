// An XML sitemap export of the command-line program stopped between any two of its
// changes of names in the folder (kill -9, SIGTERM, Ctrl-C), over the index and parts of
// an earlier export: the index and every part it names hold the addresses of one
// export, the old or the new, whole; the next export leaves exactly its index and
// parts in the folder.
#include "harness.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>

using namespace quorin;
using namespace quorin::reliability;
using namespace Qt::StringLiterals;

namespace {

const QString kSite = u"http://export-site.ru/"_s;
constexpr int kOldRows = 50001;  // two parts
constexpr int kNewRows = 100001; // three parts

// The text of every `loc` of an XML file; `complete` is false when it is not a whole
// document with `root` as its root element.
QStringList Locs(const QByteArray &xml, const QString &root, bool *complete)
{
    QXmlStreamReader r(xml);
    QStringList locs;
    bool rootSeen = false;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!rootSeen) {
            rootSeen = true;
            if (r.name() != root)
                break;
        } else if (r.name() == u"loc"_s) {
            locs << r.readElementText();
        }
    }
    *complete = rootSeen && !r.hasError() && r.atEnd() && r.tokenType() != QXmlStreamReader::Invalid;
    return locs;
}

// The addresses of the sitemap set in `folder`, in order, through the parts that its
// index names; a reason in `problem` when the index names a part that is not a whole
// sitemap in a regular file of the folder.
QStringList SetAddresses(const QString &folder, QString *problem)
{
    bool complete = false;
    const QStringList parts = Locs(ReadFile(folder + u"/sitemap.xml"_s), u"sitemapindex"_s, &complete);
    if (!complete) {
        *problem = u"the index is not a whole sitemap index"_s;
        return {};
    }
    QStringList addresses;
    for (const QString &loc : parts) {
        const QString name = loc.startsWith(kSite) ? loc.mid(kSite.size()) : QString();
        const QString path = folder + u'/' + name;
        struct stat st {};
        if (name.isEmpty() || name.contains(u'/') || ::lstat(QFile::encodeName(path).constData(), &st) != 0
            || !S_ISREG(st.st_mode)) {
            *problem = u"the index names %1, which is no file of the folder"_s.arg(loc);
            return {};
        }
        addresses << Locs(ReadFile(path), u"urlset"_s, &complete);
        if (!complete) {
            *problem = u"%1 is not a whole sitemap"_s.arg(name);
            return {};
        }
    }
    return addresses;
}

QMap<QString, QByteArray> FolderFiles(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(name, ReadFile(dir.filePath(name)));
    return files;
}

void SetFolder(const QString &folder, const QMap<QString, QByteArray> &files)
{
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(WriteFile(folder + u'/' + it.key(), it.value()));
}

} // namespace

class ExportKillsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stoppedBetweenAnyTwoSteps_data();
    void stoppedBetweenAnyTwoSteps();

private:
    QStringList exportArgs(const QString &folder, bool old) const
    {
        QStringList args{u"export"_s, u"xml-sitemap"_s, kSite, u"--output"_s, folder + u"/sitemap.xml"_s};
        if (old)
            args << u"--date"_s << u"15.01.2020"_s;
        return args;
    }

    Sandbox m_box;
    QStringList m_oldUrls, m_newUrls;
    QMap<QString, QByteArray> m_oldFiles, m_newFiles;
};

void ExportKillsTest::initTestCase()
{
    QVERIFY(m_box.ok());
    QCOMPARE(m_box.cli({u"add-site"_s, kSite}).status, 0);
    for (const bool old : {true, false}) {
        const int rows = old ? kOldRows : kNewRows;
        const QString section = old ? u"old"_s : u"new"_s;
        const QString day = old ? u"'2020-01-15'"_s : u"date('now', 'localtime')"_s;
        const QStringList inserted = QueryRows(m_box.database(), QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO pages (web, dates, url, link0, link1) SELECT 1, %2, '%3' || '%4/page-' || i || '.html', 1, 1 "
            "FROM n RETURNING url").arg(rows).arg(day, kSite, section));
        QCOMPARE(inserted.size(), rows);
        (old ? m_oldUrls : m_newUrls) = inserted;
    }
    // The two complete exports, each into an empty folder.
    for (const bool old : {true, false}) {
        const QString folder = m_box.path(old ? u"old"_s : u"new"_s);
        QVERIFY(QDir().mkpath(folder));
        const ChildResult r = m_box.cli(exportArgs(folder, old));
        QVERIFY2(r.exited && r.status == 0, r.err.constData());
        QString problem;
        QCOMPARE(SetAddresses(folder, &problem), old ? m_oldUrls : m_newUrls);
        (old ? m_oldFiles : m_newFiles) = FolderFiles(folder);
    }
    QCOMPARE(m_oldFiles.size(), 3);
    QCOMPARE(m_newFiles.size(), 4);
}

void ExportKillsTest::stoppedBetweenAnyTwoSteps_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("kill -9") << int(SIGKILL);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("Ctrl-C") << int(SIGINT);
}

void ExportKillsTest::stoppedBetweenAnyTwoSteps()
{
    QFETCH(int, signal);
    const QString folder = m_box.path(u"www"_s);
    const QString log = m_box.path(u"steps.log"_s);
    QProcessEnvironment env = m_box.environment();
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(QUORIN_NAME_FAULT));
    env.insert(u"QUORIN_NAME_FAULT_DIR"_s, folder + u'/');
    env.insert(u"QUORIN_NAME_FAULT_SIGNAL"_s, QString::number(signal));

    // The changes of names of an export over the old set.
    SetFolder(folder, m_oldFiles);
    QFile::remove(log);
    QProcessEnvironment logged = env;
    logged.insert(u"QUORIN_NAME_FAULT_LOG"_s, log);
    ChildResult r = m_box.cli(exportArgs(folder, false), 60000, &logged);
    QVERIFY2(r.exited && r.status == 0, r.err.constData());
    QCOMPARE(FolderFiles(folder), m_newFiles);
    QList<QByteArray> steps = ReadFile(log).split('\n');
    steps.removeAll(QByteArray());
    QVERIFY2(steps.size() >= m_newFiles.size(), ReadFile(log).constData());

    int oldSets = 0, newSets = 0, others = 0;
    for (int after = 1; after <= steps.size(); ++after) {
        SetFolder(folder, m_oldFiles);
        env.insert(u"QUORIN_NAME_FAULT_AFTER"_s, QString::number(after));
        r = m_box.cli(exportArgs(folder, false), 60000, &env);
        const QByteArray step = steps[after - 1];
        if (signal == SIGKILL)
            QVERIFY2(!r.exited && r.signal == SIGKILL, step.constData());
        else
            QVERIFY2(r.exited && r.status == 130, step.constData());

        QString problem;
        const QStringList addresses = SetAddresses(folder, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(u"stopped after %1: %2"_s.arg(QString::fromUtf8(step), problem)));
        const auto from = [&](const QStringList &urls) {
            const QSet<QString> set(urls.cbegin(), urls.cend());
            return std::count_if(addresses.cbegin(), addresses.cend(), [&](const QString &a) { return set.contains(a); });
        };
        QVERIFY2(addresses == m_oldUrls || addresses == m_newUrls,
                 qPrintable(u"stopped after %1: the index names %2 addresses of the old export and %3 of the new"_s
                                .arg(QString::fromUtf8(step))
                                .arg(from(m_oldUrls))
                                .arg(from(m_newUrls))));
        const QByteArray index = ReadFile(folder + u"/sitemap.xml"_s);
        oldSets += index == m_oldFiles.value(u"sitemap.xml"_s);
        newSets += index == m_newFiles.value(u"sitemap.xml"_s);
        others += index != m_oldFiles.value(u"sitemap.xml"_s) && index != m_newFiles.value(u"sitemap.xml"_s);

        // The next export leaves its own files and nothing else.
        r = m_box.cli(exportArgs(folder, false));
        QVERIFY2(r.exited && r.status == 0, r.err.constData());
        const QMap<QString, QByteArray> next = FolderFiles(folder);
        QVERIFY2(next.keys() == m_newFiles.keys(), qPrintable(u"stopped after %1, then exported again: %2"_s.arg(
                                                        QString::fromUtf8(step), next.keys().join(u' '))));
        QVERIFY(next == m_newFiles);
    }
    // The stops fell on both sides of the switch to the new set.
    QVERIFY(oldSets > 0);
    QVERIFY(newSets + others > 0);
    qInfo("%lld steps: the old set stayed after %d stops, the new one was in place after %d, an index naming "
          "the new parts under their interim names after %d",
          qint64(steps.size()), oldSets, newSets, others);
}

QTEST_GUILESS_MAIN(ExportKillsTest)
#include "tst_exportkills.moc"
