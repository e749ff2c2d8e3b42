#pragma once

#include "store/answers.h"

#include <QAbstractTableModel>
#include <QList>

class QTableView;

namespace quorin {

// The answers of a crawl that were not a plain 200, as the page-analysis tab shows them
// beside its page grid: outcome (status or kind of failure), address, the page where
// the address was found, the redirect's target. Its column titles show with no rows.
class AnswersModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Outcome, Address, FoundOn, Target, ColumnCount };
    explicit AnswersModel(QObject *parent = nullptr);

    void setRows(QList<AnswerRecord> rows);
    const QList<AnswerRecord> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Addresses cut by their column show whole as their tooltip.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<AnswerRecord> m_rows;
};

// How many of `answers` are 404s of links that the classic rules read literally: an
// address of the Site `siteText` (its root address followed by the link's text) whose
// link began with "./" or "https://" and the Site's own host, or held a "#".
int LiteralLinkNotFoundCount(const QList<AnswerRecord> &answers, const QString &siteText);

// Sets the widths of the answers grid: the outcome what its longest text needs, the
// three addresses share the rest (`slack` pixels kept free), each at least its title.
void FitAnswerColumns(QTableView *grid, int slack);

} // namespace quorin
