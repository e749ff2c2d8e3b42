#include "dialogs.h"

#include "accountsdialog.h"

#include "common/settings.h"
#include "common/siteaddress.h"
#include "positions/searchapi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorin {
namespace {

QPushButton *makeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// The default button and the cancel button, stacked at the right of a dialog.
QVBoxLayout *buttonColumn(QPushButton *defaultButton, QPushButton *cancelButton)
{
    defaultButton->setDefault(true);
    auto *column = new QVBoxLayout;
    column->addWidget(defaultButton);
    column->addWidget(cancelButton);
    column->addStretch();
    return column;
}

// A group box holding one line edit named Edit1.
QGroupBox *editGroup(const QString &title, QLineEdit **edit, QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    *edit = new QLineEdit(group);
    (*edit)->setObjectName(QStringLiteral("Edit1"));
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(*edit);
    return group;
}

// The whole-number settings of the dialog beyond its designed controls: key, label, range.
struct NumberSetting {
    const char *key;
    const char *label;
    int minimum;
    int maximum;
    bool advanced;
};
const NumberSetting kNumberSettings[] = {
    {keys::httpTimeout, "Время ожидания ответа, с:", 1, kMaxHttpTimeoutSeconds, false},
    {keys::maxPages, "Не больше страниц (0 — без ограничения):", 0, 100000000, false},
    {keys::maxDepth, "Не дальше ссылок от главной (0 — без ограничения):", 0, 1000000, false},
    {keys::readThreads, "Потоков разбора страниц (0 — по числу ядер, не больше 8):", 0, 16, true},
    {keys::titleMax, "Длинный заголовок (title), символов больше:", 1, 1000, true},
    {keys::descriptionMax, "Длинное описание (description), символов больше:", 1, 5000, true},
    {keys::slowMs, "Медленный ответ, мс больше:", 1, 600000, true},
    {keys::deepPages, "Глубокая страница, переходов от главной больше:", 1, 1000, true},
    {keys::lowWords, "Мало текста, слов меньше:", 0, 100000, true},
};

// The text settings: key, label, and whether the search APIs' group holds it.
struct TextSetting {
    const char *key;
    const char *label;
    bool advanced;
    bool searchApi;
};
const TextSetting kTextSettings[] = {
    {keys::caFile, "Файл сертификатов (CA):", false, false},
    {keys::yandexHost, "Оценка числа страниц:", true, false},
    {keys::qipHost, "Поиск для проверки позиций:", true, false},
    {keys::yahooHost, "Поиск внешних ссылок:", true, false},
    {keys::barHost, "Индекс цитирования:", true, false},
    {keys::productHost, "Сайт программы:", true, false},
    {keys::searchRegion, "Регион Яндекса (число):", true, true},
    {keys::searchLocation, "Место для SerpApi:", true, true},
    {keys::searchLanguage, "Язык выдачи (ru, en…):", true, true},
    {keys::yandexFolderId, "Каталог Yandex Cloud:", true, true},
    {keys::yandexSearchHost, "Адрес Yandex Search API:", true, true},
    {keys::yandexOperationHost, "Адрес операций Yandex Cloud:", true, true},
    {keys::serpapiHost, "Адрес SerpApi:", true, true},
};

const QString kClassicRulesLine = QStringLiteral(
    "Классические: страница читается как текст, по относительным ссылкам, без перенаправлений; ссылки ./…, #… и "
    "абсолютные https:// читаются буквально.");
const QString kStandardRulesLine = QStringLiteral(
    "Стандартные: ссылки по RFC 3986 из разбора HTML, перенаправления внутри сайта, запросы параллельно; сайты "
    "https сканируются так всегда.");

} // namespace

// --- TForm2 -----------------------------------------------------------------------

