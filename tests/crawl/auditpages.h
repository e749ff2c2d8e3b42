#pragma once

// Answers of the small sites that the audit's crawl tests serve.

#include "support/fakeserver.h"

#include <QString>

namespace quorin::test {

// A permanent redirect to `location`.
inline FakeResponse Redirect(const QByteArray &location)
{
    FakeResponse r;
    r.status = 301;
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

// A short HTML answer with an error status.
inline FakeResponse Status(int status)
{
    FakeResponse r;
    r.status = status;
    r.body = "<p>no</p>";
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    return r;
}

// A plain page: its title, description, heading and three words of text, then `more`.
inline QString Plain(const QString &name, const QString &more = QString())
{
    using namespace Qt::StringLiterals;
    return u"<html lang=\"ru\"><head><title>Страница "_s + name + u"</title><meta name=\"description\" content=\"О "_s
           + name + u"\"></head><body><h1>Про "_s + name + u"</h1><p>ещё два слова</p>"_s + more + u"</body></html>"_s;
}

} // namespace quorin::test
