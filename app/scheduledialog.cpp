/*
 * Lists schedules in a table and adds or removes them through a Scheduler that works on a
 * short-lived thread. Listing, adding and removing share one path, inBackground(): it sets m_busy,
 * makes the change if there is one, reads the list again, and hands both results to the window's
 * thread, which updates the message and the table and clears m_busy. addClicked() first puts the
 * form through its checks on the program, the calendar text, and the site with its kinds. The
 * notify and wait settings skip that path and are stored as soon as they change.
 */
#include "scheduledialog.h"

#include "viewkit.h"
#include "workspace.h"

#include "common/settings.h"
#include "schedule/schedulekinds.h"
#include "store/serverdatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QThread>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// The command-line program beside this one (installed and built side by side differ:
// bin/ for both, or app/ and cli/ of the build folder), else the one on PATH.
QString CliProgram()
{
    // The first executable candidate wins. The canonical path has no ".." or symbolic links left
    // in it.
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &candidate : QStringList{dir + u"/quorin-web-cli"_s, dir + u"/../cli/quorin-web-cli"_s})
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    // Gives an empty string when PATH has no such program either; addClicked() tests for that
    // before it adds anything.
    return QStandardPaths::findExecutable(u"quorin-web-cli"_s);
}

} // namespace

// Fills the controls before connecting their signals, so loading the stored values writes nothing
// back. It ends with refresh(), so the dialog is already busy when the constructor returns.
ScheduleDialog::ScheduleDialog(Workspace *workspace, QWidget *parent, std::unique_ptr<CommandRunner> runner,
                               QString program)
    : QDialog(parent)
    , m_workspace(workspace)
    , m_runner(std::move(runner))
    , m_program(program.isEmpty() ? CliProgram() : std::move(program))
{
    setObjectName(u"FormSchedule"_s);
    setWindowTitle(u"Расписание"_s);
    auto *layout = new QVBoxLayout(this);

    // The column order is shared with showEntries(), and removeClicked() reads the ID from column
    // 0: change them together.
    ScheduleList = new QTableWidget(0, 6, this);
    ScheduleList->setObjectName(u"ScheduleList"_s);
    ScheduleList->setHorizontalHeaderLabels(
        {u"ID"_s, u"Сайт"_s, u"Что собирать"_s, u"Когда"_s, u"Следующий запуск"_s, u"Последний результат"_s});
    ScheduleList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ScheduleList->setSelectionMode(QAbstractItemView::SingleSelection);
    ScheduleList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ScheduleList->setTabKeyNavigation(false);
    ScheduleList->horizontalHeader()->setStretchLastSection(true);
    ScheduleList->verticalHeader()->hide();
    layout->addWidget(ScheduleList, 1);

    auto *group = new QGroupBox(u"Новое расписание"_s, this);
    auto *form = new QFormLayout(group);
    ScheduleSite = new QComboBox(group);
    ScheduleSite->setObjectName(u"ScheduleSite"_s);
    form->addRow(u"Сайт:"_s, ScheduleSite);
    // Three kinds a row: the collections, the consoles, the audit report.
    auto *kinds = new QGridLayout;
    // The qualified name is needed: inside the class, plain ScheduleKinds is the member list of
    // check boxes, not the function.
    for (const ScheduleKind &kind : quorin::ScheduleKinds()) {
        auto *box = new QCheckBox(kind.title, group);
        // The object name has ':' replaced by '_', so it can't be turned back into the kind. The
        // property "kind" keeps the exact name, and addClicked() reads that.
        box->setObjectName(u"ScheduleKind_"_s + QString(kind.name).replace(u':', u'_'));
        box->setProperty("kind", kind.name);
        // A kind that can't run, or can't run from the window, is still listed but disabled, with
        // the reason as its tool tip. The user can't tick it, so it stays out of a new schedule.
        if (!kind.run || !kind.notInWindow.isEmpty()) {
            box->setEnabled(false);
            box->setToolTip(kind.run ? kind.notInWindow : KindNotAvailableMessage(kind.name));
        }
        // The list's size before the append is the new box's index: with 4 boxes present, the
        // fifth goes to row 1, column 1. Appending first would shift the whole grid by one place.
        kinds->addWidget(box, int(ScheduleKinds.size()) / 3, int(ScheduleKinds.size()) % 3);
        ScheduleKinds << box;
    }
    form->addRow(u"Собирать:"_s, kinds);
    auto *when = new QHBoxLayout;
    ScheduleRepeat = new QComboBox(group);
    ScheduleRepeat->setObjectName(u"ScheduleRepeat"_s);
    // The positions matter: repeatChanged() compares the index with 1 and 2, and addClicked()
    // casts it to ScheduleTiming::Kind. A reordering here must be matched there.
    ScheduleRepeat->addItems({u"Ежедневно"_s, u"Еженедельно"_s, u"По календарю systemd"_s});
    ScheduleDay = new QComboBox(group);
    ScheduleDay->setObjectName(u"ScheduleDay"_s);
    // Monday comes first because addClicked() takes the index plus 1 as the weekday: "пн" gives 1,
    // "вс" gives 7.
    ScheduleDay->addItems({u"пн"_s, u"вт"_s, u"ср"_s, u"чт"_s, u"пт"_s, u"сб"_s, u"вс"_s});
    ScheduleTime = new QTimeEdit(QTime(3, 0), group);
    ScheduleTime->setObjectName(u"ScheduleTime"_s);
    ScheduleTime->setDisplayFormat(u"HH:mm"_s);
    ScheduleCalendar = new QLineEdit(group);
    ScheduleCalendar->setObjectName(u"ScheduleCalendar"_s);
    ScheduleCalendar->setPlaceholderText(u"Mon..Fri *-*-* 08:00"_s);
    for (QWidget *w : std::initializer_list<QWidget *>{ScheduleRepeat, ScheduleDay, ScheduleTime, ScheduleCalendar})
        when->addWidget(w);
    form->addRow(u"Когда:"_s, when);
    ScheduleQueue = new QCheckBox(u"Ставить в очередь заданий сервера, а не собирать на этом компьютере"_s, group);
    ScheduleQueue->setObjectName(u"ScheduleQueue"_s);
    ScheduleQueue->setToolTip(u"Задания выполняют обработчики очереди (quorin-web-cli worker) на любых компьютерах "
                              "с доступом к базе."_s);
    ScheduleQueue->setVisible(IsServerDatabase(m_workspace->databasePath()));
    form->addRow(QString(), ScheduleQueue);
    layout->addWidget(group);

    ScheduleNotify = new QCheckBox(u"Уведомлять об окончании сбора по расписанию"_s, this);
    ScheduleNotify->setObjectName(u"ScheduleNotify"_s);
    ScheduleNotify->setChecked(ReadIntSetting(m_workspace->settings(), keys::scheduleNotify) != 0);
    layout->addWidget(ScheduleNotify);
    auto *waitRow = new QHBoxLayout;
    auto *waitLabel = new QLabel(u"Ждать окончания идущего сбора того же сайта, с:"_s, this);
    ScheduleWait = new QSpinBox(this);
    ScheduleWait->setObjectName(u"ScheduleWait"_s);
    // The range has to be set before the value: a new spin box allows 0 to 99 and would cut a
    // larger stored number to 99.
    ScheduleWait->setRange(0, kMaxScheduleWaitSeconds);
    ScheduleWait->setValue(
        qBound(0, ReadIntSetting(m_workspace->settings(), keys::scheduleWait), kMaxScheduleWaitSeconds));
    waitLabel->setBuddy(ScheduleWait);
    waitRow->addWidget(waitLabel);
    waitRow->addWidget(ScheduleWait);
    waitRow->addStretch();
    layout->addLayout(waitRow);

    ScheduleMessage = new QLabel(this);
    ScheduleMessage->setObjectName(u"ScheduleMessage"_s);
    ScheduleMessage->setWordWrap(true);
    ScheduleMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(ScheduleMessage);

    // Close has the reject role and so ends the dialog through rejected(). The two buttons added
    // below have the action role, which leaves the dialog open.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    ScheduleAdd = buttons->addButton(u"Добавить"_s, QDialogButtonBox::ActionRole);
    ScheduleAdd->setObjectName(u"ScheduleAdd"_s);
    ScheduleRemove = buttons->addButton(u"Удалить"_s, QDialogButtonBox::ActionRole);
    ScheduleRemove->setObjectName(u"ScheduleRemove"_s);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ScheduleAdd, &QPushButton::clicked, this, &ScheduleDialog::addClicked);
    connect(ScheduleRemove, &QPushButton::clicked, this, &ScheduleDialog::removeClicked);
    connect(ScheduleRepeat, &QComboBox::currentIndexChanged, this, &ScheduleDialog::repeatChanged);
    // sync() writes the value out at once, so another process reading the same settings needn't
    // wait for this one to save them later.
    connect(ScheduleNotify, &QCheckBox::toggled, this, [this](bool on) {
        m_workspace->settings().setValue(QLatin1String(keys::scheduleNotify), on ? u"1"_s : u"0"_s);
        m_workspace->settings().sync();
    });
    connect(ScheduleWait, &QSpinBox::valueChanged, this, [this](int seconds) {
        m_workspace->settings().setValue(QLatin1String(keys::scheduleWait), QString::number(seconds));
        m_workspace->settings().sync();
    });
    // The same condition as in setBusy(): selecting a row during background work must not enable
    // the button early.
    connect(ScheduleList, &QTableWidget::itemSelectionChanged, this,
            [this] { ScheduleRemove->setEnabled(!m_busy && !ScheduleList->selectedItems().isEmpty()); });
    // The combo box took index 0 before its signal was connected, so the slot hasn't run yet. This
    // call hides the day and the calendar field for the initial daily choice.
    repeatChanged();
    resize(720, 460);
    refresh();
}

