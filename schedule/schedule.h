#pragma once

// A schedule of collections: which Site, which kinds, when, and how it is written down
// for the system that starts it (a systemd user timer and service, or a crontab line).
// Everything here is text in and text out; scheduler.h writes it and asks the system.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorin {

// The word every unit file and crontab line of the program carries: only what has it
// is listed, run or removed.
QString ScheduleMarker(); // "quorin-web-schedule"

// When a schedule runs.
struct ScheduleTiming {
    enum Kind { Daily, Weekly, Calendar };
    Kind kind = Daily;
    int hour = 0;
    int minute = 0;
    int weekday = 1;  // Weekly: 1 Monday ... 7 Sunday
    QString calendar; // Calendar: a systemd calendar expression
};

// "HH:MM" (00:00 to 23:59); nullopt for anything else.
std::optional<QTime> ParseScheduleTime(const QString &text);
// "mon" ... "sun"; 0 for anything else.
int ParseWeekday(const QString &text);
// The English short name of a weekday, 1 Monday.
QString WeekdayName(int weekday);
// Why a calendar expression is refused before systemd is asked (a control character,
// a character no expression has); empty when it may be one.
QString CalendarRefusal(const QString &spec);

// "daily 06:30", "weekly mon 06:30", "calendar SPEC": how the listing and the files
// name the timing, read back by TimingFromText.
QString TimingText(const ScheduleTiming &timing);
std::optional<ScheduleTiming> TimingFromText(const QString &text);
// OnCalendar= of the timer.
QString OnCalendarOf(const ScheduleTiming &timing);
// The five time fields of a crontab line; empty for a calendar expression, which cron
// cannot take.
QString CronFieldsOf(const ScheduleTiming &timing);
// The first start after `now` of a daily or weekly timing (before the randomised delay);
// an invalid time for a calendar expression.
QDateTime NextRunAfter(const ScheduleTiming &timing, const QDateTime &now);

enum class ScheduleBackend { Systemd, Cron };

struct Schedule {
    QString id;
    QString site;      // the Site's address as stored
    QStringList kinds; // in the order they run
    ScheduleTiming timing;
    QString database; // the working database, an absolute path
    QString reports;  // the folder of the audit reports; empty without audit-report
    bool queue = false; // the run puts the kinds in the server database's queue of jobs
    ScheduleBackend backend = ScheduleBackend::Systemd;
};

// The schedule's ID: made from what it does (database, Site, kinds, timing), so that the
// same schedule added twice gets the same ID.
QString MakeScheduleId(const Schedule &schedule);
// True for a text of the form MakeScheduleId gives.
bool IsScheduleId(const QString &text);

// Why a path cannot be written into a unit file or a crontab line (a control character
// in it); empty when it can.
QString PathRefusal(const QString &path);

// A word for ExecStart=: in double quotes, with backslash and quote escaped and the
// specifier and variable signs doubled (%% and $$).
QString SystemdWord(const QString &word);
// A word for the shell of a crontab line: in single quotes, a quote as '\'', and every
// % escaped as \% (cron makes an unescaped one a line break).
QString CrontabWord(const QString &word);
// A value of the program's own section and comments: every character outside
// [A-Za-z0-9-._~/:,] percent-encoded, so that no line break, quote or blank is left.
QString EncodedValue(const QString &text);
QString DecodedValue(const QString &text);

// Variables a scheduled run is given, so that it finds the settings and the state file
// where the program that wrote the schedule found them: NAME and value.
using PinnedVariables = QList<QPair<QString, QString>>;
// XDG_CONFIG_HOME and XDG_STATE_HOME as this process has them, where they are set (to
// an absolute path).
PinnedVariables PinnedEnvironment();

QString TimerUnitName(const QString &id);
QString ServiceUnitName(const QString &id);
QString TimerUnitText(const Schedule &schedule);
// `program` is the command-line program that the service starts, `variables` are set
// for it (Environment=).
QString ServiceUnitText(const Schedule &schedule, const QString &program, const PinnedVariables &variables = {});
// One crontab line, without its line end; `variables` are set for the command. The
// command writes its own log (ScheduleLogPath).
QString CrontabLine(const Schedule &schedule, const QString &program, const PinnedVariables &variables = {});

// The schedule a service unit of the program describes; nullopt for any other text.
std::optional<Schedule> ScheduleFromService(const QString &text);
// The schedule a crontab line of the program describes; nullopt for any other line.
std::optional<Schedule> ScheduleFromCrontabLine(const QString &line);

// The log file of a cron schedule: beside the working database (a server database: in
// the folder of the state file).
QString ScheduleLogPath(const Schedule &schedule);

} // namespace quorin
