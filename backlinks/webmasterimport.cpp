#include "webmasterimport.h"

#include "zipentries.h"

#include "common/cp1251.h"
#include "common/filename.h"
#include "common/runcontext.h"
#include "common/siteaddress.h"
#include "common/textfile.h"
#include "common/textutil.h"
#include "store/claims.h"
#include "store/store.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <optional>

namespace quorin {

using namespace Qt::StringLiterals;

namespace {

// Files above this size are refused rather than read into memory.
constexpr qint64 kLargestFile = qint64(1) << 30;
// Progress is reported once per this many lines or rows.
constexpr int kProgressStep = 1024;

const QString kWww = QStringLiteral("www.");

// Calls onLine(begin, end) for every line of data[0, size): a line ends at CR LF, LF or
// CR, and a break at the very end starts no further line.
template<typename Char, typename Emit>
void splitLines(const Char *data, qsizetype size, Emit &&onLine)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const Char c = data[i];
        if (c != Char('\r') && c != Char('\n'))
            continue;
        onLine(start, i);
        if (c == Char('\r') && i + 1 < size && data[i + 1] == Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        onLine(start, size);
}

// Where the first line ends (the size when there is no break).
template<typename Text>
qsizetype firstBreak(const Text &text)
{
    qsizetype end = text.size();
    for (const qsizetype at : {text.indexOf('\r'), text.indexOf('\n')})
        if (at >= 0)
            end = std::min(end, at);
    return end;
}

// The text of a links file, kept as bytes for Windows-1251 (decoded line by line, so a
// large file is not held twice) and decoded whole for the Unicode forms.
class LinesFile
{
public:
    explicit LinesFile(QByteArray bytes)
    {
        const auto starts = [&](const char *mark, qsizetype n) {
            return bytes.size() >= n && bytes.startsWith(QByteArrayView(mark, n));
        };
        std::optional<QStringDecoder::Encoding> unicode;
        if (starts("\xFF\xFE", 2))
            unicode = QStringDecoder::Utf16LE;
        else if (starts("\xFE\xFF", 2))
            unicode = QStringDecoder::Utf16BE;
        else if (starts("\xEF\xBB\xBF", 3))
            unicode = QStringDecoder::Utf8;
        if (unicode) {
            // The decoder drops the one byte-order mark at the start.
            QStringDecoder decoder(*unicode);
            m_text = decoder.decode(bytes);
        } else {
            m_bytes = std::move(bytes);
            m_singleByte = true;
        }
    }

    // A NUL character marks a file that is not text.
    bool isText() const
    {
        return m_singleByte ? !m_bytes.contains('\0') : !m_text.contains(QChar(u'\0'));
    }

    template<typename F> void forEachLine(F &&f) const
    {
        if (m_singleByte) {
            const char *data = m_bytes.constData();
            splitLines(data, m_bytes.size(), [&](qsizetype b, qsizetype e) {
                const QString line = fromCp1251(QByteArrayView(data + b, e - b));
                f(QStringView(line));
            });
        } else {
            const char16_t *data = reinterpret_cast<const char16_t *>(m_text.utf16());
            splitLines(data, m_text.size(), [&](qsizetype b, qsizetype e) {
                f(QStringView(data + b, e - b));
            });
        }
    }

    int lineCount() const
    {
        int n = 0;
        const auto count = [&](qsizetype, qsizetype) { ++n; };
        if (m_singleByte)
            splitLines(m_bytes.constData(), m_bytes.size(), count);
        else
            splitLines(reinterpret_cast<const char16_t *>(m_text.utf16()), m_text.size(), count);
        return n;
    }

    // Only the text up to the first line break is looked at.
    QString firstLine() const
    {
        if (m_singleByte)
            return fromCp1251(QByteArrayView(m_bytes).first(firstBreak(m_bytes)));
        return m_text.first(firstBreak(m_text));
    }

private:
    QByteArray m_bytes;
    QString m_text;
    bool m_singleByte = false;
};

// The domain of a line, found on the line as it stands and lower-cased at the end: the
// characters searched for (tab, "/", ":81", ":80") have no case, and lowering keeps
// every character in its place, so this equals lowering first.
QString domainOfLine(QStringView line, bool fullAddresses)
{
    const qsizetype tab = line.indexOf(u'\t');
    const qsizetype from = tab < 0 ? 0 : tab + 1;
    const qsizetype end = line.size() - 1; // the last character is never read
    if (end <= from)
        return QString();
    QStringView rest = line.sliced(from, end - from);
    if (fullAddresses) {
        for (const QStringView scheme : {QStringView(u"http://"), QStringView(u"https://")}) {
            if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
                rest = rest.sliced(scheme.size());
                break;
            }
        }
    }
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0)
        return QString();
    rest = rest.first(slash);
    for (const QStringView port : {QStringView(u":81"), QStringView(u":80")}) {
        const qsizetype at = rest.indexOf(port);
        if (at >= 0)
            rest = rest.first(at);
    }
    return LowerAscii(rest.toString());
}

