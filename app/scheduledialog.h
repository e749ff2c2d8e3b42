#pragma once

#include "schedule/scheduler.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;
class QToolButton;
class QWidget;

namespace quorin {

class Workspace;

// "Расписание": the schedules of collections with their next run and last result, and
// adding and removing them, as quorin-web-cli schedule does (the same Scheduler, the
// same checks and messages). Opened with open(); what add and remove did is shown in
// the dialog's own line (label "ScheduleMessage"), never in a box of its own.
class ScheduleDialog : public QDialog
{
    Q_OBJECT

public:
    // `runner`: how systemctl and crontab are reached (tests give a stand-in);
    // `program`: the command-line program the schedules start, by default the one
    // beside this program or on PATH.
    ScheduleDialog(Workspace *workspace, QWidget *parent = nullptr,
                   std::unique_ptr<CommandRunner> runner = MakeProcessRunner(), QString program = {});
    ~ScheduleDialog() override;

    // Reads the Sites, and the schedules on a thread of their own (systemctl and crontab
    // are asked meanwhile; the add and remove buttons wait for it).
    void refresh();
    // True while the schedules are being read, added or removed.
    bool isBusy() const { return m_busy; }
    void addClicked();
    void removeClicked();

    QTableWidget *ScheduleList;
    QComboBox *ScheduleSite;
    QList<QCheckBox *> ScheduleKinds; // one per kind, in the order of ScheduleKinds()
    QComboBox *ScheduleRepeat;        // daily, weekly, calendar
    QComboBox *ScheduleDay;
    QTimeEdit *ScheduleTime;
    QLineEdit *ScheduleCalendar;
    // Only on a server database: the run puts the kinds in the queue of jobs, which the
    // workers (quorin-web-cli worker) take, instead of running them on this machine.
    QCheckBox *ScheduleQueue;
    QPushButton *ScheduleAdd;
    QPushButton *ScheduleRemove;
    QCheckBox *ScheduleNotify;
    QSpinBox *ScheduleWait; // seconds a scheduled run waits for a running collection
    QLabel *ScheduleMessage;

private:
    // Runs `work` (none: only the listing) and then reads the schedules, on a thread of
    // its own; shows the outcome when done, unless the dialog has gone by then.
    void inBackground(std::function<ScheduleChange(Scheduler &)> work);
    void setBusy(bool busy);
    void showEntries(const QList<ScheduleEntry> &entries);
    void showMessage(const QString &text, bool ok);
    void repeatChanged();

    Workspace *m_workspace;
    std::shared_ptr<CommandRunner> m_runner; // shared with a thread that may outlive the dialog
    QString m_program;
    bool m_busy = false;
};

// The button of the main window's status bar that opens the dialog (objectName
// "ScheduleButton").
QToolButton *ScheduleButton(Workspace *workspace, QWidget *parent);

} // namespace quorin
