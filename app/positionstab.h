#pragma once

#include "positions/history.h"
#include "positions/ui/historychart.h"

#include <QWidget>

#include <optional>

class QChartView;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTreeWidget;

namespace quorin {

class ConsoleQueriesView;
class CompetitorsPanel;
class ElidedLabel;
class GridModel;
class Store;
class TForm4;
class Workspace;

// "Позиции в поиске": the phrase list (and, on the tab beside it, the webmaster console's
// queries), the history panel of the selected phrase (chart, table and two labels) and
// the four buttons of the phrases. A phrase that the chosen console also counts as a
// query shows that query's daily average position as a second line in its chart.
class PositionsTab : public QWidget
{
    Q_OBJECT

public:
    PositionsTab(Workspace *workspace, QWidget *parent = nullptr);

    TForm4 *phraseDialog() const { return m_form4; }
    ConsoleQueriesView *consoleView() const { return m_console; }

    // Refills the phrase list for the Site (none: no Site) and loads the history of
    // its first phrase; throws StoreError.
    void reload(const Store &store, std::optional<qint64> siteId);
    void fitColumns();
    QList<QWidget *> runButtons() const;

    void ListView1Click();   // loads the history of the selected phrase
    void addPhraseDialog();  // "Добавить запрос"
    void deletePhrase();     // "Удалить запрос"
    void exportPhrases();    // "Экспорт данных"
    void saveChart();        // "Сохранить график"

    // What a position check shows as it goes.
    void setPositionTitle(const QString &title);
    void setCurrentRow(int row);
    void setPositionCell(int row, const QString &text);

signals:
    // A phrase was added or deleted.
    void phrasesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addPhrase(const QString &text);
    void showHistory(qint64 phraseId, const QString &phrase);
    void clearHistory();
    void drawChart();

    Workspace *m_workspace;
    TForm4 *m_form4;
    QTreeWidget *m_list;
    QSplitter *m_split;
    QChartView *m_chart;
    GridModel *m_historyModel;
    QTableView *m_history;
    ElidedLabel *m_phraseLabel;
    QLabel *m_summaryLabel;
    QPushButton *m_add;
    QPushButton *m_delete;
    QPushButton *m_export;
    QPushButton *m_saveChart;
    QList<Check> m_checks; // newest first, as the chart shows them
    QTabWidget *m_phraseTabs;
    ConsoleQueriesView *m_console;
    std::optional<qint64> m_siteId;
    QList<ConsoleDayPosition> m_consoleDays; // the matching console query's days, oldest first
    CompetitorsPanel *m_competitorsPanel = nullptr;
};

} // namespace quorin
