#include "viewkit.h"

#include "store/store.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// A number for sorting, when `value` is one (a number, or a text of digits).
std::optional<double> SortNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble();
    default: break;
    }
    bool ok = false;
    const double n = value.toString().toDouble(&ok);
    return ok ? std::optional<double>(n) : std::nullopt;
}

// The column widths the user set for a grid and its sort order, kept in the settings
// under the grid's name. A width counts as the user's while a mouse button is down
// on the header (a drag, or a double-click on a handle); the widths the window fits
// do not.
class GridMemory : public QObject
{
public:
    GridMemory(QTableView *grid, QSettings *settings) : QObject(grid), m_grid(grid), m_settings(settings)
    {
        setObjectName(u"GridMemory"_s);
        const QString key = u"Grid/"_s + grid->objectName();
        m_widthsKey = key + u"/Widths"_s;
        m_sortKey = key + u"/Sort"_s;
        for (const QString &w : settings->value(m_widthsKey).toString().split(u',', Qt::SkipEmptyParts))
            if (const int width = w.toInt(); width > 0)
                m_widths << width;
        QHeaderView *header = grid->horizontalHeader();
        const QStringList sort = settings->value(m_sortKey).toString().split(u',');
        if (sort.size() == 2 && sort[0].toInt() >= 0 && sort[0].toInt() < grid->model()->columnCount())
            grid->sortByColumn(sort[0].toInt(), sort[1] == u"desc" ? Qt::DescendingOrder : Qt::AscendingOrder);
        header->viewport()->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this] {
            if (m_pressed)
                keepWidths();
        });
        connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
            m_settings->setValue(m_sortKey, section < 0 ? QString()
                                                        : QString::number(section) + u',' + (order == Qt::DescendingOrder ? u"desc"_s : u"asc"_s));
        });
    }

    bool apply()
    {
        const int columns = m_grid->model()->columnCount();
        if (m_widths.size() != columns)
            return false;
        for (int i = 0; i < columns; ++i)
            m_grid->setColumnWidth(i, m_widths[i]);
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: m_pressed = true; break;
        case QEvent::MouseButtonRelease: {
            const bool result = QObject::eventFilter(watched, event);
            m_pressed = false;
            return result;
        }
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void keepWidths()
    {
        m_widths.clear();
        QStringList texts;
        for (int i = 0; i < m_grid->model()->columnCount(); ++i) {
            m_widths << m_grid->columnWidth(i);
            texts << QString::number(m_widths.last());
        }
        m_settings->setValue(m_widthsKey, texts.join(u','));
    }

    QTableView *m_grid;
    QSettings *m_settings;
    QString m_widthsKey;
    QString m_sortKey;
    QList<int> m_widths;
    bool m_pressed = false;
};

GridView *ViewOf(const QTableView *grid)
{
    return qobject_cast<GridView *>(grid->model());
}

} // namespace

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

void GridModel::setColumns(QList<Column> columns)
{
    beginResetModel();
    m_columns = std::move(columns);
    endResetModel();
}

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

// --- GridView ---------------------------------------------------------------------------------

GridView::GridView(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortLocaleAware(true);
    connect(this, &QAbstractItemModel::rowsInserted, this, [this] { emit headerDataChanged(Qt::Horizontal, 0, 0); });
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this] { emit headerDataChanged(Qt::Horizontal, 0, 0); });
    connect(this, &QAbstractItemModel::modelReset, this, [this] { emit headerDataChanged(Qt::Horizontal, 0, 0); });
}

QVariant GridView::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant title = QSortFilterProxyModel::headerData(section, orientation, role);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || filterRegularExpression().pattern().isEmpty()
        || section != property("countColumn").toInt())
        return title;
    return QString(title.toString() + u" — показано: "_s + QString::number(rowCount()));
}

void GridView::setFilterText(const QString &text)
{
    setFilterFixedString(text);
    const int column = property("countColumn").toInt();
    emit headerDataChanged(Qt::Horizontal, column, column);
}

bool GridView::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    const std::optional<double> x = SortNumber(a);
    const std::optional<double> y = SortNumber(b);
    if (x && y)
        return *x < *y;
    if (x || y)
        return bool(x); // numbers before texts
    return QString::localeAwareCompare(a.toString().toCaseFolded(), b.toString().toCaseFolded()) < 0;
}