TForm2::TForm2(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Добавление сайта"));
    setWindowModality(Qt::WindowModal);

    Label2 = new QLabel(QStringLiteral("Для начала работы добавьте сайт для анализа."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->hide();
    QGroupBox *group = editGroup(QStringLiteral("URL сайта"), &Edit1, this);
    Edit1->setText(QStringLiteral("http://"));
    Edit1->setMinimumWidth(300);
    // Room for the longest hint whether it shows or not, so that the dialog keeps its
    // size while the address is typed.
    Label1 = new QLabel(group);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont small = Label1->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    Label1->setFont(small);
    Label1->setForegroundRole(QPalette::PlaceholderText);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setMinimumSize(QFontMetrics(small).size(0, SiteAddressHint(QString())));
    QSizePolicy keep = Label1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    Label1->setSizePolicy(keep);
    group->layout()->addWidget(Label1);
    auto *rulesRow = new QHBoxLayout;
    auto *rulesLabel = new QLabel(QStringLiteral("Правила ссылок:"), group);
    LinkRules = new QComboBox(group);
    LinkRules->setObjectName(QStringLiteral("LinkRules"));
    LinkRules->addItems({QStringLiteral("как в настройках"), QStringLiteral("классические"), QStringLiteral("стандартные")});
    LinkRules->setToolTip(QStringLiteral("Классические правила читают ссылки ./…, #… и абсолютные https:// буквально; "
                                         "сайты https всегда сканируются по стандартным"));
    rulesLabel->setBuddy(LinkRules);
    rulesRow->addWidget(rulesLabel);
    rulesRow->addWidget(LinkRules);
    rulesRow->addStretch(1);
    static_cast<QVBoxLayout *>(group->layout())->addLayout(rulesRow);
    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("OK"), this);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("Отмена"), this);

    auto *outer = new QVBoxLayout(this);
    outer->addWidget(Label2);
    auto *layout = new QHBoxLayout;
    layout->addWidget(group);
    layout->addLayout(buttonColumn(Button1, Button2));
    outer->addLayout(layout);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    connect(Edit1, &QLineEdit::textChanged, this, &TForm2::Edit1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    Edit1Change();
}

void TForm2::resetField()
{
    Edit1->setText(QStringLiteral("http://"));
    Edit1->deselect();
    Edit1->setCursorPosition(7);
    LinkRules->setCurrentIndex(0);
    Edit1Change();
}

void TForm2::showDialog(bool firstStart)
{
    resetField();
    Label2->setVisible(firstStart);
    adjustSize();
    open();
    centreOnOwner();
    Edit1->setFocus();
    Edit1->deselect();
    Edit1->setCursorPosition(7);
}

void TForm2::centreOnOwner()
{
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    const QRect frame = frameGeometry();
    move(owner->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
}

void TForm2::Edit1Change()
{
    const QString text = Edit1->text();
    const bool acceptable = IsSiteAddressAcceptable(text);
    Button1->setEnabled(acceptable);
    Label1->setText(acceptable ? QString() : SiteAddressHint(text));
    Label1->setVisible(!acceptable);
    LinkRules->setEnabled(!IsSecureSiteAddress(text));
}

void TForm2::Button1Click()
{
    if (!Button1->isEnabled())
        return;
    if (!accepted || accepted(Edit1->text()))
        accept();
}

// --- TForm3 -----------------------------------------------------------------------

TForm3::TForm3(QSettings *settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowModality(Qt::ApplicationModal);

    auto *depthGroup = new QGroupBox(QStringLiteral("Проверка позиций"), this);
    Label1 = new QLabel(QStringLiteral("Глубина проверки: до 500 позиции"), depthGroup);
    Label1->setObjectName(QStringLiteral("Label1"));
    TrackBar1 = new QSlider(Qt::Horizontal, depthGroup);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(1, 100);
    TrackBar1->setPageStep(5);
    TrackBar1->setValue(50);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(5);
    auto *depthLayout = new QVBoxLayout(depthGroup);
    depthLayout->addWidget(Label1);
    depthLayout->addWidget(TrackBar1);

    auto *exportGroup = new QGroupBox(QStringLiteral("Экспорт ссылок"), this);
    CheckBox1 = new QCheckBox(QStringLiteral("При эспорте исключить ссылки расположенных на поддоменах"), exportGroup);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    const QString hint = QStringLiteral("Включите опцию, если хотите при эспорте исключить ссылки расположенных на поддоменах");
    CheckBox1->setToolTip(hint);
    CheckBox1->setStatusTip(hint);
    auto *exportLayout = new QVBoxLayout(exportGroup);
    exportLayout->addWidget(CheckBox1);

    auto *filterGroup = new QGroupBox(QStringLiteral("Исключать страницы при сканирование сайта"), this);
    FiltrUrl = new QPlainTextEdit(filterGroup);
    FiltrUrl->setObjectName(QStringLiteral("FiltrUrl"));
    FiltrUrl->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FiltrUrl->setLineWrapMode(QPlainTextEdit::NoWrap);
    // One fragment a line: Tab moves on rather than typing a tab into a fragment.
    FiltrUrl->setTabChangesFocus(true);
    // Room for six fragments; more scroll.
    FiltrUrl->setMaximumHeight(FiltrUrl->fontMetrics().lineSpacing() * 6 + 2 * FiltrUrl->frameWidth() + 8);
    auto *filterLayout = new QVBoxLayout(filterGroup);
    filterLayout->addWidget(FiltrUrl);

    auto *requestGroup = new QGroupBox(QStringLiteral("Запросы к сайтам"), this);
    CheckBox2 = new QCheckBox(QStringLiteral("Соблюдать правила robots.txt при сканировании сайта"), requestGroup);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    Label2 = new QLabel(QStringLiteral("Пауза между запросами, мс:"), requestGroup);
    Label2->setObjectName(QStringLiteral("Label2"));
    SpinEdit1 = new QSpinBox(requestGroup);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(0, kMaxCrawlDelayMs);
    SpinEdit1->setSingleStep(100);
    Label5 = new QLabel(QStringLiteral("Запросов одновременно:"), requestGroup);
    Label5->setObjectName(QStringLiteral("Label5"));
    SpinEdit2 = new QSpinBox(requestGroup);
    SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
    SpinEdit2->setRange(1, kMaxConnections);
    const QString connectionsHint = QStringLiteral("Сколько страниц сайта запрашивать одновременно при сканировании "
                                                   "по стандартным правилам (сайты https)");
    SpinEdit2->setToolTip(connectionsHint);
    SpinEdit2->setStatusTip(connectionsHint);
    Label5->setBuddy(SpinEdit2);
    Label3 = new QLabel(QStringLiteral("User-Agent:"), requestGroup);
    Label3->setObjectName(QStringLiteral("Label3"));
    Edit1 = new QLineEdit(requestGroup);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label4 = new QLabel(QStringLiteral("Прокси:"), requestGroup);
    Label4->setObjectName(QStringLiteral("Label4"));
    Edit2 = new QLineEdit(requestGroup);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setPlaceholderText(QStringLiteral("пусто, env или адрес прокси"));
    const QString proxyHint = QStringLiteral("Пусто: без прокси. env: прокси из переменных http_proxy, https_proxy и "
                                             "no_proxy. Иначе адрес прокси, например 127.0.0.1:3128");
    Edit2->setToolTip(proxyHint);
    Edit2->setStatusTip(proxyHint);
    Label2->setBuddy(SpinEdit1);
    Label3->setBuddy(Edit1);
    Label4->setBuddy(Edit2);
    auto *requestLayout = new QGridLayout(requestGroup);
    requestLayout->addWidget(CheckBox2, 0, 0, 1, 2);
    requestLayout->addWidget(Label2, 1, 0);
    auto *paceLayout = new QHBoxLayout;
    paceLayout->addWidget(SpinEdit1);
    paceLayout->addSpacing(12);
    paceLayout->addWidget(Label5);
    paceLayout->addWidget(SpinEdit2);
    paceLayout->addStretch(1);
    requestLayout->addLayout(paceLayout, 1, 1);
    requestLayout->addWidget(Label3, 2, 0);
    requestLayout->addWidget(Edit1, 2, 1);
    requestLayout->addWidget(Label4, 3, 0);
    requestLayout->addWidget(Edit2, 3, 1);
    requestLayout->setColumnStretch(1, 1);

    int requestRow = 4;
    const auto addNumber = [](const NumberSetting &n, QWidget *parent, QGridLayout *grid, int row) {
        auto *label = new QLabel(QString::fromUtf8(n.label), parent);
        auto *spin = new QSpinBox(parent);
        spin->setObjectName(QLatin1String(n.key));
        spin->setRange(n.minimum, n.maximum);
        label->setBuddy(spin);
        grid->addWidget(label, row, 0);
        grid->addWidget(spin, row, 1, Qt::AlignLeft);
    };
    const auto addText = [](const TextSetting &t, QWidget *parent, QGridLayout *grid, int row) {
        auto *label = new QLabel(QString::fromUtf8(t.label), parent);
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QLatin1String(t.key));
        edit->setPlaceholderText(DefaultSetting(QLatin1String(t.key)));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    addNumber(kNumberSettings[0], requestGroup, requestLayout, requestRow++);
    addText(kTextSettings[0], requestGroup, requestLayout, requestRow++);
    textControl(keys::caFile)->setPlaceholderText(QStringLiteral("пусто: только системные сертификаты"));

    auto *crawlGroup = new QGroupBox(QStringLiteral("Сканирование сайта"), this);
    auto *crawlLayout = new QGridLayout(crawlGroup);
    auto *rulesLabel = new QLabel(QStringLiteral("Правила ссылок:"), crawlGroup);
    LinkRules = new QComboBox(crawlGroup);
    LinkRules->setObjectName(QLatin1String(keys::linkRules));
    LinkRules->addItems({QStringLiteral("классические"), QStringLiteral("стандартные")});
    rulesLabel->setBuddy(LinkRules);
    crawlLayout->addWidget(rulesLabel, 0, 0);
    crawlLayout->addWidget(LinkRules, 0, 1, Qt::AlignLeft);
    int crawlRow = 1;
    for (const QString &line : {kClassicRulesLine, kStandardRulesLine}) {
        auto *note = new QLabel(line, crawlGroup);
        note->setWordWrap(true);
        QFont small = note->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        note->setFont(small);
        crawlLayout->addWidget(note, crawlRow++, 0, 1, 2);
    }
    addNumber(kNumberSettings[1], crawlGroup, crawlLayout, crawlRow++);
    addNumber(kNumberSettings[2], crawlGroup, crawlLayout, crawlRow++);
    crawlLayout->setColumnStretch(1, 1);

    Advanced = new QToolButton(this);
    Advanced->setObjectName(QStringLiteral("Advanced"));
    Advanced->setText(QStringLiteral("Дополнительно"));
    Advanced->setCheckable(true);
    Advanced->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Advanced->setArrowType(Qt::RightArrow);
    Advanced->setAutoRaise(true);
    AdvancedPanel = new QWidget(this);
    AdvancedPanel->setObjectName(QStringLiteral("AdvancedPanel"));
    auto *advancedLayout = new QVBoxLayout(AdvancedPanel);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    auto *hostsGroup = new QGroupBox(QStringLiteral("Адреса сервисов"), AdvancedPanel);
    auto *hostsLayout = new QGridLayout(hostsGroup);
    int hostRow = 0;
    for (const TextSetting &t : kTextSettings)
        if (t.advanced && !t.searchApi)
            addText(t, hostsGroup, hostsLayout, hostRow++);
    hostsLayout->setColumnStretch(1, 1);
    auto *searchGroup = new QGroupBox(QStringLiteral("Проверка позиций через API поиска"), AdvancedPanel);
    auto *searchLayout = new QGridLayout(searchGroup);
    auto *sourceLabel = new QLabel(QStringLiteral("Источник позиций:"), searchGroup);
    PositionSource = new QComboBox(searchGroup);
    PositionSource->setObjectName(QLatin1String(keys::positionSource));
    for (const quorin::PositionSource source : kPositionSources)
        PositionSource->addItem(PositionSourceTitle(source), PositionSourceName(source));
    sourceLabel->setBuddy(PositionSource);
    searchLayout->addWidget(sourceLabel, 0, 0);
    searchLayout->addWidget(PositionSource, 0, 1, Qt::AlignLeft);
    int searchRow = 1;
    for (const TextSetting &t : kTextSettings)
        if (t.searchApi)
            addText(t, searchGroup, searchLayout, searchRow++);
    searchLayout->setColumnStretch(1, 1);
    auto *auditGroup = new QGroupBox(QStringLiteral("Пороги проверки сайта"), AdvancedPanel);
    auto *auditLayout = new QGridLayout(auditGroup);
    int auditRow = 0;
    for (const NumberSetting &n : kNumberSettings)
        if (n.advanced)
            addNumber(n, auditGroup, auditLayout, auditRow++);
    auditLayout->setColumnStretch(1, 1);
    advancedLayout->addWidget(hostsGroup);
    advancedLayout->addWidget(searchGroup);
    advancedLayout->addWidget(auditGroup);
    AdvancedPanel->hide();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("SettingsPanel"));
    auto *groups = new QVBoxLayout(content);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->addWidget(depthGroup);
    groups->addWidget(exportGroup);
    groups->addWidget(filterGroup, 1);
    groups->addWidget(requestGroup);
    groups->addWidget(crawlGroup);
    groups->addWidget(Advanced, 0, Qt::AlignLeft);
    groups->addWidget(AdvancedPanel);
    // The groups scroll when the dialog does not fit the screen.
    Scroll = new QScrollArea(this);
    Scroll->setObjectName(QStringLiteral("Scroll"));
    Scroll->setFrameShape(QFrame::NoFrame);
    Scroll->setWidgetResizable(true);
    Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Scroll->setWidget(content);

    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("ОК"), this);
    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("Отмена"), this);

    // The webmaster consoles' sign-ins, in a dialog of their own.
    Button3 = makeButton(QStringLiteral("Button3"), QStringLiteral("Кабинеты…"), this);
    Button3->setToolTip(QStringLiteral("Кабинеты вебмастера: вход в Яндекс.Вебмастер, Google Search Console и Bing"));
    connect(Button3, &QPushButton::clicked, this, [this] {
        auto *accounts = new AccountsDialog(m_settings, nullptr, this);
        accounts->setAttribute(Qt::WA_DeleteOnClose);
        accounts->open();
    });
    auto *column = buttonColumn(Button2, Button1);
    column->insertWidget(2, Button3);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Scroll, 1);
    layout->addLayout(column);
    fitToScreen();
    connect(Advanced, &QToolButton::toggled, this, [this](bool shown) {
        Advanced->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
        AdvancedPanel->setVisible(shown);
        fitToScreen();
        if (shown)
            Scroll->ensureWidgetVisible(AdvancedPanel);
    });

    connect(TrackBar1, &QSlider::valueChanged, this, &TForm3::TrackBar1Change);
    connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    FormCreate();
}

