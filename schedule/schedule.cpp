/*
 * Turns a schedule into the text of systemd units or of a crontab line, and reads that text back
 * into a schedule. Both forms carry the schedule's settings as KEY=VALUE fields beside the
 * command, and reading uses those fields alone, never the command. Writer and reader must
 * therefore change together: the marker, the field names, the timing text and the escaping. The
 * functions here only build and parse text; apart from reading environment variables they touch
 * nothing on the system.
 */
#include "schedule.h"
#include "scheduler.h"

#include "store/serverdatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

// Monday first, so that index + 1 is Qt's day of the week (1 to 7).
const QStringList kWeekdays = {u"mon"_s, u"tue"_s, u"wed"_s, u"thu"_s, u"fri"_s, u"sat"_s, u"sun"_s};
const QString kSection = u"[X-QuorinWeb]"_s;
// How long after the set time the start may fall, so that many machines do not ask a
// service at the same second.
const QString kRandomDelay = u"5min"_s;

QString TwoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

// The first line of both units; ScheduleFromService knows the program's own service by how it
// starts.
QString Marker(const QString &id)
{
    return u"# "_s + ScheduleMarker() + u' ' + id + u": written by Quorin WEB; \"quorin-web-cli schedule remove "_s + id
           + u"\" removes it"_s;
}

// Covers the C0 and C1 ranges, DEL and the Unicode line and paragraph separators. A line break in
// a value would end its unit or crontab line and start another.
bool HasControl(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

// The fields of the program's own records: KEY=VALUE words, values encoded.
QString Fields(const Schedule &s)
{
    // The encoding leaves no space or "=" in a value, so the record can be split at spaces again.
    // Optional fields are written only when set, and their absence reads back as empty or false.
    QStringList words = {u"id="_s + s.id, u"site="_s + EncodedValue(s.site), u"kinds="_s + s.kinds.join(u','),
                         u"when="_s + EncodedValue(TimingText(s.timing)), u"database="_s + EncodedValue(s.database)};
    if (!s.reports.isEmpty())
        words << u"reports="_s + EncodedValue(s.reports);
    if (s.queue)
        words << u"queue=1"_s;
    return words.join(u' ');
}

// A missing field reads as empty, so a record that lacks its id, site, kinds, database or a
// readable timing is dropped whole rather than returned in part.
std::optional<Schedule> FromFields(const QHash<QString, QString> &fields, ScheduleBackend backend)
{
    Schedule s;
    s.backend = backend;
    s.id = fields.value(u"id"_s);
    s.site = DecodedValue(fields.value(u"site"_s));
    s.kinds = fields.value(u"kinds"_s).split(u',', Qt::SkipEmptyParts);
    s.database = DecodedValue(fields.value(u"database"_s));
    s.reports = DecodedValue(fields.value(u"reports"_s));
    s.queue = fields.value(u"queue"_s) == u"1"_s;
    const auto timing = TimingFromText(DecodedValue(fields.value(u"when"_s)));
    if (!IsScheduleId(s.id) || s.site.isEmpty() || s.kinds.isEmpty() || s.database.isEmpty() || !timing)
        return std::nullopt;
    s.timing = *timing;
    return s;
}

} // namespace

QString ScheduleMarker()
{
    return u"quorin-web-schedule"_s;
}

std::optional<QTime> ParseScheduleTime(const QString &text)
{
    static const QRegularExpression form(u"^([01][0-9]|2[0-3]):([0-5][0-9])$"_s);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return QTime(m.captured(1).toInt(), m.captured(2).toInt());
}

// An unknown name has index -1 and so gives 0, which TimingFromText takes as a refusal; "mon"
// gives 1.
int ParseWeekday(const QString &text)
{
    return int(kWeekdays.indexOf(text)) + 1;
}

QString WeekdayName(int weekday)
{
    return kWeekdays.value(weekday - 1);
}

