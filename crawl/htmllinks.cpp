#include "htmllinks.h"

#include "store/audit.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

void InitParserOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const char *Attribute(const xmlChar **atts, const char *name)
{
    if (!atts)
        return nullptr;
    for (int i = 0; atts[i]; i += 2)
        if (std::strcmp(reinterpret_cast<const char *>(atts[i]), name) == 0)
            return atts[i + 1] ? reinterpret_cast<const char *>(atts[i + 1]) : "";
    return nullptr;
}

bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool EqualsIgnoringCase(QByteArrayView text, const char *lower)
{
    return qstrnicmp(text.data(), text.size(), lower) == 0;
}

// Whether the space-separated list `list` (a rel attribute) holds `token`, letter case aside.
bool HasToken(const char *list, const char *token)
{
    const QByteArrayView text(list);
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsAsciiSpace(text[at]))
            ++at;
        qsizetype end = at;
        while (end < text.size() && !IsAsciiSpace(text[end]))
            ++end;
        if (end > at && EqualsIgnoringCase(text.sliced(at, end - at), token))
            return true;
        at = end;
    }
    return false;
}

// A script type that names JSON-LD: "application/ld+json", parameters and letter case aside.
bool IsJsonLdType(const char *type)
{
    QByteArrayView text(type);
    if (const qsizetype semicolon = text.indexOf(';'); semicolon >= 0)
        text = text.first(semicolon);
    return EqualsIgnoringCase(text.trimmed(), "application/ld+json");
}

// Elements laid out inline by default, and those a browser does not lay out at all:
// they do not part the words around them. Every other element does. Sorted.
constexpr std::string_view kInlineElements[] = {
    "a",   "abbr",     "acronym", "b",     "bdi",    "bdo",   "big",   "cite",   "code",   "data",  "del",
    "dfn", "em",       "font",    "i",     "ins",    "kbd",   "label", "mark",   "nobr",   "q",     "rp",
    "rt",  "ruby",     "s",       "samp",  "script", "small", "span",  "strike", "strong", "style", "sub",
    "sup", "template", "time",    "title", "tt",     "u",     "var",   "wbr",
};

static_assert(std::is_sorted(std::begin(kInlineElements), std::end(kInlineElements)));

bool PartsWords(const char *name)
{
    return !std::binary_search(std::begin(kInlineElements), std::end(kInlineElements), std::string_view(name));
}

// The code point at `p` (before `end`) and its length in bytes; a byte that does not
// begin a well-formed sequence is read alone, as U+FFFD.
char32_t DecodeUtf8(const uchar *p, const uchar *end, int &length)
{
    const uchar c = p[0];
    int extra = 0;
    char32_t point = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        extra = 1;
        point = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        extra = 2;
        point = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        extra = 3;
        point = c & 0x07;
    } else {
        length = 1;
        return 0xfffd;
    }
    if (end - p <= extra) {
        length = 1;
        return 0xfffd;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xc0) != 0x80) {
            length = 1;
            return 0xfffd;
        }
        point = (point << 6) | (p[i] & 0x3f);
    }
    length = extra + 1;
    return point;
}

// Characters that join the letters on both sides of them into one word.
bool JoinsWords(char32_t c)
{
    return c == u'-' || c == u'\'' || c == 0x2019 || c == 0x2010 || c == 0x2011 || c == 0xad;
}

