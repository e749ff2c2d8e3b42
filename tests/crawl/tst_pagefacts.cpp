// The facts of a page: what its markup says, read in the pass that reads its links,
// and the record the audit keeps once its links and its headers are taken in.

#include "crawl/htmllinks.h"
#include "crawl/pagefacts.h"
#include "crawl/urlresolve.h"

#include <QCryptographicHash>
#include <QTest>

using namespace quorin;
using namespace Qt::StringLiterals;

namespace {

// Feeds small pieces of HTML to the page reader and compares what comes back with values written
// out by hand. Most tests stop at the facts that ReadHtmlPage returns; the record tests go on
// through RecordOf, which settles the base address and passes the same facts, with header values,
// to ResolvePageFacts. Qt Test pairs a slot with the one named like it plus "_data" and runs it
// once for each row, so columns are matched by name and type between the two. The tests keep no
// state of their own between rows. The last one turns to the links, checking that reading facts in
// the same pass does not change them.
HtmlFacts FactsOf(const QString &html)
{
    // The flag asks for the facts as well as the links; with false the hash stays empty, as
    // linksAsWithoutFacts checks.
    return ReadHtmlPage(html.toUtf8(), true).facts;
}

// The record of `html` as the crawl makes it: links against the page's <base href>,
// when it has one that resolves, else against the page's address.
FactRecord RecordOf(const QString &html, const QString &pageAddress, const QStringList &robotsHeaders,
                    const QStringList &linkHeaders)
{
    const HtmlPageRead page = ReadHtmlPage(html.toUtf8(), true);
    const QUrl pageUrl(pageAddress);
    // The page's own address is the fallback, replaced below when the markup gives a usable base.
    QUrl base = pageUrl;
    // A base of nothing but blanks counts as no base at all.
    if (!page.links.base.trimmed().isEmpty()) {
        const QUrl written = ResolveLink(pageUrl, page.links.base);
        // A base that does not resolve must not replace the page's address, or relative links
        // would have nothing to stand on.
        if (written.isValid() && !written.scheme().isEmpty())
            base = written;
    }
    // Both addresses are needed: links in the markup go against the base, while Link headers and
    // the question whether a canonical names the page itself go against the page's address.
    return ResolvePageFacts(page.facts, pageUrl, base, robotsHeaders, linkHeaders);
}

// The address has a directory and a file name, so that "page.html", "/dir/page.html" and a link
// against another base give results that can be told apart.
const QString kPage = u"https://site.ru/dir/page.html"_s;

} // namespace