QString CalendarRefusal(const QString &spec)
{
    static const QRegularExpression allowed(u"^[A-Za-z0-9 *,:./~+-]+$"_s);
    if (spec.trimmed().isEmpty())
        return u"Пустое выражение календаря."_s;
    // The control test is not covered by the pattern: "$" also matches before a final line break,
    // which would otherwise get into the unit.
    if (HasControl(spec) || !allowed.match(spec).hasMatch())
        return u"Выражение календаря \""_s + spec + u"\" содержит недопустимые символы."_s;
    return {};
}

// The text is stored in the record and is part of the id's key, so another wording would make
// stored timings unreadable and change the ids. TimingFromText is its inverse.
QString TimingText(const ScheduleTiming &t)
{
    const QString time = TwoDigits(t.hour) + u':' + TwoDigits(t.minute);
    switch (t.kind) {
    case ScheduleTiming::Daily: return u"daily "_s + time;
    case ScheduleTiming::Weekly: return u"weekly "_s + WeekdayName(t.weekday) + u' ' + time;
    case ScheduleTiming::Calendar: return u"calendar "_s + t.calendar;
    }
    return {};
}

std::optional<ScheduleTiming> TimingFromText(const QString &text)
{
    ScheduleTiming t;
    const QStringList words = text.split(u' ');
    if (words.value(0) == u"calendar"_s) {
        t.kind = ScheduleTiming::Calendar;
        // Skips "calendar" and its space, 9 characters, and keeps the spaces inside the
        // expression. The bare word leaves an empty expression, which is refused.
        t.calendar = text.mid(9);
        if (!CalendarRefusal(t.calendar).isEmpty())
            return std::nullopt;
        return t;
    }
    // Stays empty when neither form matches, so a wrong word count, a doubled space or a bad time
    // all end in the same refusal.
    std::optional<QTime> time;
    if (words.size() == 2 && words[0] == u"daily"_s) {
        t.kind = ScheduleTiming::Daily;
        time = ParseScheduleTime(words[1]);
    } else if (words.size() == 3 && words[0] == u"weekly"_s) {
        t.kind = ScheduleTiming::Weekly;
        t.weekday = ParseWeekday(words[1]);
        if (t.weekday == 0)
            return std::nullopt;
        time = ParseScheduleTime(words[2]);
    }
    if (!time)
        return std::nullopt;
    t.hour = time->hour();
    t.minute = time->minute();
    return t;
}

// Weekly at 09:05 on weekday 1 gives "Mon *-*-* 09:05:00". A weekly timing must have a weekday
// from 1 to 7, since the name's first letter is changed in place.
QString OnCalendarOf(const ScheduleTiming &t)
{
    const QString time = TwoDigits(t.hour) + u':' + TwoDigits(t.minute) + u":00"_s;
    switch (t.kind) {
    case ScheduleTiming::Daily: return u"*-*-* "_s + time;
    case ScheduleTiming::Weekly: {
        QString day = WeekdayName(t.weekday);
        day[0] = day[0].toUpper();
        return day + u" *-*-* "_s + time;
    }
    case ScheduleTiming::Calendar: return t.calendar;
    }
    return {};
}

QString CronFieldsOf(const ScheduleTiming &t)
{
    const QString time = QString::number(t.minute) + u' ' + QString::number(t.hour);
    switch (t.kind) {
    case ScheduleTiming::Daily: return time + u" * * *"_s;
    // Cron counts Sunday as 0: 7 % 7 gives 0, and Monday to Saturday keep 1 to 6.
    case ScheduleTiming::Weekly: return time + u" * * "_s + QString::number(t.weekday % 7);
    // A calendar expression has no cron form here, so the empty result means that cron cannot hold
    // this timing.
    case ScheduleTiming::Calendar: return {};
    }
    return {};
}

