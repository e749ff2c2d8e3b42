#pragma once

// Schedules as the system keeps them: the program's own unit files under
// $XDG_CONFIG_HOME/systemd/user, enabled through `systemctl --user`, or, where no user
// systemd runs, the program's own lines of the user's crontab; and the last result of
// each in a small state file ($XDG_STATE_HOME/quorin-web/schedules.ini). Nothing here
// opens the working database.

#include "schedule.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorin {

// What a program the scheduler starts gave back.
struct CommandResult {
    int exitCode = -1; // -1: it could not be started or did not end
    QByteArray out;
    QByteArray err;
};

// The seam to systemctl, systemd-analyze and crontab: a real process found on PATH,
// or a stand-in in tests.
class CommandRunner
{
public:
    virtual ~CommandRunner() = default;
    virtual CommandResult run(const QString &program, const QStringList &arguments, const QByteArray &input = {}) = 0;
};
// Starts the program found on PATH and waits for it (at most half a minute).
std::unique_ptr<CommandRunner> MakeProcessRunner();

// The last run of a schedule, as the state file keeps it.
struct ScheduleResult {
    QDateTime at; // invalid: never ran
    bool ok = false;
    QString text; // the closing messages or why it failed, one line
};

// One line of the listing.
struct ScheduleEntry {
    Schedule schedule;
    QDateTime nextRun; // invalid when it cannot be told
    ScheduleResult last;
};

// The outcome of add or remove: ok and what was done, or why nothing was.
struct ScheduleChange {
    bool ok = false;
    QString message;
    QString id;
};

QString UserUnitFolder();    // $XDG_CONFIG_HOME/systemd/user
QString ScheduleStatePath(); // $XDG_STATE_HOME/quorin-web/schedules.ini

// The last result of the schedule `id`, and writing it.
ScheduleResult LastScheduleResult(const QString &id);
void StoreScheduleResult(const QString &id, const ScheduleResult &result);
// "никогда", "успешно DD.MM.YYYY HH:MM: TEXT", "ошибка DD.MM.YYYY HH:MM: TEXT".
QString ResultText(const ScheduleResult &result);

// A schedule of the Site's kinds on the working database `database` (made absolute);
// with audit-report, its reports go to `reports`, by default the folder audit-reports
// beside the database.
Schedule MakeSchedule(const QString &database, const QString &site, const QStringList &kinds,
                      const ScheduleTiming &timing, const QString &reports = {});

class Scheduler
{
public:
    // `program`: the command-line program the schedules start, an absolute path.
    Scheduler(CommandRunner &runner, QString program);

    // True when a user systemd answers.
    bool systemdRuns();

    // Writes and enables the schedule (its id is made here). Refuses one that exists
    // already, with the same or another timing of the same work on the same ID.
    ScheduleChange add(Schedule schedule);
    ScheduleChange remove(const QString &id);
    // Every schedule of the program, unit files first, then crontab lines, each by ID.
    QList<ScheduleEntry> list();
    std::optional<Schedule> find(const QString &id);

private:
    QList<Schedule> unitSchedules() const;
    // The user's crontab; false when it cannot be read (no crontab program).
    bool readCrontab(QStringList *lines, QString *error);
    bool writeCrontab(const QStringList &lines, QString *error);
    QString systemctl(const QStringList &arguments, bool *ok);
    QDateTime nextRun(const Schedule &schedule);

    CommandRunner &m_runner;
    QString m_program;
    std::optional<bool> m_systemd;
};

} // namespace quorin
