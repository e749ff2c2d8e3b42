// The main window's side of a collection run: which collector the visible tab asks
// for, the controls each state of the run enables, the stop question, the closing steps.
#include "mainwindow.h"
#include "searchpositions.h"

#include "audittab.h"
#include "consoleviews.h"
#include "datatabs.h"
#include "dialogs.h"
#include "positionstab.h"
#include "userdialogs.h"
#include "workspace.h"

#include "backlinks/linksearch.h"
#include "backlinks/webmasterimport.h"
#include "common/accounts.h"
#include "common/settings.h"
#include "common/siteaddress.h"
#include "crawl/sitecrawler.h"
#include "positions/positions.h"
#include "schedule/consolerun.h"
#include "store/crawljournal.h"
#include "store/database.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <utility>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

const QString kStopping = QStringLiteral(" Остановка сбора данных...");

// Asked before a crawl that would replace the Site's finished crawl of `date` (today);
// "No", the default button, keeps every row.
QString ReplaceCrawlQuestion(const QString &site, const QString &date)
{
    return u"Сайт "_s + site + u" уже просканирован сегодня ("_s + date
           + u"). Заменить результаты? («Нет» — оставить их как есть.)"_s;
}

// The situations in which a control's state is declared: the run's states, and an
// import started by its own button, which keeps the tabs usable but holds the Site.
struct Situations {
    bool idle, running, stopping, ending, importByButton;
};
enum class Property { Enabled, Shown };
struct ControlRule {
    const char *name;
    Property property;
    Situations on;
};

// Every control that a run changes, with its state in each situation. Still usable
// during a run: the logo, the information button and the window's own buttons.
constexpr ControlRule kControlRules[] = {
    //                                      idle  running stopping ending byButton
    {"PageControl1", Property::Enabled,    {true, false, false, false, true}},
    {"PageControl2", Property::Enabled,    {true, false, false, false, true}},
    {"ComboBox1", Property::Enabled,       {true, false, true, false, false}},
    {"ComboBox2", Property::Enabled,       {true, false, false, false, false}},
    {"ComboBox3", Property::Enabled,       {true, false, false, false, false}},
    {"ComboBox4", Property::Enabled,       {true, false, false, false, false}},
    {"SpeedButton1", Property::Enabled,    {true, false, false, false, false}},
    {"SpeedButton2", Property::Enabled,    {true, false, false, false, false}},
    {"SpeedButton3", Property::Enabled,    {true, false, false, false, false}},
    {"SpeedButton4", Property::Enabled,    {true, false, false, false, false}},
    {"SpeedButton5", Property::Enabled,    {true, false, false, false, false}},
    {"SpeedButton6", Property::Enabled,    {true, false, false, false, false}},
    {"btnStart", Property::Shown,          {true, false, true, true, true}},
    {"btnStart", Property::Enabled,        {true, false, false, false, false}},
    {"btnPause", Property::Shown,          {false, true, false, false, false}},
};

bool ruleHolds(const Situations &on, RunState state, bool importByButton)
{
    if (state == RunState::Idle)
        return on.idle;
    if (importByButton)
        return on.importByButton;
    switch (state) {
    case RunState::Running: return on.running;
    case RunState::Stopping: return on.stopping;
    default: return on.ending;
    }
}

// Minutes and seconds (hours when there are some).
QString Duration(qint64 seconds)
{
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const QString ms = QStringLiteral("%1:%2").arg(m, h > 0 ? 2 : 1, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString(QString::number(h) + u':' + ms) : ms;
}

// The status bar's note after a crawl that was stopped.
QString StoppedCrawlNote(int pages, bool canGoOn)
{
    const QString done = u"Сканирование остановлено, обработано страниц: "_s + QString::number(pages);
    if (!canGoOn)
        return done + u'.';
    return done + u"; его можно продолжить с места остановки."_s;
}

} // namespace

// --- run controller ----------------------------------------------------------------------------

