#include "mainwindow.h"

#include "audittab.h"
#include "consoleviews.h"
#include "databasechoice.h"
#include "databasedialog.h"
#include "datatabs.h"
#include "dialogs.h"
#include "icons.h"
#include "positionstab.h"
#include "scheduledialog.h"
#include "serverpasswords.h"
#include "userdialogs.h"
#include "viewkit.h"
#include "workspace.h"

#include "common/settings.h"
#include "common/siteaddress.h"
#include "store/serverdatabase.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <curl/curl.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// What the window was showing when it was closed, taken up at the next start.
const QString kLeftKey = QStringLiteral("Window/Left");
const QString kTopKey = QStringLiteral("Window/Top");
const QString kSiteKey = QStringLiteral("Window/Site");
const QString kTabKey = QStringLiteral("Window/Tab");
const QString kLinkTabKey = QStringLiteral("Window/LinkTab");

} // namespace

TForm1::TForm1(UserDialogs *dialogs, const QString &databasePath, QWidget *parent)
    : QMainWindow(parent), m_workspace(std::make_unique<Workspace>(dialogs, databasePath))
{
    setObjectName(QStringLiteral("TForm1"));
    // A server's database is named in the caption; the file is the program's own.
    setWindowTitle(m_workspace->isServer()
                       ? QString(Workspace::kCaption + u" — "_s + ServerCaption(m_workspace->databasePath()))
                       : Workspace::kCaption);
    setMinimumSize(700, 550);
    // Within a small screen (or a large scale factor), with room for a frame; the frame
    // itself is known once the window is shown (fitToScreen).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setMinimumSize(minimumSize().boundedTo(screen->availableGeometry().size() - QSize(8, 40)));
    m_workspace->setWindow(this);
    m_runs = new RunController(m_workspace->databasePath(), m_workspace->cookies(), this);
    connect(m_runs, &RunController::stateChanged, this, &TForm1::applyRunState);
    connect(m_runs, &RunController::collected, this, &TForm1::closingSteps);
    m_gridRefresh = new QTimer(this);
    m_gridRefresh->setSingleShot(true);
    m_gridRefresh->setInterval(250);
    connect(m_gridRefresh, &QTimer::timeout, this, &TForm1::refreshRunGrid);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *band = new QWidget(central);
    buildBand(band);
    outer->addWidget(band);
    auto *bevel = new QFrame(central);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    outer->addWidget(bevel);
    auto *tabsHolder = new QWidget(central);
    buildTabs(tabsHolder);
    outer->addWidget(tabsHolder, 1);
    // The progress of a run, as wide as the status bar under it, with what it has done
    // written on it.
    m_progress = new QProgressBar(central);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setTextVisible(true);
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_progress->hide();
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(6, 0, 6, 2);
    progressRow->addWidget(m_progress);
    outer->addLayout(progressRow);
    setCentralWidget(central);
    m_status = statusBar();
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    m_status->setSizeGripEnabled(true);
    m_runNote = new QLabel(m_status);
    m_runNote->setObjectName(QStringLiteral("RunNote"));
    m_runNote->hide();
    m_status->addWidget(m_runNote, 1);
    m_status->addPermanentWidget(ScheduleButton(m_workspace.get(), m_status));
    m_workspace->setSiteSource([this] { return m_sites->currentText(); });

    FormCreate();

    m_form2 = new TForm2(this);
    m_form2->accepted = [this](const QString &text) { return addSite(text); };
    m_form3 = new TForm3(&m_workspace->settings(), this);

    buildMenus();

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(1);
    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    m_timer1->start();
    updateActions();
}

TForm1::~TForm1()
{
    // The database dialog first: it waits for a connection it is trying, which may ask
    // for the password kept here.
    delete m_databaseDialog;
    m_databaseDialog = nullptr;
    // Then the worker (asked to stop, then joined), then the views, whose queries use
    // the window's connection, before the connection closes.
    delete m_runs;
    m_runs = nullptr;
    if (property("busyCursor").toBool())
        QApplication::restoreOverrideCursor();
    delete takeCentralWidget();
}