// Collapses the white space of the UTF-8 text in `text` in place and counts its words.
int CollapseAndCountWords(QByteArray &text)
{
    uchar *data = reinterpret_cast<uchar *>(text.data());
    const uchar *end = data + text.size();
    qsizetype out = 0;
    bool space = false;  // white space since the last character written
    bool inWord = false; // the last character was part of a word
    bool joined = false; // the last character joins the word before it to what follows
    int words = 0;
    for (const uchar *p = data; p < end;) {
        int length = 1;
        const char32_t c = *p < 0x80 ? char32_t(*p) : DecodeUtf8(p, end, length);
        if (QChar::isSpace(c)) {
            space = out > 0;
            inWord = joined = false;
            p += length;
            continue;
        }
        if (space) {
            data[out++] = ' ';
            space = false;
        }
        std::memmove(data + out, p, size_t(length));
        out += length;
        p += length;
        if (c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9')
                     : QChar::isLetterOrNumber(c) || (inWord && QChar::isMark(c))) {
            if (!inWord && !joined)
                ++words;
            inWord = true;
            joined = false;
        } else if (inWord && JoinsWords(c)) {
            inWord = false;
            joined = true;
        } else {
            inWord = joined = false;
        }
    }
    text.truncate(out);
    return words;
}

// What the reading of one page keeps between callbacks.
struct PageReader {
    HtmlPageRead page;
    bool htmlSeen = false;
    int hidden = 0;         // depth in elements whose text is not visible
    int titleDepth = 0;     // depth in the first <title> while it is read
    bool titleRead = false; // the first <title> has ended
    QByteArray title;
    int h1Depth = 0;
    bool h1Read = false;
    QByteArray h1;
    bool canonicalSeen = false;
    bool jsonLd = false; // in a JSON-LD block
    QByteArray json;
    QByteArray visible; // the visible text, parted where elements part words

    void partWords()
    {
        if (hidden == 0 && !visible.isEmpty() && visible.back() != ' ')
            visible.append(' ');
        if (h1Depth > 0)
            h1.append(' ');
    }
    void endTitle()
    {
        page.facts.title = QString::fromUtf8(title).simplified();
        title.clear();
        titleDepth = 0;
        titleRead = true;
    }
    void endH1()
    {
        page.facts.h1 = QString::fromUtf8(h1).simplified();
        h1.clear();
        h1Depth = 0;
        h1Read = true;
    }
    void addJsonLdType(const QString &type)
    {
        if (!type.isEmpty() && !page.facts.jsonldTypes.contains(type))
            page.facts.jsonldTypes << type;
    }
    void addJsonLdTypes(const QJsonObject &object)
    {
        const QJsonValue type = object.value("@type"_L1);
        if (type.isString()) {
            addJsonLdType(type.toString());
        } else if (type.isArray()) {
            for (const QJsonValue &each : type.toArray())
                if (each.isString())
                    addJsonLdType(each.toString());
        }
    }
    void addJsonLdNode(const QJsonObject &object)
    {
        addJsonLdTypes(object);
        const QJsonValue graph = object.value("@graph"_L1);
        if (graph.isObject())
            addJsonLdTypes(graph.toObject());
        else if (graph.isArray())
            for (const QJsonValue &member : graph.toArray())
                if (member.isObject())
                    addJsonLdTypes(member.toObject());
    }
    void endJsonLd()
    {
        jsonLd = false;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        json.clear();
        if (error.error != QJsonParseError::NoError) {
            addJsonLdType(QString::fromUtf16(kJsonLdInvalid));
        } else if (document.isObject()) {
            addJsonLdNode(document.object());
        } else if (document.isArray()) {
            for (const QJsonValue &each : document.array())
                if (each.isObject())
                    addJsonLdNode(each.toObject());
        }
    }
    void finish()
    {
        if (titleDepth > 0)
            endTitle();
        if (h1Depth > 0)
            endH1();
        if (jsonLd)
            endJsonLd();
        page.facts.words = CollapseAndCountWords(visible);
        page.facts.hash = QString::fromLatin1(
            QCryptographicHash::hash(visible, QCryptographicHash::Sha1).first(16).toHex());
    }
};