void TForm1::applyRunState()
{
    const RunState state = m_runs->state();
    const bool byButton = m_runKind == RunKind::WebmasterByButton;
    for (const ControlRule &rule : kControlRules) {
        QWidget *w = findChild<QWidget *>(QLatin1String(rule.name));
        if (!w)
            continue;
        const bool on = ruleHolds(rule.on, state, byButton);
        if (rule.property == Property::Enabled)
            w->setEnabled(on);
        else
            w->setVisible(on);
    }
    // The buttons of the tab that a run collects into, and the page exports during a
    // backlink search.
    const bool idle = state == RunState::Idle;
    const auto lockTab = [&](const QList<QWidget *> &buttons, bool locked) {
        for (QWidget *b : buttons)
            b->setEnabled(idle || !locked);
    };
    lockTab(m_pages->runButtons(), m_runKind == RunKind::Crawl || m_runKind == RunKind::SearchLinks);
    lockTab(m_audit->runButtons(), m_runKind == RunKind::Crawl);
    lockTab(m_positions->runButtons(), m_runKind == RunKind::Positions);
    lockTab(m_webmaster->runButtons(), m_runKind == RunKind::WebmasterImport || byButton);
    // One run at a time: a collection from a console waits for the end of any other.
    lockTab({m_positions->consoleView()->collectButton()}, true);

    if (state == RunState::Stopping)
        m_status->showMessage(kStopping);
    if (idle) {
        m_status->clearMessage();
        m_progress->hide();
        m_runNote->setVisible(!m_runNote->text().isEmpty());
    }
    updateActions();
    const bool busy = !idle;
    if (busy != bool(property("busyCursor").toBool())) {
        setProperty("busyCursor", busy);
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    }
}

void TForm1::btnStartClick()
{
    if (!m_runs->isIdle())
        return; // the previous run is still ending
    if (m_sites->currentText().size() < kMinSiteAddressLength) {
        m_workspace->info(QStringLiteral("Не указан URL сайта для обработки!"));
        return;
    }
    dispatch();
}

void TForm1::dispatch()
{
    const QString site = m_sites->currentText();
    const ServiceSettings services = ReadServiceSettings(m_workspace->settings());
    const int tab = m_tabs->currentIndex();
    const int linkTab = m_linkTabs->currentIndex();

    if (tab == 2 && linkTab == 1) {
        m_workspace->dialogs()->openFileName(this, QStringLiteral("Файл внешних ссылок (*.txt)|*.txt"), [this](const QString &path) {
            if (path.isEmpty() || !m_runs->isIdle()) {
                emit runEnded();
                return;
            }
            startWebmasterImport(path, RunKind::WebmasterImport);
        });
    } else if (tab == 1) {
        const int depth = m_form3->depth();
        const QString cost = PositionCheckQuestion(*m_workspace, site, services, depth); // empty for the portal
        if (cost.isEmpty())
            return startRun(PositionCheckJob(site, services, depth), RunKind::Positions);
        m_workspace->ask(cost, [this, site, services, depth](bool yes) {
            if (!yes || !m_runs->isIdle()) {
                emit runEnded();
                return;
            }
            startRun(PositionCheckJob(site, services, depth), RunKind::Positions);
        });
    } else if (tab == 0) {
        const QStringList exclusions = m_form3->exclusions();
        ServiceSettings siteServices = services;
        ApplySiteLinkRules(m_workspace->settings(), site, siteServices);
        const auto crawl = [this, site, services = siteServices, exclusions](CrawlStart start) {
            startRun([site, services, exclusions, start](const Store &s, HttpClient &http, RunContext &ctx) {
                return RunOutcome{CrawlSite(s, http, ctx, site, services, exclusions, start), true, {}};
            }, RunKind::Crawl);
        };
        // Today's crawl that was stopped (or cut short when the program was killed)
        // can go on from where it stopped; one that was finished is replaced only when
        // the user says so.
        bool unfinished = false;
        QString finishedToday;
        m_workspace->guarded([&] {
            if (const auto s = m_workspace->store()) {
                unfinished = HasUnfinishedCrawl(*s, site);
                if (!unfinished)
                    finishedToday = FinishedCrawlDate(*s, site);
            }
        });
        if (!unfinished && finishedToday.isEmpty()) {
            crawl(CrawlStart::New);
            return;
        }
        if (!unfinished) {
            m_workspace->ask(ReplaceCrawlQuestion(site, finishedToday), [this, crawl](bool yes) {
                if (!yes || !m_runs->isIdle()) {
                    emit runEnded();
                    return;
                }
                crawl(CrawlStart::New);
            });
            return;
        }
        m_workspace->ask(ResumeCrawlQuestion(site), [this, crawl](bool yes) {
            if (!m_runs->isIdle()) {
                emit runEnded();
                return;
            }
            crawl(yes ? CrawlStart::Resume : CrawlStart::New);
        });
    } else if (tab == 2 && linkTab == 0) {
        startRun([site, services](const Store &s, HttpClient &http, RunContext &ctx) {
            return RunOutcome{SearchLinks(s, http, ctx, site, services), true, {}};
        }, RunKind::SearchLinks);
    }
}

