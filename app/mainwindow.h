#pragma once

#include "runcontroller.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;

namespace quorin {

class CollectionTab;
class DatabaseDialog;
class ServerPasswords;
class PagesTab;
class AuditTab;
class PositionsTab;
class SearchLinksTab;
class TForm2;
class TForm3;
class TForm4;
class UserDialogs;
class WebmasterTab;
class Workspace;

// The main window: the top band with the site selector, the tabs, the status bar. Each
// tab page is a widget of its own; the run controller owns the collection worker. The
// handlers keep the names the program gives them and call into the tabs; every control
// keeps its name as its objectName.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // `databasePath` empty: the working database chosen in the settings (by default the
    // file in the documents folder).
    explicit TForm1(UserDialogs *dialogs, const QString &databasePath = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    // Shows the window normal or maximised, as it was closed, within the screen.
    void showAsStored();

    // Refresh routines.
    void GetDates();
    void GetInfo();

    // Handlers (public so that tests can drive them as a user would).
    void btnStartClick();
    void btnPauseClick();
    void ComboBox1Select();
    void DateSelect();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void Image1Click();
    void Button13Click();
    void Button1Click(); // Webmaster import ("Обзор...")
    void Button2Click(); // Webmaster export
    void Button3Click(); // phrase list export
    void Button4Click(); // search backlink export
    void Button5Click(); // add phrase
    void Button6Click(); // delete phrase
    void Button7Click(); // page list
    void Button8Click(); // HTML sitemap
    void Button9Click(); // XML sitemap
    void Button11Click(); // page grid as CSV
    void Button12Click(); // record of answers as CSV
    void Button10Click(); // chart bitmap
    void ListView1Click();
    void DBGrid4DblClick();
    void DBGrid2DblClick();
    void DBGrid1DblClick();
    void Timer1Timer();
    // "Собрать из кабинета…": asks which webmaster console, then collects from it what
    // the command's `console` collects (queries, linking pages, the quality index).
    void collectFromConsole();

    // "Файл → Рабочая база…": the file on this computer or a database on a server. A
    // choice that opens and differs from the database open (or that opens where the
    // window's database did not) is kept and told by databaseChosen().
    void chooseDatabase();

    // Ctrl+F: the filter box of the tab shown.
    void focusFilter();
    // "Справка → О программе": the version, the working database and the libraries.
    void showAbout();
    // The About box's text.
    QString aboutText() const;

    bool isRunning() const;
    RunState runState() const;
    QString databasePath() const;
    const QStringList &webmasterDomains() const; // Memo1

    // The dialogs, created with the window and living as long as it.
    TForm2 *Form2() const { return m_form2; }
    TForm3 *Form3() const { return m_form3; }
    TForm4 *Form4() const;
    // The working database's dialog, made the first time it is opened.
    DatabaseDialog *FormDatabase() const { return m_databaseDialog; }

signals:
    // A collection run (or an import started by its button) has ended and the window
    // is unlocked again.
    void runEnded();
    // Another working database was chosen and kept in the settings (the window's own
    // place with it): the program opens a window on it in the place of this one.
    void databaseChosen();

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a run collects, which decides the controls it locks.
    enum class RunKind { None, Crawl, Positions, SearchLinks, WebmasterImport, WebmasterByButton, Console };

    void buildBand(QWidget *band);
    void buildMenus();
    // The menu commands follow the state of the controls they stand for.
    void updateActions();
    void buildTabs(QWidget *holder);
    void FormCreate();
    void saveGeometrySettings();
    void fitToScreen();
    void applyRunState();

    bool addSite(const QString &text);
    // The Site's own link rules: 0 as the settings say, 1 classic, 2 standard.
    void setSiteLinkRules(const QString &site, int choice);
    int siteLinkRules(const QString &site) const;
    void showSiteMenu(const QPoint &at);
    void dispatch();
    void startRun(RunController::Job job, RunKind kind);
    void startWebmasterImport(const QString &path, RunKind kind);
    void closingSteps(const RunOutcome &outcome);
    void refreshRunGrid();
    // The text on the progress bar: what the run has done, its speed, the time it took
    // and an estimate of the time left.
    void updateProgressText();
    CollectionTab *runTab() const;

    std::unique_ptr<Workspace> m_workspace;
    RunController *m_runs;
    RunKind m_runKind = RunKind::None;
    QTimer *m_gridRefresh;
    bool m_closeRequested = false;
    bool m_questionOpen = false;
    // A database error of the window's own reads during a run: the run stops and this
    // is its one closing message.
    QString m_runReadError;
    // The Site a run collects for, and the rows it has stored so far.
    QString m_runSite;
    int m_runRows = 0;
    bool m_runStandard = false;
    // What the crawl's journal says is still queued and was dealt with; -1: not known.
    qint64 m_runQueued = -1;
    qint64 m_runSettled = -1;
    QElapsedTimer m_runClock;
    QTimer *m_progressTick = nullptr;

    // The band and the tabs.
    QToolButton *m_logo;
    QComboBox *m_sites;
    QToolButton *m_start;
    QToolButton *m_stop;
    QToolButton *m_addSite;
    QToolButton *m_deleteSite;
    QToolButton *m_settingsButton;
    QToolButton *m_about;
    QProgressBar *m_progress;
    QTabWidget *m_tabs;
    QTabWidget *m_linkTabs;
    QStatusBar *m_status;
    // What the last run left to know once its closing message is gone (a stopped
    // crawl): kept beside the status bar's messages, until the next run or another Site.
    QLabel *m_runNote;
    QTimer *m_timer1;
    PagesTab *m_pages;
    AuditTab *m_audit;
    PositionsTab *m_positions;
    SearchLinksTab *m_searchLinks;
    WebmasterTab *m_webmaster;

    // Menu commands that follow the controls' state: each with the control it stands for.
    QList<std::pair<QAction *, QWidget *>> m_actionControls;
    QAction *m_startAction = nullptr;
    QAction *m_stopAction = nullptr;

    TForm2 *m_form2 = nullptr;
    TForm3 *m_form3 = nullptr;
    DatabaseDialog *m_databaseDialog = nullptr;
    QAction *m_chooseDatabase = nullptr;
    // The passwords of server databases when the program installed none (a window of
    // its own, as in the tests).
    std::unique_ptr<ServerPasswords> m_ownPasswords;
};

} // namespace quorin
