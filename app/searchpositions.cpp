/*
 * Offers a choice of position source, a list of a site's competitors to edit, and a chart of one
 * phrase's checks, and also prepares the position check itself. In the panel, reload() sets the
 * site and refills the list, showPhrase() sets the phrase, and drawChart() combines that phrase
 * with the chosen source and the ticked hosts. The choice is kept in the settings, where
 * ShownPositionSource() reads it. For a check, PositionCheckQuestion() words the cost and
 * PositionCheckJob() returns the function that a RunController runs on its worker thread.
 */
#include "searchpositions.h"

#include "workspace.h"

#include "common/searchkeys.h"
#include "common/settings.h"
#include "positions/competitors.h"
#include "positions/positions.h"
#include "positions/searchapi.h"
#include "positions/ui/competitorchart.h"
#include "positions/ui/historychart.h"
#include "store/views.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// A name that PositionSourceNamed() doesn't know counts as the portal, so callers need no case of
// their own for a bad setting.
PositionSource SourceOf(const QString &name)
{
    return PositionSourceNamed(name).value_or(PositionSource::Portal);
}

} // namespace

CompetitorsPanel::CompetitorsPanel(Workspace *workspace, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(u"CompetitorsPanel"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *side = new QVBoxLayout;
    m_source = new QComboBox(this);
    m_source->setObjectName(u"PositionSource"_s);
    // The item data is the name kept in the settings; the title is for display. reload() takes
    // index 0 for the portal, so the portal has to stay first in kPositionSources.
    for (const PositionSource source : kPositionSources)
        m_source->addItem(PositionSourceTitle(source), PositionSourceName(source));
    const QString stored = ReadSetting(m_workspace->settings(), QLatin1String(keys::positionSource));
    // findData() gives -1 for an unknown name, which qMax() turns into the first source. The
    // signal isn't connected yet, so the stored setting stays as it was.
    m_source->setCurrentIndex(qMax(0, m_source->findData(stored)));
    side->addWidget(new QLabel(u"Источник позиций:"_s, this));
    side->addWidget(m_source);
    side->addWidget(new QLabel(u"Конкуренты (отмеченные — на графике):"_s, this));
    m_competitors = new QListWidget(this);
    m_competitors->setObjectName(u"CompetitorList"_s);
    side->addWidget(m_competitors, 1);
    auto *row = new QHBoxLayout;
    m_host = new QLineEdit(this);
    m_host->setObjectName(u"CompetitorHost"_s);
    m_host->setPlaceholderText(u"rival.ru"_s);
    m_add = new QPushButton(u"Добавить"_s, this);
    m_add->setObjectName(u"AddCompetitor"_s);
    m_delete = new QPushButton(u"Удалить"_s, this);
    m_delete->setObjectName(u"DeleteCompetitor"_s);
    row->addWidget(m_host, 1);
    row->addWidget(m_add);
    row->addWidget(m_delete);
    side->addLayout(row);
    layout->addLayout(side);

    m_chart = new QChartView(NewHistoryChart(), this);
    m_chart->setObjectName(u"CompetitorChart"_s);
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setMinimumSize(320, 180);
    layout->addWidget(m_chart, 1);

    // The setting is stored before the signal goes out, so a slot that calls ShownPositionSource()
    // already gets the new source.
    connect(m_source, &QComboBox::currentIndexChanged, this, [this] {
        m_workspace->settings().setValue(QLatin1String(keys::positionSource), m_source->currentData().toString());
        drawChart();
        emit sourceChanged();
    });
    connect(m_add, &QPushButton::clicked, this, &CompetitorsPanel::addCompetitor);
    connect(m_host, &QLineEdit::returnPressed, this, &CompetitorsPanel::addCompetitor);
    connect(m_delete, &QPushButton::clicked, this, &CompetitorsPanel::deleteCompetitor);
    connect(m_competitors, &QListWidget::itemChanged, this, [this] { drawChart(); });
}

// Doesn't redraw the chart: the caller follows with drawChart() or showPhrase().
void CompetitorsPanel::reload(const Store &store, std::optional<qint64> siteId)
{
    m_siteId = siteId;
    // Setting an item's flags and check state would each emit itemChanged and redraw the chart
    // from a half-filled list. The model's own signals aren't blocked, so the view still updates.
    const QSignalBlocker blocker(m_competitors);
    m_competitors->clear();
    if (siteId)
        for (const QString &host : store.competitors(*siteId)) {
            auto *item = new QListWidgetItem(host, m_competitors);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The ticks aren't stored: after a reload, adding and deleting included, each host is
            // ticked again.
            item->setCheckState(Qt::Checked);
        }
    m_add->setEnabled(siteId.has_value());
    m_delete->setEnabled(siteId.has_value());
    // Shown once a check through a search API is chosen or a competitor listed: the
    // portal's tab stays as it always was.
    setVisible(m_source->currentIndex() > 0 || m_competitors->count() > 0);
}

void CompetitorsPanel::showPhrase(qint64 phraseId)
{
    m_phraseId = phraseId;
    drawChart();
}

void CompetitorsPanel::addCompetitor()
{
    // Enter in the host field also leads here, and that field stays enabled without a site, so the
    // disabled button isn't enough.
    if (!m_siteId)
        return;
    // An empty result means the text isn't usable as a host. The field is then left as typed, so
    // the user can correct it.
    const QString host = CompetitorHost(m_host->text());
    if (host.isEmpty()) {
        m_workspace->info(u"\""_s + m_host->text() + u"\" не похоже на имя хоста сайта."_s);
        return;
    }
    m_workspace->guarded([&] {
        if (const auto s = m_workspace->store()) {
            // This return leaves just the lambda: the list isn't reloaded, but the field is still
            // cleared and the chart redrawn below.
            if (!s->addCompetitor(*m_siteId, host))
                return;
            reload(*s, m_siteId);
        }
    });
    m_host->clear();
    drawChart();
}

void CompetitorsPanel::deleteCompetitor()
{
    const QListWidgetItem *item = m_competitors->currentItem();
    if (!m_siteId || !item)
        return;
    // Copied because reload() clears the list and deletes the item.
    const QString host = item->text();
    m_workspace->guarded([&] {
        if (const auto s = m_workspace->store()) {
            s->deleteCompetitor(*m_siteId, host);
            reload(*s, m_siteId);
        }
    });
    drawChart();
}

void CompetitorsPanel::drawChart()
{
    const QString source = m_source->currentData().toString();
    // `all` keeps the list's order with the unticked hosts included; `shown` is its ticked part.
    // With a, b and c listed and b unticked, they are a, b, c and a, c.
    QStringList all, shown;
    for (int i = 0; i < m_competitors->count(); ++i) {
        all << m_competitors->item(i)->text();
        if (m_competitors->item(i)->checkState() == Qt::Checked)
            shown << m_competitors->item(i)->text();
    }
    QList<SourceCheck> checks;
    // Without a phrase the checks stay empty, but the chart is still filled, so it doesn't keep
    // the previous phrase's data.
    if (m_phraseId > 0)
        m_workspace->guarded([&] {
            if (const auto s = m_workspace->store())
                checks = LoadSourceChecks(*s, m_phraseId, source, true);
        });
    FillCompetitorChart(m_chart->chart(), checks, all, shown, PositionSourceTitle(SourceOf(source)), m_chart->width());
}

QString ShownPositionSource(const Workspace &workspace)
{
    // Going from name to source and back replaces an unknown stored name with the portal's own.
    return PositionSourceName(SourceOf(ReadSetting(workspace.settings(), QLatin1String(keys::positionSource))));
}

QString PositionCheckQuestion(const Workspace &workspace, const QString &site, const ServiceSettings &services,
                              int depth)
{
    const PositionSource source = SourceOf(services.positionSource);
    if (source == PositionSource::Portal)
        return {};
    // Stays 0 when there is no store or the site isn't in it; the question is then worded for no
    // phrases.
    int phrases = 0;
    workspace.guarded([&] {
        if (const auto s = workspace.store())
            if (const auto id = s->siteId(site))
                phrases = int(LoadPhrases(*s, *id).size());
    });
    return CostText(source, phrases, depth) + u" Начать проверку?"_s;
}

RunController::Job PositionCheckJob(const QString &site, const ServiceSettings &services, int depth)
{
    // Captures copies, because the job runs later on another thread, when the caller's arguments
    // may be gone.
    return [site, services, depth](const Store &s, HttpClient &http, RunContext &ctx) -> RunOutcome {
        const PositionSource source = SourceOf(services.positionSource);
        if (source == PositionSource::Portal)
            return RunOutcome{CheckPositions(s, http, ctx, site, services, depth), true, {}};
        // Any source other than the portal and YandexApi is taken for SerpApi here, so a further
        // source needs its own case.
        const SearchApi api = source == PositionSource::YandexApi ? SearchApi::Yandex : SearchApi::SerpApi;
        // Tested before the keyring is read, so a missing folder is reported without asking for
        // the key. `refresh` is false, as no check ran and there is nothing new to load.
        if (api == SearchApi::Yandex && services.yandexFolderId.isEmpty())
            return RunOutcome{u"Не задан каталог Yandex Cloud (настройка yandexFolderId): без него Yandex Search API "
                              u"не принимает запросы."_s,
                              false,
                              {}};
        // The window's own environment carries no keys: only the keyring.
        KeychainSecretStore keyring;
        // Receives the reason when no key is found, and that becomes the run's closing message.
        QString why;
        const std::optional<QString> key = ReadSearchKey(keyring, QProcessEnvironment(), api, &why);
        if (!key)
            return RunOutcome{why, false, {}};
        SearchApiOptions options;
        options.key = *key;
        return RunOutcome{CheckPositionsThroughApi(s, http, ctx, site, services, depth, source, options), true, {}};
    };
}

} // namespace quorin