CollectionTab *TForm1::runTab() const
{
    switch (m_runKind) {
    case RunKind::Crawl: return m_pages;
    case RunKind::SearchLinks: return m_searchLinks;
    case RunKind::WebmasterImport:
    case RunKind::WebmasterByButton: return m_webmaster;
    default: return nullptr;
    }
}

void TForm1::startRun(RunController::Job job, RunKind kind)
{
    m_runKind = kind;
    m_runSite = m_sites->currentText();
    ServiceSettings services = ReadServiceSettings(m_workspace->settings());
    // A crawl under the standard rules names the program unless a user agent is set.
    if (kind == RunKind::Crawl) {
        ApplySiteLinkRules(m_workspace->settings(), m_runSite, services);
        m_runStandard = UsesStandardLinkRules(m_runSite, services);
        services.userAgent = CrawlUserAgent(services, m_runStandard);
    }
    m_runRows = 0;
    m_runQueued = m_runSettled = -1;
    m_runClock.start();
    if (!m_progressTick) {
        m_progressTick = new QTimer(this);
        m_progressTick->setInterval(1000);
        connect(m_progressTick, &QTimer::timeout, this, &TForm1::updateProgressText);
    }
    m_progressTick->start();
    m_progress->setFormat(QString());
    m_runNote->clear();
    m_runNote->hide();
    m_gridRefresh->setInterval(250);
    if (!m_runs->start(std::move(job), services)) {
        m_progressTick->stop();
        m_runKind = RunKind::None;
        return;
    }
    WindowRunContext *ctx = m_runs->context();
    connect(ctx, &WindowRunContext::statusChanged, this, [this](const QString &text) {
        // Once a stop is under way, the status says so until the run has ended.
        if (m_runs->state() == RunState::Running)
            m_status->showMessage(text);
    });
    connect(ctx, &WindowRunContext::progressChanged, this, [this](int minimum, int maximum, int position, bool shown) {
        // After a stop the bar stays where the run had got to: a collector that ends
        // its bar at the maximum does not make a stop look like an end.
        if (m_runs->state() != RunState::Running)
            return;
        m_progress->setRange(minimum, qMax(minimum, maximum));
        m_progress->setValue(qBound(minimum, position, qMax(minimum, maximum)));
        m_progress->setVisible(shown);
        updateProgressText();
    });
    connect(ctx, &WindowRunContext::rowsStoredChanged, this, [this](int count, const QString &title) {
        m_runRows = count;
        updateProgressText();
        if (CollectionTab *tab = runTab())
            tab->showRunTitle(title);
        if (!m_gridRefresh->isActive())
            m_gridRefresh->start();
    });
    connect(ctx, &WindowRunContext::positionColumnTitleChanged, m_positions, &PositionsTab::setPositionTitle);
    connect(ctx, &WindowRunContext::phraseRowCurrentChanged, m_positions, &PositionsTab::setCurrentRow);
    connect(ctx, &WindowRunContext::phraseCellChanged, m_positions, &PositionsTab::setPositionCell);
}

