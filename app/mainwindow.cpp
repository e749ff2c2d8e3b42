#include "mainwindow.h"

#include "dialogs.h"
#include "icons.h"
#include "userdialogs.h"

#include "backlinks/backlinkexport.h"
#include "backlinks/linksearch.h"
#include "backlinks/webmasterimport.h"
#include "common/curlhttpclient.h"
#include "common/textfile.h"
#include "common/textutil.h"
#include "crawl/sitecrawler.h"
#include "crawl/pageexport.h"
#include "positions/history.h"
#include "positions/positions.h"
#include "positions/ui/historychart.h"
#include "store/database.h"
#include "store/store.h"
#include "store/views.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace quorin {
namespace {

const QString kCaption = QStringLiteral("Quorin WEB");
const QString kPagesTitle = QStringLiteral(" URL страницы сайта");
const QString kLinksTitle = QStringLiteral(" Домен/сайт, где расположена внешняя ссылка");

// "short|long": the short part as tooltip, the long part in the status bar.
void setHint(QWidget *w, const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    w->setToolTip(bar < 0 ? hint : hint.left(bar));
    w->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

QToolButton *imageButton(const QString &name, IconKind icon, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(MakeIcon(icon, 32));
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    setHint(b, hint);
    return b;
}

QPushButton *pushButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QTableView *grid(const QString &name, QSqlQueryModel *model, QWidget *parent)
{
    auto *g = new QTableView(parent);
    g->setObjectName(name);
    g->setModel(model);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    g->horizontalHeader()->setStretchLastSection(false);
    g->horizontalHeader()->setHighlightSections(false);
    g->setShowGrid(true);
    g->setWordWrap(false);
    return g;
}

// A tab page with a 6-pixel margin and a vertical layout.
QVBoxLayout *tabPage(const QString &name, QWidget **page)
{
    *page = new QWidget;
    (*page)->setObjectName(name);
    auto *layout = new QVBoxLayout(*page);
    layout->setContentsMargins(6, 6, 6, 6);
    return layout;
}

// The strip under a grid: its buttons on the left, the date selector and its delete
// button on the right.
QHBoxLayout *dateStrip(QWidget *tab, const QList<QWidget *> &buttons, const QString &selectorName,
                       const QString &deleteName, QComboBox **selector, QToolButton **deleteButton)
{
    auto *strip = new QHBoxLayout;
    strip->setSpacing(7);
    for (QWidget *b : buttons)
        strip->addWidget(b);
    strip->addStretch();
    *selector = new QComboBox(tab);
    (*selector)->setObjectName(selectorName);
    (*selector)->setFixedWidth(84 + 20);
    *deleteButton = imageButton(deleteName, IconKind::DeleteDate, QStringLiteral("Удалить|Удалить собранную информацию за выбранную дату"), tab);
    (*deleteButton)->setIconSize(QSize(16, 16));
    strip->addWidget(*selector);
    strip->addWidget(*deleteButton);
    return strip;
}

// Column titles and widths of a grid after its model got a new query.
void setColumns(QTableView *g, QSqlQueryModel *model, const QList<std::tuple<QString, int, bool>> &columns)
{
    for (int i = 0; i < columns.size(); ++i) {
        const auto &[title, width, centred] = columns[i];
        model->setHeaderData(i, Qt::Horizontal, title);
        if (centred)
            model->setHeaderData(i, Qt::Horizontal, int(Qt::AlignCenter), Qt::TextAlignmentRole);
        if (width > 0) {
            // The designed width, or what the title needs in the font in use.
            const int needed = g->horizontalHeader()->fontMetrics().horizontalAdvance(title) + 14;
            g->setColumnWidth(i, i == 0 ? width : qMax(width, needed));
        }
    }
}

QString dateOf(const QComboBox *c)
{
    return c->count() > 0 ? c->currentText() : QString();
}

// The history table's two columns: 48 and 60 pixels as designed, or what the title and
// a date need in the font in use.
std::pair<int, int> historyColumnWidths(const QFontMetrics &fm)
{
    return {qMax(48, fm.horizontalAdvance(QStringLiteral("Позиция")) + 14),
            qMax(60, fm.horizontalAdvance(QStringLiteral("00.00.0000")) + 14)};
}

// Reads every row of `query` into `model`. A grid read only in part keeps its statement
// open on the window's connection, and every later read there would see the file as it
// was when that statement began (rows stored since by a run or another program missing).
// A row that cannot be read throws StoreError rather than leave the grid short.
void loadAll(QSqlQueryModel *model, QSqlQuery query)
{
    model->setQuery(std::move(query));
    while (model->canFetchMore())
        model->fetchMore();
    const QSqlError error = model->query().lastError();
    if (error.type() != QSqlError::NoError) {
        model->clear();
        throw StoreError(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    }
}

} // namespace

TForm1::TForm1(UserDialogs *dialogs, const QString &databasePath, QWidget *parent)
    : QMainWindow(parent)
    , m_dialogs(dialogs)
    , m_databasePath(databasePath)
    , m_connection(QStringLiteral("window-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_cookies(std::make_shared<CookieShare>())
{
    qRegisterMetaType<quorin::RunOutcome>();
    m_pagesModel = new QSqlQueryModel(this);
    m_linksModel = new QSqlQueryModel(this);
    m_webmasterModel = new QSqlQueryModel(this);
    m_historyModel = new QSqlQueryModel(this);
    m_gridRefresh = new QTimer(this);
    m_gridRefresh->setSingleShot(true);
    m_gridRefresh->setInterval(250);
    connect(m_gridRefresh, &QTimer::timeout, this, &TForm1::refreshRunGrid);

    buildWindow();
    FormCreate();

    Form2 = new TForm2(this);
    Form2->accepted = [this](const QString &text) { return addSite(text); };
    Form3 = new TForm3(m_settings.get(), this);
    Form4 = new TForm4(this);
    Form4->accepted = [this](const QString &text) { addPhrase(text); };

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();
}

TForm1::~TForm1()
{
    if (m_run)
        m_run->wait();
    m_pagesModel->clear();
    m_linksModel->clear();
    m_webmasterModel->clear();
    m_historyModel->clear();
    if (m_dbOpen)
        CloseDatabase(m_connection);
}

void TForm1::buildWindow()
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(kCaption);
    setMinimumSize(700, 550);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    f.setStyleHint(QFont::SansSerif);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top band.
    auto *band = new QWidget(central);
    band->setObjectName(QStringLiteral("Panel1"));
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, Qt::white);
    band->setPalette(pal);
    band->setFixedHeight(63);
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(8, 4, 8, 4);
    bandLayout->setSpacing(6);

    const ServiceSettings services = ReadServiceSettings(QSettings(QLatin1String(kOrganisation), QLatin1String(kApplication)));
    Image1 = new QToolButton(band);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setIcon(QIcon(MakeLogo(services.productHost)));
    Image1->setIconSize(QSize(159, 40));
    Image1->setAutoRaise(true);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(services.productHost);
    Image1->setStatusTip(services.productHost);
    bandLayout->addWidget(Image1);

    btnStart = imageButton(QStringLiteral("btnStart"), IconKind::Start, QStringLiteral("Получить данные|Выполнить сбор данных"), band);
    btnPause = imageButton(QStringLiteral("btnPause"), IconKind::Stop, QStringLiteral("Остановить|Остановить сбор данных"), band);
    btnPause->hide();
    bandLayout->addWidget(btnStart);
    bandLayout->addWidget(btnPause);

    auto *selector = new QVBoxLayout;
    selector->setSpacing(2);
    auto *siteLabel = new QLabel(QStringLiteral("Сайт для проведения анализа:"), band);
    siteLabel->setObjectName(QStringLiteral("Label2"));
    ComboBox1 = new QComboBox(band);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setFixedWidth(271);
    ComboBox1->installEventFilter(this);
    selector->addStretch();
    selector->addWidget(siteLabel);
    selector->addWidget(ComboBox1);
    selector->addStretch();
    bandLayout->addLayout(selector);

    SpeedButton3 = imageButton(QStringLiteral("SpeedButton3"), IconKind::Add, QStringLiteral("Добавить сайт|Добавить новый сайт"), band);
    SpeedButton2 = imageButton(QStringLiteral("SpeedButton2"), IconKind::Delete, QStringLiteral("Удалить|Удалить сайт и всю собранную статистику"), band);
    SpeedButton4 = imageButton(QStringLiteral("SpeedButton4"), IconKind::Settings, QStringLiteral("Настройки программы"), band);
    Button13 = imageButton(QStringLiteral("Button13"), IconKind::Info, QStringLiteral("Информация о программе|Справочная информация о программе"), band);
    for (QWidget *w : {SpeedButton3, SpeedButton2, SpeedButton4, Button13})
        bandLayout->addWidget(w);

    ProgressBar1 = new QProgressBar(band);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setMaximumHeight(18);
    ProgressBar1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Keeps its place in the band while hidden.
    QSizePolicy keep = ProgressBar1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ProgressBar1->setSizePolicy(keep);
    ProgressBar1->hide();
    bandLayout->addSpacing(12);
    bandLayout->addWidget(ProgressBar1, 1);
    outer->addWidget(band);

    auto *bevel = new QFrame(central);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    outer->addWidget(bevel);

    // Tabs.
    auto *tabsHolder = new QWidget(central);
    auto *tabsLayout = new QVBoxLayout(tabsHolder);
    tabsLayout->setContentsMargins(6, 6, 6, 6);
    PageControl1 = new QTabWidget(tabsHolder);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tabsLayout->addWidget(PageControl1);
    outer->addWidget(tabsHolder, 1);

    // Page analysis.
    QWidget *pagesTab = nullptr;
    QVBoxLayout *pagesLayout = tabPage(QStringLiteral("TabSheet1"), &pagesTab);
    DBGrid4 = grid(QStringLiteral("DBGrid4"), m_pagesModel, pagesTab);
    pagesLayout->addWidget(DBGrid4, 1);
    Button7 = pushButton(QStringLiteral("Button7"), QStringLiteral("Экспорт страниц в файл TXT"), pagesTab);
    Button8 = pushButton(QStringLiteral("Button8"), QStringLiteral("Сохранить формате HTML"), pagesTab);
    Button9 = pushButton(QStringLiteral("Button9"), QStringLiteral("Карта сайта в формате XML"), pagesTab);
    pagesLayout->addLayout(dateStrip(pagesTab, {Button7, Button8, Button9}, QStringLiteral("ComboBox2"),
                                     QStringLiteral("SpeedButton1"), &ComboBox2, &SpeedButton1));
    PageControl1->addTab(pagesTab, QStringLiteral("Анализ страниц"));

    // Search positions.
    QWidget *positionsTab = nullptr;
    QVBoxLayout *positionsLayout = tabPage(QStringLiteral("TabSheet2"), &positionsTab);
    positionsLayout->setSpacing(0);
    ListView1 = new QTreeWidget(positionsTab);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("Поисковый запрос, ключевое слово или фраза"), QStringLiteral("Позиция"), QString()});
    ListView1->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->header()->setStretchLastSection(false);
    ListView1->setColumnWidth(0, 400);
    ListView1->setColumnWidth(1, 145);
    ListView1->setColumnHidden(2, true);
    ListView1->setIconSize(QSize(16, 16));
    ListView1->installEventFilter(this);
    positionsLayout->addWidget(ListView1, 1);

