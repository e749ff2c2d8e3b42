#include "htmllinks.h"

#include "store/audit.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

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
    // The array alternates names and values and ends at a null name. An attribute without a value
    // yields "", while null means it is absent, so <a href> still adds an empty anchor.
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

bool Is(const char *name, const char *other)
{
    return std::strcmp(name, other) == 0;
}

// Whether an element parts the words around it: every element but those laid out
// inline by default and those a browser does not lay out at all.
bool PartsWords(const char *name)
{
    const char *rest = name + 1;
    switch (name[0]) {
    case 'a': return !(!*rest || Is(rest, "bbr") || Is(rest, "cronym"));
    case 'b': return !(!*rest || Is(rest, "di") || Is(rest, "do") || Is(rest, "ig"));
    case 'c': return !(Is(rest, "ite") || Is(rest, "ode"));
    case 'd': return !(Is(rest, "ata") || Is(rest, "el") || Is(rest, "fn"));
    case 'e': return !Is(rest, "m");
    case 'f': return !Is(rest, "ont");
    case 'i': return !(!*rest || Is(rest, "ns"));
    case 'k': return !Is(rest, "bd");
    case 'l': return !Is(rest, "abel");
    case 'm': return !Is(rest, "ark");
    case 'n': return !Is(rest, "obr");
    case 'q': return *rest;
    case 'r': return !(Is(rest, "p") || Is(rest, "t") || Is(rest, "uby"));
    case 's':
        return !(!*rest || Is(rest, "pan") || Is(rest, "trong") || Is(rest, "cript") || Is(rest, "tyle")
                 || Is(rest, "mall") || Is(rest, "ub") || Is(rest, "up") || Is(rest, "amp") || Is(rest, "trike"));
    case 't': return !(Is(rest, "emplate") || Is(rest, "ime") || Is(rest, "itle") || Is(rest, "t"));
    case 'u': return *rest;
    case 'v': return !Is(rest, "ar");
    case 'w': return !Is(rest, "br");
    default: return true;
    }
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

// The kinds of characters for the word count.
enum : uchar { kOther, kSpace, kWordChar, kJoiner, kMark };

uchar KindOfPoint(char32_t c)
{
    if (QChar::isSpace(c))
        return kSpace;
    if (QChar::isLetterOrNumber(c))
        return kWordChar;
    if (QChar::isMark(c))
        return kMark;
    return JoinsWords(c) ? kJoiner : kOther;
}

// The kinds of the characters written in one or two bytes (below U+0800: the Latin,
// Greek, Cyrillic, Hebrew and Arabic letters).
const std::array<uchar, 0x800> &ShortKinds()
{
    static const std::array<uchar, 0x800> kinds = [] {
        std::array<uchar, 0x800> table{};
        for (char32_t c = 0; c < 0x800; ++c)
            table[c] = KindOfPoint(c);
        return table;
    }();
    return kinds;
}

// The kind of the character at `p` (before `end`) and its length in bytes.
inline uchar KindAt(const uchar *p, const uchar *end, const std::array<uchar, 0x800> &shortKinds, int &length)
{
    if (*p < 0x80) {
        length = 1;
        return shortKinds[*p];
    }
    if (*p >= 0xc2 && *p <= 0xdf && end - p > 1 && (p[1] & 0xc0) == 0x80) {
        length = 2;
        return shortKinds[((p[0] & 0x1f) << 6) | (p[1] & 0x3f)];
    }
    return KindOfPoint(DecodeUtf8(p, end, length));
}

// Collapses the white space of the UTF-8 text in `text` in place and counts its words.
int CollapseAndCountWords(std::string &text)
{
    const std::array<uchar, 0x800> &shortKinds = ShortKinds();
    uchar *data = reinterpret_cast<uchar *>(text.data());
    const uchar *end = data + text.size();
    uchar *out = data;
    bool space = false;  // white space since the last character written
    bool inWord = false; // the last character was part of a word
    bool joined = false; // the last character joins the word before it to what follows
    int words = 0;
    for (const uchar *p = data; p < end;) {
        int length = 1;
        uchar kind = KindAt(p, end, shortKinds, length);
        if (kind == kSpace) {
            space = out != data;
            inWord = joined = false;
            p += length;
            continue;
        }
        if (space) {
            *out++ = ' ';
            space = false;
        }
        for (int i = 0; i < length; ++i)
            *out++ = *p++;
        if (kind == kMark)
            kind = inWord ? kWordChar : kOther;
        if (kind == kWordChar) {
            if (!inWord && !joined)
                ++words;
            inWord = true;
            joined = false;
            // The rest of the word at once, as far as it is written in one or two bytes a
            // character; the outer loop goes on with longer ones.
            while (p < end) {
                const uchar lead = *p;
                if (lead < 0x80) {
                    if (shortKinds[lead] != kWordChar)
                        break;
                    *out++ = *p++;
                } else if (lead >= 0xc2 && lead <= 0xdf && end - p > 1 && (p[1] & 0xc0) == 0x80) {
                    const uchar next = shortKinds[((lead & 0x1f) << 6) | (p[1] & 0x3f)];
                    if (next != kWordChar && next != kMark)
                        break;
                    out[0] = lead;
                    out[1] = p[1];
                    out += 2;
                    p += 2;
                } else {
                    break;
                }
            }
        } else {
            joined = inWord && kind == kJoiner;
            inWord = false;
        }
    }
    text.resize(size_t(out - data));
    return words;
}

// The elements the facts and the links are read from.
enum class Element : uchar { Other, Anchor, Frame, Base, H1, Html, Img, Link, Meta, Script, Style, Template, Title };

Element ElementOf(const char *name)
{
    static constexpr std::pair<const char *, Element> kNamed[] = {
        {"a", Element::Anchor},          {"area", Element::Anchor},   {"frame", Element::Frame},
        {"iframe", Element::Frame},      {"base", Element::Base},     {"h1", Element::H1},
        {"html", Element::Html},         {"img", Element::Img},       {"link", Element::Link},
        {"meta", Element::Meta},         {"script", Element::Script}, {"style", Element::Style},
        {"template", Element::Template}, {"title", Element::Title},
    };
    for (const auto &[named, element] : kNamed)
        if (Is(name, named))
            return element;
    return Element::Other;
}

// What an element name is, worked out once a page: the parser hands every element name
// over as one pointer into its dictionary (or one of its own constants), so a name seen
// again is found by its address.
class ElementNames
{
public:
    struct Entry {
        const xmlChar *name = nullptr;
        Element element = Element::Other;
        bool partsWords = true;
    };
    Entry find(const xmlChar *name)
    {
        size_t slot = (reinterpret_cast<quintptr>(name) * 0x9e3779b97f4a7c15ull) >> (64 - kBits);
        for (;; slot = (slot + 1) & (kSize - 1)) {
            Entry &entry = m_entries[slot];
            if (entry.name == name)
                return entry;
            if (!entry.name)
                break;
        }
        const char *text = reinterpret_cast<const char *>(name);
        const Entry found{name, ElementOf(text), PartsWords(text)};
        // Kept while the table is at most half full; past that, names are read each time.
        if (m_used < kSize / 2) {
            m_entries[slot] = found;
            ++m_used;
        }
        return found;
    }

private:
    static constexpr int kBits = 7;
    static constexpr size_t kSize = size_t(1) << kBits;
    std::array<Entry, kSize> m_entries{};
    size_t m_used = 0;
};

// The first 16 bytes of the SHA-1 of `text`, in hex. OpenSSL's SHA-1 uses the
// processor's SHA instructions where it has them, twice as fast as Qt's own.
QString TextHash(const std::string &text)
{
    static EVP_MD *const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!sha1 || !EVP_Digest(text.data(), text.size(), digest, &length, sha1, nullptr) || length < 16)
        return QString::fromLatin1(
            QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha1)
                .first(16)
                .toHex());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 16).toHex());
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
    std::string visible;                 // the visible text, parted where elements part words
    std::unique_ptr<ElementNames> names; // made when the facts are read

    void partWords()
    {
        if (hidden == 0 && !visible.empty() && visible.back() != ' ')
            visible.push_back(' ');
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
        page.facts.hash = TextHash(visible);
    }
};

