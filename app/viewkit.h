#pragma once

#include "icons.h"

#include <QLabel>
#include <QLayout>
#include <QList>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QStringList>

class QComboBox;
class QFontMetrics;
class QLineEdit;
class QPushButton;
class QSettings;
class QSqlQuery;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace quorin {

// "short|long": the short part as tooltip, the long part in the status bar.
void SetHint(QWidget *w, const QString &hint);

QToolButton *ImageButton(const QString &name, IconKind icon, const QString &hint, QWidget *parent, int iconSize = 32);
QPushButton *PushButton(const QString &name, const QString &text, QWidget *parent);

// The rows of a grid. Its column titles show from the start, before any rows are read
// and whatever the read gives (an empty grid still names its columns); numeric columns
// are aligned right.
class GridModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    struct Column {
        QString title;
        bool centredTitle = false;
        bool numeric = false;
    };
    GridModel(QList<Column> columns, QObject *parent = nullptr);

    void setTitle(int column, const QString &title);
    // Other columns (the next load() reads them).
    void setColumns(QList<Column> columns);
    int titledColumns() const { return int(m_columns.size()); }
    QString title(int column) const;
    // Reads every row of `query`. A grid read only in part keeps its statement open on
    // the connection, and every later read there would see the file as it was when that
    // statement began. A row that cannot be read throws StoreError rather than leave the
    // grid short.
    void load(QSqlQuery query);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<Column> m_columns;
};

// What a grid shows of its rows: sorted by the column whose title was clicked (numbers
// as numbers, other texts as text, case aside; a third click gives back the stored
// order) and, while its filter box holds a text, only the rows with a cell that
// contains it (case aside). The first column's title then says how many rows show.
class GridView : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit GridView(QObject *parent = nullptr);
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setFilterText(const QString &text);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

// A read-only grid: rows selected whole, several at a time; a click on a column title
// sorts (GridView); Ctrl+C copies the selected rows as tab-separated lines; its context
// menu opens the address of the current row (as a double-click does), copies it, or
// copies the rows. The grid's model() is its GridView; `model` is the source.
QTableView *Grid(const QString &name, QAbstractItemModel *model, QWidget *parent);
// The column of a grid's addresses, which its context menu opens and copies (-1: none).
void SetAddressColumn(QTableView *grid, int column);
// The selected rows of a grid (in the order shown), one a line, cells tab-separated.
QString SelectedRowsText(const QTableView *grid);
// A filter box for `grids` (above them): its text filters their rows.
QLineEdit *GridFilterBox(const QString &name, const QList<QTableView *> &grids, QWidget *parent);
// The grid keeps, in `settings`, the column widths the user set and the sort order, and
// takes them up again when it is built (the window's next start). Once the user has
// set a width, FitGridColumns and FitAnswerColumns keep to the widths set.
void RememberGridState(QTableView *grid, QSettings *settings);
// Applies the widths the user set for `grid`; false when there are none.
bool ApplyRememberedWidths(QTableView *grid);

// Sets the widths of a grid's columns: the first takes what the others leave
// (`slack` pixels kept free), the others their designed width or what their title
// needs in the font in use.
void FitGridColumns(QTableView *grid, const QList<int> &designedWidths, int slack);
// A label for user data (a phrase): a text too long for its width is cut with "…" and
// shown whole as its tooltip. text() is the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// What a column needs to show `text` in the grid's header font.
int HeaderTextWidth(const QTableView *grid, const QString &text);

// A tab page's layout with a 6-pixel margin.
QVBoxLayout *TabPageLayout(QWidget *page);

// The value of the first column of the grid's current row; empty without one.
QString CurrentValue(const QTableView *grid);

// The selected date text of a date selector; empty when it has no entries.
QString DateOf(const QComboBox *selector);

// A row of controls that goes on in a new row when the width does not hold them all.
class FlowLayout : public QLayout
{
public:
    enum class Place {
        Leading,  // after the previous item
        Trailing, // at the right end of its row
        Fill,     // after the previous item, taking the rest of its row
    };
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 7);
    ~FlowLayout() override;

    void addWidget(QWidget *w, Place place = Place::Leading);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    QHash<const QLayoutItem *, Place> m_places;
    int m_spacing;
};

} // namespace quorin
