#pragma once

#include "app/mainwindow.h"
#include "scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

// Points the documents folder and the settings at a temporary home before the
// application object exists, so that the window's defaults are the ones under test.
inline QTemporaryDir &TestHome()
{
    static QTemporaryDir home;
    return home;
}

inline void PrepareTestHome()
{
    qputenv("HOME", TestHome().path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (TestHome().path() + QStringLiteral("/config")).toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");
}

inline QString DocumentsDatabase()
{
    return TestHome().path() + QStringLiteral("/Documents/quorin.web");
}

// A fresh start: no settings and no working database.
inline void ResetTestHome()
{
    QSettings settings(QStringLiteral("Veltrun"), QStringLiteral("QuorinWEB"));
    settings.clear();
    settings.sync();
    QDir(TestHome().path() + QStringLiteral("/Documents")).removeRecursively();
    QFile::remove(TestHome().path() + QStringLiteral("/Documents"));
}

#define QUORIN_APP_TEST_MAIN(TestClass)                                                   \
    int main(int argc, char **argv)                                                       \
    {                                                                                     \
        PrepareTestHome();                                                                \
        QApplication app(argc, argv);                                                     \
        QApplication::setAttribute(Qt::AA_Use96Dpi, true);                                \
        TestClass test;                                                                   \
        return QTest::qExec(&test, argc, argv);                                           \
    }