void TForm3::fitToScreen()
{
    // 480 × 289 as designed, or what the texts need in the font in use; no larger than
    // the screen, the rest reached by scrolling.
    QWidget *content = Scroll->widget();
    content->adjustSize();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Scroll);
    const QSize buttons = Button2->sizeHint();
    const QMargins m = layout()->contentsMargins();
    QSize wanted(content->sizeHint().width() + scrollBar + layout()->spacing() + buttons.width() + m.left() + m.right(),
                 content->sizeHint().height() + m.top() + m.bottom());
    wanted = wanted.expandedTo(QSize(480, 289));
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (screen) {
        // Room for the window manager's frame.
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        wanted = wanted.boundedTo(room);
    }
    setFixedSize(wanted);
}

QSpinBox *TForm3::numberControl(const char *key) const
{
    return findChild<QSpinBox *>(QLatin1String(key));
}

QLineEdit *TForm3::textControl(const char *key) const
{
    return findChild<QLineEdit *>(QLatin1String(key));
}

void TForm3::FormCreate()
{
    // The slider keeps a stored value outside 1..100 at the nearer end.
    TrackBar1->setValue(ReadIntSetting(*m_settings, keys::tops));
    TrackBar1Change(TrackBar1->value());
    CheckBox1->setChecked(ReadIntSetting(*m_settings, keys::explink) != 0);
    readRequestSettings();
}

