#include "viewkit.h"

#include "store/store.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorin {

void SetHint(QWidget *w, const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    w->setToolTip(bar < 0 ? hint : hint.left(bar));
    w->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

QToolButton *ImageButton(const QString &name, IconKind icon, const QString &hint, QWidget *parent, int iconSize)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(MakeIcon(icon, iconSize));
    b->setIconSize(QSize(iconSize, iconSize));
    b->setAutoRaise(true);
    SetHint(b, hint);
    return b;
}

QPushButton *PushButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// --- GridModel ------------------------------------------------------------------------------

GridModel::GridModel(QList<Column> columns, QObject *parent) : QSqlQueryModel(parent), m_columns(std::move(columns)) {}

void GridModel::setTitle(int column, const QString &title)
{
    if (column >= 0 && column < m_columns.size()) {
        m_columns[column].title = title;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
}

QString GridModel::title(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column].title : QString();
}

void GridModel::load(QSqlQuery query)
{
    setQuery(std::move(query));
    while (canFetchMore())
        fetchMore();
    const QSqlError error = this->query().lastError();
    if (error.type() != QSqlError::NoError) {
        clear();
        throw StoreError(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    }
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QSqlQueryModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].title;
    if (role == Qt::TextAlignmentRole && m_columns[section].centredTitle)
        return int(Qt::AlignCenter);
    return QSqlQueryModel::headerData(section, orientation, role);
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= QSqlQueryModel::columnCount())
        return {};
    if (role == Qt::TextAlignmentRole && m_columns.value(index.column()).numeric)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QSqlQueryModel::data(index, role);
}

// --- grids ------------------------------------------------------------------------------------

QTableView *Grid(const QString &name, QAbstractItemModel *model, QWidget *parent)
{
    auto *g = new QTableView(parent);
    g->setObjectName(name);
    g->setModel(model);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control; the arrows move between cells.
    g->setTabKeyNavigation(false);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    g->horizontalHeader()->setStretchLastSection(false);
    g->horizontalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    g->setTextElideMode(Qt::ElideRight);
    g->setShowGrid(true);
    g->setWordWrap(false);
    return g;
}

int HeaderTextWidth(const QTableView *grid, const QString &text)
{
    return grid->horizontalHeader()->fontMetrics().horizontalAdvance(text) + 16;
}

void FitGridColumns(QTableView *grid, const QList<int> &designedWidths, int slack)
{
    const QAbstractItemModel *model = grid->model();
    int others = 0;
    for (int i = 1; i < designedWidths.size(); ++i) {
        const int width = qMax(designedWidths[i], HeaderTextWidth(grid, model->headerData(i, Qt::Horizontal).toString()));
        grid->setColumnWidth(i, width);
        others += width;
    }
    grid->setColumnWidth(0, qMax(40, grid->viewport()->width() - others - slack));
}

QVBoxLayout *TabPageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    return layout;
}

QString CurrentValue(const QTableView *grid)
{
    const QModelIndex current = grid->currentIndex();
    const QAbstractItemModel *model = grid->model();
    if (!current.isValid() || model->rowCount() == 0)
        return {};
    return model->data(model->index(current.row(), 0)).toString();
}

QString DateOf(const QComboBox *selector)
{
    return selector->count() > 0 ? selector->currentText() : QString();
}

// --- ElidedLabel ------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) {}

void ElidedLabel::setFullText(const QString &text)
{
    setText(text);
    setToolTip(text);
}

QSize ElidedLabel::sizeHint() const
{
    const QSize full = QLabel::sizeHint();
    return {qMin(full.width(), fontMetrics().averageCharWidth() * 20), full.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect area = contentsRect();
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

// --- FlowLayout -------------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addWidget(QWidget *w, Place place)
{
    QLayout::addWidget(w);
    m_places.insert(m_items.last(), place);
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }
int FlowLayout::count() const { return int(m_items.size()); }
QLayoutItem *FlowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    m_places.remove(item);
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }
bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    int width = 0, height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? m_spacing : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Rows of items, each as wide as its size hint.
    QList<QList<QLayoutItem *>> rows(1);
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int w = item->sizeHint().width();
        if (!rows.last().isEmpty() && x + m_spacing + w > area.width()) {
            rows.append(QList<QLayoutItem *>());
            x = 0;
        }
        x += (rows.last().isEmpty() ? 0 : m_spacing) + w;
        rows.last().append(item);
    }
    int y = area.top();
    for (const auto &row : rows) {
        if (row.isEmpty())
            continue;
        int height = 0;
        for (const QLayoutItem *item : row)
            height = qMax(height, item->sizeHint().height());
        if (apply) {
            int left = area.left();
            int right = area.right() + 1;
            // Trailing items from the right end, in their order; then the others from
            // the left, a filling one taking what is left.
            QList<QLayoutItem *> trailing;
            for (QLayoutItem *item : row)
                if (m_places.value(item) == Place::Trailing)
                    trailing.append(item);
            for (auto it = trailing.rbegin(); it != trailing.rend(); ++it) {
                const QSize s = (*it)->sizeHint();
                right -= s.width();
                (*it)->setGeometry(QRect(QPoint(right, y + (height - s.height()) / 2), s));
                right -= m_spacing;
            }
            for (QLayoutItem *item : row) {
                const Place place = m_places.value(item);
                if (place == Place::Trailing)
                    continue;
                QSize s = item->sizeHint();
                if (place == Place::Fill)
                    s.setWidth(qMax(item->minimumSize().width(), right - left));
                item->setGeometry(QRect(QPoint(left, y + (height - s.height()) / 2), s));
                left += s.width() + m_spacing;
            }
        }
        y += height + m_spacing;
    }
    return y - m_spacing - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace quorin