PageReader &ReaderOf(void *context)
{
    return *static_cast<PageReader *>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

void ReadLink(HtmlLinks &links, const char *name, const xmlChar **atts)
{
    if (std::strcmp(name, "a") == 0 || std::strcmp(name, "area") == 0) {
        if (const char *href = Attribute(atts, "href"))
            links.anchors << QString::fromUtf8(href);
    } else if (std::strcmp(name, "frame") == 0 || std::strcmp(name, "iframe") == 0) {
        if (const char *src = Attribute(atts, "src"))
            links.frames << QString::fromUtf8(src);
    } else if (std::strcmp(name, "base") == 0 && links.base.isNull()) {
        if (const char *href = Attribute(atts, "href"))
            links.base = QString::fromUtf8(href);
    }
}

// Element and attribute names reach here lower-cased by the parser.
void StartElement(void *context, const xmlChar *nameText, const xmlChar **atts)
{
    ReadLink(ReaderOf(context).page.links, reinterpret_cast<const char *>(nameText), atts);
}

void ReadMeta(HtmlFacts &facts, const xmlChar **atts)
{
    const char *name = Attribute(atts, "name");
    if (!name)
        return;
    const char *content = Attribute(atts, "content");
    if (qstricmp(name, "description") == 0) {
        if (!facts.hasDescription) {
            facts.hasDescription = true;
            facts.description = QString::fromUtf8(content ? content : "");
        }
    } else if (qstricmp(name, "robots") == 0 || qstricmp(name, "yandex") == 0 || qstricmp(name, "googlebot") == 0) {
        if (content)
            facts.robotsMeta << SplitRobotsDirectives(QString::fromUtf8(content));
    }
}

void StartElementWithFacts(void *context, const xmlChar *nameText, const xmlChar **atts)
{
    PageReader &reader = ReaderOf(context);
    HtmlFacts &facts = reader.page.facts;
    const char *name = reinterpret_cast<const char *>(nameText);
    ReadLink(reader.page.links, name, atts);
    if (PartsWords(name))
        reader.partWords();
    switch (name[0]) {
    case 'h':
        if (std::strcmp(name, "h1") == 0) {
            ++facts.h1Count;
            if (reader.h1Depth > 0)
                ++reader.h1Depth;
            else if (!reader.h1Read)
                reader.h1Depth = 1;
        } else if (std::strcmp(name, "html") == 0 && !reader.htmlSeen) {
            reader.htmlSeen = true;
            if (const char *lang = Attribute(atts, "lang"))
                facts.lang = QString::fromUtf8(lang);
        }
        break;
    case 'i':
        if (std::strcmp(name, "img") == 0) {
            ++facts.images;
            if (!Attribute(atts, "alt"))
                ++facts.imagesNoAlt;
        }
        break;
    case 'l':
        if (std::strcmp(name, "link") == 0) {
            const char *rel = Attribute(atts, "rel");
            const char *href = Attribute(atts, "href");
            if (!rel || !href)
                break;
            if (!reader.canonicalSeen && HasToken(rel, "canonical")) {
                reader.canonicalSeen = true;
                facts.canonicalHref = QString::fromUtf8(href);
            }
            if (HasToken(rel, "alternate"))
                if (const char *lang = Attribute(atts, "hreflang"))
                    facts.hreflang << HtmlAlternate{QString::fromUtf8(lang), QString::fromUtf8(href)};
        }
        break;
    case 'm':
        if (std::strcmp(name, "meta") == 0)
            ReadMeta(facts, atts);
        break;
    case 's':
        if (std::strcmp(name, "script") == 0) {
            ++reader.hidden;
            const char *type = Attribute(atts, "type");
            if (type && IsJsonLdType(type)) {
                reader.jsonLd = true;
                reader.json.clear();
            }
        } else if (std::strcmp(name, "style") == 0) {
            ++reader.hidden;
        }
        break;
    case 't':
        if (std::strcmp(name, "title") == 0) {
            ++facts.titleCount;
            ++reader.hidden;
            if (reader.titleDepth > 0)
                ++reader.titleDepth;
            else if (!reader.titleRead)
                reader.titleDepth = 1;
        } else if (std::strcmp(name, "template") == 0) {
            ++reader.hidden;
        }
        break;
    default: break;
    }
}

void EndElement(void *context, const xmlChar *nameText)
{
    PageReader &reader = ReaderOf(context);
    const char *name = reinterpret_cast<const char *>(nameText);
    const auto leaveHidden = [&] {
        if (reader.hidden > 0)
            --reader.hidden;
    };
    switch (name[0]) {
    case 'h':
        if (std::strcmp(name, "h1") == 0 && reader.h1Depth > 0 && --reader.h1Depth == 0)
            reader.endH1();
        break;
    case 's':
        if (std::strcmp(name, "script") == 0) {
            leaveHidden();
            if (reader.jsonLd)
                reader.endJsonLd();
        } else if (std::strcmp(name, "style") == 0) {
            leaveHidden();
        }
        break;
    case 't':
        if (std::strcmp(name, "title") == 0) {
            leaveHidden();
            if (reader.titleDepth > 0 && --reader.titleDepth == 0)
                reader.endTitle();
        } else if (std::strcmp(name, "template") == 0) {
            leaveHidden();
        }
        break;
    default: break;
    }
    if (PartsWords(name))
        reader.partWords();
}

void Characters(void *context, const xmlChar *text, int length)
{
    PageReader &reader = ReaderOf(context);
    const char *bytes = reinterpret_cast<const char *>(text);
    if (reader.titleDepth > 0)
        reader.title.append(bytes, length);
    if (reader.h1Depth > 0)
        reader.h1.append(bytes, length);
    if (reader.hidden == 0)
        reader.visible.append(bytes, length);
}

// The text of <script> and <style>.
void ScriptText(void *context, const xmlChar *text, int length)
{
    PageReader &reader = ReaderOf(context);
    if (reader.jsonLd)
        reader.json.append(reinterpret_cast<const char *>(text), length);
}

void Quiet(void *, const char *, ...) { }

} // namespace