QString linksTitle(int lines)
{
    return QStringLiteral(" Домен/сайт, где расположена внешняя ссылка (всего ссылок: %1)").arg(lines);
}

QString linksAndSitesTitle(int lines, int sites)
{
    return QStringLiteral(" Домен/сайт, где расположена внешняя ссылка (всего ссылок: %1, сайтов: %2)")
        .arg(lines)
        .arg(sites);
}

QString unreadable(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, reason);
}

// Reads the whole file, or says why it cannot be read. The name's bytes are kept
// (FileNameBytes).
std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    if (IsProtectedFile(path)) {
        *error = unreadable(path, QStringLiteral("это рабочая база данных программы."));
        return std::nullopt;
    }
    const int fd = ::open(FileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = unreadable(path, errno == ENOENT ? QStringLiteral("файл не найден.")
                                                  : QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    QFile file;
    file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    struct stat st {};
    ::fstat(fd, &st);
    if (S_ISDIR(st.st_mode)) {
        *error = unreadable(path, QStringLiteral("это папка, а не файл."));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = unreadable(path, QStringLiteral("это не обычный файл."));
        return std::nullopt;
    }
    if (st.st_size > kLargestFile) {
        *error = unreadable(path, QStringLiteral("файл больше 1 ГБ."));
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = unreadable(path, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

// Clears the status text and hides the progress bar however the import ends.
class ImportEnd
{
public:
    explicit ImportEnd(RunContext &ctx) : m_ctx(ctx) {}
    ~ImportEnd()
    {
        m_ctx.status(QString());
        Progress hidden;
        hidden.shown = false;
        m_ctx.progress(hidden);
    }
    ImportEnd(const ImportEnd &) = delete;
    ImportEnd &operator=(const ImportEnd &) = delete;

private:
    RunContext &m_ctx;
};

// The fields of one line of a CSV or TSV table: split at `delimiter`, a field in double
// quotes taken whole with its doubled quotes as one.
QStringList splitFields(QStringView line, QChar delimiter)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.trimmed().isEmpty()) {
            field.clear();
            quoted = true;
        } else if (c == delimiter) {
            fields << field.trimmed();
            field.clear();
        } else {
            field += c;
        }
    }
    fields << field.trimmed();
    return fields;
}

QChar delimiterOf(QStringView header)
{
    if (header.contains(u'\t'))
        return u'\t';
    return header.count(u';') > header.count(u',') ? u';' : u',';
}

// Headers of the column of linking pages, then of linking sites, in the consoles'
// exports in English and Russian (lower case).
const QStringList kPageHeaders = {u"linking page"_s,      u"source url"_s,           u"source page"_s,
                                  u"linking url"_s,       u"url источника"_s,        u"источник"_s,
                                  u"страница-источник"_s, u"ссылающаяся страница"_s, u"страница источника"_s,
                                  u"адрес источника"_s};
const QStringList kSiteHeaders = {u"site"_s,           u"linking site"_s, u"linking domain"_s,   u"source domain"_s,
                                  u"domain"_s,         u"сайт"_s,         u"ссылающийся сайт"_s, u"домен"_s,
                                  u"домен источника"_s};

bool isWebAddress(const QString &value)
{
    return value.startsWith(u"http://"_s, Qt::CaseInsensitive) || value.startsWith(u"https://"_s, Qt::CaseInsensitive);
}

// The column of a table that holds the linking pages or sites: the first whose header
// names linking pages, else linking sites, else the first whose values are all web
// addresses; -1 when there is none.
int linkColumn(const QStringList &header, const QList<QStringList> &rows)
{
    QStringList names;
    for (QString name : header) {
        name = name.toLower().simplified();
        if (name.startsWith(QChar(0xFEFF)))
            name.remove(0, 1);
        names << name;
    }
    for (const QStringList *wanted : {&kPageHeaders, &kSiteHeaders})
        for (qsizetype i = 0; i < names.size(); ++i)
            if (wanted->contains(names[i]))
                return int(i);
    for (qsizetype i = 0; i < header.size(); ++i) {
        bool any = false, all = true;
        for (const QStringList &row : rows) {
            const QString value = row.value(i);
            if (value.isEmpty())
                continue;
            any = true;
            all = all && isWebAddress(value);
        }
        if (any && all)
            return int(i);
    }
    return -1;
}

// The domain of a linking page's address or a linking site, lower-cased.
QString domainOfValue(const QString &value)
{
    if (value.contains(u"://"_s))
        return QUrl(value).host().toLower();
    QString host = value.section(u'/', 0, 0);
    host = host.section(u':', 0, 0);
    return LowerAscii(host.trimmed());
}

// A table of a console's export: its lines, the first of them the header.
struct LinkTable {
    QString name; // the file's name in an archive; empty for the file itself
    QStringList lines;
};

// Adds the linking domains of the tables that have a column of linking pages or sites;
// returns how many had one, and counts their rows.
int addTableDomains(const QList<LinkTable> &tables, WebmasterDomainList &list, int *rows)
{
    int used = 0;
    for (const LinkTable &table : tables) {
        if (table.lines.isEmpty())
            continue;
        const QChar delimiter = delimiterOf(table.lines.first());
        const QStringList header = splitFields(table.lines.first(), delimiter);
        QList<QStringList> fields;
        for (qsizetype i = 1; i < table.lines.size(); ++i)
            if (!table.lines[i].trimmed().isEmpty())
                fields << splitFields(table.lines[i], delimiter);
        // A table of one column is no export of a console: the original links file has
        // lines of that form.
        if (header.size() < 2)
            continue;
        const int column = linkColumn(header, fields);
        if (column < 0)
            continue;
        ++used;
        for (const QStringList &row : fields) {
            list.addDomain(domainOfValue(row.value(column)));
            ++*rows;
        }
    }
    return used;
}

// The text of a table file from a console: UTF-8 (with or without its mark) or, when
// the bytes are not UTF-8, Windows-1251, as the links file is read.
QStringList tableLines(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return DecodeWebmasterFile(bytes); // UTF-16 by its mark
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return DecodeWebmasterFile(bytes);
    QStringList lines;
    splitLines(reinterpret_cast<const char16_t *>(text.utf16()), text.size(),
               [&](qsizetype b, qsizetype e) { lines << text.mid(b, e - b); });
    return lines;
}

} // namespace

