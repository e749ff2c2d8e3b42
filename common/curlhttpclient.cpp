#include "curlhttpclient.h"

#include "cp1251.h"
#include "settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quorin {

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr qsizetype kMetaScanBytes = 8192;

bool isCharsetNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
           || c == '_' || c == '.' || c == ':';
}

// The charset name after "charset" at position at (which points just past the
// word): optional blanks, "=", optional blanks and quotes, then the name.
QByteArray charsetNameAfter(QByteArrayView text, qsizetype at)
{
    auto skipBlanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
    };
    skipBlanks();
    if (at >= text.size() || text[at] != '=')
        return {};
    ++at;
    skipBlanks();
    while (at < text.size() && (text[at] == '"' || text[at] == '\''))
        ++at;
    const qsizetype start = at;
    while (at < text.size() && isCharsetNameChar(text[at]))
        ++at;
    return text.sliced(start, at - start).toByteArray();
}

// Leaves bytes that may stand in a request line as they are and percent-encodes
// the rest (spaces, controls, non-ASCII as UTF-8).
QByteArray encodeUrl(const QString &url)
{
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// The kind of failure of a transfer that ended with `code`.
HttpFailure FailureOf(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::TimedOut;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpFailure::Refused;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return HttpFailure::Reset;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpFailure::TooLarge;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
        return HttpFailure::Tls;
    default:
        return HttpFailure::Protocol;
    }
}

