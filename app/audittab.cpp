#include "audittab.h"

#include "userdialogs.h"
#include "viewkit.h"
#include "workspace.h"

#include "common/textfile.h"
#include "crawl/audit.h"
#include "crawl/auditexport.h"
#include "store/database.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QThread>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

enum ExportKind { IssuesCsv, IssuesXlsx, FactsXlsx, ReportHtml, ExportKinds };

// The kind code each row of the kinds grid stands for.
constexpr int kKindRole = Qt::UserRole + 1;

QString SeverityText(const QString &severity)
{
    if (severity == u"error")
        return u"ошибка"_s;
    if (severity == u"warning")
        return u"предупреждение"_s;
    return u"замечание"_s;
}

QStyle::StandardPixmap SeverityIcon(const QString &severity)
{
    if (severity == u"error")
        return QStyle::SP_MessageBoxCritical;
    if (severity == u"warning")
        return QStyle::SP_MessageBoxWarning;
    return QStyle::SP_MessageBoxInformation;
}

// The title the pages grid gives a fact's column.
QString FactTitle(const QString &fact)
{
    static const QHash<QString, QString> titles = {
        {u"title"_s, u"Заголовок"_s},   {u"description"_s, u"Описание"_s}, {u"ms"_s, u"Время, мс"_s},
        {u"images_no_alt"_s, u"Без alt"_s}, {u"depth"_s, u"Глубина"_s},   {u"words"_s, u"Слов"_s},
        {u"h1_count"_s, u"H1"_s},
    };
    return titles.value(fact, fact);
}

// The value of a fact's column of a page, as the listings write it.
QString FactValue(const FactRow &row, const QString &fact)
{
    const QStringList header = FactHeader();
    const qsizetype at = header.indexOf(fact);
    return at < 0 ? QString() : FactFields(row).value(at);
}