void TForm3::readRequestSettings()
{
    const ServiceSettings services = ReadServiceSettings(*m_settings);
    CheckBox2->setChecked(services.robots);
    SpinEdit1->setValue(services.crawlDelayMs);
    SpinEdit2->setValue(services.connections);
    Edit1->setText(services.userAgent);
    Edit2->setText(services.proxy);
    LinkRules->setCurrentIndex(services.standardLinkRules ? 1 : 0);
    PositionSource->setCurrentIndex(qMax(0, PositionSource->findData(services.positionSource)));
    for (const NumberSetting &n : kNumberSettings)
        numberControl(n.key)->setValue(ReadIntSetting(*m_settings, n.key));
    for (const TextSetting &t : kTextSettings)
        textControl(t.key)->setText(ReadSetting(*m_settings, QLatin1String(t.key)));
}

void TForm3::TrackBar1Change(int position)
{
    Label1->setText(QStringLiteral("Глубина проверки: до ") + QString::number(position * 10) + QStringLiteral(" позиции"));
}

void TForm3::Button2Click()
{
    m_settings->setValue(QLatin1String(keys::tops), QString::number(TrackBar1->value()));
    m_settings->setValue(QLatin1String(keys::explink), CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // A request setting is written only when it differs from what the settings give
    // now, so that an untouched one keeps following its default.
    const ServiceSettings now = ReadServiceSettings(*m_settings);
    if (CheckBox2->isChecked() != now.robots)
        m_settings->setValue(QLatin1String(keys::robots), CheckBox2->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (SpinEdit1->value() != now.crawlDelayMs)
        m_settings->setValue(QLatin1String(keys::crawlDelay), QString::number(SpinEdit1->value()));
    if (SpinEdit2->value() != now.connections)
        m_settings->setValue(QLatin1String(keys::connections), QString::number(SpinEdit2->value()));
    const QString userAgent = Edit1->text().trimmed();
    if (userAgent.isEmpty())
        m_settings->remove(QLatin1String(keys::userAgent));
    else if (userAgent != now.userAgent)
        m_settings->setValue(QLatin1String(keys::userAgent), userAgent);
    if (Edit2->text().trimmed() != now.proxy)
        m_settings->setValue(QLatin1String(keys::proxy), Edit2->text().trimmed());
    if ((LinkRules->currentIndex() == 1) != now.standardLinkRules)
        m_settings->setValue(QLatin1String(keys::linkRules), LinkRules->currentIndex() == 1 ? QStringLiteral("standard")
                                                                                            : QStringLiteral("classic"));
    if (const QString source = PositionSource->currentData().toString();
        source != PositionSource->itemData(qMax(0, PositionSource->findData(now.positionSource))).toString())
        m_settings->setValue(QLatin1String(keys::positionSource), source);
    for (const NumberSetting &n : kNumberSettings)
        if (const int value = numberControl(n.key)->value(); value != ReadIntSetting(*m_settings, n.key))
            m_settings->setValue(QLatin1String(n.key), QString::number(value));
    for (const TextSetting &t : kTextSettings) {
        const QString text = textControl(t.key)->text().trimmed();
        // An emptied host goes back to its default; an emptied CA file means none.
        if (text.isEmpty() && qstrcmp(t.key, keys::caFile) != 0)
            m_settings->remove(QLatin1String(t.key));
        else if (text != ReadSetting(*m_settings, QLatin1String(t.key)))
            m_settings->setValue(QLatin1String(t.key), text);
    }
    m_settings->sync();
    readRequestSettings();
    accept();
}

void TForm3::Button1Click()
{
    // The controls keep what the user set for the rest of this program run; the request
    // settings, which every collection reads from the settings, go back to the stored
    // values.
    readRequestSettings();
    reject();
}

int TForm3::depth() const { return TrackBar1->value(); }
bool TForm3::excludeSubdomains() const { return CheckBox1->isChecked(); }

QStringList TForm3::exclusions() const
{
    const QString text = FiltrUrl->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// --- TForm4 -----------------------------------------------------------------------

TForm4::TForm4(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("Добавить запрос"));
    setWindowModality(Qt::WindowModal);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowSystemMenuHint & ~Qt::WindowContextHelpButtonHint);

    QGroupBox *group = editGroup(QStringLiteral("Ключевая фраза"), &Edit1, this);
    Edit1->setMaxLength(kMaxTextLength);
    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("OK"), this);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("Отмена"), this);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttonColumn(Button1, Button2));
    setFixedSize(sizeHint().expandedTo(QSize(350, 88)));

    connect(Edit1, &QLineEdit::textChanged, this, &TForm4::Edit1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FormShow();
}

void TForm4::showDialog()
{
    FormShow();
    open();
    Edit1->setFocus();
}

void TForm4::FormShow()
{
    Edit1->clear();
    Button1->setEnabled(false);
}

void TForm4::Edit1Change()
{
    Button1->setEnabled(!Edit1->text().isEmpty());
}

void TForm4::Button1Click()
{
    if (!Button1->isEnabled())
        return;
    if (accepted)
        accepted(Edit1->text());
    accept();
}

} // namespace quorin