QStringList DecodeWebmasterFile(const QByteArray &bytes)
{
    QStringList lines;
    LinesFile(bytes).forEachLine([&](QStringView line) { lines << line.toString(); });
    return lines;
}

QString WebmasterSiteKey(const QString &siteText)
{
    QString key = LowerAscii(siteText);
    key = ReplaceAll(key, QStringLiteral("http:"), QString());
    key = ReplaceAll(key, QStringLiteral("https:"), QString());
    key = ReplaceAll(key, QStringLiteral("\\"), QString());
    key = ReplaceAll(key, QStringLiteral("/"), QString());
    return key;
}

QString WebmasterDomain(const QString &line, bool fullAddresses)
{
    return domainOfLine(line, fullAddresses);
}

bool IsOwnWebmasterDomain(const QString &domain, const QString &siteText)
{
    return LowerAscii(siteText).contains(domain);
}

WebmasterDomainList::WebmasterDomainList(const QString &siteText)
    : m_siteLower(LowerAscii(siteText)), m_fullAddresses(IsSecureSiteAddress(siteText))
{
}

bool WebmasterDomainList::addLine(QStringView line)
{
    return addDomain(domainOfLine(line, m_fullAddresses));
}

bool WebmasterDomainList::addDomain(QString domain)
{
    if (domain.isEmpty() || m_siteLower.contains(domain))
        return false;
    // A duplicate equals a listed domain, "www." + a listed one, or a listed one
    // equals "www." + it.
    if (m_listed.contains(domain))
        return false;
    if (domain.startsWith(kWww) && m_listed.contains(domain.mid(kWww.size())))
        return false;
    if (m_listed.contains(kWww + domain))
        return false;
    m_listed.insert(domain);
    m_domains << std::move(domain);
    return true;
}

QStringList ListWebmasterDomains(const QStringList &lines, const QString &siteText)
{
    WebmasterDomainList list(siteText);
    for (const QString &line : lines)
        list.addLine(line);
    return list.domains();
}