QStandardItem *NumberItem(qint64 value)
{
    auto *item = new QStandardItem;
    item->setData(value, Qt::DisplayRole);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

// One reading of a Site's audit on the tab's thread.
struct AuditTab::Reading {
    QString databasePath;
    qint64 siteId = 0;
    QString site;
    QString dateText;
    AuditThresholds thresholds;
    std::vector<FactRow> facts;
    std::vector<AuditIssue> issues;
    QString error;
};

AuditTab::AuditTab(Workspace *workspace, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
{
    setObjectName(u"AuditTab"_s);
    auto *layout = TabPageLayout(this);

    auto *strip = new FlowLayout;
    auto *dateLabel = new QLabel(u"Дата сканирования:"_s, this);
    m_dates = new QComboBox(this);
    m_dates->setObjectName(u"AuditDates"_s);
    m_dates->setMinimumContentsLength(10);
    m_dates->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    dateLabel->setBuddy(m_dates);
    strip->addWidget(dateLabel);
    strip->addWidget(m_dates);
    m_summary = new QLabel(this);
    m_summary->setObjectName(u"AuditSummary"_s);
    strip->addWidget(m_summary);
    const char *const names[] = {"AuditIssuesCsv", "AuditIssuesXlsx", "AuditFactsXlsx", "AuditReport"};
    const QString texts[] = {u"Проблемы CSV"_s, u"Проблемы XLSX"_s, u"Страницы XLSX"_s, u"Отчёт HTML"_s};
    for (int k = 0; k < ExportKinds; ++k) {
        QPushButton *button = PushButton(QString::fromLatin1(names[k]), texts[k], this);
        connect(button, &QPushButton::clicked, this, [this, k] { exportAudit(k); });
        strip->addWidget(button);
        m_exports << button;
    }
    layout->addLayout(strip);

    m_kindsModel = new QStandardItemModel(0, 2, this);
    m_kindsModel->setHorizontalHeaderLabels({u"Проблема"_s, u"Адресов"_s});
    m_kindsGrid = Grid(u"AuditKinds"_s, m_kindsModel, this);
    m_kindsGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_kindsGrid->verticalHeader()->hide();
    m_kindsGrid->setSelectionMode(QAbstractItemView::SingleSelection);

    m_pagesModel = new QStandardItemModel(0, 2, this);
    m_pagesGrid = Grid(u"AuditPages"_s, m_pagesModel, this);
    SetAddressColumn(m_pagesGrid, 0);
    m_pagesGrid->verticalHeader()->hide();
    // The addresses take what the other columns leave.
    m_pagesGrid->horizontalHeader()->setStretchLastSection(false);
    m_filter = GridFilterBox(u"AuditFilter"_s, {m_pagesGrid}, this);
    m_filter->setPlaceholderText(u"Фильтр адресов"_s);

    auto *pagesPane = new QWidget(this);
    auto *pagesLayout = new QVBoxLayout(pagesPane);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pagesLayout->addWidget(m_filter);
    pagesLayout->addWidget(m_pagesGrid, 3);
    m_inlinksTitle = new QLabel(u"Ссылаются на адрес:"_s, pagesPane);
    m_inlinks = new QListWidget(pagesPane);
    m_inlinks->setObjectName(u"AuditInlinks"_s);
    m_inlinksTitle->setBuddy(m_inlinks);
    pagesLayout->addWidget(m_inlinksTitle);
    pagesLayout->addWidget(m_inlinks, 1);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(u"AuditSplit"_s);
    split->setChildrenCollapsible(false);
    split->addWidget(m_kindsGrid);
    split->addWidget(pagesPane);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The names of the kinds show whole at the narrowest window.
    m_kindsGrid->setMinimumWidth(fontMetrics().horizontalAdvance(u"Неиндексируемый адрес в карте сайта"_s) + 90);
    layout->addWidget(split, 1);

    // The keyboard walks the tab in reading order.
    setTabOrder(m_dates, m_exports.first());
    for (int k = 1; k < m_exports.size(); ++k)
        setTabOrder(m_exports[k - 1], m_exports[k]);
    setTabOrder(m_exports.last(), m_kindsGrid);
    setTabOrder(m_kindsGrid, m_filter);
    setTabOrder(m_filter, m_pagesGrid);
    setTabOrder(m_pagesGrid, m_inlinks);

    connect(m_dates, &QComboBox::activated, this, &AuditTab::reload);
    connect(m_kindsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &AuditTab::showKind);
    connect(m_pagesGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &AuditTab::showInlinks);
    connect(m_pagesGrid, &QTableView::doubleClicked, this, &AuditTab::openCurrentPage);
    connect(m_inlinks, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { m_workspace->dialogs()->openUrl(item->text()); });
    showKinds();
}

AuditTab::~AuditTab()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

QList<QWidget *> AuditTab::runButtons() const
{
    QList<QWidget *> buttons;
    for (QPushButton *b : m_exports)
        buttons << b;
    return buttons;
}

QStringList AuditTab::storedDates(const Store &store, qint64 siteId) const
{
    return siteId > 0 ? AuditDates(store, siteId) : QStringList();
}

void AuditTab::setDates(const QStringList &dates)
{
    const QString shown = m_dates->currentText();
    m_dates->clear();
    m_dates->addItems(dates);
    const int keep = m_dates->findText(shown);
    m_dates->setCurrentIndex(keep >= 0 && m_workspace->site() == m_site ? keep : (dates.isEmpty() ? -1 : 0));
}

void AuditTab::reload()
{
    if (m_thread) {
        m_again = true;
        return;
    }
    startReading();
}

void AuditTab::refreshDuringRun(const QString &today)
{
    if (m_dates->findText(today) < 0) {
        m_dates->insertItem(0, today);
        m_dates->setCurrentIndex(0);
    }
    if (m_dates->currentText() == today)
        reload();
}

void AuditTab::startReading()
{
    auto reading = std::make_shared<Reading>();
    reading->databasePath = m_workspace->databasePath();
    reading->site = m_workspace->site();
    reading->siteId = m_workspace->siteId().value_or(0);
    reading->dateText = m_dates->currentText();
    reading->thresholds = ReadAuditThresholds(m_workspace->settings());
    if (reading->siteId <= 0 || reading->dateText.isEmpty()) {
        apply(reading);
        return;
    }
    m_thread = QThread::create([this, reading] {
        const QString connection = u"audit-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const DbResult opened = OpenDatabase(reading->databasePath, connection);
        if (!opened.ok) {
            reading->error = opened.error;
        } else {
            try {
                const Store store(QSqlDatabase::database(connection));
                reading->facts = LoadFacts(store, reading->siteId, reading->dateText);
                reading->issues = ComputeIssues(store, reading->siteId, reading->dateText, reading->thresholds);
            } catch (const StoreError &e) {
                reading->error = DatabaseErrorText(e.message(), reading->databasePath);
            }
        }
        CloseDatabase(connection);
        QMetaObject::invokeMethod(this, [this, reading] {
            m_thread->wait();
            delete m_thread;
            m_thread = nullptr;
            apply(reading);
            if (std::exchange(m_again, false))
                startReading();
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}

void AuditTab::apply(const std::shared_ptr<Reading> &reading)
{
    if (!reading->error.isEmpty())
        m_workspace->error(reading->error);
    m_site = reading->site;
    m_dateText = reading->dateText;
    m_facts = std::move(reading->facts);
    m_issues = std::move(reading->issues);
    showKinds();
    emit loaded();
}

void AuditTab::showKinds()
{
    const QString chosen = m_kindsGrid->currentIndex().isValid()
                               ? m_kindsGrid->currentIndex().siblingAtColumn(0).data(kKindRole).toString()
                               : QString();
    QHash<QString, int> counts;
    for (const AuditIssue &issue : m_issues)
        ++counts[issue.kind];
    m_kindsModel->removeRows(0, m_kindsModel->rowCount());
    int errors = 0, warnings = 0, notices = 0;
    for (const IssueKind &kind : IssueKinds()) {
        auto *name = new QStandardItem(style()->standardIcon(SeverityIcon(kind.severity)), kind.name);
        name->setData(kind.code, kKindRole);
        name->setToolTip(SeverityText(kind.severity) + u": "_s + kind.code);
        const int count = counts.value(kind.code);
        (kind.severity == u"error" ? errors : kind.severity == u"warning" ? warnings : notices) += count;
        m_kindsModel->appendRow({name, NumberItem(count)});
    }
    m_kindsGrid->resizeColumnToContents(1);
    m_summary->setText(m_dateText.isEmpty() ? u"Нет сканирования по новым правилам ссылок"_s
                                            : u"Страниц: %1 · ошибок: %2 · предупреждений: %3 · замечаний: %4"_s
                                                  .arg(m_facts.size())
                                                  .arg(errors)
                                                  .arg(warnings)
                                                  .arg(notices));
    for (QPushButton *b : std::as_const(m_exports))
        b->setEnabled(!m_dateText.isEmpty() && (!m_issues.empty() || !m_facts.empty()));
    // The kind chosen before, else the first that has addresses.
    int row = -1;
    for (int r = 0; r < m_kindsModel->rowCount(); ++r) {
        const QString code = m_kindsModel->item(r, 0)->data(kKindRole).toString();
        if (code == chosen || (row < 0 && chosen.isEmpty() && counts.value(code) > 0))
            row = r;
    }
    if (row >= 0)
        m_kindsGrid->setCurrentIndex(m_kindsGrid->model()->index(
            qobject_cast<QSortFilterProxyModel *>(m_kindsGrid->model())->mapFromSource(m_kindsModel->index(row, 0)).row(), 0));
    showKind();
}

void AuditTab::showKind()
{
    const QString code = m_kindsGrid->currentIndex().siblingAtColumn(0).data(kKindRole).toString();
    QString fact;
    for (const AuditKindText &text : AuditKindTexts())
        if (text.kind == code)
            fact = text.fact;
    const bool brokenLink = code == u"broken-link";
    QStringList titles = {brokenLink ? u"Страница со ссылкой"_s : u"Адрес"_s,
                          brokenLink ? u"Битая ссылка"_s : u"Подробно"_s, u"Статус"_s};
    if (!fact.isEmpty())
        titles << FactTitle(fact);
    QHash<QString, const FactRow *> facts;
    for (const FactRow &row : m_facts)
        facts.insert(row.url, &row);
    m_pagesModel->clear();
    m_pagesModel->setHorizontalHeaderLabels(titles);
    for (const AuditIssue &issue : m_issues) {
        if (issue.kind != code)
            continue;
        const FactRow *row = facts.value(issue.url);
        QList<QStandardItem *> cells = {new QStandardItem(issue.url), new QStandardItem(issue.detail),
                                        row ? NumberItem(row->status) : new QStandardItem};
        cells[0]->setToolTip(issue.url);
        cells[1]->setToolTip(issue.detail);
        if (!fact.isEmpty()) {
            const QString value = row ? FactValue(*row, fact) : QString();
            bool number = false;
            const qint64 n = value.toLongLong(&number);
            cells << (number ? NumberItem(n) : new QStandardItem(value));
        }
        m_pagesModel->appendRow(cells);
    }
    m_pagesGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < titles.size(); ++c) {
        m_pagesGrid->resizeColumnToContents(c);
        m_pagesGrid->setColumnWidth(c, qMin(m_pagesGrid->columnWidth(c), 320));
    }
    showInlinks();
}

void AuditTab::showInlinks()
{
    m_inlinks->clear();
    const QModelIndex current = m_pagesGrid->currentIndex();
    if (!current.isValid() || m_dateText.isEmpty())
        return;
    // A broken link's row names the target; another row the address itself.
    const bool brokenLink = m_kindsGrid->currentIndex().siblingAtColumn(0).data(kKindRole).toString() == u"broken-link";
    const QString address = current.siblingAtColumn(brokenLink ? 1 : 0).data().toString();
    const qint64 siteId = m_workspace->siteId().value_or(0);
    m_workspace->guarded([&] {
        if (const auto s = m_workspace->store())
            m_inlinks->addItems(LoadInlinks(*s, siteId, address, m_dateText));
    });
}

void AuditTab::openCurrentPage()
{
    const QString url = CurrentValue(m_pagesGrid);
    if (!url.isEmpty())
        m_workspace->dialogs()->openUrl(url);
}

void AuditTab::exportAudit(int kind)
{
    static const char *const filters[] = {"Проблемы сайта в формате CSV (*.csv)|*.csv",
                                          "Проблемы сайта в формате XLSX (*.xlsx)|*.xlsx",
                                          "Страницы сайта в формате XLSX (*.xlsx)|*.xlsx", "Отчёт об аудите (*.html)|*.html"};
    static const char *const suffixes[] = {"csv", "xlsx", "xlsx", "html"};
    static const char *const kinds[] = {"issues-csv", "issues-xlsx", "facts-xlsx", "audit-html"};
    static const char *const whats[] = {"issues", "issues", "facts", "audit"};
    m_workspace->saveExport(window(), QString::fromLatin1(kinds[kind]), QString::fromUtf8(filters[kind]),
                            QString::fromLatin1(suffixes[kind]), QString::fromLatin1(whats[kind]), m_dateText,
                            [this, kind](const QString &path) {
        if (path.isEmpty())
            return;
        // What the grids show is written: nothing is read again.
        WriteResult written;
        QString message;
        switch (kind) {
        case IssuesCsv:
            written = WriteIssuesCsv(path, m_issues);
            message = IssuesSavedMessage(m_site);
            break;
        case IssuesXlsx:
            written = WriteIssuesXlsx(path, m_issues);
            message = IssuesSavedMessage(m_site);
            break;
        case FactsXlsx:
            written = WriteFactsXlsx(path, m_facts);
            message = FactsSavedMessage(m_site);
            break;
        default: {
            AuditReport report;
            report.site = m_site;
            report.dateText = m_dateText;
            report.facts = m_facts;
            report.issues = m_issues;
            report.kinds = AuditKindTexts();
            report.thresholds = ReadAuditThresholds(m_workspace->settings());
            const bool read = m_workspace->guarded([&] {
                if (const auto s = m_workspace->store())
                    report.answers = CountCrawlAnswers(*s, m_workspace->siteId().value_or(0), m_dateText);
            });
            if (!read)
                return;
            written = WriteAuditHtml(path, report);
            message = AuditReportSavedMessage(m_site);
            break;
        }
        }
        if (!written.ok) {
            m_workspace->error(written.error);
            return;
        }
        m_workspace->tellWritten(path);
        m_workspace->info(message);
    });
}

} // namespace quorin