    auto *bottom = new QWidget(positionsTab);
    bottom->setObjectName(QStringLiteral("Panel2"));
    bottom->setFixedHeight(190);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 6, 0, 0);
    bottomLayout->setSpacing(4);
    auto *history = new QHBoxLayout;
    history->setSpacing(4);
    QChart *chart = NewHistoryChart();
    chart->setAnimationOptions(QChart::SeriesAnimations);
    DBChart1 = new QChartView(chart, bottom);
    DBChart1->setObjectName(QStringLiteral("DBChart1"));
    DBChart1->setRenderHint(QPainter::Antialiasing);
    DBChart1->setRubberBand(QChartView::RectangleRubberBand);
    DBChart1->setFrameShape(QFrame::StyledPanel);
    history->addWidget(DBChart1, 1);
    DBGrid3 = grid(QStringLiteral("DBGrid3"), m_historyModel, bottom);
    {
        // 135 pixels as designed, or what a date and the titles need in the font in use.
        const auto [position, date] = historyColumnWidths(DBGrid3->fontMetrics());
        const int needed = position + date + 2 * DBGrid3->frameWidth() + 2;
        DBGrid3->setFixedWidth(qMax(135, needed));
    }
    history->addWidget(DBGrid3);
    bottomLayout->addLayout(history, 1);

    auto *buttonsStrip = new QHBoxLayout;
    buttonsStrip->setSpacing(7);
    Button5 = pushButton(QStringLiteral("Button5"), QStringLiteral("Добавить запрос"), bottom);
    Button6 = pushButton(QStringLiteral("Button6"), QStringLiteral("Удалить запрос"), bottom);
    Button3 = pushButton(QStringLiteral("Button3"), QStringLiteral("Экспорт данных"), bottom);
    Button10 = pushButton(QStringLiteral("Button10"), QStringLiteral("Сохранить график"), bottom);
    for (QPushButton *b : {Button5, Button6, Button3, Button10}) {
        b->setMinimumSize(110, 25);
        buttonsStrip->addWidget(b);
    }
    auto *labels = new QVBoxLayout;
    labels->setSpacing(0);
    label3 = new QLabel(bottom);
    label3->setObjectName(QStringLiteral("label3"));
    QFont bold = label3->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    label3->setFont(bold);
    label4 = new QLabel(bottom);
    label4->setObjectName(QStringLiteral("label4"));
    QFont small = label4->font();
    small.setPixelSize(11);
    label4->setFont(small);
    labels->addWidget(label3);
    labels->addWidget(label4);
    buttonsStrip->addSpacing(6);
    buttonsStrip->addLayout(labels, 1);
    auto *stripHolder = new QWidget(bottom);
    stripHolder->setFixedHeight(34);
    stripHolder->setLayout(buttonsStrip);
    buttonsStrip->setContentsMargins(0, 4, 0, 2);
    bottomLayout->addWidget(stripHolder);
    positionsLayout->addWidget(bottom);
    PageControl1->addTab(positionsTab, QStringLiteral("Позиции в поиске"));

    // Backlinks.
    QWidget *linksTab = nullptr;
    QVBoxLayout *linksLayout = tabPage(QStringLiteral("TabSheet3"), &linksTab);
    PageControl2 = new QTabWidget(linksTab);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    linksLayout->addWidget(PageControl2);

    QWidget *searchTab = nullptr;
    QVBoxLayout *searchLayout = tabPage(QStringLiteral("TabSheet4"), &searchTab);
    DBGrid2 = grid(QStringLiteral("DBGrid2"), m_linksModel, searchTab);
    searchLayout->addWidget(DBGrid2, 1);
    Button4 = pushButton(QStringLiteral("Button4"), QStringLiteral("Экспорт ссылок в файл"), searchTab);
    searchLayout->addLayout(dateStrip(searchTab, {Button4}, QStringLiteral("ComboBox3"), QStringLiteral("SpeedButton5"),
                                      &ComboBox3, &SpeedButton5));
    PageControl2->addTab(searchTab, QStringLiteral("Получение ссылок из поиска"));

    QWidget *webmasterTab = nullptr;
    QVBoxLayout *webmasterLayout = tabPage(QStringLiteral("TabSheet5"), &webmasterTab);
    auto *fileLabel = new QLabel(QStringLiteral("Файл всех внешних ссылок из webmaster.yandex.ru"), webmasterTab);
    fileLabel->setObjectName(QStringLiteral("Label5"));
    webmasterLayout->addWidget(fileLabel);
    auto *fileRow = new QHBoxLayout;
    Edit1 = new QLineEdit(webmasterTab);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Button1 = pushButton(QStringLiteral("Button1"), QStringLiteral("Обзор..."), webmasterTab);
    fileRow->addWidget(Edit1, 1);
    fileRow->addWidget(Button1);
    webmasterLayout->addLayout(fileRow);
    DBGrid1 = grid(QStringLiteral("DBGrid1"), m_webmasterModel, webmasterTab);
    webmasterLayout->addWidget(DBGrid1, 1);
    Button2 = pushButton(QStringLiteral("Button2"), QStringLiteral("Экспорт"), webmasterTab);
    webmasterLayout->addLayout(dateStrip(webmasterTab, {Button2}, QStringLiteral("ComboBox4"), QStringLiteral("SpeedButton6"),
                                         &ComboBox4, &SpeedButton6));
    PageControl2->addTab(webmasterTab, QStringLiteral("Обработка ссылок из WebMaster.Yandex"));
    PageControl1->addTab(linksTab, QStringLiteral("Внешние ссылки"));

    setCentralWidget(central);
    for (QWidget *view : std::initializer_list<QWidget *>{DBGrid1, DBGrid2, DBGrid4})
        view->installEventFilter(this);
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);

    // Designed titles, shown until the first refresh.
    m_pagesModel->setHeaderData(0, Qt::Horizontal, kPagesTitle);

    connect(btnStart, &QToolButton::clicked, this, &TForm1::btnStartClick);
    connect(btnPause, &QToolButton::clicked, this, &TForm1::btnPauseClick);
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Select);
    for (QComboBox *c : {ComboBox2, ComboBox3, ComboBox4})
        connect(c, &QComboBox::activated, this, &TForm1::DateSelect);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TForm1::SpeedButton6Click);
    connect(Image1, &QToolButton::clicked, this, &TForm1::Image1Click);
    connect(Button13, &QToolButton::clicked, this, &TForm1::Button13Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(ListView1, &QTreeWidget::itemClicked, this, [this] { ListView1Click(); });
    connect(DBGrid4, &QTableView::doubleClicked, this, &TForm1::DBGrid4DblClick);
    connect(DBGrid2, &QTableView::doubleClicked, this, &TForm1::DBGrid2DblClick);
    connect(DBGrid1, &QTableView::doubleClicked, this, &TForm1::DBGrid1DblClick);
}