WebmasterImport ImportWebmasterFile(const Store &store, RunContext &ctx, const QString &siteText,
                                    const QString &filePath)
{
    WebmasterImport result;
    if (siteText.size() < 12) {
        result.message = QStringLiteral("Не указан URL сайта для обработки!");
        return result;
    }
    const std::optional<qint64> siteId = store.siteId(siteText);
    if (!siteId) {
        result.message = QStringLiteral("Сайт ") + siteText + QStringLiteral(" не найден в базе данных.");
        return result;
    }
    const RunClaim claim(store, RunKind::WebmasterImport, *siteId, siteText);

    ImportEnd end(ctx);
    ctx.status(QStringLiteral(" Подождите, производиться загрузка файла..."));

    QString error;
    std::optional<QByteArray> bytes = readFile(filePath, &error);
    if (!bytes) {
        result.outcome = WebmasterImport::Unreadable;
        result.message = error;
        return result;
    }
    const QString refusal = QStringLiteral(
                                "Загружаемый файл не является файлом со списком внешних ссылок или не для сайта: ")
                            + siteText;
    // A console's export of tables: the linking domains of its column of linking pages or
    // sites, stored as those of a links file. False when no table has such a column.
    const auto importTables = [&](const QList<LinkTable> &tables) {
        WebmasterDomainList list(siteText);
        int rows = 0;
        if (addTableDomains(tables, list, &rows) == 0)
            return false;
        const QStringList &domains = list.domains();
        result.lines = rows + 1;
        result.domains = int(domains.size());
        const QString title = linksAndSitesTitle(result.lines, result.domains);
        ctx.status(QStringLiteral(" Сохранение информации и загрузка данных..."));
        store.transaction([&] {
            store.deleteToday(Collection::Webmaster, *siteId);
            for (const QString &domain : domains)
                store.insertWebmaster(*siteId, domain);
        });
        ctx.rowsStored(result.domains, title);
        result.outcome = WebmasterImport::Imported;
        result.message = QStringLiteral("Обработка ссылок завершена, всего ссылаются на ") + siteText + u' '
                         + QString::number(result.domains) + QStringLiteral(" сайтов!");
        return true;
    };
    if (LooksLikeZip(*bytes)) {
        QString why;
        const std::optional<QList<ZipEntry>> entries = ReadZipEntries(*bytes, &why);
        if (!entries) {
            result.outcome = WebmasterImport::Unreadable;
            result.message = unreadable(filePath, why);
            return result;
        }
        QList<LinkTable> tables;
        for (const ZipEntry &entry : *entries)
            if (entry.name.endsWith(u".csv"_s, Qt::CaseInsensitive)
                || entry.name.endsWith(u".tsv"_s, Qt::CaseInsensitive))
                tables.append({entry.name, tableLines(entry.bytes)});
        if (!importTables(tables)) {
            result.outcome = WebmasterImport::Refused;
            result.message = refusal;
        }
        return result;
    }

    const QByteArray raw = *bytes; // shared, for a table export's own reading
    const LinesFile file(std::move(*bytes));
    if (!file.isText()) {
        result.outcome = WebmasterImport::Unreadable;
        result.message = unreadable(filePath, QStringLiteral("это не текстовый файл (в нём есть нулевые байты)."));
        return result;
    }
    result.lines = file.lineCount();

    const QString key = WebmasterSiteKey(siteText);
    if (result.lines == 0 || key.isEmpty() || !LowerAscii(file.firstLine()).contains(key)) {
        // Not the links file of the Site: perhaps a console's table export.
        if (importTables({LinkTable{QString(), tableLines(raw)}}))
            return result;
        result.lines = file.lineCount();
        result.outcome = WebmasterImport::Refused;
        result.message = refusal;
        return result;
    }

    ctx.status(QStringLiteral(" Обработка и проверка ссылок..."));
    Progress progress;
    progress.shown = true;
    progress.maximum = std::max(0, result.lines - 1);
    ctx.progress(progress);
    ctx.rowsStored(0, linksTitle(result.lines));

    WebmasterDomainList list(siteText);
    int index = 0;
    file.forEachLine([&](QStringView line) {
        list.addLine(line);
        if (index % kProgressStep == 0) {
            progress.position = index;
            ctx.progress(progress);
        }
        ++index;
    });
    progress.position = progress.maximum;
    ctx.progress(progress);

    const QStringList &domains = list.domains();
    result.domains = int(domains.size());
    const QString title = linksAndSitesTitle(result.lines, result.domains);
    ctx.rowsStored(0, title);

    ctx.status(QStringLiteral(" Сохранение информации и загрузка данных..."));
    progress.maximum = std::max(0, result.domains - 1);
    progress.position = 0;
    ctx.progress(progress);
    store.transaction([&] {
        store.deleteToday(Collection::Webmaster, *siteId);
        for (int i = 0; i < result.domains; ++i) {
            store.insertWebmaster(*siteId, domains[i]);
            if (i % kProgressStep == 0) {
                progress.position = i;
                ctx.progress(progress);
            }
        }
    });
    progress.position = progress.maximum;
    ctx.progress(progress);
    ctx.rowsStored(result.domains, title);

    result.outcome = WebmasterImport::Imported;
    // Joined, not formatted: the Site's text may itself hold "%1".
    result.message = QStringLiteral("Обработка ссылок завершена, всего ссылаются на ") + siteText + u' '
        + QString::number(result.domains) + QStringLiteral(" сайтов!");
    return result;
}

} // namespace quorin
