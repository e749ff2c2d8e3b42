/*
 * Lets a test drive the real main window without touching the tester's own documents or settings.
 * The test program's main redirects the environment to a temporary folder first and only then
 * creates the application. A test can then empty that folder, build a window and reach its
 * controls through a structure that looks each of them up by object name. The structure holds
 * plain pointers, so it is of use only while the window lives.
 */
#pragma once

#include "app/mainwindow.h"
#include "scripteddialogs.h"

#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

// Points the documents folder and the settings at a temporary home before the
// application object exists, so that the window's defaults are the ones under test.
inline QTemporaryDir &TestHome()
{
    // Created at the first call and shared by every caller in the program; the folder is deleted
    // when the program ends.
    static QTemporaryDir home;
    return home;
}

inline void PrepareTestHome()
{
    // Qt takes the home and configuration folders from these variables and may remember what it
    // found, so they must be set before anything asks for a path or opens QSettings.
    qputenv("HOME", TestHome().path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (TestHome().path() + QStringLiteral("/config")).toLocal8Bit());
    qunsetenv("XDG_DOCUMENTS_DIR");
}

inline QString DocumentsDatabase()
{
    // Only builds the path: the file need not exist. It matches Qt's fallback for the documents
    // folder, "Documents" under HOME, which applies as long as the temporary configuration names
    // no other.
    return TestHome().path() + QStringLiteral("/Documents/quorin.web");
}

// A fresh start: no settings and no working database.
inline void ResetTestHome()
{
    // Call only after PrepareTestHome, or these are the tester's real settings.
    QSettings settings(QStringLiteral("Veltrun"), QStringLiteral("QuorinWEB"));
    settings.clear();
    settings.sync();
    QDir(TestHome().path() + QStringLiteral("/Documents")).removeRecursively();
    // Covers a test that put a plain file where the folder belongs: removeRecursively does nothing
    // for it. After a real folder was removed, this call finds nothing and has no effect.
    QFile::remove(TestHome().path() + QStringLiteral("/Documents"));
}

// The main window's controls, found by their names as a user's script would.
// (The dialogs' own controls, such as their Edit1, are not the window's.)
struct WindowControls {
private:
    // Must stay the first member: members are initialised in order of declaration, and each
    // control below calls find(), which reads it.
    const QWidget &m_w;

public:
    explicit WindowControls(const QWidget &w) : m_w(w) {}

    template<typename T> T *find(const char *name) const
    {
        // findChildren also descends into dialogs owned by the window, where a name can occur
        // again; window() tells the two apart. It also means that the widget passed in must itself
        // be a top-level window.
        for (T *control : m_w.findChildren<T *>(QLatin1String(name)))
            if (control->window() == &m_w)
                return control;
        qFatal("the window has no control %s", name);
        return nullptr;
    }

// One word serves as member and object name: (QLabel, label3) becomes QLabel *const label3 =
// find<QLabel>("label3"). A control that is absent or of another type ends the program as soon as
// the structure is built, even if the test never uses it.
#define QUORIN_CONTROL(Type, Name) \
    Type *const Name = find<Type>(#Name);
    QUORIN_CONTROL(QToolButton, Image1)
    QUORIN_CONTROL(QComboBox, ComboBox1)
    QUORIN_CONTROL(QToolButton, btnStart)
    QUORIN_CONTROL(QToolButton, btnPause)
    QUORIN_CONTROL(QToolButton, SpeedButton1)
    QUORIN_CONTROL(QToolButton, SpeedButton2)
    QUORIN_CONTROL(QToolButton, SpeedButton3)
    QUORIN_CONTROL(QToolButton, SpeedButton4)
    QUORIN_CONTROL(QToolButton, SpeedButton5)
    QUORIN_CONTROL(QToolButton, SpeedButton6)
    QUORIN_CONTROL(QToolButton, Button13)
    QUORIN_CONTROL(QProgressBar, ProgressBar1)
    QUORIN_CONTROL(QTabWidget, PageControl1)
    QUORIN_CONTROL(QTabWidget, PageControl2)
    QUORIN_CONTROL(QTableView, DBGrid1)
    QUORIN_CONTROL(QTableView, DBGrid2)
    QUORIN_CONTROL(QTableView, DBGrid3)
    QUORIN_CONTROL(QTableView, DBGrid4)
    QUORIN_CONTROL(QTableView, DBGrid5)
    QUORIN_CONTROL(QTreeWidget, ListView1)
    QUORIN_CONTROL(QChartView, DBChart1)
    QUORIN_CONTROL(QComboBox, ComboBox2)
    QUORIN_CONTROL(QComboBox, ComboBox3)
    QUORIN_CONTROL(QComboBox, ComboBox4)
    QUORIN_CONTROL(QStatusBar, StatusBar1)
    QUORIN_CONTROL(QLabel, label3)
    QUORIN_CONTROL(QLabel, label4)
    QUORIN_CONTROL(QLineEdit, Edit1)
    QUORIN_CONTROL(QPushButton, Button1)
    QUORIN_CONTROL(QPushButton, Button2)
    QUORIN_CONTROL(QPushButton, Button3)
    QUORIN_CONTROL(QPushButton, Button4)
    QUORIN_CONTROL(QPushButton, Button5)
    QUORIN_CONTROL(QPushButton, Button6)
    QUORIN_CONTROL(QPushButton, Button7)
    QUORIN_CONTROL(QPushButton, Button8)
    QUORIN_CONTROL(QPushButton, Button9)
    QUORIN_CONTROL(QPushButton, Button10)
    QUORIN_CONTROL(QPushButton, Button11)
    QUORIN_CONTROL(QPushButton, Button12)
#undef QUORIN_CONTROL
};

// The entries of a selector, in its order.
inline QStringList items(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Searches the window anew at each call, so call it again for a new window.
inline WindowControls Ui(const QWidget &w)
{
    return WindowControls(w);
}

// The home is prepared before QApplication exists. The fixed 96 DPI keeps text sizes independent
// of the screen and is set before the test object can open a window. The exit code is the number
// of failed tests, 0 when all passed.
#define QUORIN_APP_TEST_MAIN(TestClass)                                                   \
    int main(int argc, char **argv)                                                       \
    {                                                                                     \
        PrepareTestHome();                                                                \
        QApplication app(argc, argv);                                                     \
        QApplication::setAttribute(Qt::AA_Use96Dpi, true);                                \
        TestClass test;                                                                   \
        return QTest::qExec(&test, argc, argv);                                           \
    }