void TForm1::FormCreate()
{
    // 1. The working database file.
    QString error;
    if (m_databasePath.isEmpty())
        m_databasePath = DefaultDatabasePath(&error);
    if (!m_databasePath.isEmpty()) {
        const DbResult made = EnsureDatabaseFile(m_databasePath);
        if (!made.ok)
            error = made.error;
    }

    // 2-3. Settings and geometry.
    m_settings = std::make_unique<QSettings>(QLatin1String(kOrganisation), QLatin1String(kApplication));
    resize(ReadIntSetting(*m_settings, QLatin1String(keys::width), 740),
           ReadIntSetting(*m_settings, QLatin1String(keys::height), 550));

    // 4. The connection.
    if (error.isEmpty()) {
        const DbResult opened = OpenDatabase(m_databasePath, m_connection);
        m_dbOpen = opened.ok;
        if (!opened.ok)
            error = opened.error;
    }
    if (!error.isEmpty()) {
        // Shown once the window is up; the window comes up without Sites.
        QTimer::singleShot(0, this, [this, error] { m_dialogs->error(this, kCaption, error); });
        return;
    }

    // 5-6. The Sites.
    guarded([&] {
        ComboBox1->addItems(store()->siteUrls());
        if (ComboBox1->count() > 0) {
            ComboBox1->setCurrentIndex(0);
            GetDates();
            GetInfo();
        }
    });
}

