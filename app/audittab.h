#pragma once

#include "store/audit.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QThread;

namespace quorin {

class Workspace;

// "Аудит сайта": the problems of the selected Site in a crawl under the standard link
// rules, for a date of its crawls. On the left the kinds of problem with their
// severity and how many addresses each concerns; on the right the addresses of the
// chosen kind, with the facts that matter for it, and under them the pages of the
// crawl that link to the chosen address. A filter box over the addresses, exports of
// the problems and the facts (CSV, XLSX) and the HTML report.
//
// The facts are read and the problems worked out on a thread of the tab's own, on a
// connection of its own, so that a big crawl never holds up the window; loaded() tells
// when the grids show them.
class AuditTab : public QWidget
{
    Q_OBJECT

public:
    explicit AuditTab(Workspace *workspace, QWidget *parent = nullptr);
    ~AuditTab() override;

    QComboBox *dateSelector() const { return m_dates; }
    QTableView *kindsGrid() const { return m_kindsGrid; }
    QTableView *pagesGrid() const { return m_pagesGrid; }
    QListWidget *inlinksList() const { return m_inlinks; }
    QLineEdit *filterBox() const { return m_filter; }
    // The export buttons: disabled while a crawl collects into the tab.
    QList<QWidget *> runButtons() const;
    // Whether a reading is under way or waiting.
    bool isLoading() const { return m_thread != nullptr; }

    // The dates of the Site's crawls with an audit, newest first; throws StoreError.
    QStringList storedDates(const Store &store, qint64 siteId) const;
    // Fills the date selector and selects the newest date (or keeps the one shown when
    // it is still there).
    void setDates(const QStringList &dates);
    // Reads the selected Site's audit of the selected date again.
    void reload();
    // During a crawl: reads today's audit again when today is the date shown.
    void refreshDuringRun(const QString &today);

signals:
    // The grids show what was read last.
    void loaded();

private:
    struct Reading;
    void startReading();
    void apply(const std::shared_ptr<Reading> &reading);
    void showKinds();
    void showKind();
    void showInlinks();
    void openCurrentPage();
    void exportAudit(int kind);

    Workspace *m_workspace;
    QComboBox *m_dates;
    QLineEdit *m_filter;
    QLabel *m_summary;
    QStandardItemModel *m_kindsModel;
    QTableView *m_kindsGrid;
    QStandardItemModel *m_pagesModel;
    QTableView *m_pagesGrid;
    QLabel *m_inlinksTitle;
    QListWidget *m_inlinks;
    QList<QPushButton *> m_exports;

    // What the grids show: the Site, date and rows of the last reading.
    QString m_site;
    QString m_dateText;
    std::vector<FactRow> m_facts;
    std::vector<AuditIssue> m_issues;
    QThread *m_thread = nullptr; // the reading under way
    bool m_again = false;        // another reading was asked for meanwhile
};

} // namespace quorin