QStringList SplitRobotsDirectives(QStringView text)
{
    QStringList directives;
    const QList<QStringView> pieces = text.split(u',');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString directive = pieces[i].trimmed().toString().toLower();
        if (directive.isEmpty())
            continue;
        // RFC 850 and RFC 1123 dates begin with the day's name and a comma.
        const qsizetype after = directive.indexOf(u"unavailable_after:");
        if (after >= 0 && i + 1 < pieces.size()) {
            const QStringView date = QStringView(directive).sliced(after + 18).trimmed();
            if (!date.isEmpty() && std::all_of(date.begin(), date.end(), [](QChar c) { return c.isLetter(); })) {
                directive += u", "_s + pieces[i + 1].trimmed().toString().toLower();
                ++i;
            }
        }
        directives << directive;
    }
    return directives;
}

HtmlPageRead ReadHtmlPage(QByteArrayView utf8, bool readFacts)
{
    InitParserOnce();
    PageReader reader;
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.warning = &Quiet;
    sax.error = &Quiet;
    if (readFacts) {
        sax.startElement = &StartElementWithFacts;
        sax.endElement = &EndElement;
        sax.characters = &Characters;
        sax.ignorableWhitespace = &Characters;
        sax.cdataBlock = &ScriptText;
    } else {
        sax.startElement = &StartElement;
    }
    htmlParserCtxtPtr parser = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!parser)
        return {};
    parser->_private = &reader;
    // The SAX callbacks get the parser as their context.
    parser->userData = parser;
    htmlCtxtUseOptions(parser, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                                   | HTML_PARSE_IGNORE_ENC);
    constexpr qsizetype kChunk = std::numeric_limits<int>::max() / 2;
    qsizetype at = 0;
    do {
        const qsizetype n = qMin(kChunk, utf8.size() - at);
        const bool last = at + n >= utf8.size();
        htmlParseChunk(parser, utf8.data() + at, int(n), last ? 1 : 0);
        at += n;
    } while (at < utf8.size());
    htmlFreeParserCtxt(parser);
    if (readFacts)
        reader.finish();
    return std::move(reader.page);
}

HtmlLinks ReadHtmlLinks(QByteArrayView utf8)
{
    return ReadHtmlPage(utf8, false).links;
}

} // namespace quorin