void TForm1::showAsStored()
{
    if (ReadIntSetting(*m_settings, QLatin1String(keys::windowState), 0) != 0) {
        showMaximized();
        return;
    }
    // Centred on the desktop.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
}

void TForm1::saveGeometrySettings()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        m_settings->setValue(QLatin1String(keys::windowState), QStringLiteral("1"));
    } else {
        m_settings->setValue(QLatin1String(keys::windowState), QStringLiteral("0"));
        m_settings->setValue(QLatin1String(keys::width), QString::number(width()));
        m_settings->setValue(QLatin1String(keys::height), QString::number(height()));
    }
    m_settings->sync();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    saveGeometrySettings();
    if (m_run) {
        // The run goes on to its closing message; the program ends after it.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::FormResize()
{
    DBGrid1->setColumnWidth(0, qMax(40, DBGrid1->viewport()->width() - 30));
    DBGrid2->setColumnWidth(0, qMax(40, DBGrid2->viewport()->width() - DBGrid2->columnWidth(1) - 30));
    ListView1->setColumnWidth(0, qMax(40, ListView1->viewport()->width() - ListView1->columnWidth(1) - 40));
    DBGrid4->setColumnWidth(0, qMax(40, DBGrid4->viewport()->width() - DBGrid4->columnWidth(1) - DBGrid4->columnWidth(2) - 30));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ComboBox1 && event->type() == QEvent::KeyPress) {
        // A Site cannot be chosen by typing.
        if (!static_cast<QKeyEvent *>(event)->text().isEmpty())
            return true;
    }
    // Each list fits its first column whenever its own size changes (a hidden tab's
    // views get their sizes only when the tab is shown).
    if (event->type() == QEvent::Resize && (watched == DBGrid1 || watched == DBGrid2 || watched == DBGrid4 || watched == ListView1))
        QTimer::singleShot(0, this, &TForm1::FormResize);
    if (watched == ListView1 && event->type() == QEvent::KeyRelease)
        QTimer::singleShot(0, this, &TForm1::ListView1Click);
    return QMainWindow::eventFilter(watched, event);
}

// --- database access ----------------------------------------------------------------

std::optional<Store> TForm1::store() const
{
    if (!m_dbOpen)
        return std::nullopt;
    return Store(QSqlDatabase::database(m_connection));
}

template<typename F> bool TForm1::guarded(F &&work, QWidget *owner)
{
    try {
        work();
        return true;
    } catch (const StoreError &e) {
        m_dialogs->error(owner ? owner : this, owner ? owner->windowTitle() : kCaption,
                         DatabaseErrorText(e.message(), m_databasePath));
        return false;
    }
}

void TForm1::info(const QString &text, std::function<void()> closed)
{
    m_dialogs->information(this, kCaption, text, std::move(closed));
}

bool TForm1::hasSites() const
{
    const auto s = store();
    return s && s->hasSites();
}

std::optional<qint64> TForm1::siteId() const
{
    const auto s = store();
    if (!s)
        return std::nullopt;
    return s->siteId(ComboBox1->currentText());
}

// --- refresh ------------------------------------------------------------------------

void TForm1::GetDates()
{
    guarded([&] {
        if (!hasSites())
            return;
        const auto s = store();
        const qint64 id = siteId().value_or(0);
        const std::pair<QComboBox *, Collection> selectors[] = {
            {ComboBox2, Collection::Pages}, {ComboBox3, Collection::Links}, {ComboBox4, Collection::Webmaster}};
        for (const auto &[combo, table] : selectors) {
            combo->clear();
            combo->addItems(s->collectionDates(table, id));
            if (combo->count() > 0)
                combo->setCurrentIndex(0);
        }
    });
}