// --- grids ------------------------------------------------------------------------------------

QTableView *Grid(const QString &name, QAbstractItemModel *model, QWidget *parent)
{
    auto *g = new QTableView(parent);
    g->setObjectName(name);
    auto *view = new GridView(g);
    view->setProperty("countColumn", 0);
    view->setSourceModel(model);
    g->setModel(view);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows in the stored order until a title is clicked; a third click gives it back.
    g->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    g->horizontalHeader()->setSortIndicatorClearable(true);
    g->setSortingEnabled(true);
    g->setProperty("addressColumn", -1);

    auto *copyRows = new QAction(u"Копировать строки"_s, g);
    copyRows->setObjectName(u"CopyRows"_s);
    copyRows->setShortcut(QKeySequence::Copy);
    copyRows->setShortcutContext(Qt::WidgetShortcut);
    g->addAction(copyRows);
    QObject::connect(copyRows, &QAction::triggered, g, [g] { QApplication::clipboard()->setText(SelectedRowsText(g)); });
    auto *open = new QAction(u"Открыть в браузере"_s, g);
    open->setObjectName(u"OpenAddress"_s);
    QObject::connect(open, &QAction::triggered, g, [g] {
        if (g->currentIndex().isValid())
            emit g->doubleClicked(g->currentIndex());
    });
    auto *copyAddress = new QAction(u"Копировать адрес"_s, g);
    copyAddress->setObjectName(u"CopyAddress"_s);
    QObject::connect(copyAddress, &QAction::triggered, g, [g] {
        const QModelIndex current = g->currentIndex();
        const int column = g->property("addressColumn").toInt();
        if (current.isValid() && column >= 0)
            QApplication::clipboard()->setText(current.siblingAtColumn(column).data().toString());
    });
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(g, &QWidget::customContextMenuRequested, g, [g, open, copyAddress, copyRows](const QPoint &at) {
        const bool onRow = g->indexAt(at).isValid();
        const bool addresses = g->property("addressColumn").toInt() >= 0;
        auto *menu = new QMenu(g);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (addresses) {
            open->setEnabled(onRow);
            copyAddress->setEnabled(onRow);
            menu->addAction(open);
            menu->addAction(copyAddress);
            menu->addSeparator();
        }
        copyRows->setEnabled(g->selectionModel()->hasSelection());
        menu->addAction(copyRows);
        menu->popup(g->viewport()->mapToGlobal(at));
    });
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

void SetAddressColumn(QTableView *grid, int column)
{
    grid->setProperty("addressColumn", column);
    if (GridView *view = ViewOf(grid))
        view->setProperty("countColumn", qMax(0, column));
}

QString SelectedRowsText(const QTableView *grid)
{
    const QAbstractItemModel *model = grid->model();
    QList<int> rows;
    for (const QModelIndex &index : grid->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int row : rows) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            if (grid->isColumnHidden(column))
                continue;
            QString cell = model->data(model->index(row, column)).toString();
            cell.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
            cells << cell;
        }
        lines << cells.join(u'\t');
    }
    return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
}

QLineEdit *GridFilterBox(const QString &name, const QList<QTableView *> &grids, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setPlaceholderText(u"Фильтр строк (Ctrl+F)"_s);
    box->setClearButtonEnabled(true);
    QObject::connect(box, &QLineEdit::textChanged, box, [grids](const QString &text) {
        for (QTableView *grid : grids)
            if (GridView *view = ViewOf(grid))
                view->setFilterText(text);
    });
    return box;
}

void RememberGridState(QTableView *grid, QSettings *settings)
{
    new GridMemory(grid, settings);
}

bool ApplyRememberedWidths(QTableView *grid)
{
    for (QObject *child : grid->children())
        if (auto *memory = dynamic_cast<GridMemory *>(child))
            return memory->apply();
    return false;
}

int HeaderTextWidth(const QTableView *grid, const QString &text)
{
    return grid->horizontalHeader()->fontMetrics().horizontalAdvance(text) + 16;
}

void FitGridColumns(QTableView *grid, const QList<int> &designedWidths, int slack)
{
    if (ApplyRememberedWidths(grid))
        return;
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