void TForm1::updateProgressText()
{
    if (m_runs->state() != RunState::Running)
        return;
    const qint64 seconds = m_runClock.elapsed() / 1000;
    // A crawl's own queue once its journal has been read; else the bar's remainder.
    const bool journal = m_runKind == RunKind::Crawl && m_runQueued >= 0;
    const qint64 done = journal ? m_runSettled : m_progress->value() - m_progress->minimum();
    const qint64 left = journal ? m_runQueued : m_progress->maximum() - m_progress->value();
    QStringList parts;
    if (m_runKind == RunKind::Crawl) {
        const QLocale russian(QLocale::Russian);
        parts << QStringLiteral("Страниц: ") + QString::number(m_runRows)
              << QStringLiteral("в очереди: ") + QString::number(qMax<qint64>(0, left))
              << QStringLiteral("с ошибкой: ") + QString::number(m_pages->failedCount())
              << russian.toString(seconds > 0 ? double(m_runRows) / double(seconds) : 0.0, 'f', 1) + QStringLiteral(" стр./с");
    } else {
        parts << QString::number(done) + QStringLiteral(" из ") + QString::number(m_progress->maximum() - m_progress->minimum());
    }
    parts << QStringLiteral("прошло ") + Duration(seconds);
    // The time left at the pace so far, from what is still queued (or left to check).
    if (done > 0 && left > 0 && seconds > 0)
        parts << QStringLiteral("осталось ~") + Duration(qint64(double(left) * double(seconds) / double(done)) + 1);
    m_progress->setFormat(parts.join(QStringLiteral(" · ")));
}

void TForm1::refreshRunGrid()
{
    CollectionTab *tab = runTab();
    if (!tab || m_runs->isIdle() || !m_runReadError.isEmpty())
        return;
    try {
        if (const auto s = m_workspace->store()) {
            // A long grid is re-read less often, so that re-reading takes at most a
            // fifth of the window's time.
            QElapsedTimer reading;
            reading.start();
            tab->refreshDuringRun(*s, m_workspace->siteId().value_or(0));
            // The queue as the crawl's journal keeps it, under both link rules: what the
            // time left is reckoned from.
            if (m_runKind == RunKind::Crawl) {
                if (const auto crawl = FindUnfinishedCrawl(*s, m_workspace->siteId().value_or(0))) {
                    m_runQueued = qMax<qint64>(0, crawl->queued - crawl->settled);
                    m_runSettled = crawl->settled;
                    updateProgressText();
                }
            }
            const qint64 took = reading.elapsed();
            // The audit tab follows a crawl while it is shown, read on its own thread.
            if (m_runKind == RunKind::Crawl && m_tabs->currentWidget() == m_audit && !m_audit->isLoading())
                m_audit->refreshDuringRun(s->today());
            m_gridRefresh->setInterval(qMax(250, int(4 * took)));
        }
    } catch (const StoreError &e) {
        // Not a message a refresh: the run stops (keeping what it committed) and the
        // error is told once, when it has ended.
        m_runReadError = DatabaseErrorText(e.message(), m_workspace->databasePath());
        m_runs->stop();
    }
}

void TForm1::startWebmasterImport(const QString &path, RunKind kind)
{
    m_webmaster->setFileName(path);
    const QString site = m_sites->currentText();
    startRun([site, path](const Store &s, HttpClient &, RunContext &ctx) {
        const WebmasterImport result = ImportWebmasterFile(s, ctx, site, path);
        RunOutcome outcome;
        outcome.message = result.message;
        outcome.refresh = result.outcome == WebmasterImport::Imported;
        return outcome;
    }, kind);
}

void TForm1::Button1Click()
{
    if (!m_runs->isIdle())
        return;
    if (m_sites->currentText().size() < kMinSiteAddressLength) {
        m_workspace->info(QStringLiteral("Не указан URL сайта для обработки!"));
        return;
    }
    m_workspace->dialogs()->openFileName(this, QStringLiteral("Файл внешних ссылок (*.txt)|*.txt"), [this](const QString &path) {
        if (!path.isEmpty() && m_runs->isIdle())
            startWebmasterImport(path, RunKind::WebmasterByButton);
    });
}