void TForm1::GetInfo()
{
    guarded([&] {
        const auto s = store();
        if (!s)
            return;
        const bool sites = s->hasSites();
        const std::optional<qint64> id = sites ? siteId() : std::nullopt;
        const qint64 site = id.value_or(0);

        // Webmaster backlinks and their domain list.
        if (sites) {
            loadAll(m_webmasterModel, WebmasterView(*s, site, dateOf(ComboBox4)));
            m_memo1 = FirstColumn(WebmasterView(*s, site, dateOf(ComboBox4)));
            setColumns(DBGrid1, m_webmasterModel, {{kLinksTitle + QStringLiteral(" (всего сайтов: ") + QString::number(m_memo1.size()) + u')', 400, false}});
        } else {
            m_webmasterModel->clear();
        }

        // Phrases with their positions on the latest check date.
        const PhraseListView phrases = LoadPhraseList(*s, id);
        ListView1->clear();
        ListView1->headerItem()->setText(1, phrases.positionTitle);
        ListView1->setColumnWidth(1, qMax(145, ListView1->header()->fontMetrics().horizontalAdvance(phrases.positionTitle) + 16));
        for (const PhraseView &p : phrases.rows) {
            auto *item = new QTreeWidgetItem(ListView1, {p.name, p.positionText, QString::number(p.id)});
            item->setTextAlignment(1, Qt::AlignCenter);
            item->setData(0, Qt::UserRole, p.image);
            if (p.image >= 0)
                item->setIcon(0, MakeIcon(p.image == 1 ? IconKind::TopTen : IconKind::Other, 16));
        }
        if (ListView1->topLevelItemCount() > 0) {
            ListView1->setCurrentItem(ListView1->topLevelItem(0));
            ListView1->setFocus();
            ListView1Click();
        } else {
            clearHistory();
        }

        // Pages.
        loadAll(m_pagesModel, PagesView(*s, site, dateOf(ComboBox2)));
        const int pages = ViewRowCount(*s, Collection::Pages, site, dateOf(ComboBox2));
        setColumns(DBGrid4, m_pagesModel, {{pages > 0 ? kPagesTitle + QStringLiteral(" (всего: ") + QString::number(pages) + u')' : kPagesTitle, 475, false},
                                           {QStringLiteral("Внутр. ссылок"), 80, true},
                                           {QStringLiteral("Внешних"), 80, true}});

        // Search backlinks.
        loadAll(m_linksModel, LinksView(*s, site, dateOf(ComboBox3)));
        const int links = ViewRowCount(*s, Collection::Links, site, dateOf(ComboBox3));
        setColumns(DBGrid2, m_linksModel, {{links > 0 ? kLinksTitle + QStringLiteral(" (всего найдено: ") + QString::number(links) + u')' : kLinksTitle, 475, false},
                                           {QStringLiteral("тИЦ"), 0, true}});
    });
    FormResize();
}

// --- Sites and dates ------------------------------------------------------------------

void TForm1::ComboBox1Select()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    GetDates();
    GetInfo();
    QApplication::restoreOverrideCursor();
}

void TForm1::DateSelect()
{
    GetInfo();
}

void TForm1::SpeedButton3Click()
{
    Form2->showDialog();
}

bool TForm1::addSite(const QString &text)
{
    for (int i = 0; i < ComboBox1->count(); ++i) {
        if (ComboBox1->itemText(i) == text) {
            m_dialogs->information(Form2, Form2->windowTitle(), QStringLiteral("Данный сайт уже добавлен в программу!"));
            Form2->resetField();
            return false;
        }
    }
    if (!m_dbOpen) {
        m_dialogs->error(Form2, Form2->windowTitle(), QStringLiteral("Рабочая база данных не открыта."));
        return false;
    }
    const bool added = guarded([&] { store()->addSite(text); }, Form2);
    if (!added)
        return false;
    ComboBox1->addItem(text);
    QStringList urls;
    for (int i = 0; i < ComboBox1->count(); ++i)
        urls << ComboBox1->itemText(i);
    SortSiteUrls(urls);
    ComboBox1->clear();
    ComboBox1->addItems(urls);
    ComboBox1->setCurrentIndex(urls.indexOf(text));
    GetDates();
    GetInfo();
    return true;
}

