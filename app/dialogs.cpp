#include "dialogs.h"

#include "accountsdialog.h"

#include "common/settings.h"
#include "common/siteaddress.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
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

} // namespace

// --- TForm2 -----------------------------------------------------------------------

TForm2::TForm2(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Добавление сайта"));
    setWindowModality(Qt::WindowModal);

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
    Button1 = makeButton(QStringLiteral("Button1"), QStringLiteral("OK"), this);
    Button2 = makeButton(QStringLiteral("Button2"), QStringLiteral("Отмена"), this);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttonColumn(Button1, Button2));
    layout->setSizeConstraint(QLayout::SetFixedSize);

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
    Edit1Change();
}

void TForm2::showDialog()
{
    resetField();
    open();
    Edit1->setFocus();
    Edit1->deselect();
    Edit1->setCursorPosition(7);
}

void TForm2::Edit1Change()
{
    const QString text = Edit1->text();
    const bool acceptable = IsSiteAddressAcceptable(text);
    Button1->setEnabled(acceptable);
    Label1->setText(acceptable ? QString() : SiteAddressHint(text));
    Label1->setVisible(!acceptable);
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

    auto *groups = new QVBoxLayout;
    groups->addWidget(depthGroup);
    groups->addWidget(exportGroup);
    groups->addWidget(filterGroup, 1);
    groups->addWidget(requestGroup);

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
    layout->addLayout(groups, 1);
    layout->addLayout(column);
    // 480 × 289 as designed, or what the texts need in the font in use.
    setFixedSize(sizeHint().expandedTo(QSize(480, 289)));

    connect(TrackBar1, &QSlider::valueChanged, this, &TForm3::TrackBar1Change);
    connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    FormCreate();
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
