#pragma once

#include "common/consolecredentials.h"

#include <QWidget>

#include <optional>

class QBoxLayout;
class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace quorin {

class GridModel;
class Store;
class Workspace;

// The search queries a webmaster console gave for the Site: the console and the period
// chosen above, then the filter box and the grid (query, shows, clicks, average
// position over the period), which sorts by any column. The period is every day stored
// whenever the Site, the console or the days stored change; else it stays as the user
// set it.
class ConsoleQueriesView : public QWidget
{
    Q_OBJECT

public:
    ConsoleQueriesView(Workspace *workspace, QWidget *parent = nullptr);

    ConsoleSource source() const;
    QTableView *grid() const { return m_grid; }
    QLineEdit *filterBox() const { return m_filter; }
    QPushButton *collectButton() const { return m_collect; }

    // Reads the Site's days and queries of the chosen console (none: no Site);
    // throws StoreError.
    void reload(const Store &store, std::optional<qint64> siteId);
    void fitColumns();

signals:
    void sourceChanged();
    // "Собрать из кабинета…" pressed.
    void collectRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reloadRows();

    Workspace *m_workspace;
    QComboBox *m_source;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QPushButton *m_collect;
    QLineEdit *m_filter;
    GridModel *m_model;
    QTableView *m_grid;
    std::optional<qint64> m_siteId;
    // What the period was last set from: the Site, the console and its first and last day.
    QStringList m_periodFrom;
};

// The Site's quality index (ИКС) as Yandex.Webmaster gives it: the newest value with
// its date and a small chart of the values by date. Hidden while the Site has none.
class SqiPanel : public QWidget
{
    Q_OBJECT

public:
    explicit SqiPanel(QWidget *parent = nullptr);
    // Throws StoreError.
    void reload(const Store &store, std::optional<qint64> siteId);
    QLabel *label() const { return m_label; }
    QChartView *chart() const { return m_chart; }
    // Beside a grid (narrow and high: the value above its chart) or under it (wide and
    // low: the value at the left of its chart).
    void setBeside(bool beside);

private:
    QBoxLayout *m_layout;
    QLabel *m_label;
    QChartView *m_chart;
};

} // namespace quorin