PageReader &ReaderOf(void *context)
{
    return *static_cast<PageReader *>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

void AddAnchor(HtmlLinks &links, const xmlChar **atts)
{
    if (const char *href = Attribute(atts, "href"))
        links.anchors << QString::fromUtf8(href);
}

void AddFrame(HtmlLinks &links, const xmlChar **atts)
{
    if (const char *src = Attribute(atts, "src"))
        links.frames << QString::fromUtf8(src);
}

void ReadBase(HtmlLinks &links, const xmlChar **atts)
{
    if (links.base.isNull())
        if (const char *href = Attribute(atts, "href"))
            links.base = QString::fromUtf8(href);
}

void ReadLink(HtmlLinks &links, const char *name, const xmlChar **atts)
{
    if (std::strcmp(name, "a") == 0 || std::strcmp(name, "area") == 0)
        AddAnchor(links, atts);
    else if (std::strcmp(name, "frame") == 0 || std::strcmp(name, "iframe") == 0)
        AddFrame(links, atts);
    else if (std::strcmp(name, "base") == 0)
        ReadBase(links, atts);
}

// Element and attribute names reach here lower-cased by the parser.
void StartElement(void *context, const xmlChar *nameText, const xmlChar **atts)
{
    auto *parser = static_cast<htmlParserCtxtPtr>(context);
    ReadLink(*static_cast<HtmlLinks *>(parser->_private), reinterpret_cast<const char *>(nameText), atts);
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
    HtmlLinks &links = reader.page.links;
    const ElementNames::Entry name = reader.names->find(nameText);
    if (name.partsWords)
        reader.partWords();
    switch (name.element) {
    case Element::Other: break;
    case Element::Anchor: AddAnchor(links, atts); break;
    case Element::Frame: AddFrame(links, atts); break;
    case Element::Base: ReadBase(links, atts); break;
    case Element::H1:
        ++facts.h1Count;
        if (reader.h1Depth > 0)
            ++reader.h1Depth;
        else if (!reader.h1Read)
            reader.h1Depth = 1;
        break;
    case Element::Html:
        if (!reader.htmlSeen) {
            reader.htmlSeen = true;
            if (const char *lang = Attribute(atts, "lang"))
                facts.lang = QString::fromUtf8(lang);
        }
        break;
    case Element::Img:
        ++facts.images;
        if (!Attribute(atts, "alt"))
            ++facts.imagesNoAlt;
        break;
    case Element::Link: {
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
        break;
    }
    case Element::Meta: ReadMeta(facts, atts); break;
    case Element::Script:
        ++reader.hidden;
        if (const char *type = Attribute(atts, "type"); type && IsJsonLdType(type)) {
            reader.jsonLd = true;
            reader.json.clear();
        }
        break;
    case Element::Style:
    case Element::Template: ++reader.hidden; break;
    case Element::Title:
        ++facts.titleCount;
        ++reader.hidden;
        if (reader.titleDepth > 0)
            ++reader.titleDepth;
        else if (!reader.titleRead)
            reader.titleDepth = 1;
        break;
    }
}

void EndElement(void *context, const xmlChar *nameText)
{
    PageReader &reader = ReaderOf(context);
    const ElementNames::Entry name = reader.names->find(nameText);
    switch (name.element) {
    case Element::H1:
        if (reader.h1Depth > 0 && --reader.h1Depth == 0)
            reader.endH1();
        break;
    case Element::Script:
    case Element::Style:
    case Element::Template:
    case Element::Title:
        if (reader.hidden > 0)
            --reader.hidden;
        if (name.element == Element::Script && reader.jsonLd)
            reader.endJsonLd();
        if (name.element == Element::Title && reader.titleDepth > 0 && --reader.titleDepth == 0)
            reader.endTitle();
        break;
    default: break;
    }
    if (name.partsWords)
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

// Reads `utf8` with libxml2's push parser and the callbacks of `sax`, which find
// `state` in the parser's _private.
void Parse(QByteArrayView utf8, htmlSAXHandler &sax, void *state)
{
    InitParserOnce();
    sax.warning = &Quiet;
    sax.error = &Quiet;
    htmlParserCtxtPtr parser = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!parser)
        return;
    parser->_private = state;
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
}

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
    if (!readFacts)
        return {ReadHtmlLinks(utf8), {}};
    PageReader reader;
    reader.names = std::make_unique<ElementNames>();
    reader.visible.reserve(size_t(utf8.size()));
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = &StartElementWithFacts;
    sax.endElement = &EndElement;
    sax.characters = &Characters;
    sax.ignorableWhitespace = &Characters;
    sax.cdataBlock = &ScriptText;
    Parse(utf8, sax, &reader);
    reader.finish();
    return std::move(reader.page);
}

// The links alone: only the start of each element is read.
HtmlLinks ReadHtmlLinks(QByteArrayView utf8)
{
    HtmlLinks links;
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = &StartElement;
    Parse(utf8, sax, &links);
    return links;
}

} // namespace quorin