void TForm1::buildBand(QWidget *band)
{
    band->setObjectName(QStringLiteral("Panel1"));
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, Qt::white);
    band->setPalette(pal);
    band->setFixedHeight(63);
    auto *layout = new QHBoxLayout(band);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);

    const ServiceSettings services = ReadServiceSettings(m_workspace->settings());
    m_logo = new QToolButton(band);
    m_logo->setObjectName(QStringLiteral("Image1"));
    QIcon logo;
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0})
        logo.addPixmap(MakeLogo(services.productHost, ratio));
    m_logo->setIcon(logo);
    m_logo->setIconSize(QSize(159, 40));
    m_logo->setAutoRaise(true);
    m_logo->setCursor(Qt::PointingHandCursor);
    m_logo->setToolTip(services.productHost);
    m_logo->setStatusTip(services.productHost);
    layout->addWidget(m_logo);

    m_start = ImageButton(QStringLiteral("btnStart"), IconKind::Start, QStringLiteral("Получить данные|Выполнить сбор данных"), band);
    m_stop = ImageButton(QStringLiteral("btnPause"), IconKind::Stop, QStringLiteral("Остановить|Остановить сбор данных"), band);
    m_stop->hide();
    layout->addWidget(m_start);
    layout->addWidget(m_stop);

    auto *selector = new QVBoxLayout;
    selector->setSpacing(2);
    auto *siteLabel = new QLabel(QStringLiteral("Сайт для проведения анализа:"), band);
    siteLabel->setObjectName(QStringLiteral("Label2"));
    m_sites = new QComboBox(band);
    m_sites->setObjectName(QStringLiteral("ComboBox1"));
    m_sites->setEditable(false);
    m_sites->setFixedWidth(271);
    m_sites->installEventFilter(this);
    selector->addStretch();
    selector->addWidget(siteLabel);
    selector->addWidget(m_sites);
    selector->addStretch();
    layout->addLayout(selector);

    m_addSite = ImageButton(QStringLiteral("SpeedButton3"), IconKind::Add, QStringLiteral("Добавить сайт|Добавить новый сайт"), band);
    m_deleteSite = ImageButton(QStringLiteral("SpeedButton2"), IconKind::Delete, QStringLiteral("Удалить|Удалить сайт и всю собранную статистику"), band);
    m_settingsButton = ImageButton(QStringLiteral("SpeedButton4"), IconKind::Settings, QStringLiteral("Настройки программы"), band);
    m_about = ImageButton(QStringLiteral("Button13"), IconKind::Info, QStringLiteral("Информация о программе|Справочная информация о программе"), band);
    for (QWidget *w : {m_addSite, m_deleteSite, m_settingsButton, m_about})
        layout->addWidget(w);

    layout->addStretch(1);

    connect(m_start, &QToolButton::clicked, this, &TForm1::btnStartClick);
    connect(m_stop, &QToolButton::clicked, this, &TForm1::btnPauseClick);
    connect(m_sites, &QComboBox::activated, this, &TForm1::ComboBox1Select);
    m_sites->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sites, &QWidget::customContextMenuRequested, this, &TForm1::showSiteMenu);
    connect(m_addSite, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(m_deleteSite, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(m_settingsButton, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(m_logo, &QToolButton::clicked, this, &TForm1::Image1Click);
    connect(m_about, &QToolButton::clicked, this, &TForm1::Button13Click);
}

void TForm1::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    const auto command = [this](QMenu *menu, const QString &name, const QString &text, auto handler,
                                QWidget *control = nullptr, const QKeySequence &keys = {}) {
        QAction *a = menu->addAction(text);
        a->setObjectName(name);
        a->setShortcut(keys);
        connect(a, &QAction::triggered, this, handler);
        if (control)
            m_actionControls.append({a, control});
        return a;
    };

    QMenu *file = bar->addMenu(QStringLiteral("&Файл"));
    QMenu *exports = file->addMenu(QStringLiteral("Экспорт"));
    const QList<std::pair<QString, QString>> exportButtons = {
        {QStringLiteral("Button7"), QStringLiteral("Список страниц (TXT)...")},
        {QStringLiteral("Button8"), QStringLiteral("Карта сайта в формате HTML...")},
        {QStringLiteral("Button9"), QStringLiteral("Карта сайта в формате XML...")},
        {QStringLiteral("Button11"), QStringLiteral("Страницы в формате CSV...")},
        {QStringLiteral("Button12"), QStringLiteral("Ответы сайта в формате CSV...")},
        {QStringLiteral("Button3"), QStringLiteral("Позиции запросов...")},
        {QStringLiteral("Button10"), QStringLiteral("График позиций...")},
        {QStringLiteral("Button4"), QStringLiteral("Ссылки из поиска...")},
        {QStringLiteral("Button2"), QStringLiteral("Ссылки из WebMaster.Yandex...")},
    };
    for (const auto &[name, text] : exportButtons) {
        auto *button = findChild<QPushButton *>(name);
        if (!button)
            continue;
        command(exports, QStringLiteral("Export") + name, text, [button] { button->click(); }, button);
    }
    m_chooseDatabase = command(file, u"ChooseDatabase"_s, u"Рабочая база…"_s, &TForm1::chooseDatabase);
    // A database on a server has no folder.
    QAction *folder = command(file, QStringLiteral("OpenDatabaseFolder"), QStringLiteral("Папка рабочей базы данных"),
                              [this] {
        if (m_workspace->isServer())
            return;
        m_workspace->dialogs()->openUrl(QUrl::fromLocalFile(QFileInfo(m_workspace->databasePath()).absolutePath()).toString());
    });
    folder->setVisible(!m_workspace->isServer());
    file->addSeparator();
    command(file, QStringLiteral("Quit"), QStringLiteral("Выход"), [this] { close(); }, nullptr, QKeySequence::Quit);

    QMenu *run = bar->addMenu(QStringLiteral("&Сбор"));
    m_startAction = command(run, QStringLiteral("StartRun"), QStringLiteral("Получить данные"), &TForm1::btnStartClick,
                            nullptr, QKeySequence(Qt::Key_F5));
    m_stopAction = command(run, QStringLiteral("StopRun"), QStringLiteral("Остановить"), &TForm1::btnPauseClick, nullptr,
                           QKeySequence(Qt::Key_Escape));
    run->addSeparator();
    command(run, QStringLiteral("CollectFromConsole"), QStringLiteral("Собрать из кабинета…"),
            &TForm1::collectFromConsole, m_positions->consoleView()->collectButton());
    run->addSeparator();
    command(run, QStringLiteral("AddSite"), QStringLiteral("Добавить сайт..."), &TForm1::SpeedButton3Click, m_addSite);
    command(run, QStringLiteral("DeleteSite"), QStringLiteral("Удалить сайт..."), &TForm1::SpeedButton2Click, m_deleteSite);
    command(run, QStringLiteral("Settings"), QStringLiteral("Настройки..."), &TForm1::SpeedButton4Click, m_settingsButton);

    QMenu *view = bar->addMenu(QStringLiteral("&Вид"));
    const QStringList tabNames = {QStringLiteral("Анализ страниц"), QStringLiteral("Позиции в поиске"),
                                  QStringLiteral("Внешние ссылки"), QStringLiteral("Аудит сайта")};
    for (int i = 0; i < tabNames.size(); ++i)
        command(view, QStringLiteral("ShowTab%1").arg(i + 1), tabNames[i], [this, i] { m_tabs->setCurrentIndex(i); }, m_tabs,
                QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
    view->addSeparator();
    // The comparison of two crawls, for the date the pages tab shows.
    if (auto *compare = findChild<QPushButton *>(u"CompareButton"_s))
        command(
            view, u"CompareDates"_s, u"Сравнить с датой…"_s, [compare] { compare->click(); }, compare);
    command(view, QStringLiteral("FindRows"), QStringLiteral("Фильтр строк"), &TForm1::focusFilter, nullptr,
            QKeySequence::Find);

    QMenu *help = bar->addMenu(QStringLiteral("Спр&авка"));
    command(help, QStringLiteral("Manual"), QStringLiteral("Руководство (man quorin-web)"),
            [this] { m_workspace->dialogs()->openUrl(QStringLiteral("man:quorin-web(1)")); }, nullptr,
            QKeySequence::HelpContents);
    command(help, QStringLiteral("HomePage"), QStringLiteral("Справочная информация на сайте программы"),
            &TForm1::Button13Click);
    command(help, QStringLiteral("About"), QStringLiteral("О программе"), &TForm1::showAbout);

    for (QMenu *menu : {file, exports, run, view, help})
        connect(menu, &QMenu::aboutToShow, this, &TForm1::updateActions);
}

void TForm1::updateActions()
{
    for (const auto &[action, control] : m_actionControls)
        action->setEnabled(control->isEnabled());
    if (m_startAction) {
        m_startAction->setEnabled(m_start->isEnabled() && !m_start->isHidden());
        m_stopAction->setEnabled(!m_stop->isHidden());
    }
    // Another database only between runs.
    if (m_chooseDatabase)
        m_chooseDatabase->setEnabled(m_runs->isIdle());
}

QString TForm1::aboutText() const
{
    return QStringLiteral("Quorin WEB ") + QStringLiteral(QUORIN_VERSION) + QStringLiteral("\n\nРабочая база данных: ")
           + QDir::toNativeSeparators(m_workspace->databasePath()) + QStringLiteral("\n\nQt ") + QString::fromLatin1(qVersion())
           + QStringLiteral(", SQLite ") + QString::fromLatin1(sqlite3_libversion()) + QStringLiteral(", libcurl ")
           + QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version);
}

void TForm1::showAbout()
{
    m_workspace->dialogs()->information(this, QStringLiteral("О программе"), aboutText());
}

void TForm1::buildTabs(QWidget *holder)
{
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(6, 6, 6, 6);
    m_tabs = new QTabWidget(holder);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(m_tabs);

    m_pages = new PagesTab(m_workspace.get());
    m_tabs->addTab(m_pages, QStringLiteral("Анализ страниц"));
    m_positions = new PositionsTab(m_workspace.get());
    m_tabs->addTab(m_positions, QStringLiteral("Позиции в поиске"));

    auto *linksPage = new QWidget;
    linksPage->setObjectName(QStringLiteral("TabSheet3"));
    m_linkTabs = new QTabWidget(linksPage);
    m_linkTabs->setObjectName(QStringLiteral("PageControl2"));
    TabPageLayout(linksPage)->addWidget(m_linkTabs);
    m_searchLinks = new SearchLinksTab(m_workspace.get());
    m_linkTabs->addTab(m_searchLinks, QStringLiteral("Получение ссылок из поиска"));
    m_webmaster = new WebmasterTab(m_workspace.get());
    m_linkTabs->addTab(m_webmaster, QStringLiteral("Обработка ссылок из WebMaster.Yandex"));
    m_tabs->addTab(linksPage, QStringLiteral("Внешние ссылки"));
    m_audit = new AuditTab(m_workspace.get());
    m_tabs->addTab(m_audit, QStringLiteral("Аудит сайта"));

    for (CollectionTab *tab : std::initializer_list<CollectionTab *>{m_pages, m_searchLinks, m_webmaster}) {
        connect(tab, &CollectionTab::dateChosen, this, &TForm1::DateSelect);
        connect(tab, &CollectionTab::dataChanged, this, [this] { GetDates(); GetInfo(); });
    }
    connect(m_positions, &PositionsTab::phrasesChanged, this, &TForm1::GetInfo);
    connect(m_positions->consoleView(), &ConsoleQueriesView::collectRequested, this, &TForm1::collectFromConsole);
    connect(m_webmaster, &WebmasterTab::importRequested, this, &TForm1::Button1Click);
}

void TForm1::FormCreate()
{
    // The working database (made and opened by the workspace), the stored size, the Sites.
    QSettings &settings = m_workspace->settings();
    resize(ReadIntSetting(settings, keys::width), ReadIntSetting(settings, keys::height));
    if (!m_workspace->openError().isEmpty()) {
        // Shown once the window is up; the window comes up without Sites.
        QTimer::singleShot(0, this, [this] { m_workspace->error(m_workspace->openError()); });
        return;
    }
    m_tabs->setCurrentIndex(qBound(0, settings.value(kTabKey).toInt(), m_tabs->count() - 1));
    m_linkTabs->setCurrentIndex(qBound(0, settings.value(kLinkTabKey).toInt(), m_linkTabs->count() - 1));
    m_workspace->guarded([&] {
        m_sites->addItems(m_workspace->store()->siteUrls());
        if (m_sites->count() > 0) {
            const int stored = m_sites->findText(settings.value(kSiteKey).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
            m_sites->setCurrentIndex(qMax(0, stored));
            GetDates();
            GetInfo();
        }
    });
}

void TForm1::showAsStored()
{
    if (ReadIntSetting(m_workspace->settings(), keys::windowState) != 0) {
        showMaximized();
        return;
    }
    // At the place where it was closed, when that is still on a screen.
    QSettings &settings = m_workspace->settings();
    bool left = false, top = false;
    const int x = settings.value(kLeftKey).toInt(&left);
    const int y = settings.value(kTopKey).toInt(&top);
    if (left && top)
        move(x, y);
    fitToScreen();
    show();
    // The window manager's frame is known once the window is shown.
    QTimer::singleShot(0, this, &TForm1::fitToScreen);
}

void TForm1::fitToScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen || isMaximized())
        return;
    // A stored size larger than the screen is brought within it, frame included; the
    // window is centred on the screen.
    const QRect available = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - geometry().size();
    // On a small screen (or a large scale factor) the window's designed minimum gives
    // way to the screen, frame included.
    setMinimumSize(QSize(700, 550).boundedTo(available.size() - frame));
    const QSize fitted = size().boundedTo(available.size() - frame).expandedTo(minimumSize());
    if (fitted != size() || !available.contains(frameGeometry())) {
        resize(fitted);
        move(available.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

void TForm1::saveGeometrySettings()
{
    QSettings &settings = m_workspace->settings();
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        settings.setValue(QLatin1String(keys::windowState), QStringLiteral("1"));
    } else {
        settings.setValue(QLatin1String(keys::windowState), QStringLiteral("0"));
        settings.setValue(QLatin1String(keys::width), QString::number(width()));
        settings.setValue(QLatin1String(keys::height), QString::number(height()));
        settings.setValue(kLeftKey, frameGeometry().x());
        settings.setValue(kTopKey, frameGeometry().y());
    }
    settings.setValue(kSiteKey, m_sites->currentText());
    settings.setValue(kTabKey, m_tabs->currentIndex());
    settings.setValue(kLinkTabKey, m_linkTabs->currentIndex());
    settings.sync();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    saveGeometrySettings();
    if (!m_runs->isIdle()) {
        // Closing stops the run as the stop button's "Yes" does; the window closes
        // once its closing steps have written what they must.
        m_closeRequested = true;
        m_runs->stop();
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The add-site dialog of the first start opens before the window manager has
    // placed the window: it follows the window to its place.
    if (m_form2 && m_form2->isVisible())
        m_form2->centreOnOwner();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // A Site cannot be chosen by typing; Tab and Shift+Tab still move on.
    if (watched == m_sites && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::chooseDatabase()
{
    if (!m_runs->isIdle())
        return;
    if (!m_databaseDialog) {
        ServerPasswords *passwords = ServerPasswords::current();
        if (!passwords) {
            m_ownPasswords = std::make_unique<ServerPasswords>();
            m_ownPasswords->install();
            passwords = m_ownPasswords.get();
        }
        m_databaseDialog = new DatabaseDialog(&m_workspace->settings(), m_workspace->dialogs(), passwords, this);
        m_databaseDialog->chosen = [this] {
            if (ChosenDatabaseLocation(m_workspace->settings())
                    == (m_workspace->isServer() ? m_workspace->databasePath() : QString())
                && m_workspace->isOpen())
                return;
            // The new window takes this one's place.
            saveGeometrySettings();
            emit databaseChosen();
        };
    }
    m_databaseDialog->showDialog();
}

void TForm1::focusFilter()
{
    CollectionTab *tab = nullptr;
    if (m_tabs->currentIndex() == 0)
        tab = m_pages;
    else if (m_tabs->currentIndex() == 2)
        tab = m_linkTabs->currentIndex() == 0 ? static_cast<CollectionTab *>(m_searchLinks) : m_webmaster;
    if (m_tabs->currentWidget() == m_audit) {
        m_audit->filterBox()->setFocus(Qt::ShortcutFocusReason);
        m_audit->filterBox()->selectAll();
    }
    if (tab && tab->filterBox()->isEnabled()) {
        tab->filterBox()->setFocus(Qt::ShortcutFocusReason);
        tab->filterBox()->selectAll();
    }
}

bool TForm1::isRunning() const { return !m_runs->isIdle(); }
RunState TForm1::runState() const { return m_runs->state(); }
QString TForm1::databasePath() const { return m_workspace->databasePath(); }
const QStringList &TForm1::webmasterDomains() const { return m_webmaster->domains(); }
TForm4 *TForm1::Form4() const { return m_positions->phraseDialog(); }

// --- refresh ----------------------------------------------------------------------------------

void TForm1::GetDates()
{
    m_workspace->guarded([&] {
        if (!m_workspace->hasSites())
            return;
        const auto s = m_workspace->store();
        const qint64 id = m_workspace->siteId().value_or(0);
        for (CollectionTab *tab : std::initializer_list<CollectionTab *>{m_pages, m_searchLinks, m_webmaster})
            tab->setDates(tab->storedDates(*s, id));
        m_audit->setDates(m_audit->storedDates(*s, id));
    });
}

void TForm1::GetInfo()
{
    m_workspace->guarded([&] {
        const auto s = m_workspace->store();
        if (!s)
            return;
        const bool sites = s->hasSites();
        const std::optional<qint64> id = sites ? m_workspace->siteId() : std::nullopt;
        if (sites)
            m_webmaster->reload(*s, id.value_or(0));
        else
            m_webmaster->clearRows();
        m_positions->reload(*s, id);
        m_pages->reload(*s, id.value_or(0));
        m_searchLinks->reload(*s, id.value_or(0));
    });
    m_audit->reload();
}

// --- Sites and dates ----------------------------------------------------------------------------

void TForm1::ComboBox1Select()
{
    m_runNote->clear();
    m_runNote->hide();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    GetDates();
    GetInfo();
    QApplication::restoreOverrideCursor();
}

void TForm1::DateSelect() { GetInfo(); }
void TForm1::SpeedButton3Click() { m_form2->showDialog(); }
void TForm1::SpeedButton4Click() { m_form3->open(); }
void TForm1::SpeedButton1Click() { m_pages->deleteSelectedDate(); }
void TForm1::SpeedButton5Click() { m_searchLinks->deleteSelectedDate(); }
void TForm1::SpeedButton6Click() { m_webmaster->deleteSelectedDate(); }

bool TForm1::addSite(const QString &text)
{
    UserDialogs *dialogs = m_workspace->dialogs();
    if (m_sites->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
        dialogs->information(m_form2, m_form2->windowTitle(), QStringLiteral("Данный сайт уже добавлен в программу!"));
        m_form2->resetField();
        return false;
    }
    if (const QString refusal = SiteAddressRefusal(text); !refusal.isEmpty()) {
        dialogs->information(m_form2, m_form2->windowTitle(), refusal);
        return false;
    }
    if (!m_workspace->isOpen()) {
        dialogs->error(m_form2, m_form2->windowTitle(), QStringLiteral("Рабочая база данных не открыта."));
        return false;
    }
    if (!m_workspace->guarded([&] { m_workspace->store()->addSite(text); }, m_form2))
        return false;
    setSiteLinkRules(text, IsSecureSiteAddress(text) ? 0 : m_form2->LinkRules->currentIndex());
    QStringList urls{text};
    for (int i = 0; i < m_sites->count(); ++i)
        urls << m_sites->itemText(i);
    SortSiteUrls(urls);
    m_sites->clear();
    m_sites->addItems(urls);
    m_sites->setCurrentIndex(urls.indexOf(text));
    GetDates();
    GetInfo();
    return true;
}

void TForm1::SpeedButton2Click()
{
    const QString site = m_sites->currentText();
    m_workspace->ask(QStringLiteral("Удалить информацию и статистику сайта ") + site + QStringLiteral(" ?"), [this, site](bool yes) {
        if (!yes)
            return;
        if (!m_workspace->guarded([&] { if (auto s = m_workspace->store()) s->deleteSite(site); }))
            return;
        setSiteLinkRules(site, 0);
        const int index = m_sites->findText(site, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            m_sites->removeItem(index);
        m_sites->setCurrentIndex(m_sites->count() > 0 ? 0 : -1);
        GetDates();
        GetInfo();
    });
}

void TForm1::setSiteLinkRules(const QString &site, int choice)
{
    QSettings &settings = m_workspace->settings();
    if (choice == 1 || choice == 2)
        settings.setValue(SiteLinkRulesKey(site), choice == 2 ? QStringLiteral("standard") : QStringLiteral("classic"));
    else
        settings.remove(SiteLinkRulesKey(site));
    settings.sync();
}

int TForm1::siteLinkRules(const QString &site) const
{
    const QString own = m_workspace->settings().value(SiteLinkRulesKey(site)).toString();
    return own == QLatin1String("standard") ? 2 : own == QLatin1String("classic") ? 1 : 0;
}

void TForm1::showSiteMenu(const QPoint &at)
{
    const QString site = m_sites->currentText();
    if (site.isEmpty() || !m_sites->isEnabled())
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QMenu *rules = menu->addMenu(QStringLiteral("Правила ссылок сайта"));
    rules->setEnabled(!IsSecureSiteAddress(site) && m_runs->isIdle());
    const QString global = ReadServiceSettings(m_workspace->settings()).standardLinkRules ? QStringLiteral("стандартные")
                                                                                         : QStringLiteral("классические");
    const QStringList names = {QStringLiteral("Как в настройках (") + global + u')', QStringLiteral("Классические"),
                               QStringLiteral("Стандартные")};
    auto *group = new QActionGroup(rules);
    for (int i = 0; i < names.size(); ++i) {
        QAction *a = rules->addAction(names[i]);
        a->setObjectName(QStringLiteral("SiteLinkRules%1").arg(i));
        a->setCheckable(true);
        a->setChecked(siteLinkRules(site) == i);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, site, i] {
            setSiteLinkRules(site, i);
            GetDates();
            GetInfo();
        });
    }
    menu->popup(m_sites->mapToGlobal(at));
}

void TForm1::Timer1Timer()
{
    m_timer1->stop();
    if (m_workspace->isOpen() && !m_workspace->hasSites())
        m_form2->showDialog(true);
}

void TForm1::Image1Click()
{
    m_workspace->dialogs()->openUrl(QStringLiteral("http://") + ReadServiceSettings(m_workspace->settings()).productHost + u'/');
}

void TForm1::Button13Click()
{
    m_workspace->dialogs()->openUrl(QStringLiteral("http://") + ReadServiceSettings(m_workspace->settings()).productHost
                                    + QStringLiteral("/default.asp?id=21"));
}

// --- the tabs' handlers ------------------------------------------------------------------------

void TForm1::DBGrid4DblClick() { m_pages->openCurrentPage(); }
void TForm1::DBGrid2DblClick() { m_searchLinks->openCurrentLink(); }
void TForm1::DBGrid1DblClick() { m_webmaster->openCurrentLink(); }
void TForm1::Button5Click() { m_positions->addPhraseDialog(); }
void TForm1::Button6Click() { m_positions->deletePhrase(); }
void TForm1::ListView1Click() { m_positions->ListView1Click(); }
void TForm1::Button3Click() { m_positions->exportPhrases(); }
void TForm1::Button10Click() { m_positions->saveChart(); }
void TForm1::Button7Click() { m_pages->exportPages(PagesTab::Export::List); }
void TForm1::Button8Click() { m_pages->exportPages(PagesTab::Export::HtmlSitemap); }
void TForm1::Button9Click() { m_pages->exportPages(PagesTab::Export::XmlSitemap); }
void TForm1::Button11Click() { m_pages->exportPages(PagesTab::Export::PagesCsv); }
void TForm1::Button12Click() { m_pages->exportPages(PagesTab::Export::AnswersCsv); }
void TForm1::Button4Click() { m_searchLinks->exportLinks(m_form3->excludeSubdomains()); }
void TForm1::Button2Click() { m_webmaster->exportDomains(m_form3->excludeSubdomains()); }

} // namespace quorin
