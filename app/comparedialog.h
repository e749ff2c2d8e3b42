#pragma once

#include "common/textfile.h"
#include "store/compare.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QBoxLayout;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class QThread;

namespace quorin {

class ChangesModel;
class Store;
class Workspace;

// "Сравнение обходов": what changed on the selected Site between two of its crawls, as
// quorin-web-cli compare lists it (the same comparison, the same kinds): the newer
// crawl and the older one chosen from the Site's crawl dates, the kinds of change with
// their counts (the first entry, every kind), the changes of the chosen kind in a grid,
// and their export as CSV or as the HTML page. Opened with open().
class CompareDialog : public QDialog
{
    Q_OBJECT

public:
    // `date`: the crawl to compare, by default the newest; the other is the next older
    // one (for the oldest, the next newer).
    CompareDialog(Workspace *workspace, const QString &date, QWidget *parent = nullptr);
    // Waits for a comparison or an export under way to end.
    ~CompareDialog() override;

    // Compares the later of the two dates chosen against the earlier on the dialog's
    // thread and shows the changes when it ends; meanwhile the dialog is busy.
    void compare();
    bool isBusy() const { return m_busy; }
    // Shows the changes of the kind chosen in CompareKinds (its first entry: all).
    void showKind();
    void exportCsv();
    void exportHtml();

    QComboBox *CompareNewer;
    QComboBox *CompareOlder;
    QPushButton *CompareRun;
    QListWidget *CompareKinds;
    QTableView *CompareGrid;
    QLabel *CompareSummary;
    QPushButton *CompareCsv;
    QPushButton *CompareHtml;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The address takes what the other columns leave.
    void fitColumns();
    QStringList chosenKinds() const;
    CompareRules rules() const;
    void setBusy(bool busy);
    // Runs `work` on the dialog's thread, on its connection (opened the first time), where
    // the comparison's changes stay for the exports; then `done` here, with the error
    // message when the database failed.
    void onConnection(std::function<void(const Store &)> work, std::function<void(const QString &)> done);
    // An export of the comparison shown, written there.
    void writeOnConnection(std::function<WriteResult(const Store &)> write);

    struct Connection;
    Workspace *m_workspace;
    ChangesModel *m_model;
    QThread *m_thread;
    QObject *m_worker;                        // lives on m_thread
    std::shared_ptr<Connection> m_connection; // used on m_thread only
    std::vector<SiteChange> m_changes;        // of the comparison shown, in its order
    bool m_busy = false;
    QString m_site;
    qint64 m_siteId = 0;
    QList<ChangeCount> m_counts; // of the comparison shown
    QString m_olderShown, m_newerShown;
};

// The button that opens the dialog ("Сравнить с датой…", objectName "CompareButton") for
// the date that `date` gives when it is pressed; added at the left of `layout` when given.
QPushButton *CompareButton(Workspace *workspace, QWidget *parent, std::function<QString()> date,
                           QBoxLayout *layout = nullptr);

} // namespace quorin