void TForm1::SpeedButton2Click()
{
    const QString site = ComboBox1->currentText();
    m_dialogs->question(this, kCaption, QStringLiteral("Удалить информацию и статистику сайта ") + site + QStringLiteral(" ?"),
                        [this, site](bool yes) {
        if (!yes)
            return;
        if (!guarded([&] { if (auto s = store()) s->deleteSite(site); }))
            return;
        const int index = ComboBox1->findText(site, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            ComboBox1->removeItem(index);
        ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
        GetDates();
        GetInfo();
    });
}

void TForm1::deleteCollection(int which)
{
    static const Collection tables[] = {Collection::Pages, Collection::Links, Collection::Webmaster};
    QComboBox *const selectors[] = {ComboBox2, ComboBox3, ComboBox4};
    const QString site = ComboBox1->currentText();
    QComboBox *selector = selectors[which];
    if (site.isEmpty()) {
        info(QStringLiteral("Не выбран сайт для обработки команды!"));
        return;
    }
    if (selector->count() == 0) {
        info(QStringLiteral("Нет данных для удаления!"));
        return;
    }
    const QString date = selector->currentText();
    static const char *const what[] = {"о страницах", "о ссылках из поиска", "о ссылках из WebMaster.Yandex"};
    const QString question = QStringLiteral("Удалить информацию ") + QString::fromUtf8(what[which]) + QStringLiteral(" для сайта ")
        + site + QStringLiteral(", полученную за ") + date + QStringLiteral(" г. ?");
    m_dialogs->question(this, kCaption, question, [this, which, site, date](bool yes) {
        if (!yes)
            return;
        guarded([&] {
            const auto s = store();
            const auto id = s ? s->siteId(site) : std::nullopt;
            if (id)
                s->deleteCollection(tables[which], *id, date);
        });
        GetDates();
        GetInfo();
    });
}

void TForm1::SpeedButton1Click() { deleteCollection(0); }
void TForm1::SpeedButton5Click() { deleteCollection(1); }
void TForm1::SpeedButton6Click() { deleteCollection(2); }

void TForm1::SpeedButton4Click()
{
    Form3->open();
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    if (m_dbOpen && !hasSites())
        Form2->showDialog();
}

void TForm1::Image1Click()
{
    m_dialogs->openUrl(QStringLiteral("http://") + ReadServiceSettings(*m_settings).productHost + u'/');
}

void TForm1::Button13Click()
{
    m_dialogs->openUrl(QStringLiteral("http://") + ReadServiceSettings(*m_settings).productHost + QStringLiteral("/default.asp?id=21"));
}

// --- grids -----------------------------------------------------------------------------

namespace {
QString currentValue(const QTableView *g, const QSqlQueryModel *model)
{
    const QModelIndex current = g->currentIndex();
    if (!current.isValid() || model->rowCount() == 0)
        return {};
    return model->data(model->index(current.row(), 0)).toString();
}
} // namespace

void TForm1::DBGrid4DblClick()
{
    const QString url = currentValue(DBGrid4, m_pagesModel);
    if (!url.isEmpty())
        m_dialogs->openUrl(url);
}

void TForm1::DBGrid2DblClick()
{
    if (!DBGrid2->currentIndex().isValid() || m_linksModel->rowCount() == 0)
        return;
    m_dialogs->openUrl(QStringLiteral("http://") + ReplaceAll(currentValue(DBGrid2, m_linksModel), QStringLiteral("http://"), QString()));
}

void TForm1::DBGrid1DblClick()
{
    if (!DBGrid1->currentIndex().isValid() || m_webmasterModel->rowCount() == 0)
        return;
    m_dialogs->openUrl(QStringLiteral("http://") + ReplaceAll(currentValue(DBGrid1, m_webmasterModel), QStringLiteral("http://"), QString()));
}

// --- phrases and history ------------------------------------------------------------------

void TForm1::Button5Click()
{
    if (!siteId()) {
        info(QStringLiteral("Не выбран сайт для добавления запроса!"));
        return;
    }
    Form4->showDialog();
}

void TForm1::addPhrase(const QString &text)
{
    guarded([&] {
        const auto id = siteId();
        if (!id) {
            m_dialogs->information(Form4, Form4->windowTitle(), QStringLiteral("Не выбран сайт для добавления запроса!"));
            return;
        }
        store()->addPhrase(*id, text);
    }, Form4);
    GetInfo();
}

void TForm1::Button6Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString phrase = item->text(0);
    const qint64 id = item->text(2).toLongLong();
    m_dialogs->question(this, kCaption,
                        QStringLiteral("Удалить запрос (ключевое слово: \"") + phrase + QStringLiteral("\") и всю статистику по нему?"),
                        [this, id](bool yes) {
        if (!yes)
            return;
        guarded([&] { store()->deletePhrase(id); });
        GetInfo();
    });
}

void TForm1::ListView1Click()
{
    QTreeWidgetItem *item = ListView1->currentItem();
    if (!item || !item->isSelected())
        return;
    showHistory(item->text(2).toLongLong(), item->text(0));
}

void TForm1::clearHistory()
{
    m_historyModel->clear();
    FillHistoryChart(DBChart1->chart(), {});
    label3->clear();
    label4->clear();
}

void TForm1::showHistory(qint64 phraseId, const QString &phrase)
{
    guarded([&] {
        const auto s = store();
        if (!s)
            return;
        loadAll(m_historyModel, s->select(QStringLiteral(
            "SELECT pos, substr(dates, 9, 2) || '.' || substr(dates, 6, 2) || '.' || substr(dates, 1, 4) "
            "FROM keys WHERE nk = ? AND pos > 0 ORDER BY dates DESC"), {phraseId}));
        setColumns(DBGrid3, m_historyModel, {{QStringLiteral("Позиция"), 48, true}, {QStringLiteral("Дата"), 60, true}});
        const auto [position, date] = historyColumnWidths(DBGrid3->fontMetrics());
        DBGrid3->setColumnWidth(0, position);
        DBGrid3->setColumnWidth(1, date);

        const QList<Check> newestFirst = FoundChecks(*s, phraseId, true);
        FillHistoryChart(DBChart1->chart(), newestFirst);

        label3->setText(PhraseLabel(phrase));
        label4->setText(HistorySummary(newestFirst));
    });
}

void TForm1::Button3Click()
{
    m_dialogs->saveFileName(this, QStringLiteral("Список ключевых слов и позиции (*.txt)|*.txt"), QStringLiteral("txt"),
                            [this](const QString &path) {
        if (path.isEmpty())
            return;
        QList<QPair<QString, QString>> rows;
        for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
            rows.append({ListView1->topLevelItem(i)->text(0), ListView1->topLevelItem(i)->text(1)});
        const WriteResult written = WriteTextFile(path, PhraseExportLines(rows));
        if (!written.ok) {
            m_dialogs->error(this, kCaption, written.error);
            return;
        }
        info(PhraseExportMessage(ComboBox1->currentText()));
    });
}

void TForm1::Button10Click()
{
    m_dialogs->saveFileName(this, QStringLiteral("Графический формат (*.bmp)|*.bmp"), QStringLiteral("bmp"),
                            [this](const QString &path) {
        if (path.isEmpty())
            return;
        QImage image(DBChart1->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            DBChart1->render(&p);
        }
        const WriteResult written = WriteChartImage(path, image, "BMP");
        if (!written.ok)
            m_dialogs->error(this, kCaption, written.error);
    });
}

// --- exports --------------------------------------------------------------------------------