ScheduleDialog::~ScheduleDialog() = default;

// Daily shows the time, weekly the day and the time, and calendar just the text field. Hidden
// fields keep their values, so switching back restores them.
void ScheduleDialog::repeatChanged()
{
    const int repeat = ScheduleRepeat->currentIndex();
    ScheduleDay->setVisible(repeat == 1);
    ScheduleTime->setVisible(repeat != 2);
    ScheduleCalendar->setVisible(repeat == 2);
}

// Refills the sites at once and then asks for the listing. While other work is running the listing
// request is dropped, and just the sites are renewed.
void ScheduleDialog::refresh()
{
    // Taken before clear(), which would lose the user's choice.
    const QString chosen = ScheduleSite->currentText();
    ScheduleSite->clear();
    m_workspace->guarded(
        [&] {
        if (const std::optional<Store> store = m_workspace->store())
            ScheduleSite->addItems(store->siteUrls());
        },
        this);
    // The earlier choice comes first, then the workspace's current site. If neither is in the new
    // list, the combo box stays on the first item it selected by itself.
    if (const int at = ScheduleSite->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive); at >= 0)
        ScheduleSite->setCurrentIndex(at);
    else if (const int current = ScheduleSite->findText(m_workspace->site(), Qt::MatchExactly | Qt::MatchCaseSensitive);
             current >= 0)
        ScheduleSite->setCurrentIndex(current);
    inBackground({});
}