// Whether a transfer that ended with `code` lost its connection: the server closed or
// reset it, or an HTTP/2 connection went away or refused the stream.
bool ConnectionWentAway(CURLcode code)
{
    switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

// The header lines of a request: the client's own (Accept, User-Agent, no Expect),
// but for those that `given` names itself, then the given ones, each on one line: a
// line break in a name or a value would begin another header, and goes as a space.
curl_slist *HeaderLines(const QByteArray &userAgent, const HttpHeaders &given)
{
    const auto named = [&](QByteArrayView name) {
        for (const auto &header : given)
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    curl_slist *lines = nullptr;
    if (!named("Accept"))
        lines = curl_slist_append(lines, "Accept: text/html, */*");
    if (!named("User-Agent"))
        lines = curl_slist_append(lines, QByteArray("User-Agent: " + userAgent).constData());
    lines = curl_slist_append(lines, "Expect:");
    for (const auto &[name, value] : given) {
        QByteArray line = name + ": " + value;
        line.replace('\r', ' ').replace('\n', ' ').replace('\0', ' ');
        lines = curl_slist_append(lines, line.constData());
    }
    return lines;
}

} // namespace

QByteArray CharsetFromContentType(QByteArrayView contentType)
{
    const QByteArray lower = contentType.toByteArray().toLower();
    qsizetype pos = 0;
    while ((pos = lower.indexOf("charset", pos)) >= 0) {
        pos += 7;
        const QByteArray name = charsetNameAfter(contentType, pos);
        if (!name.isEmpty())
            return name;
    }
    return {};
}

QByteArray CharsetFromMeta(QByteArrayView body)
{
    const QByteArray head = body.first(qMin(body.size(), kMetaScanBytes)).toByteArray().toLower();
    qsizetype pos = 0;
    while ((pos = head.indexOf("<meta", pos)) >= 0) {
        qsizetype end = head.indexOf('>', pos);
        if (end < 0)
            end = head.size();
        const QByteArrayView tag = QByteArrayView(head).sliced(pos, end - pos);
        qsizetype at = 0;
        while ((at = tag.indexOf(QByteArrayView("charset"), at)) >= 0) {
            at += 7;
            const QByteArray name = charsetNameAfter(tag, at);
            if (!name.isEmpty())
                return name;
        }
        pos = end;
    }
    return {};
}

namespace {

// The text of `body` in the character set `name`, when it is one that Qt or ICU knows.
std::optional<QString> decodeAs(QByteArrayView body, const QByteArray &name)
{
    if (name.isEmpty())
        return std::nullopt;
    // Qt's own converters (UTF-8, Latin-1, ...) first; ICU for the rest.
    const std::optional<QStringConverter::Encoding> builtIn = QStringConverter::encodingForName(name.constData());
    QStringDecoder decoder = builtIn ? QStringDecoder(*builtIn) : QStringDecoder(name.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return decoder.decode(body);
}

} // namespace

QString DecodeHttpBody(QByteArrayView body, QByteArrayView contentType)
{
    // The page's own meta tag is read only when the answer names no usable charset.
    if (std::optional<QString> text = decodeAs(body, CharsetFromContentType(contentType)))
        return *text;
    if (std::optional<QString> text = decodeAs(body, CharsetFromMeta(body)))
        return *text;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return fromCp1251(body);
}

namespace {

bool isPrescanBlank(char c)
{
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The name of a charset that Qt or ICU can decode, as the prescan takes it: UTF-16
// stands for UTF-8 and x-user-defined for Windows-1252; empty when none is known.
QByteArray knownPrescanCharset(QByteArray name)
{
    name = name.trimmed();
    const QByteArray lower = name.toLower();
    if (lower == "utf-16" || lower == "utf-16le" || lower == "utf-16be")
        return QByteArrayLiteral("UTF-8");
    if (lower == "x-user-defined")
        return QByteArrayLiteral("windows-1252");
    if (name.isEmpty())
        return {};
    if (QStringConverter::encodingForName(name.constData()))
        return name;
    return QStringDecoder(name.constData()).isValid() ? name : QByteArray();
}

// The charset of a meta tag's content ("text/html; charset=koi8-r"), as the HTML
// standard extracts it; empty when there is none.
QByteArray charsetFromMetaContent(QByteArrayView content)
{
    qsizetype at = 0;
    for (;;) {
        qsizetype found = -1;
        for (qsizetype i = at; i + 7 <= content.size(); ++i) {
            if (QByteArrayView(content.sliced(i, 7)).compare(QByteArrayView("charset"), Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return {};
        at = found + 7;
        while (at < content.size() && isPrescanBlank(content[at]))
            ++at;
        if (at >= content.size() || content[at] != '=')
            continue; // the next "charset" from here
        ++at;
        while (at < content.size() && isPrescanBlank(content[at]))
            ++at;
        if (at >= content.size())
            return {};
        if (content[at] == '"' || content[at] == '\'') {
            const qsizetype close = content.indexOf(content[at], at + 1);
            if (close < 0)
                return {};
            return content.sliced(at + 1, close - at - 1).toByteArray();
        }
        qsizetype end = at;
        while (end < content.size() && !isPrescanBlank(content[end]) && content[end] != ';')
            ++end;
        return content.sliced(at, end - at).toByteArray();
    }
}

// The prescan over the first bytes of a page: a cursor that gives up at their end.
class Prescan
{
public:
    explicit Prescan(QByteArrayView bytes) : m_bytes(bytes) {}

    QByteArray charset()
    {
        while (m_at < m_bytes.size()) {
            if (startsWith("<!--")) {
                // To the ">" of the first "-->" after "<!" (its dashes may be those of "<!--").
                const qsizetype end = m_bytes.indexOf(QByteArrayView("-->"), m_at + 2);
                if (end < 0)
                    return {};
                m_at = end + 2;
            } else if (startsWithNoCase("<meta") && m_at + 5 < m_bytes.size()
                       && (isPrescanBlank(m_bytes[m_at + 5]) || m_bytes[m_at + 5] == '/')) {
                m_at += 5;
                if (std::optional<QByteArray> found = meta(); !found)
                    return {};
                else if (!found->isEmpty())
                    return *found;
            } else if (m_bytes[m_at] == '<' && m_at + 1 < m_bytes.size()
                       && (isLetter(m_bytes[m_at + 1])
                           || (m_bytes[m_at + 1] == '/' && m_at + 2 < m_bytes.size() && isLetter(m_bytes[m_at + 2])))) {
                // Another tag: its attributes are skipped, so that none is taken for a meta tag.
                while (m_at < m_bytes.size() && !isPrescanBlank(m_bytes[m_at]) && m_bytes[m_at] != '>')
                    ++m_at;
                for (;;) {
                    const std::optional<Attribute> attribute = nextAttribute();
                    if (!attribute)
                        return {};
                    if (attribute->end)
                        break;
                }
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                const qsizetype end = m_bytes.indexOf('>', m_at + 1);
                if (end < 0)
                    return {};
                m_at = end;
            }
            ++m_at;
        }
        return {};
    }

private:
    struct Attribute {
        bool end = false; // no attribute: the tag's ">" was met
        QByteArray name;
        QByteArray value;
    };

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool startsWith(const char *text) const { return m_bytes.sliced(m_at).startsWith(QByteArrayView(text)); }
    bool startsWithNoCase(const char *text) const
    {
        const QByteArrayView head(text);
        return m_at + head.size() <= m_bytes.size()
               && m_bytes.sliced(m_at, head.size()).compare(head, Qt::CaseInsensitive) == 0;
    }

    // A meta tag from past its name: the charset it names, empty for none (the scan
    // goes on), nothing when the bytes ended inside it.
    std::optional<QByteArray> meta()
    {
        QList<QByteArray> names;
        bool gotPragma = false;
        std::optional<bool> needPragma;
        QByteArray charset;
        for (;;) {
            std::optional<Attribute> attribute = nextAttribute();
            if (!attribute)
                return std::nullopt;
            if (attribute->end)
                break;
            if (names.contains(attribute->name))
                continue;
            names << attribute->name;
            if (attribute->name == "http-equiv") {
                if (attribute->value == "content-type")
                    gotPragma = true;
            } else if (attribute->name == "content") {
                if (charset.isEmpty()) {
                    if (QByteArray found = charsetFromMetaContent(attribute->value); !found.isEmpty()) {
                        charset = found;
                        needPragma = true;
                    }
                }
            } else if (attribute->name == "charset") {
                charset = attribute->value;
                needPragma = false;
            }
        }
        if (!needPragma || (*needPragma && !gotPragma) || charset.isEmpty())
            return QByteArray();
        return knownPrescanCharset(charset);
    }

    // The next attribute of a tag, as the HTML standard gets one; nothing when the
    // bytes ended first.
    std::optional<Attribute> nextAttribute()
    {
        const qsizetype size = m_bytes.size();
        while (m_at < size && (isPrescanBlank(m_bytes[m_at]) || m_bytes[m_at] == '/'))
            ++m_at;
        if (m_at >= size)
            return std::nullopt;
        Attribute attribute;
        if (m_bytes[m_at] == '>') {
            attribute.end = true;
            return attribute;
        }
        // The name.
        for (;; ++m_at) {
            if (m_at >= size)
                return std::nullopt;
            const char c = m_bytes[m_at];
            if (c == '=' && !attribute.name.isEmpty()) {
                ++m_at;
                return value(std::move(attribute));
            }
            if (isPrescanBlank(c))
                break;
            if (c == '/' || c == '>')
                return attribute;
            attribute.name += asciiLower(c);
        }
        while (m_at < size && isPrescanBlank(m_bytes[m_at]))
            ++m_at;
        if (m_at >= size)
            return std::nullopt;
        if (m_bytes[m_at] != '=')
            return attribute;
        ++m_at;
        return value(std::move(attribute));
    }

    std::optional<Attribute> value(Attribute attribute)
    {
        const qsizetype size = m_bytes.size();
        while (m_at < size && isPrescanBlank(m_bytes[m_at]))
            ++m_at;
        if (m_at >= size)
            return std::nullopt;
        const char first = m_bytes[m_at];
        if (first == '"' || first == '\'') {
            for (++m_at; m_at < size; ++m_at) {
                if (m_bytes[m_at] == first) {
                    ++m_at;
                    return attribute;
                }
                attribute.value += asciiLower(m_bytes[m_at]);
            }
            return std::nullopt;
        }
        if (first == '>')
            return attribute;
        for (; m_at < size; ++m_at) {
            const char c = m_bytes[m_at];
            if (isPrescanBlank(c) || c == '>')
                return attribute;
            attribute.value += asciiLower(c);
        }
        return std::nullopt;
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// Whether text in `charset` that is all ASCII bytes is that ASCII text.
bool asciiCompatible(QByteArrayView charset)
{
    const QByteArray lower = charset.toByteArray().toLower();
    return lower == "us-ascii" || lower == "ascii" || lower == "latin1" || lower.startsWith("iso-8859-")
           || lower.startsWith("windows-125") || lower.startsWith("cp125") || lower.startsWith("koi8");
}

bool allAscii(QByteArrayView bytes)
{
    unsigned char high = 0;
    for (const char c : bytes)
        high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

} // namespace

QByteArray PrescanCharset(QByteArrayView body)
{
    return Prescan(body.first(qMin<qsizetype>(body.size(), 1024))).charset();
}

QByteArray BodyCharset(QByteArrayView body, QByteArrayView contentType)
{
    const QByteArray named = CharsetFromContentType(contentType);
    if (!named.isEmpty()) {
        const std::optional<QStringConverter::Encoding> builtIn = QStringConverter::encodingForName(named.constData());
        if (builtIn || QStringDecoder(named.constData()).isValid())
            return named;
    }
    return PrescanCharset(body);
}

QByteArray Utf8Body(const QByteArray &body, QByteArrayView charset)
{
    const auto withoutBom = [](const QByteArray &bytes) {
        return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    };
    const QByteArray name = charset.toByteArray();
    if (charset.isEmpty()) {
        if (body.isValidUtf8())
            return withoutBom(body);
        return fromCp1251(body).toUtf8();
    }
    if (QStringConverter::encodingForName(name.constData()) == QStringConverter::Utf8 && body.isValidUtf8())
        return withoutBom(body);
    if (asciiCompatible(charset) && allAscii(body))
        return body;
    if (std::optional<QString> text = decodeAs(body, name))
        return text->toUtf8();
    return Utf8Body(body, {});
}

// ---------------------------------------------------------------------------

struct CookieShare::Impl {
    CURLSH *share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self)
    {
        static_cast<Impl *>(self)->locks[data].lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self)
    {
        static_cast<Impl *>(self)->locks[data].unlock();
    }
};

CookieShare::CookieShare()
    : d(std::make_unique<Impl>())
{
    initCurlOnce();
    d->share = curl_share_init();
    curl_share_setopt(d->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(d->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(d->share, CURLSHOPT_USERDATA, d.get());
    curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieShare::~CookieShare()
{
    curl_share_cleanup(d->share);
}

void *CookieShare::handle() const
{
    return d->share;
}

// ---------------------------------------------------------------------------

// One easy handle with what its request gathers: the body, whether it passed the
// limit, libcurl's error text.
struct CurlTransfer {
    CURL *easy = nullptr;
    qint64 maxBody = 0;
    quint64 tag = 0;
    bool parallel = false; // one of several requests at once
    bool busy = false;     // in the multi handle
    QString url;           // start(): the address asked for
    int resends = 0;       // start(): times sent again after its connection went away
    QByteArray body;
    bool overflow = false;
    bool keepFirst = false; // a body over maxBody is cut there and kept, not refused
    bool keepRaw = false;   // the body's bytes are the answer, not decoded
    bool keepBytes = false; // a 2xx body's bytes and its charset are the answer (setKeepBytes)
    bool keepErrorBody = false; // send(): an error status's body is the answer's text
    char errorText[CURL_ERROR_SIZE] = {};

    static size_t write(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<CurlTransfer *>(self);
        const size_t bytes = size * count;
        if (t->body.size() + qint64(bytes) > t->maxBody) {
            if (t->keepFirst)
                t->body.append(data, qsizetype(t->maxBody - t->body.size()));
            t->overflow = true;
            return 0; // stops the transfer
        }
        t->body.append(data, qsizetype(bytes));
        return bytes;
    }

    // The next request reads the first `maxBytes` of its body only, and a longer
    // body is its answer, cut there.
    void keepFirstBytes(qint64 maxBytes)
    {
        maxBody = qMax<qint64>(0, maxBytes);
        keepFirst = true;
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(0)); // a long Content-Length is no refusal
    }
    // Back to refusing a body over `limit`.
    void keepNoPart(qint64 limit)
    {
        maxBody = limit;
        keepFirst = false;
        if (easy)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limit));
    }

    void close()
    {
        if (easy)
            curl_easy_cleanup(easy);
        easy = nullptr;
        busy = false;
    }

    // Readies the handle for a request of `url` within `timeoutSeconds` (0: none).
    void prepare(const QString &url, int timeoutSeconds)
    {
        const QByteArray encodedUrl = encodeUrl(url);
        curl_easy_setopt(easy, CURLOPT_URL, encodedUrl.constData()); // libcurl keeps a copy
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutSeconds > 0 ? long(timeoutSeconds) * 1000L : 0L);
        // A secure request waits for a connection that HTTP/2 may let it share rather
        // than open another; a plain one never shares, and would wait for a busy one.
        if (parallel)
            curl_easy_setopt(easy, CURLOPT_PIPEWAIT, url.startsWith(u"https:", Qt::CaseInsensitive) ? 1L : 0L);
        body.resize(0);
        overflow = false;
        errorText[0] = '\0';
    }

    // Every value of the header `name` in the last answer, in order.
    QStringList headerValues(const char *name)
    {
        QStringList values;
        curl_header *header = nullptr;
        for (size_t index = 0;
             curl_easy_header(easy, name, index, CURLH_HEADER, -1, &header) == CURLHE_OK && header; ++index) {
            values << QString::fromLatin1(header->value);
            if (index + 1 >= header->amount)
                break;
        }
        return values;
    }

    // The answer of the request that ended with `code`.
    HttpResult result(CURLcode code)
    {
        HttpResult result;
        long status = 0;
        if (code != CURLE_ABORTED_BY_CALLBACK)
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        result.status = int(status);

        curl_off_t totalUs = 0;
        curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &totalUs);
        result.elapsedMs = qint64(totalUs / 1000);
        result.bytes = body.size();
        if (char *contentType = nullptr;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
            result.contentType = QString::fromLatin1(contentType);
        if (curl_off_t modified = -1; curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &modified) == CURLE_OK && modified >= 0)
            result.lastModified = QDateTime::fromSecsSinceEpoch(qint64(modified), Qt::UTC);

        if (overflow && keepFirst && code == CURLE_WRITE_ERROR)
            code = CURLE_OK; // cut where asked: the bytes read are the answer
        if (code == CURLE_ABORTED_BY_CALLBACK) {
            result.error = QStringLiteral("stopped");
            result.failure = HttpFailure::Stopped;
        } else if ((overflow && !keepFirst) || code == CURLE_FILESIZE_EXCEEDED) {
            result.error = QStringLiteral("body over %1 bytes").arg(maxBody);
            result.failure = HttpFailure::TooLarge;
        } else if (code != CURLE_OK) {
            result.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
            result.failure = FailureOf(code);
        } else if (status >= 300 && status < 400) {
            char *location = nullptr;
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
            result.location = QString::fromUtf8(location ? location : "");
            result.error = QStringLiteral("redirect %1 to %2").arg(status).arg(result.location);
            result.failure = HttpFailure::Answer;
        } else if (status < 200 || status >= 300) {
            result.error = QStringLiteral("HTTP status %1").arg(status);
            result.failure = HttpFailure::Answer;
            if (keepErrorBody)
                result.body = DecodeHttpBody(body, QByteArrayView(result.contentType.toLatin1()));
        } else {
            if (keepRaw) {
                result.raw = body;
            } else if (keepBytes) {
                result.charset = BodyCharset(body, QByteArrayView(result.contentType.toLatin1()));
                result.raw = std::exchange(body, QByteArray()); // the next answer gets a buffer of its own
            } else
                result.body = DecodeHttpBody(body, QByteArrayView(result.contentType.toLatin1()));
            result.robotsTags = headerValues("X-Robots-Tag");
            result.linkHeaders = headerValues("Link");
            result.ok = true;
        }
        // A small buffer stays for the next page; a big one is given back.
        if (body.capacity() > 1024 * 1024)
            body = QByteArray();
        return result;
    }
};

struct CurlHttpClient::Impl {
    const CurlHttpClient *owner = nullptr;
    curl_slist *headers = nullptr;
    std::shared_ptr<CookieShare> cookies;
    int timeoutSeconds = 0;
    QByteArray caFile;
    qint64 maxBody = DefaultMaxBodyBytes;
    QByteArray userAgent = kDefaultUserAgent;
    QByteArray proxy; // empty: none; "env": the environment's; else the address

    CURLM *multi = nullptr; // get(): holds the open connection between requests
    CurlTransfer single;
    // start() and collect() have connections of their own, so that they never queue
    // behind get()'s HTTP/1.1 connection but may share one HTTP/2 connection.
    CURLM *parallelMulti = nullptr;
    // Held by wake() and wherever parallelMulti is made or goes, so that another
    // thread's wake-up never meets a handle that is gone.
    std::mutex wakeLock;
    std::atomic<bool> woken{false}; // wake() was called: collect() returns
    // start() and collect(): the handles, busy or idle, and the requests that ended
    // and wait to be collected, in the order they ended.
    std::vector<std::unique_ptr<CurlTransfer>> pool;
    std::deque<std::pair<CurlTransfer *, CURLcode>> ended;

    // Calls the owner's wait hook once a wait has lasted 50 ms, then every 100 ms.
    struct WaitHook {
        const CurlHttpClient *owner;
        QElapsedTimer waited;
        qint64 lastHook = -1;
        explicit WaitHook(const CurlHttpClient *o) : owner(o) { waited.start(); }
        void tick()
        {
            const qint64 now = waited.elapsed();
            if (now >= 50 && (lastHook < 0 || now - lastHook >= 100)) {
                lastHook = now;
                owner->waiting();
            }
        }
    };

    // Runs the request of `transfer` (`single`, or a request of send() on its own handle) on `multi`.
    // While it waits, the client's hook is called from this thread; the stop flag is
    // read at least every 50 ms, and a stop abandons the request.
    CURLcode perform() { return perform(single); }
    CURLcode perform(CurlTransfer &transfer)
    {
        if (owner->stopRequested())
            return CURLE_ABORTED_BY_CALLBACK;
        curl_multi_add_handle(multi, transfer.easy);
        WaitHook hook(owner);
        CURLcode result = CURLE_OK;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (!running)
                break;
            if (curl_multi_poll(multi, nullptr, 0, 50, nullptr) != CURLM_OK) {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (owner->stopRequested()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            hook.tick();
        }
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy && result == CURLE_OK)
                result = message->data.result;
        curl_multi_remove_handle(multi, transfer.easy);
        return result;
    }

    // A new easy handle for `transfer` with every option of the client's requests.
    // `parallel`: one of several requests at once, which may share an HTTP/2
    // connection where the server offers one.
    bool open(CurlTransfer &transfer, bool parallel)
    {
        CURLM *&owner = parallel ? parallelMulti : multi;
        if (!owner) {
            const std::lock_guard lock(wakeLock);
            owner = curl_multi_init();
        }
        if (!owner)
            return false;
        transfer.maxBody = maxBody;
        CURL *curl = transfer.easy = curl_easy_init();
        if (!curl)
            return false;
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        transfer.parallel = parallel;
        if (parallel) {
            // HTTP/2 over TLS when the server offers it, else HTTP/1.1.
            curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        }
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_FILETIME, 1L); // Last-Modified, read when sent
        // The path goes out as the address holds it: "/./" and "/../" are part of the
        // page's address, not something to tidy away.
        curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
        // Without CURLOPT_PROXY libcurl takes http_proxy, https_proxy and no_proxy from
        // the environment.
        if (proxy.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        } else if (proxy != "env") {
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH *>(cookies->handle()));
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing to load
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlTransfer::write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_PRIVATE, &transfer);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBody));
        if (!caFile.isEmpty()) {
            // The file is added to the system's store: the hashed folder of the
            // system's certificates stays in use.
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
            curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        return true;
    }

    void setHeaders()
    {
        curl_slist_free_all(headers);
        headers = HeaderLines(userAgent, {});
    }

    // A request whose connection went away before a byte of its answer came (a server
    // that ends its connections after so many requests, an HTTP/2 GOAWAY, a refused
    // stream) cannot have been served: it goes again on another connection, at most
    // kMaxResends times, so that what a crawl gets does not hang on how its requests
    // met the connections. Returns whether it went again.
    static constexpr int kMaxResends = 2;
    bool sendAgain(CurlTransfer &transfer, CURLcode code)
    {
        if (transfer.resends >= kMaxResends || !ConnectionWentAway(code) || !transfer.body.isEmpty())
            return false;
        long status = 0;
        long headerBytes = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(transfer.easy, CURLINFO_HEADER_SIZE, &headerBytes);
        if (status != 0 || headerBytes != 0 || owner->stopRequested())
            return false;
        curl_multi_remove_handle(parallelMulti, transfer.easy);
        ++transfer.resends;
        transfer.prepare(transfer.url, timeoutSeconds);
        return curl_multi_add_handle(parallelMulti, transfer.easy) == CURLM_OK;
    }

    // Takes the requests that ended from libcurl's messages.
    void readEnded()
    {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(parallelMulti, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            char *transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            if (transfer && transfer != reinterpret_cast<char *>(&single))
                ended.emplace_back(reinterpret_cast<CurlTransfer *>(transfer), message->data.result);
        }
    }

    int busyCount() const
    {
        int n = 0;
        for (const auto &t : pool)
            n += t->busy ? 1 : 0;
        return n;
    }

    // Drops the handles and the connections; requests in flight are abandoned.
    void closeHandle()
    {
        for (auto &t : pool) {
            if (t->busy && parallelMulti)
                curl_multi_remove_handle(parallelMulti, t->easy);
            t->close();
        }
        pool.clear();
        ended.clear();
        single.close();
        const std::lock_guard lock(wakeLock);
        for (CURLM **m : {&multi, &parallelMulti})
            if (*m) {
                curl_multi_cleanup(*m);
                *m = nullptr;
            }
    }
};

CurlHttpClient::CurlHttpClient(int timeoutSeconds, std::shared_ptr<CookieShare> cookies, qint64 maxBodyBytes)
    : d(std::make_unique<Impl>())
{
    initCurlOnce();
    d->owner = this;
    d->cookies = cookies ? std::move(cookies) : std::make_shared<CookieShare>();
    d->timeoutSeconds = timeoutSeconds;
    d->maxBody = maxBodyBytes;
    d->setHeaders();
}

CurlHttpClient::~CurlHttpClient()
{
    d->closeHandle();
    curl_slist_free_all(d->headers);
}

HttpResult CurlHttpClient::get(const QString &url)
{
    if (!d->single.easy && !d->open(d->single, false)) {
        d->single.close();
        HttpResult result;
        result.error = QStringLiteral("cannot create a connection handle");
        return result;
    }
    d->single.prepare(url, d->timeoutSeconds);
    const CURLcode code = d->perform();
    HttpResult result = d->single.result(code);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        d->closeHandle(); // abandoned half way: the connection is in no state to carry another request
    return result;
}

HttpResult CurlHttpClient::getFirstBytes(const QString &url, qint64 maxBytes)
{
    if (!d->single.easy && !d->open(d->single, false)) {
        d->single.close();
        HttpResult result;
        result.error = QStringLiteral("cannot create a connection handle");
        return result;
    }
    CurlTransfer &single = d->single;
    single.prepare(url, d->timeoutSeconds);
    single.keepFirstBytes(maxBytes);
    const CURLcode code = d->perform();
    HttpResult result = single.result(code);
    const bool cut = single.overflow;
    single.keepNoPart(d->maxBody);
    // A transfer cut or abandoned half way leaves its connection in no state to carry
    // another request.
    if (cut || code == CURLE_ABORTED_BY_CALLBACK)
        d->closeHandle();
    return result;
}

HttpResult CurlHttpClient::getBytes(const QString &url, qint64 maxBytes)
{
    if (!d->single.easy && !d->open(d->single, false)) {
        d->single.close();
        HttpResult result;
        result.error = QStringLiteral("cannot create a connection handle");
        return result;
    }
    CurlTransfer &single = d->single;
    single.prepare(url, d->timeoutSeconds);
    single.keepNoPart(qMax<qint64>(0, maxBytes));
    single.keepRaw = true;
    const CURLcode code = d->perform();
    HttpResult result = single.result(code);
    const bool cut = single.overflow;
    single.keepRaw = false;
    single.keepNoPart(d->maxBody);
    // A transfer cut or abandoned half way leaves its connection in no state to carry
    // another request.
    if (cut || code == CURLE_ABORTED_BY_CALLBACK)
        d->closeHandle();
    return result;
}

HttpResult CurlHttpClient::send(const HttpRequest &request)
{
    const bool post = request.method == QLatin1String("POST");
    if (!post && request.method != QLatin1String("GET")) {
        HttpResult result;
        result.error = QStringLiteral("method %1 is not sent").arg(request.method);
        result.failure = HttpFailure::Protocol;
        return result;
    }
    CurlTransfer own;
    if (!d->open(own, false)) {
        own.close();
        HttpResult result;
        result.error = QStringLiteral("cannot create a connection handle");
        return result;
    }
    curl_slist *lines = HeaderLines(d->userAgent, request.headers);
    curl_easy_setopt(own.easy, CURLOPT_HTTPHEADER, lines);
    if (post) {
        curl_easy_setopt(own.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(own.easy, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    }
    own.prepare(request.url, d->timeoutSeconds);
    own.keepErrorBody = true;
    const CURLcode code = d->perform(own);
    const QByteArray raw = own.body; // result() may give the buffer back
    QString retryAfter;
    if (curl_header *h = nullptr; code != CURLE_ABORTED_BY_CALLBACK
                                  && curl_easy_header(own.easy, "Retry-After", 0, CURLH_HEADER, -1, &h) == CURLHE_OK
                                  && h && h->value)
        retryAfter = QString::fromLatin1(h->value).trimmed();
    HttpResult result = own.result(code);
    if (result.failure == HttpFailure::None || result.failure == HttpFailure::Answer)
        result.answerBody = raw;
    result.retryAfter = retryAfter;
    own.close();
    curl_slist_free_all(lines);
    if (code == CURLE_ABORTED_BY_CALLBACK)
        d->closeHandle(); // abandoned half way: the connection is in no state to carry another request
    return result;
}

int CurlHttpClient::parallelLimit(int wanted) const
{
    return qBound(1, wanted, kMaxParallelRequests);
}

void CurlHttpClient::start(quint64 tag, const QString &url)
{
    startTransfer(tag, url, -1);
}

void CurlHttpClient::startFirstBytes(quint64 tag, const QString &url, qint64 maxBytes)
{
    startTransfer(tag, url, qMax<qint64>(0, maxBytes));
}

void CurlHttpClient::startTransfer(quint64 tag, const QString &url, qint64 firstBytes)
{
    CurlTransfer *transfer = nullptr;
    for (auto &t : d->pool)
        if (!t->busy) {
            transfer = t.get();
            break;
        }
    if (!transfer) {
        d->pool.push_back(std::make_unique<CurlTransfer>());
        transfer = d->pool.back().get();
    }
    transfer->tag = tag;
    transfer->busy = true;
    transfer->url = url;
    transfer->resends = 0;
    if (!transfer->easy && !d->open(*transfer, true)) {
        // Reported by collect() like any request that got no answer.
        transfer->close();
        transfer->busy = true;
        d->ended.emplace_back(transfer, CURLE_FAILED_INIT);
        return;
    }
    transfer->prepare(url, d->timeoutSeconds);
    transfer->keepBytes = keepsBytes();
    if (firstBytes >= 0)
        transfer->keepFirstBytes(firstBytes);
    if (curl_multi_add_handle(d->parallelMulti, transfer->easy) != CURLM_OK)
        d->ended.emplace_back(transfer, CURLE_FAILED_INIT);
}

std::optional<HttpTransfer> CurlHttpClient::collect(int timeoutMs)
{
    if (d->busyCount() == 0)
        return std::nullopt;
    const auto abandon = [&] {
        CurlTransfer *first = d->ended.empty() ? nullptr : d->ended.front().first;
        if (!first)
            for (auto &t : d->pool)
                if (t->busy) {
                    first = t.get();
                    break;
                }
        HttpTransfer stopped;
        stopped.tag = first->tag;
        stopped.result.error = QStringLiteral("stopped");
        stopped.result.failure = HttpFailure::Stopped;
        d->closeHandle(); // abandoned half way: no connection of them is fit for another request
        return stopped;
    };
    if (stopRequested())
        return abandon();
    Impl::WaitHook hook(this);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (d->ended.empty() && d->parallelMulti) {
            int running = 0;
            curl_multi_perform(d->parallelMulti, &running);
            d->readEnded();
        }
        if (!d->ended.empty()) {
            auto [transfer, code] = d->ended.front();
            d->ended.pop_front();
            if (transfer->easy && d->sendAgain(*transfer, code))
                continue;
            HttpTransfer done;
            done.tag = transfer->tag;
            if (transfer->easy) {
                curl_multi_remove_handle(d->parallelMulti, transfer->easy);
                done.result = transfer->result(code);
                if (transfer->keepFirst) {
                    // Cut half way, its connection can carry no other request.
                    if (transfer->overflow)
                        transfer->close();
                    transfer->keepNoPart(d->maxBody);
                }
            } else {
                done.result.error = QStringLiteral("cannot create a connection handle");
                done.result.failure = HttpFailure::Protocol;
            }
            transfer->busy = false;
            return done;
        }
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0)
            return std::nullopt;
        if (curl_multi_poll(d->parallelMulti, nullptr, 0, int(qMin<qint64>(left, 50)), nullptr) != CURLM_OK)
            return abandon(); // nothing can be read any more
        if (stopRequested())
            return abandon();
        if (d->woken.exchange(false))
            return std::nullopt;
        hook.tick();
    }
}

void CurlHttpClient::wake()
{
    d->woken = true;
    const std::lock_guard lock(d->wakeLock);
    if (d->parallelMulti)
        curl_multi_wakeup(d->parallelMulti);
}

int CurlHttpClient::inFlight() const
{
    return d->busyCount();
}

void CurlHttpClient::abandonAll()
{
    if (d->busyCount() > 0)
        d->closeHandle();
}

void CurlHttpClient::disconnect()
{
    // The cookies live in the shared store, so a new handle still has them.
    d->closeHandle();
}

void CurlHttpClient::setUserAgent(const QString &userAgent)
{
    // One header line: control characters would end it or begin another.
    QString text;
    for (const QChar ch : userAgent)
        if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F)
            text += ch;
    text = text.trimmed();
    d->userAgent = text.isEmpty() ? QByteArray(kDefaultUserAgent) : text.toUtf8();
    d->closeHandle(); // the next request's handle takes the new header list
    d->setHeaders();
}

void CurlHttpClient::setProxy(const QString &proxy)
{
    d->proxy = proxy.trimmed().toUtf8();
    d->closeHandle();
}

int CurlHttpClient::timeoutSeconds() const
{
    return d->timeoutSeconds;
}

void CurlHttpClient::setTimeoutSeconds(int seconds)
{
    d->timeoutSeconds = seconds;
}

QString CurlHttpClient::setCaFile(const QString &path)
{
    // Looked at without being opened: opening a FIFO would wait for a writer for ever.
    const QFileInfo file(path);
    QString refusal;
    if (!path.isEmpty() && file.exists() && !file.isFile())
        refusal = QStringLiteral("это не обычный файл");
    else if (!path.isEmpty() && file.exists() && file.size() > kMaxCaFileBytes)
        refusal = QStringLiteral("он больше %1 МБ").arg(kMaxCaFileBytes / (1024 * 1024));
    d->caFile = refusal.isEmpty() ? QFile::encodeName(path) : QByteArray();
    d->closeHandle(); // the next request opens a handle that trusts the file
    if (refusal.isEmpty())
        return {};
    return QStringLiteral("Файл сертификатов (caFile) %1 не принят: %2.").arg(path, refusal);
}

std::shared_ptr<CookieShare> CurlHttpClient::cookies() const
{
    return d->cookies;
}

} // namespace quorin