void TForm1::collectFromConsole()
{
    if (!m_runs->isIdle())
        return;
    if (m_sites->currentText().size() < kMinSiteAddressLength) {
        m_workspace->info(QStringLiteral("Не указан URL сайта для обработки!"));
        return;
    }
    const QList<ConsoleSource> sources = {ConsoleSource::Yandex, ConsoleSource::Google, ConsoleSource::Bing};
    QStringList titles;
    for (const ConsoleSource source : sources)
        titles << ConsoleSourceTitle(source);
    const int proposed = int(sources.indexOf(m_positions->consoleView()->source()));
    m_workspace->dialogs()->choice(this, u"Сбор из кабинета вебмастера"_s, u"Панель вебмастера:"_s, titles, proposed,
                                   [this, sources](int index) {
        if (index < 0 || index >= sources.size() || !m_runs->isIdle())
            return;
        const ConsoleSource source = sources[index];
        const QString site = m_sites->currentText();
        const ServiceSettings services = ReadServiceSettings(m_workspace->settings());
        // The sign-in as the command line takes it: the environment's variables first,
        // else the keyring, asked on the worker thread.
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        startRun(
            [site, services, source, environment](const Store &s, HttpClient &http, RunContext &ctx) {
            KeychainSecretStore secrets;
            Accounts accounts(secrets, http, AccountSettingsOf(services), environment);
            QString whyNone;
            const ConsoleCredentials credentials = ConsoleCredentialsOf(accounts, source, &whyNone);
            if (credentials.isEmpty())
                return RunOutcome{whyNone, false, {}};
            const QList<ConsoleCollection> done = CollectFromConsole(s, http, ctx, site, services, source, credentials,
                                                                     ConsoleOptions());
            return RunOutcome{ConsoleRunMessage(source, site, done), true, {}};
            },
            RunKind::Console);
    });
}

void TForm1::btnPauseClick()
{
    if (m_runs->state() != RunState::Running || m_questionOpen)
        return;
    // The collector waits while the question is open.
    m_runs->hold();
    m_questionOpen = true;
    const WindowRunContext *run = m_runs->context();
    m_workspace->ask(QStringLiteral("Отстановить выполнение сбора данных, для сайта ") + m_sites->currentText() + QStringLiteral(" ?"),
                     [this, run](bool yes) {
        m_questionOpen = false;
        if (m_runs->context() != run)
            return;
        if (yes)
            m_runs->stop();
        else
            m_runs->release();
    });
}

void TForm1::closingSteps(const RunOutcome &outcome)
{
    m_gridRefresh->stop();
    if (m_progressTick)
        m_progressTick->stop();
    const QString readError = std::exchange(m_runReadError, QString());
    const auto end = [this] {
        m_runKind = RunKind::None;
        m_runs->finish();
        emit runEnded();
        if (m_closeRequested)
            QTimer::singleShot(0, this, &QWidget::close);
    };
    if (!outcome.error.isEmpty() || !readError.isEmpty()) {
        m_workspace->error(outcome.error.isEmpty() ? readError : outcome.error, end);
        return;
    }
    if (outcome.refresh) {
        GetDates();
        GetInfo();
    }
    // A stop is not an end: the bar stays where the run got to, and the status bar
    // says what was done and whether the crawl can be taken up again.
    const bool stopped = m_runs->context() && m_runs->context()->stopRequested();
    if (m_progress->isVisible() && !stopped)
        m_progress->setValue(m_progress->maximum());
    if (stopped && m_runKind == RunKind::Crawl) {
        bool canGoOn = false;
        m_workspace->guarded([&] {
            if (const auto s = m_workspace->store())
                canGoOn = HasUnfinishedCrawl(*s, m_runSite);
        });
        // Shown once the run has ended and the status bar's message is gone.
        m_runNote->setText(StoppedCrawlNote(m_runRows, canGoOn));
    }
    // Links that the classic rules read literally and that led nowhere: the standard
    // rules would have read them.
    if (m_runKind == RunKind::Crawl && !m_runStandard && outcome.refresh) {
        if (const int literal = m_pages->literalLinkFailures(m_runSite); literal > 0) {
            const QString hint = u"Ссылок вида ./…, #… или https://… на этот сайт с ответом 404: "_s + QString::number(literal)
                                 + u". Стандартные правила ссылок читают их верно (меню сайта)."_s;
            m_runNote->setText(m_runNote->text().isEmpty() ? hint : QString(m_runNote->text() + u' ' + hint));
        }
    }
    if (outcome.message.isEmpty())
        end();
    else
        m_workspace->info(outcome.message, end);
}

} // namespace quorin