// A call made while busy is dropped, not queued. An empty `work` leaves `change` unset, which the
// closing step uses to tell a plain listing from a change.
void ScheduleDialog::inBackground(std::function<ScheduleChange(Scheduler &)> work)
{
    if (m_busy)
        return;
    setBusy(true);
    struct Outcome {
        std::optional<ScheduleChange> change;
        QList<ScheduleEntry> entries;
    };
    // Shared by the worker and the closing step, so it lives until both are done with it. It needs
    // no lock: the worker writes before finished() is emitted, and the window reads after that.
    const auto outcome = std::make_shared<Outcome>();
    // systemctl and crontab may take their time: the window stays live meanwhile.
    QThread *thread = QThread::create([outcome, work, runner = m_runner, program = m_program] {
        Scheduler scheduler(*runner, program);
        // The change comes before the listing, so the table shows its effect.
        if (work)
            outcome->change = work(scheduler);
        outcome->entries = scheduler.list();
    });
    // The thread has no parent, so it deletes itself once finished, even when the dialog has gone.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // With `this` as context the lambda runs on the dialog's thread, and destroying the dialog
    // drops the connection. The worker itself captures no `this`, so it can finish on its own
    // copies.
    connect(thread, &QThread::finished, this, [this, outcome] {
        // A plain listing leaves the earlier message standing.
        if (outcome->change)
            showMessage(outcome->change->message, outcome->change->ok);
        showEntries(outcome->entries);
        // Comes after the table is filled, because setBusy() looks at the selection to decide on
        // the remove button.
        setBusy(false);
    });
    thread->start();
}

void ScheduleDialog::setBusy(bool busy)
{
    m_busy = busy;
    ScheduleAdd->setEnabled(!busy);
    ScheduleRemove->setEnabled(!busy && !ScheduleList->selectedItems().isEmpty());
}