QDateTime NextRunAfter(const ScheduleTiming &t, const QDateTime &now)
{
    if (t.kind == ScheduleTiming::Calendar)
        return {};
    QDateTime next(now.date(), QTime(t.hour, t.minute));
    // The result is strictly later than now: at exactly 09:00 a daily 09:00 gives tomorrow. A
    // weekly timing goes on day by day to its weekday, which must be 1 to 7 for the loop to end.
    while (next <= now || (t.kind == ScheduleTiming::Weekly && next.date().dayOfWeek() != t.weekday))
        next = next.addDays(1);
    return next;
}

// The first 8 hex digits of a SHA-256 over the settings: equal settings give the same id on either
// backend, as the backend is not in the key.
QString MakeScheduleId(const Schedule &s)
{
    // A schedule that queues its kinds is another than the one that runs them; the key of
    // one that runs them is what it always was.
    const QString key = s.database + u'\n' + s.site + u'\n' + s.kinds.join(u' ') + u'\n' + TimingText(s.timing) + u'\n'
                        + s.reports + (s.queue ? u"\nqueue"_s : QString());
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

bool IsScheduleId(const QString &text)
{
    static const QRegularExpression form(u"^[0-9a-f]{8}$"_s);
    return form.match(text).hasMatch();
}

QString PathRefusal(const QString &path)
{
    if (HasControl(path))
        return u"Путь \""_s + path + u"\" содержит управляющие символы: его нельзя записать в расписание."_s;
    return {};
}

// Inside the quotes a backslash or quote takes a backslash, while % and $ are doubled, because
// systemd expands both as specifiers and variables: 50% becomes "50%%".
QString SystemdWord(const QString &word)
{
    QString out = u"\""_s;
    for (const QChar c : word) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        else if (c == u'%' || c == u'$')
            out += c;
        out += c;
    }
    return out + u'"';
}

QString CrontabWord(const QString &word)
{
    QString quoted = word;
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    quoted.replace(u'\'', u"'\\''"_s);
    // Cron takes a bare % as the end of the command, even within quotes.
    quoted.replace(u'%', u"\\%"_s);
    return u'\'' + quoted + u'\'';
}

// "daily 09:00" becomes "daily%2009:00": slash, colon and comma stay readable, and the result is
// pure ASCII, as the Latin-1 conversions here need.
QString EncodedValue(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "/:,"));
}

QString DecodedValue(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toLatin1());
}

QString TimerUnitName(const QString &id)
{
    return ScheduleMarker() + u'-' + id + u".timer"_s;
}

QString ServiceUnitName(const QString &id)
{
    return ScheduleMarker() + u'-' + id + u".service"_s;
}

// Persistent=true makes systemd start a run that was missed while the machine was off.
QString TimerUnitText(const Schedule &s)
{
    return Marker(s.id) + u"\n[Unit]\nDescription=Quorin WEB schedule "_s + s.id + u"\n\n[Timer]\nOnCalendar="_s
           + OnCalendarOf(s.timing) + u"\nPersistent=true\nRandomizedDelaySec="_s + kRandomDelay + u"\nUnit="_s
           + ServiceUnitName(s.id) + u"\n\n[Install]\nWantedBy=timers.target\n"_s;
}

// A scheduled run does not get the variables of the user's shell, so the ones set now are written
// into the schedule. Empty and relative values are left out.
PinnedVariables PinnedEnvironment()
{
    PinnedVariables pinned;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty() && QDir::isAbsolutePath(value))
            pinned.append({QString::fromLatin1(name), value});
    }
    return pinned;
}

