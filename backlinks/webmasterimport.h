#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quorin {

class RunContext;
class Store;

// The lines of a links file: UTF-16 little- or big-endian or UTF-8 when the file starts
// with that byte-order mark, Windows-1251 otherwise. Lines end at CR LF, LF or CR; a
// line break at the very end does not start a further line, so an empty file has no
// line and a file of one line break has one empty line.
QStringList DecodeWebmasterFile(const QByteArray &bytes);

// The Site's key that line 1 of its links file must contain: the address lower-cased
// (ASCII only) without any "http:", "https:", "\" or "/".
QString WebmasterSiteKey(const QString &siteText);

// The linking domain of one line, lower-cased (ASCII only): the text after the first
// tab (the whole line without one) up to but not including the line's last character,
// then the part before its first "/" (empty without "/"), then cut before the first
// ":81" and after that before the first ":80". With `fullAddresses` (the lines of an
// https Site's file), a linking address that starts with "http://" or "https://" loses
// that scheme first, so that a full address yields its domain.
QString WebmasterDomain(const QString &line, bool fullAddresses = false);

// True when `domain` occurs anywhere inside the lower-cased address of the Site.
bool IsOwnWebmasterDomain(const QString &domain, const QString &siteText);

// The distinct linking domains of a file's lines, in the order of their first
// appearance. A domain is passed over when it is empty, lies inside the Site's
// address, or equals a listed domain with or without a leading "www." (the form seen
// first is kept). For an https Site, lines that hold full "http://" or "https://"
// addresses yield their domains. Linear in the number of lines.
class WebmasterDomainList
{
public:
    explicit WebmasterDomainList(const QString &siteText);
    // Takes the domain of one line; returns true when it was listed.
    bool addLine(QStringView line);
    // Takes a linking domain as it is (lower-cased), with the same rules as a line's.
    bool addDomain(QString domain);
    const QStringList &domains() const { return m_domains; }

private:
    QString m_siteLower;
    bool m_fullAddresses = false;
    QStringList m_domains;
    QSet<QString> m_listed;
};

QStringList ListWebmasterDomains(const QStringList &lines, const QString &siteText);

struct WebmasterImport {
    enum Outcome {
        Imported,   // today's rows of the Site replaced by the listed domains
        Refused,    // the file does not name the Site in line 1 (or no such Site); nothing changed
        Unreadable  // the file could not be read as text; nothing changed
    } outcome = Refused;
    QString message; // for the user: the closing message, the refusal or what went wrong
    int lines = 0;   // lines of the file, line 1 and empty lines included
    int domains = 0; // domains listed and stored
};

// Imports a links file for the Site `siteText`: checks line 1 for the Site's key,
// lists the distinct linking domains and replaces the Site's `webmaster` rows of
// today with them in one transaction (a database error rolls it back, leaving the old
// rows, and propagates as StoreError). Reports its steps to `ctx`; the stop flag is
// not tested. Ends with the status text cleared and the progress bar hidden.
WebmasterImport ImportWebmasterFile(const Store &store, RunContext &ctx, const QString &siteText,
                                    const QString &filePath);

} // namespace quorin
