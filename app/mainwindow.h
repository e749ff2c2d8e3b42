#pragma once

#include "collectionrun.h"
#include "common/settings.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <optional>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSqlQueryModel;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace quorin {

class CookieShare;
class Store;
class TForm2;
class TForm3;
class TForm4;
class UserDialogs;

// The main window: the site selector, the three data tabs, the run controller.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // `databasePath` empty: the working database in the documents folder.
    explicit TForm1(UserDialogs *dialogs, const QString &databasePath = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    // Shows the window normal or maximised, as it was closed.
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
    void Button10Click(); // chart bitmap
    void ListView1Click();
    void DBGrid4DblClick();
    void DBGrid2DblClick();
    void DBGrid1DblClick();
    void Timer1Timer();

    bool isRunning() const { return m_run != nullptr; }
    QString databasePath() const { return m_databasePath; }
    const QStringList &webmasterDomains() const { return m_memo1; } // Memo1

    // Controls, named as the program knows them.
    QToolButton *Image1;
    QComboBox *ComboBox1;
    QToolButton *btnStart;
    QToolButton *btnPause;
    QToolButton *SpeedButton3;
    QToolButton *SpeedButton2;
    QToolButton *SpeedButton4;
    QToolButton *Button13;
    QProgressBar *ProgressBar1;
    QTabWidget *PageControl1;
    QTabWidget *PageControl2;
    QTableView *DBGrid4;
    QComboBox *ComboBox2;
    QToolButton *SpeedButton1;
    QPushButton *Button7;
    QPushButton *Button8;
    QPushButton *Button9;
    QTreeWidget *ListView1;
    QTableView *DBGrid3;
    QChartView *DBChart1;
    QLabel *label3;
    QLabel *label4;
    QPushButton *Button5;
    QPushButton *Button6;
    QPushButton *Button3;
    QPushButton *Button10;
    QTableView *DBGrid2;
    QComboBox *ComboBox3;
    QToolButton *SpeedButton5;
    QPushButton *Button4;
    QLineEdit *Edit1;
    QPushButton *Button1;
    QPushButton *Button2;
    QTableView *DBGrid1;
    QComboBox *ComboBox4;
    QToolButton *SpeedButton6;
    QStatusBar *StatusBar1;
    QTimer *Timer1;

    TForm2 *Form2;
    TForm3 *Form3;
    TForm4 *Form4;

signals:
    // A collection run (or an import started by its button) has ended and the window
    // is unlocked again.
    void runEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class RunGrid { None, Pages, Links, Webmaster };

    void buildWindow();
    void FormCreate();
    void FormResize();
    void saveGeometrySettings();

    std::optional<Store> store() const;
    std::optional<qint64> siteId() const;
    bool hasSites() const;
    // Runs `work`, showing a database error instead of letting it through.
    template<typename F> bool guarded(F &&work, QWidget *owner = nullptr);
    void info(const QString &text, std::function<void()> closed = {});

    bool addSite(const QString &text);
    void addPhrase(const QString &text);
    void deleteCollection(int which);
    void showHistory(qint64 phraseId, const QString &phrase);
    void clearHistory();
    void exportPages(int kind);
    void exportBacklinks(bool webmaster);

    // Run controller.
    void lock();
    void unlock();
    void dispatch();
    void startRun(CollectionRun::Job job, RunGrid grid);
    void startWebmasterImport(const QString &path, bool inRun);
    void runFinished(const RunOutcome &outcome);
    void endRun();
    void refreshRunGrid();

    UserDialogs *m_dialogs;
    QString m_databasePath;
    QString m_connection;
    bool m_dbOpen = false;
    std::unique_ptr<QSettings> m_settings;
    std::shared_ptr<CookieShare> m_cookies;

    QSqlQueryModel *m_pagesModel;
    QSqlQueryModel *m_linksModel;
    QSqlQueryModel *m_webmasterModel;
    QSqlQueryModel *m_historyModel;
    QStringList m_memo1;

    CollectionRun *m_run = nullptr;
    bool m_runLocked = false;      // the window is locked by the run controller
    bool m_importByButton = false; // the Webmaster import runs from its button
    RunGrid m_runGrid = RunGrid::None;
    QTimer *m_gridRefresh;
    bool m_closeRequested = false;
};

} // namespace quorin