QString ServiceUnitText(const Schedule &s, const QString &program, const PinnedVariables &variables)
{
    // Environment= knows no variables, only specifiers: a quoted NAME=VALUE with % doubled.
    QString environment;
    for (const auto &[name, value] : variables) {
        QString assignment = name + u'=' + value;
        // Backslashes are doubled first; done after the quotes, this would double the backslashes
        // just added before them.
        assignment.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s).replace(u"%"_s, u"%%"_s);
        environment += u"Environment=\""_s + assignment + u"\"\n"_s;
    }
    const QString exec = SystemdWord(program) + u" --database "_s + SystemdWord(s.database)
                         + u" --quiet schedule run "_s + s.id;
    QString fields;
    // Field names get a capital to look like unit keys ("id" becomes "Id"), and
    // ScheduleFromService lowers them again. systemd ignores sections whose names begin with "X-".
    for (const QString &word : Fields(s).split(u' ')) {
        const qsizetype eq = word.indexOf(u'=');
        QString key = word.left(eq);
        key[0] = key[0].toUpper();
        fields += key + u'=' + word.mid(eq + 1) + u'\n';
    }
    return Marker(s.id) + u"\n[Unit]\nDescription=Quorin WEB schedule "_s + s.id + u"\n\n[Service]\nType=oneshot\n"_s
           + environment + u"ExecStart="_s + exec + u"\n\n"_s + kSection + u'\n' + fields;
}

// The shell takes everything from " # " on as a comment, so the record travels on the command's
// own line. The assignments before the program hold for this command only. The timing must be
// daily or weekly, or the line has no time fields.
QString CrontabLine(const Schedule &s, const QString &program, const PinnedVariables &variables)
{
    QString assignments;
    for (const auto &[name, value] : variables)
        assignments += name + u'=' + CrontabWord(value) + u' ';
    // The program writes its own log (beside the database), so cron has nothing to mail.
    QString fields = Fields(s);
    // Cron looks for % in the comment too, and encoded values are full of them;
    // ScheduleFromCrontabLine takes the backslashes off.
    fields.replace(u'%', u"\\%"_s);
    return CronFieldsOf(s.timing) + u' ' + assignments + CrontabWord(program) + u" --database "_s
           + CrontabWord(s.database) + u" --quiet schedule run --log "_s + s.id + u" # "_s + ScheduleMarker() + u' '
           + fields;
}

std::optional<Schedule> ScheduleFromService(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    if (!lines.value(0).startsWith(u"# "_s + ScheduleMarker() + u' '))
        return std::nullopt;
    QHash<QString, QString> fields;
    bool inSection = false;
    for (const QString &line : lines) {
        if (line.startsWith(u'[')) {
            // Only lines of the program's own section count, so keys such as ExecStart cannot pass
            // for fields.
            inSection = line == kSection;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inSection && eq > 0)
            fields.insert(line.left(eq).toLower(), line.mid(eq + 1));
    }
    return FromFields(fields, ScheduleBackend::Systemd);
}

std::optional<Schedule> ScheduleFromCrontabLine(const QString &line)
{
    const QString mark = u" # "_s + ScheduleMarker() + u' ';
    // The last mark is the record's: a quoted path before it may hold the same text, but the
    // encoded values after it hold no spaces. A line that is commented out is no schedule.
    const qsizetype at = line.lastIndexOf(mark);
    if (at < 0 || line.startsWith(u'#'))
        return std::nullopt;
    QString rest = line.mid(at + mark.size());
    rest.replace(u"\\%"_s, u"%"_s);
    QHash<QString, QString> fields;
    for (const QString &word : rest.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = word.indexOf(u'=');
        if (eq > 0)
            fields.insert(word.left(eq), word.mid(eq + 1));
    }
    return FromFields(fields, ScheduleBackend::Cron);
}

QString ScheduleLogPath(const Schedule &s)
{
    // A server database has no directory of its own, so its log goes beside the schedule state
    // file.
    if (IsServerDatabase(s.database))
        return QFileInfo(ScheduleStatePath()).absoluteDir().filePath(ScheduleMarker() + u'-' + s.id + u".log"_s);
    return QFileInfo(s.database).absoluteDir().filePath(ScheduleMarker() + u'-' + s.id + u".log"_s);
}

} // namespace quorin