void ScheduleDialog::showEntries(const QList<ScheduleEntry> &entries)
{
    // setRowCount() drops surplus rows and setItem() deletes the item it replaces, so the table
    // needs no clearing first.
    ScheduleList->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const ScheduleEntry &e = entries[row];
        const QStringList cells = {e.schedule.id,
                                   e.schedule.site,
                                   (e.schedule.queue ? u"в очередь: "_s : QString()) + e.schedule.kinds.join(u' '),
                                   TimingText(e.schedule.timing),
                                   e.nextRun.isValid() ? e.nextRun.toString(u"dd.MM.yyyy HH:mm"_s) : u"-"_s,
                                   ResultText(e.last)};
        for (int column = 0; column < cells.size(); ++column)
            ScheduleList->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    ScheduleList->resizeColumnsToContents();
}

void ScheduleDialog::showMessage(const QString &text, bool ok)
{
    ScheduleMessage->setText(text);
    // Keeps the result beside the text, since the wording alone doesn't mark a failure.
    ScheduleMessage->setProperty("failed", !ok);
}

void ScheduleDialog::addClicked()
{
    // The method is public and can be called without the button, so the disabled button isn't
    // enough of a guard.
    if (m_busy)
        return;
    if (m_program.isEmpty()) {
        showMessage(u"Не найдена программа quorin-web-cli: расписание запускает её."_s, false);
        return;
    }
    QStringList kinds;
    for (const QCheckBox *box : std::as_const(ScheduleKinds))
        if (box->isChecked())
            kinds << box->property("kind").toString();
    // The fields are filled from the hidden controls too; `kind` tells which of them count. A
    // weekly run on "ср" at 03:00 gives weekday 3, hour 3, minute 0.
    ScheduleTiming timing;
    timing.kind = ScheduleTiming::Kind(ScheduleRepeat->currentIndex());
    timing.weekday = ScheduleDay->currentIndex() + 1;
    timing.hour = ScheduleTime->time().hour();
    timing.minute = ScheduleTime->time().minute();
    timing.calendar = ScheduleCalendar->text().trimmed();
    if (timing.kind == ScheduleTiming::Calendar)
        if (const QString refusal = CalendarRefusal(timing.calendar); !refusal.isEmpty()) {
            showMessage(refusal, false);
            return;
        }
    const QString site = ScheduleSite->currentText();
    // The constructor hides the box when the database isn't on a server, and a hidden box counts
    // as not ticked.
    const bool queue = ScheduleQueue->isVisible() && ScheduleQueue->isChecked();
    // Stays empty when the check has no objection; otherwise it holds the text to show. Jobs for
    // the queue and runs on this machine have separate checks.
    QString refusal;
    if (!m_workspace->guarded(
            [&] {
        if (const std::optional<Store> store = m_workspace->store())
            refusal = queue ? JobRefusal(*store, site, kinds) : ScheduleRefusal(*store, site, kinds);
            },
            this))
        return;
    if (!refusal.isEmpty()) {
        showMessage(refusal, false);
        return;
    }
    Schedule schedule = MakeSchedule(m_workspace->databasePath(), site, kinds, timing);
    if (queue) {
        // The workers write the reports: the schedule only puts the jobs in the queue.
        schedule.queue = true;
        schedule.reports.clear();
    }
    // The schedule is captured by value because the work runs after this function has returned.
    inBackground([schedule](Scheduler &scheduler) { return scheduler.add(schedule); });
}

void ScheduleDialog::removeClicked()
{
    const QList<QTableWidgetItem *> selected = ScheduleList->selectedItems();
    if (m_busy || selected.isEmpty())
        return;
    // Selecting a row selects its cells, so the first one is enough to find the row. The ID is
    // copied as text, and the worker needs nothing from the table.
    const QString id = ScheduleList->item(selected.first()->row(), 0)->text();
    inBackground([id](Scheduler &scheduler) { return scheduler.remove(id); });
}

// Keeps the plain `workspace` pointer for later clicks, so the workspace must outlive the button.
QToolButton *ScheduleButton(Workspace *workspace, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"ScheduleButton"_s);
    button->setText(u"Расписание"_s);
    button->setAutoRaise(true);
    SetHint(button, u"Расписание|Сбор данных по расписанию"_s);
    // The window is looked up at the click, not at creation, since the button may have been moved
    // into another window by then.
    QObject::connect(button, &QToolButton::clicked, button, [workspace, button] {
        auto *dialog = new ScheduleDialog(workspace, button->window());
        // Each click makes a new dialog, and open() returns at once, so closing has to delete it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    return button;
}

} // namespace quorin