void TForm1::exportPages(int kind)
{
    static const char *const filters[] = {"Список страниц сайта (*.txt)|*.txt", "Карта сайта в формате HTML|*.htm", "Карта сайта в формате XML|*.xml"};
    static const char *const suffixes[] = {"txt", "htm", "xml"};
    m_dialogs->saveFileName(this, QString::fromUtf8(filters[kind]), QString::fromLatin1(suffixes[kind]), [this, kind](const QString &path) {
        if (path.isEmpty())
            return;
        QStringList urls;
        const bool read = guarded([&] {
            if (const auto s = store())
                urls = FirstColumn(PagesView(*s, siteId().value_or(0), dateOf(ComboBox2)));
        });
        if (!read)
            return;
        const QString site = ComboBox1->currentText();
        WriteResult written;
        QString message;
        switch (kind) {
        case 0:
            written = WritePageList(path, urls);
            message = PageListSavedMessage(site);
            break;
        case 1:
            written = WriteHtmlSitemap(path, site, urls);
            message = HtmlSitemapSavedMessage(site);
            break;
        default:
            written = WriteXmlSitemap(path, site, urls, QDate::currentDate());
            message = XmlSitemapSavedMessage(site);
            break;
        }
        if (!written.ok)
            m_dialogs->error(this, kCaption, written.error);
        else
            info(message);
    });
}

void TForm1::Button7Click() { exportPages(0); }
void TForm1::Button8Click() { exportPages(1); }
void TForm1::Button9Click() { exportPages(2); }

void TForm1::exportBacklinks(bool webmaster)
{
    m_dialogs->saveFileName(this, QStringLiteral("Текстовой файл (*.txt)|*.txt"), QStringLiteral("txt"), [this, webmaster](const QString &path) {
        if (path.isEmpty())
            return;
        QStringList entries = m_memo1;
        if (!webmaster) {
            const bool read = guarded([&] {
                if (const auto s = store())
                    entries = FirstColumn(LinksView(*s, siteId().value_or(0), dateOf(ComboBox3)));
            });
            if (!read)
                return;
        }
        const WriteResult written = WriteBacklinkExport(path, entries, Form3->excludeSubdomains());
        if (!written.ok) {
            m_dialogs->error(this, kCaption, written.error);
            return;
        }
        info(BacklinkExportMessage(ComboBox1->currentText()));
    });
}

void TForm1::Button4Click() { exportBacklinks(false); }
void TForm1::Button2Click() { exportBacklinks(true); }

// --- run controller ----------------------------------------------------------------------------

void TForm1::lock()
{
    m_runLocked = true;
    PageControl1->setEnabled(false);
    PageControl2->setEnabled(false);
    btnStart->hide();
    btnPause->show();
    ComboBox1->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    for (QWidget *w : std::initializer_list<QWidget *>{ComboBox2, ComboBox3, ComboBox4, SpeedButton1, SpeedButton2, SpeedButton3,
                                                       SpeedButton4, SpeedButton5, SpeedButton6})
        w->setEnabled(false);
}

void TForm1::unlock()
{
    for (QWidget *w : std::initializer_list<QWidget *>{PageControl1, PageControl2, ComboBox2, ComboBox3, ComboBox4, SpeedButton1,
                                                       SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6,
                                                       Button7, Button8, Button9})
        w->setEnabled(true);
    StatusBar1->clearMessage();
    ProgressBar1->hide();
    btnStart->show();
    btnPause->hide();
    ComboBox1->setEnabled(true);
    QApplication::restoreOverrideCursor();
    m_runLocked = false;
}

void TForm1::btnStartClick()
{
    if (m_run)
        return; // the previous run is still ending
    if (ComboBox1->currentText().size() < 12) {
        info(QStringLiteral("Не указан URL сайта для обработки!"));
        return;
    }
    lock();
    dispatch();
}

void TForm1::dispatch()
{
    const QString site = ComboBox1->currentText();
    const ServiceSettings services = ReadServiceSettings(*m_settings);

    if (PageControl1->currentIndex() == 2 && PageControl2->currentIndex() == 1) {
        m_dialogs->openFileName(this, QStringLiteral("Файл внешних ссылок (*.txt)|*.txt"), [this](const QString &path) {
            if (path.isEmpty()) {
                unlock();
                emit runEnded();
                return;
            }
            startWebmasterImport(path, true);
        });
        return;
    }
    if (PageControl1->currentIndex() == 1) {
        for (QPushButton *b : {Button5, Button6, Button3, Button10})
            b->setEnabled(false);
        const int depth = Form3->depth();
        startRun([site, services, depth](const Store &s, HttpClient &http, RunContext &ctx) {
            return RunOutcome{CheckPositions(s, http, ctx, site, services, depth), true, {}};
        }, RunGrid::None);
        return;
    }
    if (PageControl1->currentIndex() == 0) {
        const QStringList exclusions = Form3->exclusions();
        startRun([site, services, exclusions](const Store &s, HttpClient &http, RunContext &ctx) {
            return RunOutcome{CrawlSite(s, http, ctx, site, services, exclusions), true, {}};
        }, RunGrid::Pages);
        return;
    }
    if (PageControl1->currentIndex() == 2 && PageControl2->currentIndex() == 0) {
        startRun([site, services](const Store &s, HttpClient &http, RunContext &ctx) {
            return RunOutcome{SearchLinks(s, http, ctx, site, services), true, {}};
        }, RunGrid::Links);
        return;
    }
    unlock();
}