class TestPageFacts : public QObject
{
    Q_OBJECT

private slots:
    void titles_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("titleCount");
        // The title inside the svg is counted too, which makes three, though the text comes from
        // the first.
        QTest::newRow("several titles, the first is read")
            << u"<html><head><title>First</title><title>Second</title></head>"
               "<body><svg><title>Icon</title></svg></body></html>"_s
            << u"First"_s << 3;
        // A no-break space collapses like other white space, so the run of it, the dash, the new
        // line and the tab leaves single blanks around the dash.
        QTest::newRow("entities and new lines")
            << u"<title>\n  Tom &amp; Jerry&nbsp;&mdash;\n\t news  </title>"_s << u"Tom & Jerry — news"_s << 1;
        QTest::newRow("none") << u"<p>text</p>"_s << QString() << 0;
        // The title is empty here as in the row above; the count, 1 against 0, is what tells an
        // empty title from a missing one.
        QTest::newRow("empty") << u"<title> </title><p>text</p>"_s << QString() << 1;
        // A title with no end tag runs to the end of the input and still counts.
        QTest::newRow("not closed") << u"<title>Open  end"_s << u"Open end"_s << 1;
    }
    void titles()
    {
        QFETCH(QString, html);
        QFETCH(QString, title);
        QFETCH(int, titleCount);
        const HtmlFacts facts = FactsOf(html);
        QCOMPARE(facts.title, title);
        QCOMPARE(facts.titleCount, titleCount);
    }

    void descriptions_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("hasDescription");
        QTest::newRow("first, name in any case")
            << u"<meta name=\"Description\" content=\"Про нас &amp; вас\"><meta name=description content=\"Второе\">"_s
            << u"Про нас & вас"_s << true;
        // A description is known by its name attribute; the same word in a property attribute does
        // not make one.
        QTest::newRow("missing") << u"<meta name=keywords content=a><meta property=description content=b>"_s
                                 << QString() << false;
        // An empty content gives the same text as no tag, so hasDescription has to carry the
        // difference.
        QTest::newRow("empty content") << u"<meta name=description content=\"\">"_s << QString() << true;
    }
    void descriptions()
    {
        QFETCH(QString, html);
        QFETCH(QString, description);
        QFETCH(bool, hasDescription);
        const HtmlFacts facts = FactsOf(html);
        QCOMPARE(facts.description, description);
        QCOMPARE(facts.hasDescription, hasDescription);
    }

    void headings_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("h1");
        QTest::addColumn<int>("h1Count");
        // The first h1 decides even when it holds only blanks: the text stays empty and "Second"
        // is not taken in its place, though it is counted.
        QTest::newRow("empty, with a span in it") << u"<h1> <span> </span> </h1><h1>Second</h1>"_s << QString() << 2;
        // Inline tags add no blank, so "to" and "day" join into "today" and the "!" stays attached
        // to it.
        QTest::newRow("nested elements") << u"<H1 class=x>Big <span>news <b>to</b>day</span>!</H1>"_s
                                         << u"Big news today!"_s << 1;
        QTest::newRow("several") << u"<h1>One</h1><p>x</p><h1>Two</h1><div><h1>Three</h1></div>"_s << u"One"_s << 3;
        // The br parts "Line" from "two", while the script vanishes without leaving a gap, so
        // "two" and the "s" after it become "twos".
        QTest::newRow("line break and script")
            << u"<h1>Line<br>two<script>var x = 1;</script>s</h1>"_s << u"Line twos"_s << 1;
        QTest::newRow("not closed") << u"<h1>Open\n<i>end</i>"_s << u"Open end"_s << 1;
        QTest::newRow("none") << u"<h2>Sub</h2>"_s << QString() << 0;
    }
    void headings()
    {
        QFETCH(QString, html);
        QFETCH(QString, h1);
        QFETCH(int, h1Count);
        const HtmlFacts facts = FactsOf(html);
        QCOMPARE(facts.h1, h1);
        QCOMPARE(facts.h1Count, h1Count);
    }

    void languageAndAlternates_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("lang");
        // The facts keep the attributes untouched; trimming and resolving happen when the record
        // is made, hence the separate column below.
        QTest::addColumn<QStringList>("hreflang"); // "lang|href" as written
        QTest::addColumn<QStringList>("resolved");
        QTest::newRow("lang after a doctype and a comment")
            << u"<!DOCTYPE html>\n<!-- top -->\n<html lang=\"ru-RU\"><body>x</body></html>"_s << u"ru-RU"_s
            << QStringList() << QStringList();
        // The language is taken from the html element, not from whatever element has a lang first.
        QTest::newRow("no html element") << u"<p lang=en>x</p>"_s << QString() << QStringList() << QStringList();
        QTest::newRow("alternates against the base")
            << u"<html lang=ru><head><base href=\"https://site.ru/ru/\">"
               "<link rel=\"alternate\" hreflang=\"en\" href=\"/en/page.html\">"
               "<link rel=alternate hreflang=x-default href=\"https://site.ru/\">"
               "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed\">"
               "<link rel=\"stylesheet\" hreflang=\"de\" href=\"/de.css\">"
               "<link rel=\"ALTERNATE nofollow\" hreflang=\" de \" href=\"../de/#x\">"
               "<link rel=alternate hreflang=fr href=\"mailto:a@site.ru\"></head></html>"_s
            << u"ru"_s
            << QStringList{u"en|/en/page.html"_s, u"x-default|https://site.ru/"_s, u" de |../de/#x"_s,
                           u"fr|mailto:a@site.ru"_s}
            << QStringList{u"en=https://site.ru/en/page.html"_s, u"x-default=https://site.ru/"_s,
                           u"de=https://site.ru/de/"_s};
    }
    void languageAndAlternates()
    {
        QFETCH(QString, html);
        QFETCH(QString, lang);
        QFETCH(QStringList, hreflang);
        QFETCH(QStringList, resolved);
        const HtmlFacts facts = FactsOf(html);
        QCOMPARE(facts.lang, lang);
        QStringList written;
        // Each pair is joined into one string so that a failed comparison prints the language and
        // the address together.
        for (const HtmlAlternate &alternate : facts.hreflang)
            written << alternate.lang + u'|' + alternate.href;
        QCOMPARE(written, hreflang);
        const FactRecord record = RecordOf(html, kPage, {}, {});
        QCOMPARE(record.hreflang, resolved);
        QCOMPARE(record.lang, lang);
    }

    void words_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("words");
        // A number counts as a word, and punctuation does not: five words and "42" make six.
        QTest::newRow("English") << u"<p>The quick brown fox, 42 times!</p>"_s << 6;
        QTest::newRow("Russian") << u"<p>Съешь же ещё этих мягких булок</p>"_s << 6;
        // The letters are written as a base letter and a combining mark; a mark taken for a
        // separator would cut each word in two.
        QTest::newRow("combining marks inside words") << u"<p>е\u0308жик и\u0306од</p>"_s << 2;
        // A hyphen or an apostrophe between letters keeps the word whole, and standing alone it is
        // no word. The seven are кто-то, don't, well-known, a, b, quoted and rock’n’roll.
        QTest::newRow("hyphens and apostrophes")
            << u"<p>кто-то don't well-known -- a - b 'quoted' rock’n’roll</p>"_s << 7;
        QTest::newRow("script, style, template, title and comments not counted")
            << u"<html><head><title>Title words here</title><style>p { color: red }</style>"
               "<script>var a = \"x y z\";</script></head><body><template><p>hidden words</p></template>"
               "<p>one two</p><!-- three four --><img alt=\"five six\" title=\"seven\"></body></html>"_s
            << 2;
        // The b joins "co" and "de" into one word. With one, two, a, b, c and the d that follows
        // the closed div, that makes seven.
        QTest::newRow("inline elements join, blocks part")
            << u"<p><b>co</b>de</p><ul><li>one</li><li>two</li></ul><p>a<br>b</p><div>c</div>d"_s << 7;
        // An ampersand parts words even when written as an entity: AT, T and rocks.
        QTest::newRow("entities") << u"<p>AT&amp;T&nbsp;rocks</p>"_s << 3;
        // A run of Japanese letters counts as one word up to the next blank, and the emoji counts
        // as none, which leaves four.
        QTest::newRow("letters of three bytes, an emoji, accents") << u"<p>日本語 テキスト café 😀 naïve</p>"_s << 4;
        QString manyNames;
        // Each pass makes a new element name, x-e0 to x-e149, so that the reader meets far more
        // names than a usual page has.
        for (int i = 0; i < 150; ++i)
            manyNames += u"<x-e%1>w</x-e%1>"_s.arg(i);
        // Unknown elements part words, giving 150 times "w". The b and span after them must still
        // be known as inline, so "in" and "line" join: 150 + 1 + 1 = 152.
        QTest::newRow("more element names than the page's table of names keeps")
            << manyNames + u"<b>in</b>line <span>one</span>"_s << 152;
        QTest::newRow("empty page") << QString() << 0;
    }
    void words()
    {
        QFETCH(QString, html);
        QFETCH(int, words);
        QCOMPARE(FactsOf(html).words, words);
    }

    void textHash_data()
    {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        // Three blanks, a new line, a no-break space and the end of a block each come down to one
        // blank, so both sides read "Hello world Привет, мир!".
        QTest::newRow("same text, other markup and white space")
            << u"<p>Hello   world</p>\n<div>Привет, мир!</div>"_s
            << u"<html><body><h2>Hello\nworld</h2><span>Привет,</span>&nbsp;<em>мир!</em></body></html>"_s << true;
        // A comment in the middle of a word leaves no gap, so "te" and "xt" hash as "text".
        QTest::newRow("title, scripts and comments aside")
            << u"<title>A</title><p>text</p>"_s
            << u"<title>B</title><script>go()</script><p>te<!-- x -->xt</p><template>t</template>"_s << true;
        QTest::newRow("inline element inside a word") << u"<p>ab</p>"_s << u"<p><b>a</b>b</p>"_s << true;
        QTest::newRow("other text") << u"<p>Hello world</p>"_s << u"<p>Hello world!</p>"_s << false;
        QTest::newRow("a space more inside a word") << u"<p>ab</p>"_s << u"<p>a b</p>"_s << false;
        // The end of the first div puts a blank between the letters, so this text is "a b" and not
        // "ab".
        QTest::newRow("blocks part words") << u"<p>ab</p>"_s << u"<div>a</div><div>b</div>"_s << false;
        QTest::newRow("letter case") << u"<p>Text</p>"_s << u"<p>text</p>"_s << false;
    }
    void textHash()
    {
        QFETCH(QString, one);
        QFETCH(QString, other);
        QFETCH(bool, same);
        const QString first = FactsOf(one).hash, second = FactsOf(other).hash;
        // The length is checked first because two empty hashes would compare equal and let a row
        // pass with nothing hashed.
        QCOMPARE(first.size(), 32);
        QCOMPARE(first == second, same);
    }
    void textHashIsOfTheCollapsedText()
    {
        // The stored fingerprint does not depend on the machine: SHA-1 of the UTF-8 text.
        const QByteArray text = u"Привет мир"_s.toUtf8();
        // SHA-1 gives 20 bytes; the first 16 are kept, which makes the 32 hex digits that textHash
        // expects.
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(text, QCryptographicHash::Sha1).first(16).toHex());
        // Blanks at both ends are dropped before hashing, and the new line with its blank becomes
        // one blank.
        QCOMPARE(FactsOf(u"<p>  Привет\n <b>мир</b> </p>"_s).hash, expected);
    }

    void images_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("imagesNoAlt");
        // Five images, of which a and e have no alt attribute. An empty alt, or one written
        // without a value, counts as present.
        QTest::newRow("with and without alt")
            << u"<img src=a><img src=b alt=\"\"><img src=c alt><IMG SRC=d ALT=\"x\"><picture><img src=e></picture>"_s
            << 5 << 2;
        QTest::newRow("none") << u"<p><input type=image src=x></p>"_s << 0 << 0;
    }
    void images()
    {
        QFETCH(QString, html);
        QFETCH(int, images);
        QFETCH(int, imagesNoAlt);
        const HtmlFacts facts = FactsOf(html);
        QCOMPARE(facts.images, images);
        QCOMPARE(facts.imagesNoAlt, imagesNoAlt);
    }

    void jsonLd_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("types");
        // An object's own type comes before those of its @graph, in the order written, and a node
        // without a type adds nothing.
        QTest::newRow("@graph")
            << u"<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@type\": \"WebPage\","
               " \"@graph\": [{\"@type\": \"WebSite\"}, {\"@type\": [\"Organization\", \"Brand\"]}, {\"name\": \"x\"}]}"
               "</script>"_s
            << QStringList{u"WebPage"_s, u"WebSite"_s, u"Organization"_s, u"Brand"_s};
        // Objects in an array are read one by one, down into their own @graph; the string and the
        // number among them are passed over.
        QTest::newRow("top array, type with parameters in any case")
            << u"<script type=\"Application/LD+JSON; charset=utf-8\">[{\"@type\": \"Product\"}, "
               "{\"@type\": \"Offer\", \"@graph\": [{\"@type\": \"Place\"}]}, \"x\", 3]</script>"_s
            << QStringList{u"Product"_s, u"Offer"_s, u"Place"_s};
        // Types are gathered over all blocks of the page. "Article" in the second block is already
        // there and is not repeated, and the 5 is skipped because it is no string.
        QTest::newRow("string and array @type, each once")
            << u"<script type=application/ld+json>{\"@type\": \"Article\"}</script><p>x</p>"
               "<script type=application/ld+json>{\"@type\": [\"NewsArticle\", \"Article\", 5]}</script>"_s
            << QStringList{u"Article"_s, u"NewsArticle"_s};
        // The first block lacks its closing brace and is recorded as "invalid", yet the next one
        // is still read.
        QTest::newRow("blocks that do not parse") << u"<script type=application/ld+json>{\"@type\": \"Event\"</script>"
                                                     "<script type=application/ld+json>{\"@type\": \"Event\"}</script>"
                                                     "<script type=application/ld+json> </script>"_s
                                                  << QStringList{u"invalid"_s, u"Event"_s};
        // Script text ends at its own end tag, so the p and div tags inside the JSON string
        // neither cut the block short nor spoil it.
        QTest::newRow("markup in a string of the block")
            << u"<script type=application/ld+json>{\"@type\": \"FAQPage\", \"text\": \"<p>a</p></div>&amp;\"}"
               "</script><p>after</p>"_s
            << QStringList{u"FAQPage"_s};
        QTest::newRow("other scripts") << u"<script type=application/json>{\"@type\": \"X\"}</script>"
                                          "<script>{\"@type\": \"Y\"}</script>"_s
                                       << QStringList();
    }
    void jsonLd()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, types);
        QCOMPARE(FactsOf(html).jsonldTypes, types);
    }

    void robotsMeta_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("directives");
        // The tags named robots, yandex and googlebot are read and bingbot is not, so noarchive is
        // absent. Directives are trimmed and put in lower case, and the empty piece between the
        // two commas is dropped.
        QTest::newRow("names in any case, in order")
            << u"<meta name=\"ROBOTS\" content=\" NoIndex ,, Follow \"><meta name=bingbot content=noarchive>"
               "<meta name=Yandex content=noyaca><meta name=googlebot content=\"nosnippet, max-snippet:0\">"_s
            << QStringList{u"noindex"_s, u"follow"_s, u"noyaca"_s, u"nosnippet"_s, u"max-snippet:0"_s};
        // The comma after "Friday" belongs to the date, while the one after "GMT" starts the next
        // directive; a plain split at commas would give a false directive from the rest of the
        // date.
        QTest::newRow("a date with a comma stays whole")
            << u"<meta name=robots content=\"unavailable_after: Friday, 25-Jun-30 15:00:00 GMT, noarchive\">"_s
            << QStringList{u"unavailable_after: friday, 25-jun-30 15:00:00 gmt"_s, u"noarchive"_s};
    }
    void robotsMeta()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, directives);
        QCOMPARE(FactsOf(html).robotsMeta, directives);
    }

    void record_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("robotsHeaders");
        QTest::addColumn<QStringList>("linkHeaders");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<QStringList>("robots");
        QTest::addColumn<bool>("indexable");
        QTest::addColumn<bool>("nofollow");
        const QStringList none;
        QTest::newRow("plain page") << u"<p>x</p>"_s << none << none << QString() << none << true << false;
        QTest::newRow("relative canonical with a base, another page")
            << u"<base href=\"/other/\"><link rel=canonical href=\"p.html\">"_s << none << none
            << u"https://site.ru/other/p.html"_s << none << false << false;
        // The rel is a list of words in any case, the href is trimmed and its fragment dropped.
        // What is left equals the page's address, so the page stays indexable.
        QTest::newRow("canonical to the page itself")
            << u"<base href=\"/dir/\"><link rel=\"Shortlink  CANONICAL\" href=\" page.html#top\">"_s << none << none
            << kPage << none << true << false;
        QTest::newRow("canonical to another host")
            << u"<link rel=canonical href=\"https://other.ru/dir/page.html\">"_s << none << none
            << u"https://other.ru/dir/page.html"_s << none << false << false;
        // A canonical without an href is passed over; after that the first one wins and "/b" is
        // not looked at.
        QTest::newRow("first canonical with an address")
            << u"<link rel=canonical><link rel=canonical href=\"/a\"><link rel=canonical href=\"/b\">"_s << none << none
            << u"https://site.ru/a"_s << none << false << false;
        // The relative address in the header goes against the page, not against the base on
        // other.ru. The query makes it a different address from the page's, so the page is not
        // indexable.
        QTest::newRow("no canonical, Link header against the page")
            << u"<base href=\"https://other.ru/\">"_s << none
            << QStringList{u"<https://site.ru/style.css>; rel=preload; as=style"_s,
                           u"<https://site.ru/a>; rel=\"next\", <page.html?x=1>; rel=canonical"_s}
            << u"https://site.ru/dir/page.html?x=1"_s << none << false << false;
        // The commas and the semicolon inside the quoted title must not end the link or the
        // parameter, or the rel after them would be lost.
        QTest::newRow("Link header to the page, quoted rel in any case")
            << QString() << none << QStringList{u"</dir/page.html>; title=\"a, b; c\"; rel=\"alternate Canonical\""_s}
            << kPage << none << true << false;
        // The canonical written inside the title is plain text. Taking it for a link would give
        // other.ru in place of "/b".
        QTest::newRow("Link header: a link written inside a quoted parameter")
            << QString() << none
            << QStringList{u"</a>; title=\"see, <https://other.ru/>; rel=canonical\"; rel=next, </b>; rel=canonical"_s}
            << u"https://site.ru/b"_s << none << false << false;
        // The first rel of a link holds, so "/x" stays a "next" link. The comma between the angle
        // brackets is part of the address.
        QTest::newRow("Link header: comma in the address, second rel ignored")
            << QString() << none
            << QStringList{u"</x>; rel=next; rel=canonical, <https://site.ru/a,b>; rel=canonical"_s}
            << u"https://site.ru/a,b"_s << none << false << false;
        QTest::newRow("markup canonical before the header")
            << u"<link rel=canonical href=\"/dir/page.html\">"_s << none
            << QStringList{u"<https://site.ru/>; rel=canonical"_s} << kPage << none << true << false;
        // The first canonical with an address ends the search in the markup even when it is
        // unusable: "/later" is not tried, and the header is asked next.
        QTest::newRow("markup canonical that is no web address, then the header")
            << u"<link rel=canonical href=\"mailto:a@site.ru\"><link rel=canonical href=\"/later\">"_s << none
            << QStringList{u"<https://site.ru/>; rel=canonical"_s} << u"https://site.ru/"_s << none << false << false;
        // Directives from the markup come before those of the headers, and noindex wins over index
        // wherever each was written.
        QTest::newRow("noindex in a header, index in a meta tag")
            << u"<meta name=robots content=\"index, follow\">"_s << QStringList{u"noindex"_s} << none << QString()
            << QStringList{u"index"_s, u"follow"_s, u"noindex"_s} << false << false;
        QTest::newRow("none") << u"<meta name=robots content=NONE>"_s << none << none << QString()
                              << QStringList{u"none"_s} << false << true;
        // A crawler's name governs the directives after it, so those of bingbot and otherbot are
        // dropped whole. In the last value the name comes after a comma and applies from there on.
        // "max-snippet:" also ends in a colon but must not be taken for a crawler's name, or its
        // 20 would be lost.
        QTest::newRow("crawler names in headers")
            << QString()
            << QStringList{u"bingbot: noindex"_s, u"Googlebot: nofollow, noarchive"_s,
                           u"otherbot: noimageindex, unavailable_after: 25 Jun 2030 15:00:00 PST"_s,
                           u"noarchive, googlebot: max-snippet: 20, max-image-preview: large"_s}
            << none << QString()
            << QStringList{u"nofollow"_s, u"noarchive"_s, u"max-snippet: 20"_s, u"max-image-preview: large"_s} << true
            << true;
        QTest::newRow("yandex: none") << QString() << QStringList{u"yandex: none"_s} << none << QString()
                                      << QStringList{u"none"_s} << false << true;
        QTest::newRow("our own crawler's name") << QString() << QStringList{u"QuorinWeb: noindex"_s} << none
                                                << QString() << QStringList{u"noindex"_s} << false << false;
        // The meta tags give noindex and nofollow, and the repeats of noindex in the second tag
        // and in the header add nothing. The date keeps its comma in a header just as it does in a
        // meta tag.
        QTest::newRow("unavailable_after in a header, each directive once")
            << u"<meta name=googlebot content=\"NoIndex, nofollow\"><meta name=robots content=noindex>"_s
            << QStringList{u"unavailable_after: Fri, 25 Jun 2030 15:00:00 GMT, noindex"_s} << none << QString()
            << QStringList{u"noindex"_s, u"nofollow"_s, u"unavailable_after: fri, 25 jun 2030 15:00:00 gmt"_s} << false
            << true;
        QTest::newRow("other crawlers' meta tags")
            << u"<meta name=bingbot content=noindex><meta name=description content=noindex>"_s << none << none
            << QString() << none << true << false;
    }
    void record()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, robotsHeaders);
        QFETCH(QStringList, linkHeaders);
        QFETCH(QString, canonical);
        QFETCH(QStringList, robots);
        QFETCH(bool, indexable);
        QFETCH(bool, nofollow);
        // The list comparison below is by order too, so the rows also fix the order in which
        // directives are gathered.
        const FactRecord record = RecordOf(html, kPage, robotsHeaders, linkHeaders);
        QCOMPARE(record.canonical, canonical);
        QCOMPARE(record.robots, robots);
        QCOMPARE(record.indexable, indexable);
        QCOMPARE(record.nofollow, nofollow);
    }

    void recordCopiesTheFacts()
    {
        const QString html = u"<html lang=en><title>T</title><meta name=description content=D><h1>H</h1>"
                             "<p>one two three</p><img src=x><script type=application/ld+json>"
                             "{\"@type\": \"Thing\"}</script>"_s;
        const HtmlFacts facts = FactsOf(html);
        const FactRecord record = RecordOf(html, kPage, {}, {});
        QCOMPARE(record.url, kPage);
        QCOMPARE(record.title, u"T"_s);
        QCOMPARE(record.titleCount, 1);
        QCOMPARE(record.description, u"D"_s);
        QCOMPARE(record.h1, u"H"_s);
        QCOMPARE(record.h1Count, 1);
        QCOMPARE(record.lang, u"en"_s);
        // The heading's "H" counts along with "one two three", while the title does not.
        QCOMPARE(record.words, 4);
        QCOMPARE(record.hash, facts.hash);
        QCOMPARE(record.images, 1);
        QCOMPARE(record.imagesNoAlt, 1);
        QCOMPARE(record.jsonldTypes, QStringList{u"Thing"_s});
        // Nothing handed to ResolvePageFacts tells the page's place in the site, so these three
        // stay at zero.
        QCOMPARE(record.depth, 0);
        QCOMPARE(record.inlinks, 0);
        QCOMPARE(record.linkScore, 0);
    }

    // Reading the facts leaves the links as they are read alone.
    void linksAsWithoutFacts_data()
    {
        QTest::addColumn<QString>("html");
        // The links in the JSON string and in the template are there to show that both readers
        // treat such places alike; the row does not say whether they are links.
        QTest::newRow("links among facts")
            << u"<html lang=ru><head><title>T</title><base href=/b/><link rel=canonical href=/c></head><body>"
               "<h1><a href=1>one</a></h1><a href='2'>x</a><area href=m><iframe src=f1></iframe>"
               "<script type=application/ld+json>{\"a\": \"<a href=s>\"}</script><template><a href=t>t</a>"
               "</template><img src=i><A HREF=3>y</A></body></html>"_s;
        // A tag cut off by the next one and elements left open put both readers through their
        // recovery from errors, where a difference is likeliest to show.
        QTest::newRow("broken markup") << u"<title>x<a href=\"1\"<a href=2>x</a><h1><p><a href=3>y"_s;
        QTest::newRow("frames") << u"<frameset><frame src=f2><frame src=f3></frameset><base href=x>"_s;
    }
    void linksAsWithoutFacts()
    {
        QFETCH(QString, html);
        const QByteArray utf8 = html.toUtf8();
        const HtmlLinks alone = ReadHtmlLinks(utf8);
        const HtmlPageRead page = ReadHtmlPage(utf8, true);
        // Two empty lists would agree without proving anything, so a row must yield at least one
        // anchor or frame.
        QVERIFY(!alone.anchors.isEmpty() || !alone.frames.isEmpty());
        QCOMPARE(page.links.base, alone.base);
        QCOMPARE(page.links.anchors, alone.anchors);
        QCOMPARE(page.links.frames, alone.frames);
        // The same reader is run without facts as well: the links must not depend on the flag, and
        // the hash must stay empty.
        const HtmlPageRead linksOnly = ReadHtmlPage(utf8, false);
        QCOMPARE(linksOnly.links.anchors, alone.anchors);
        QVERIFY(linksOnly.facts.hash.isEmpty());
    }
};

// The guiless main sets up a core application, so the test runs without a display. The moc file
// included after it is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPageFacts)
#include "tst_pagefacts.moc"
