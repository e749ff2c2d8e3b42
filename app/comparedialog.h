#pragma once

#include "store/compare.h"

#include <QDialog>

#include <functional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace quorin {

class GridModel;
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

    // Compares the later of the two dates chosen against the earlier and shows the changes.
    void compare();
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

    Workspace *m_workspace;
    GridModel *m_model;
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
