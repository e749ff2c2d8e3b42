// The settings that shape every request and the crawl's pace, read from a settings
// file: defaults for missing or unusable values.

#include "common/settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

using namespace quorin;

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void requestAndCrawlSettings_data()
    {
        QTest::addColumn<QString>("stored"); // the file's [General] lines
        QTest::addColumn<bool>("robots");
        QTest::addColumn<int>("crawlDelay");
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<QString>("proxy");
        const QString indy = u"Mozilla/3.0 (compatible; Indy Library)"_qs;
        QTest::newRow("missing: as before") << QString() << false << 0 << indy << QString();
        QTest::newRow("set") << u"robots=1\ncrawlDelay=1500\nuserAgent=\"Mozilla/5.0 (compatible; QuorinWEB/1.0)\"\nproxy=env\n"_qs
                             << true << 1500 << u"Mozilla/5.0 (compatible; QuorinWEB/1.0)"_qs << u"env"_qs;
        QTest::newRow("robots other than 1 is off") << u"robots=2\n"_qs << false << 0 << indy << QString();
        QTest::newRow("negative delay is none") << u"crawlDelay=-40\n"_qs << false << 0 << indy << QString();
        QTest::newRow("delay not a number") << u"crawlDelay=fast\n"_qs << false << 0 << indy << QString();
        QTest::newRow("proxy address trimmed") << u"proxy=\" 127.0.0.1:3128 \"\n"_qs << false << 0 << indy
                                               << u"127.0.0.1:3128"_qs;
    }
    void requestAndCrawlSettings()
    {
        QFETCH(QString, stored);
        QFETCH(bool, robots);
        QFETCH(int, crawlDelay);
        QFETCH(QString, userAgent);
        QFETCH(QString, proxy);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".conf"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + stored.toUtf8());
        file.close();
        const QSettings settings(path, QSettings::IniFormat);
        const ServiceSettings s = ReadServiceSettings(settings);
        QCOMPARE(s.robots, robots);
        QCOMPARE(s.crawlDelayMs, crawlDelay);
        QCOMPARE(s.userAgent, userAgent);
        QCOMPARE(s.proxy, proxy);
        for (const char *key : {keys::robots, keys::crawlDelay, keys::userAgent, keys::proxy})
            QVERIFY(KnownSettings().contains(QLatin1String(key)));
    }

    // Requests at once in a standard-rules crawl: 4 unless set, kept within 1..16.
    void connections_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("connections");
        QTest::newRow("missing") << QString() << 4;
        QTest::newRow("set") << u"connections=8\n"_qs << 8;
        QTest::newRow("one") << u"connections=1\n"_qs << 1;
        QTest::newRow("none is one") << u"connections=0\n"_qs << 1;
        QTest::newRow("too many") << u"connections=100\n"_qs << 16;
        QTest::newRow("not a number") << u"connections=many\n"_qs << 4;
    }
    void connections()
    {
        QFETCH(QString, stored);
        QFETCH(int, connections);
        const QString path = m_dir.filePath(u"connections-"_qs + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')
                                            + u".conf"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + stored.toUtf8());
        file.close();
        const QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(ReadServiceSettings(settings).connections, connections);
        QVERIFY(KnownSettings().contains(QLatin1String(keys::connections)));
    }

    // The threads that read the pages: the machine's cores (at most 8) unless set.
    void readThreads_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("threads");
        const int cores = std::clamp(QThread::idealThreadCount(), 1, 8);
        QTest::newRow("missing") << QString() << cores;
        QTest::newRow("0: the cores") << u"readThreads=0\n"_qs << cores;
        QTest::newRow("set") << u"readThreads=3\n"_qs << 3;
        QTest::newRow("one") << u"readThreads=1\n"_qs << 1;
        QTest::newRow("too many") << u"readThreads=100\n"_qs << 16;
        QTest::newRow("below 0") << u"readThreads=-2\n"_qs << cores;
        QTest::newRow("not a number") << u"readThreads=many\n"_qs << cores;
    }
    void readThreads()
    {
        QFETCH(QString, stored);
        QFETCH(int, threads);
        const QString path = m_dir.filePath(u"threads-"_qs + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')
                                            .replace(u':', u'_') + u".conf"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + stored.toUtf8());
        file.close();
        const QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(ReadServiceSettings(settings).readThreads, threads);
        QCOMPARE(ServiceSettings().readThreads, 1); // made in code: read on the fetching thread
    }

    // The webmaster consoles: the real hosts unless set, the applications' ids; their
    // secrets are no setting at all (they live in the keyring).
    void consoleSettings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("hosts"); // yandex api, yandex oauth, google api, google oauth, google auth, bing
        QTest::addColumn<QString>("yandexClientId");
        QTest::newRow("missing") << QString()
                                 << QStringList{u"api.webmaster.yandex.net"_qs, u"oauth.yandex.ru"_qs, u"www.googleapis.com"_qs,
                                                u"oauth2.googleapis.com"_qs, u"accounts.google.com"_qs, u"ssl.bing.com"_qs}
                                 << QString();
        QTest::newRow("set") << u"yandexApiHost=127.0.0.1:1\nyandexOAuthHost=127.0.0.1:2\ngoogleApiHost=127.0.0.1:3\n"
                                u"googleOAuthHost=127.0.0.1:4\ngoogleAuthHost=127.0.0.1:5\nbingApiHost=127.0.0.1:6\n"
                                u"yandexClientId=\" 0123abcd \"\n"_qs
                             << QStringList{u"127.0.0.1:1"_qs, u"127.0.0.1:2"_qs, u"127.0.0.1:3"_qs, u"127.0.0.1:4"_qs,
                                            u"127.0.0.1:5"_qs, u"127.0.0.1:6"_qs}
                             << u"0123abcd"_qs;
    }
    void consoleSettings()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, hosts);
        QFETCH(QString, yandexClientId);
        const QString path = m_dir.filePath(u"consoles-"_qs + QString::fromLatin1(QTest::currentDataTag()) + u".conf"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + stored.toUtf8());
        file.close();
        const QSettings settings(path, QSettings::IniFormat);
        const ServiceSettings s = ReadServiceSettings(settings);
        QCOMPARE((QStringList{s.yandexApiHost, s.yandexOAuthHost, s.googleApiHost, s.googleOAuthHost, s.googleAuthHost,
                              s.bingApiHost}),
                 hosts);
        QCOMPARE(s.yandexClientId, yandexClientId);
        QCOMPARE(s.googleClientId, QString());
        for (const char *secret : {"yandexClientSecret", "googleClientSecret", "yandexToken", "bingKey"})
            QVERIFY(!IsKnownSetting(QLatin1String(secret)));
    }

    // The search APIs' settings: the real hosts and the portal by default, stored values
    // read trimmed; their keys are never settings.
    void searchSettings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("defaults") << QString()
                                  << QStringList{u"portal"_qs, u"213"_qs, QString(), u"ru"_qs, QString(),
                                                 u"searchapi.api.cloud.yandex.net"_qs,
                                                 u"operation.api.cloud.yandex.net"_qs, u"serpapi.com"_qs};
        QTest::newRow("stored") << u"positionSource=serpapi\nsearchRegion=2\nsearchLocation=\"Moscow,Russia\"\n"
                                   "searchLanguage=en\nyandexFolderId=b1gxyz\nyandexSearchHost=127.0.0.1:1\n"
                                   "yandexOperationHost= 127.0.0.1:2 \nserpapiHost=127.0.0.1:3\n"_qs
                                << QStringList{u"serpapi"_qs, u"2"_qs, u"Moscow,Russia"_qs, u"en"_qs, u"b1gxyz"_qs,
                                               u"127.0.0.1:1"_qs, u"127.0.0.1:2"_qs, u"127.0.0.1:3"_qs};
    }
    void searchSettings()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, values);
        const QString path = m_dir.filePath(u"search-"_qs + QString::fromLatin1(QTest::currentDataTag()) + u".conf"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + stored.toUtf8());
        file.close();
        const QSettings settings(path, QSettings::IniFormat);
        const ServiceSettings s = ReadServiceSettings(settings);
        QCOMPARE((QStringList{s.positionSource, s.searchRegion, s.searchLocation, s.searchLanguage, s.yandexFolderId,
                              s.yandexSearchHost, s.yandexOperationHost, s.serpapiHost}),
                 values);
        for (const char *secret : {"yandexSearchKey", "serpapiKey"})
            QVERIFY(!IsKnownSetting(QLatin1String(secret)));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
