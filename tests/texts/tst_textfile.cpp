#include "common/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorin;

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(bytes) == bytes.size());
}

// A character device to write to: a node of its own in `dir` when the test may make one
// (a test must never risk the system's own /dev), else the system's.
QString deviceNode(const QTemporaryDir &dir, const char *name, unsigned minor)
{
    const QString own = dir.filePath(QString::fromLatin1(name));
    if (::geteuid() == 0 && ::mknod(QFile::encodeName(own).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0)
        return own;
    return u"/dev/"_qs + QString::fromLatin1(name);
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Runs `write` as the unprivileged user "nobody" when the test runs as root (root may
// write anywhere), else as the test's own user. Returns its result.
WriteResult asUnprivileged(const std::function<WriteResult()> &write)
{
    if (::geteuid() != 0)
        return write();
    int fds[2];
    if (::pipe(fds) != 0)
        return {false, u"pipe"_qs};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        WriteResult r;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            r = write();
        else
            r = {false, u"setuid failed"_qs};
        const QByteArray out = (r.ok ? QByteArray("1") : QByteArray("0")) + r.error.toUtf8();
        (void)!::write(fds[1], out.constData(), size_t(out.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return {out.startsWith('1'), QString::fromUtf8(out.mid(1))};
}
} // namespace

class TestTextFile : public QObject
{
    Q_OBJECT

private slots:
    void bytes_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("expected");
        const int cp = int(TextEncoding::Windows1251);
        const int utf8 = int(TextEncoding::Utf8);
        QTest::newRow("empty list, empty file") << QStringList() << cp << QByteArray();
        QTest::newRow("CR LF after the last line too") << QStringList{u"a"_qs, u""_qs, u"b"_qs} << cp << QByteArray("a\r\n\r\nb\r\n");
        QTest::newRow("Windows-1251, no byte-order mark") << QStringList{u"Сайт;1"_qs} << cp << QByteArray("\xD1\xE0\xE9\xF2;1\r\n");
        QTest::newRow("missing character as ?") << QStringList{u"a\u4E2D"_qs} << cp << QByteArray("a?\r\n");
        QTest::newRow("UTF-8 without mark") << QStringList{u"ё"_qs} << utf8 << QByteArray("\xD1\x91\r\n");
    }
    void bytes()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, encoding);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_qs);
        const WriteResult r = WriteTextFile(path, lines, TextEncoding(encoding));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(readAll(path), expected);
    }

    void replacesExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_qs);
        QVERIFY(WriteTextFile(path, {u"a much longer first content"_qs}).ok);
        QVERIFY(WriteTextFile(path, {u"b"_qs}).ok);
        QCOMPARE(readAll(path), QByteArray("b\r\n"));
    }

    void failureNamesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"missing-folder/out.txt"_qs);
        const WriteResult r = WriteTextFile(path, {u"a"_qs});
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QVERIFY(!QFile::exists(path));
    }

    // The working database and the files SQLite keeps beside it are never replaced
    // by an export, whatever name leads to them; files next to them are written.
    void refusesTheWorkingDatabase_data()
    {
        QTest::addColumn<QString>("target"); // relative to the folder, or a made name
        QTest::addColumn<bool>("refused");
        QTest::newRow("the file itself") << u"work.web"_qs << true;
        QTest::newRow("a path through the folder's parts") << u"sub/../work.web"_qs << true;
        QTest::newRow("a symbolic link") << u"link.web"_qs << true;
        QTest::newRow("a hard link") << u"hard.web"_qs << true;
        QTest::newRow("a link to the folder") << u"folderlink/work.web"_qs << true;
        QTest::newRow("the write-ahead log") << u"work.web-wal"_qs << true;
        QTest::newRow("the shared-memory file, not there yet") << u"work.web-shm"_qs << true;
        QTest::newRow("the rollback journal, not there yet") << u"work.web-journal"_qs << true;
        QTest::newRow("relative to the current folder") << u"@relative"_qs << true;
        QTest::newRow("a file next to it") << u"work.web.txt"_qs << false;
        QTest::newRow("another log name") << u"other.web-wal"_qs << false;
    }
    void refusesTheWorkingDatabase()
    {
        QFETCH(QString, target);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_qs));
        const QString db = dir.filePath(u"work.web"_qs);
        writeRaw(db, "years of data");
        writeRaw(db + u"-wal"_qs, "log");
        QVERIFY(QFile::link(db, dir.filePath(u"link.web"_qs)));
        QVERIFY(::link(QFile::encodeName(db).constData(), QFile::encodeName(dir.filePath(u"hard.web"_qs)).constData()) == 0);
        QVERIFY(QFile::link(dir.path(), dir.filePath(u"folderlink"_qs)));
        ProtectFromExports(db);

        const QString saved = QDir::currentPath();
        QString path = dir.filePath(target);
        if (target == u"@relative"_qs) {
            QVERIFY(QDir::setCurrent(dir.filePath(u"sub"_qs)));
            path = u"../work.web"_qs;
        }
        const WriteResult r = WriteTextFile(path, {u"export"_qs});
        QDir::setCurrent(saved);

        QCOMPARE(!r.ok, refused);
        QCOMPARE(readAll(db), QByteArray("years of data"));
        QCOMPARE(readAll(db + u"-wal"_qs), QByteArray("log"));
        QVERIFY(!QFileInfo::exists(db + u"-shm"_qs));
        QVERIFY(!QFileInfo::exists(db + u"-journal"_qs));
        if (refused)
            QVERIFY2(r.error.contains(path), qPrintable(r.error));
        else
            QCOMPARE(readAll(path), QByteArray("export\r\n"));
    }

    // A target that is not a regular file is written in place or refused; it is never
    // replaced by a regular file.
    void targetsThatAreNotRegularFiles()
    {
        QTemporaryDir dir;
        // A device takes the bytes and stays a device.
        const QString null = deviceNode(dir, "null", 3);
        const WriteResult toNull = WriteTextFile(null, {u"a"_qs});
        QVERIFY2(toNull.ok, qPrintable(toNull.error));
        QVERIFY(S_ISCHR(statOf(null).st_mode));

        // A pipe with a reader gets the content; one without fails at once.
        const QString fifo = dir.filePath(u"pipe"_qs);
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QByteArray received;
        std::thread reader([&] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
            char buf[256];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                received.append(buf, n);
            ::close(fd);
        });
        WriteResult r;
        for (int i = 0; i < 200; ++i) { // until the reader has opened its end
            r = WriteTextFile(fifo, {u"line"_qs});
            if (r.ok)
                break;
            QThread::msleep(10);
        }
        reader.join();
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(received, QByteArray("line\r\n"));
        QVERIFY(S_ISFIFO(statOf(fifo).st_mode));
        r = WriteTextFile(fifo, {u"line"_qs});
        QVERIFY(!r.ok);
        QVERIFY(S_ISFIFO(statOf(fifo).st_mode));

        // A folder is refused and stays.
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_qs));
        r = WriteTextFile(dir.filePath(u"folder"_qs), {u"a"_qs});
        QVERIFY(!r.ok);
        QVERIFY(QFileInfo(dir.filePath(u"folder"_qs)).isDir());
    }

    // A failure gives the system's reason ("No space left on device"), for a device
    // that is always full and for a full file system (root only: it mounts one).
    void failureGivesTheSystemsReason()
    {
        QTemporaryDir dir;
        const QString full = deviceNode(dir, "full", 7);
        WriteResult r = WriteTextFile(full, {u"a"_qs});
        QVERIFY(!r.ok);
        const QString noRoom = QString::fromLocal8Bit(std::strerror(ENOSPC));
        QVERIFY2(r.error.contains(noRoom), qPrintable(r.error));
        QVERIFY(S_ISCHR(statOf(full).st_mode));

        if (::geteuid() != 0)
            QSKIP("a full file system needs a mount, which needs root");
        const QString disk = dir.filePath(u"disk"_qs);
        QVERIFY(QDir().mkpath(disk));
        if (::mount("none", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("no tmpfs can be mounted here");
        const QString path = disk + u"/pages.txt"_qs;
        writeRaw(path, "old");
        QByteArray filler(1024, 'x');
        {
            QFile f(disk + u"/filler"_qs);
            f.open(QIODevice::WriteOnly);
            while (f.write(filler) == filler.size() && f.flush()) {
            }
        }
        QStringList lines(2000, u"http://www.example.ru/page.html"_qs);
        r = WriteTextFile(path, lines);
        const QByteArray left = readAll(path);
        const QStringList entries = QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System);
        ::umount(QFile::encodeName(disk).constData());
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(noRoom), qPrintable(r.error));
        QCOMPARE(left, QByteArray("old"));
        QCOMPARE(entries, (QStringList{u"filler"_qs, u"pages.txt"_qs}));
    }

    // A file in a folder that allows no new file (a root-owned web folder holding a
    // sitemap that the user owns) is not written in place: the old content stays and
    // the message names the folder.
    void folderWithoutRoomForANewFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"www"_qs);
        QVERIFY(QDir(dir.path()).mkdir(u"www"_qs));
        const QString path = folder + u"/sitemap.xml"_qs;
        writeRaw(path, "old sitemap");
        if (::geteuid() == 0) {
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        const WriteResult r = asUnprivileged([&] { return WriteTextFile(path, {u"new sitemap"_qs}); });
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(folder), qPrintable(r.error));
        QCOMPARE(readAll(path), QByteArray("old sitemap"));
    }

    // The replaced file keeps its owner, group and mode (a web server reads it as
    // another user); the owner only matters when the export runs as root.
    void keepsOwnerGroupAndMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"sitemap.xml"_qs);
        writeRaw(path, "old");
        const bool root = ::geteuid() == 0;
        if (root)
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        const WriteResult r = WriteTextFile(path, {u"new"_qs});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(readAll(path), QByteArray("new\r\n"));
        const struct stat st = statOf(path);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        if (root) {
            QCOMPARE(int(st.st_uid), 65534);
            QCOMPARE(int(st.st_gid), 65534);
        }
        // Through a link: the file it points to is replaced, the link stays a link.
        const QString link = dir.filePath(u"link.xml"_qs);
        QVERIFY(QFile::link(path, link));
        QVERIFY(WriteTextFile(link, {u"newer"_qs}).ok);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(path), QByteArray("newer\r\n"));
        QCOMPARE(int(statOf(path).st_mode & 07777), 0640);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    // A write that has replaced its file removes the temporary files that killed writes
    // left in the folder: its own names only, never one that a running write holds
    // (locked), never through a link.
    void leftoversOfKilledWritesGo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // file, held, link
        QTest::addColumn<bool>("removed");
        QTest::newRow("temporary file of a killed write") << u".quorin-2k9x0qz7mf1a.tmp"_qs << u"file"_qs << true;
        QTest::newRow("temporary file of a running write") << u".quorin-2k9x0qz7mf1a.tmp"_qs << u"held"_qs << false;
        QTest::newRow("link under such a name") << u".quorin-2k9x0qz7mf1a.tmp"_qs << u"link"_qs << false;
        QTest::newRow("another suffix") << u".quorin-2k9x0qz7mf1a.txt"_qs << u"file"_qs << false;
        QTest::newRow("capitals") << u".quorin-Notes.tmp"_qs << u"file"_qs << false;
        QTest::newRow("not hidden") << u"quorin-2k9x0qz7mf1a.tmp"_qs << u"file"_qs << false;
        QTest::newRow("no word") << u".quorin-.tmp"_qs << u"file"_qs << false;
    }
    void leftoversOfKilledWritesGo()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString left = dir.filePath(name);
        const QString target = dir.filePath(u"target.txt"_qs);
        writeRaw(target, "a file of the user's");
        int held = -1;
        if (kind == u"link"_qs) {
            QVERIFY(QFile::link(target, left));
        } else {
            writeRaw(left, "half a sitemap");
            if (kind == u"held"_qs) {
                held = ::open(QFile::encodeName(left).constData(), O_RDONLY | O_CLOEXEC);
                QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
            }
        }
        const WriteResult r = WriteTextFile(dir.filePath(u"pages.txt"_qs), {u"a"_qs});
        if (held >= 0)
            ::close(held);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(QFileInfo(left).exists() || QFileInfo(left).isSymLink(), !removed);
        QCOMPARE(readAll(target), QByteArray("a file of the user's"));
        QCOMPARE(readAll(dir.filePath(u"pages.txt"_qs)), QByteArray("a\r\n"));
    }

    // A file that cannot be written whole (no room left: here the process's file size
    // limit) is reported and leaves the old file as it was, whether the bytes fail as
    // they are written or only when they are flushed at the end.
    void noRoomKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("lineCount");
        QTest::newRow("small content, failing at the end") << 300;     // about 11 kB
        QTest::newRow("large content, failing as written") << 5000;    // about 100 kB
    }
    void noRoomKeepsTheOldFile()
    {
        QFETCH(int, lineCount);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.txt"_qs);
        QVERIFY(WriteTextFile(path, {u"the old content"_qs}).ok);
        QStringList lines;
        for (int i = 0; i < lineCount; ++i)
            lines << u"http://www.example.ru/page-%1.html"_qs.arg(i, 5, 10, QLatin1Char('0'));

        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const WriteResult r = WriteTextFile(path, lines);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(path), qPrintable(r.error));
        QVERIFY2(r.error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(r.error));
        QCOMPARE(readAll(path), QByteArray("the old content\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"out.txt"_qs});
    }
};

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