void TForm1::startRun(CollectionRun::Job job, RunGrid grid)
{
    m_runGrid = grid;
    m_gridRefresh->setInterval(250);
    if (grid == RunGrid::Pages || grid == RunGrid::Links)
        for (QPushButton *b : {Button7, Button8, Button9})
            b->setEnabled(false);
    m_run = new CollectionRun(m_databasePath, m_cookies, ReadServiceSettings(*m_settings).httpTimeoutSeconds, std::move(job), this);
    WindowRunContext *ctx = m_run->context();
    connect(ctx, &WindowRunContext::statusChanged, this, [this](const QString &text) { StatusBar1->showMessage(text); });
    connect(ctx, &WindowRunContext::progressChanged, this, [this](int minimum, int maximum, int position, bool shown) {
        ProgressBar1->setRange(minimum, qMax(minimum, maximum));
        ProgressBar1->setValue(qBound(minimum, position, qMax(minimum, maximum)));
        ProgressBar1->setVisible(shown);
    });
    connect(ctx, &WindowRunContext::rowsStoredChanged, this, [this](int, const QString &title) {
        QTableView *g = m_runGrid == RunGrid::Pages ? DBGrid4 : m_runGrid == RunGrid::Links ? DBGrid2 : DBGrid1;
        if (m_runGrid != RunGrid::None && !title.isEmpty())
            g->model()->setHeaderData(0, Qt::Horizontal, title);
        if (!m_gridRefresh->isActive())
            m_gridRefresh->start();
    });
    connect(ctx, &WindowRunContext::positionColumnTitleChanged, this, [this](const QString &title) {
        ListView1->headerItem()->setText(1, title);
    });
    connect(ctx, &WindowRunContext::phraseRowCurrentChanged, this, [this](int row) {
        if (QTreeWidgetItem *item = ListView1->topLevelItem(row)) {
            ListView1->setCurrentItem(item);
            ListView1Click();
        }
    });
    connect(ctx, &WindowRunContext::phraseCellChanged, this, [this](int row, const QString &text) {
        if (QTreeWidgetItem *item = ListView1->topLevelItem(row))
            item->setText(1, text);
    });
    connect(m_run, &CollectionRun::finished, this, &TForm1::runFinished);
    m_run->start();
}

void TForm1::refreshRunGrid()
{
    if (m_runGrid == RunGrid::None)
        return;
    guarded([&] {
        const auto s = store();
        if (!s)
            return;
        const qint64 id = siteId().value_or(0);
        const QString today = s->today();
        QSqlQueryModel *model = m_runGrid == RunGrid::Pages ? m_pagesModel : m_runGrid == RunGrid::Links ? m_linksModel : m_webmasterModel;
        const QString title = model->headerData(0, Qt::Horizontal).toString();
        QTableView *g = m_runGrid == RunGrid::Pages ? DBGrid4 : m_runGrid == RunGrid::Links ? DBGrid2 : DBGrid1;
        const int width = g->columnWidth(0);
        QElapsedTimer reading;
        reading.start();
        loadAll(model, m_runGrid == RunGrid::Pages ? PagesView(*s, id, today)
                       : m_runGrid == RunGrid::Links ? LinksView(*s, id, today) : WebmasterView(*s, id, today));
        model->setHeaderData(0, Qt::Horizontal, title);
        g->setColumnWidth(0, width);
        g->scrollToBottom();
        // A long grid is re-read less often, so that re-reading takes at most a fifth
        // of the window's time.
        m_gridRefresh->setInterval(qMax(250, int(4 * reading.elapsed())));
    });
}

void TForm1::startWebmasterImport(const QString &path, bool inRun)
{
    m_importByButton = !inRun;
    Edit1->setText(QDir::toNativeSeparators(path));
    if (!inRun) {
        // Keeps to the Site selected now: the selector is locked while the import works.
        ComboBox1->setEnabled(false);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    btnStart->setEnabled(false);
    for (QWidget *w : std::initializer_list<QWidget *>{ComboBox2, ComboBox3, ComboBox4, SpeedButton1, SpeedButton2, SpeedButton3,
                                                       SpeedButton4, SpeedButton5, SpeedButton6, Button1, Button2})
        w->setEnabled(false);
    const QString site = ComboBox1->currentText();
    startRun([site, path](const Store &s, HttpClient &, RunContext &ctx) {
        const WebmasterImport result = ImportWebmasterFile(s, ctx, site, path);
        RunOutcome outcome;
        outcome.message = result.message;
        outcome.refresh = result.outcome == WebmasterImport::Imported;
        return outcome;
    }, RunGrid::Webmaster);
}

void TForm1::Button1Click()
{
    if (m_run)
        return;
    if (ComboBox1->currentText().size() < 12) {
        info(QStringLiteral("Не указан URL сайта для обработки!"));
        return;
    }
    m_dialogs->openFileName(this, QStringLiteral("Файл внешних ссылок (*.txt)|*.txt"), [this](const QString &path) {
        if (!path.isEmpty() && !m_run)
            startWebmasterImport(path, false);
    });
}

void TForm1::btnPauseClick()
{
    CollectionRun *run = m_run;
    if (!run)
        return;
    m_dialogs->question(this, kCaption,
                        QStringLiteral("Отстановить выполнение сбора данных, для сайта ") + ComboBox1->currentText() + QStringLiteral(" ?"),
                        [this, run](bool yes) {
        if (!yes || m_run != run)
            return;
        btnStart->show();
        btnPause->hide();
        ComboBox1->setEnabled(true);
        run->context()->requestStop();
    });
}

void TForm1::runFinished(const RunOutcome &outcome)
{
    m_gridRefresh->stop();
    if (m_run)
        m_run->wait();
    if (!outcome.error.isEmpty()) {
        m_dialogs->error(this, kCaption, outcome.error, [this] { endRun(); });
        return;
    }
    if (outcome.refresh) {
        GetDates();
        GetInfo();
    }
    if (ProgressBar1->isVisible())
        ProgressBar1->setValue(ProgressBar1->maximum());
    if (outcome.message.isEmpty())
        endRun();
    else
        info(outcome.message, [this] { endRun(); });
}

void TForm1::endRun()
{
    if (m_run) {
        m_run->deleteLater();
        m_run = nullptr;
    }
    m_runGrid = RunGrid::None;
    for (QPushButton *b : {Button5, Button6, Button3, Button10})
        b->setEnabled(true);
    if (m_importByButton) {
        m_importByButton = false;
        for (QWidget *w : std::initializer_list<QWidget *>{btnStart, ComboBox1, ComboBox2, ComboBox3, ComboBox4, SpeedButton1,
                                                           SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5, SpeedButton6})
            w->setEnabled(true);
        ProgressBar1->hide();
        StatusBar1->clearMessage();
        QApplication::restoreOverrideCursor();
    } else {
        unlock();
    }
    btnStart->setEnabled(true);
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    emit runEnded();
    if (m_closeRequested)
        QTimer::singleShot(0, this, &QWidget::close);
}

} // namespace quorin
