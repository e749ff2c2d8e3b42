#include "answersview.h"

#include "viewkit.h"

#include "common/httpclient.h"
#include "crawl/crawlshared.h"

#include <QHeaderView>
#include <QTableView>
#include <QUrl>

namespace quorin {
namespace {

const QString kAddressTitle = QStringLiteral(" Адрес, ответ не 200");

QString Title(int column, int rows)
{
    switch (column) {
    case AnswersModel::Outcome: return QStringLiteral("Ответ");
    case AnswersModel::Address:
        return rows > 0 ? kAddressTitle + QStringLiteral(" (всего: ") + QString::number(rows) + u')' : kAddressTitle;
    case AnswersModel::FoundOn: return QStringLiteral(" Найден на странице");
    case AnswersModel::Target: return QStringLiteral(" Перенаправление на");
    }
    return {};
}

} // namespace

AnswersModel::AnswersModel(QObject *parent) : QAbstractTableModel(parent) {}

void AnswersModel::setRows(QList<AnswerRecord> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

int AnswersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AnswersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

QVariant AnswersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < ColumnCount) {
        if (role == Qt::DisplayRole)
            return Title(section, int(m_rows.size()));
        if (role == Qt::TextAlignmentRole && section == Outcome)
            return int(Qt::AlignCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant AnswersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const AnswerRecord &r = m_rows[index.row()];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Outcome: return AnswerOutcome(r);
        case Address: return r.url;
        case FoundOn: return r.foundOn;
        case Target: return r.target;
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == Outcome)
        return int(Qt::AlignCenter);
    return {};
}

int LiteralLinkNotFoundCount(const QList<AnswerRecord> &answers, const QString &siteText)
{
    const QString root = RootAddress(siteText);
    const QString host = QUrl(root).host();
    int count = 0;
    for (const AnswerRecord &a : answers) {
        if (a.status != 404 || !a.url.startsWith(root))
            continue;
        const QStringView link = QStringView(a.url).sliced(root.size());
        if (link.startsWith(u"./") || link.contains(u'#')
            || link.startsWith(QString(QStringLiteral("https://") + host), Qt::CaseInsensitive))
            ++count;
    }
    return count;
}

void FitAnswerColumns(QTableView *grid, int slack)
{
    if (ApplyRememberedWidths(grid))
        return;
    const QAbstractItemModel *model = grid->model();
    const auto titleWidth = [&](int column) { return HeaderTextWidth(grid, model->headerData(column, Qt::Horizontal).toString()); };
    // The longest kind of failure.
    const int outcome = qMax(titleWidth(AnswersModel::Outcome), grid->fontMetrics().horizontalAdvance(HttpFailureName(HttpFailure::TooLarge)) + 16);
    grid->setColumnWidth(AnswersModel::Outcome, outcome);
    const int rest = grid->viewport()->width() - outcome - slack;
    const int address = qMax(titleWidth(AnswersModel::Address), rest * 2 / 5);
    const int foundOn = qMax(titleWidth(AnswersModel::FoundOn), (rest - address) / 2);
    const int target = qMax(titleWidth(AnswersModel::Target), rest - address - foundOn);
    grid->setColumnWidth(AnswersModel::Address, address);
    grid->setColumnWidth(AnswersModel::FoundOn, foundOn);
    grid->setColumnWidth(AnswersModel::Target, target);
}

} // namespace quorin
