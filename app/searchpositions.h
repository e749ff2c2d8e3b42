#pragma once

#include "runcontroller.h"

#include <QString>
#include <QWidget>

#include <optional>

class QChartView;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorin {

class Store;
class Workspace;
struct ServiceSettings;

// The positions tab's part for checks through a search API: the source of the checks
// shown and made (the positionSource setting), the Site's competitors with add and
// delete, and the chart of the selected phrase's checks from that source with the
// Site's line and the line of each competitor ticked in the list.
class CompetitorsPanel : public QWidget
{
    Q_OBJECT

public:
    CompetitorsPanel(Workspace *workspace, QWidget *parent = nullptr);

    // The Site (none: no Site); its competitors are listed. Throws StoreError.
    void reload(const Store &store, std::optional<qint64> siteId);
    // The phrase whose checks the chart shows (0: none).
    void showPhrase(qint64 phraseId);

signals:
    // Another source was chosen: the phrase list and the history show its checks.
    void sourceChanged();

private:
    void addCompetitor();
    void deleteCompetitor();
    void drawChart();

    Workspace *m_workspace;
    std::optional<qint64> m_siteId;
    qint64 m_phraseId = 0;
    QComboBox *m_source;
    QListWidget *m_competitors;
    QLineEdit *m_host;
    QPushButton *m_add;
    QPushButton *m_delete;
    QChartView *m_chart;
};

// The source whose checks the positions tab shows and a check makes: the
// positionSource setting ("portal" when it names none).
QString ShownPositionSource(const Workspace &workspace);

// The question asked before a position check through a search API: how many requests
// it makes at most; empty for the portal's check, which is started without one.
QString PositionCheckQuestion(const Workspace &workspace, const QString &site, const ServiceSettings &services,
                              int depth);

// The position check of the source that the settings name: the portal's as always, or
// one through a search API whose key is read from the keyring on the worker thread.
RunController::Job PositionCheckJob(const QString &site, const ServiceSettings &services, int depth);

} // namespace quorin
