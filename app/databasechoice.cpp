#include "databasechoice.h"

#include "store/serverdatabase.h"

#include <QHash>
#include <QSettings>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace quorin {
namespace {

const QString kKindKey = u"Database/Kind"_s;
const QString kHostKey = u"Database/Host"_s;
const QString kPortKey = u"Database/Port"_s;
const QString kNameKey = u"Database/Name"_s;
const QString kUserKey = u"Database/User"_s;

// A part of the URI: everything but RFC 3986's unreserved characters percent-encoded
// (libpq decodes every part).
QString Encoded(const QString &part)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

} // namespace

QString ServerUri(const DatabaseChoice &choice)
{
    const QString host = choice.host.trimmed();
    const bool socket = host.startsWith(u'/');
    QString uri = u"postgresql://"_s;
    if (!choice.user.isEmpty())
        uri += Encoded(choice.user) + u'@';
    if (!socket && !host.isEmpty()) {
        // An IPv6 address goes in brackets as it is (a zone's "%" encoded).
        if (host.contains(u':'))
            uri += u'[' + QString(host).replace(u'%', u"%25"_s) + u']';
        else
            uri += Encoded(host);
        uri += u':' + QString::number(choice.port);
    }
    uri += u'/' + Encoded(choice.database) + u"?connect_timeout="_s + QString::number(kServerConnectSeconds);
    // A socket folder is a parameter (a path has slashes); so is the port without a host
    // in the URI (it names the socket).
    if (socket)
        uri += u"&host="_s + Encoded(host);
    if (socket || host.isEmpty())
        uri += u"&port="_s + QString::number(choice.port);
    return uri;
}

QString ServerCaption(const QString &uri)
{
    QString error;
    QHash<QString, QString> values;
    for (const QString &keyword : ServerConnectionKeywords(uri, &error)) {
        const qsizetype eq = keyword.indexOf(u'=');
        values.insert(keyword.left(eq), keyword.mid(eq + 1));
    }
    const QString host = values.value(u"host"_s);
    const QString where = host.isEmpty() || host.startsWith(u'/')
                              ? u"этом компьютере"_s
                              : host
                                    + (values.contains(u"port"_s) ? QString(u':' + values.value(u"port"_s))
                                                                  : QString());
    const QString database = values.value(u"dbname"_s, values.value(u"user"_s));
    return u"база "_s + database + u" на "_s + where;
}

DatabaseChoice ReadDatabaseChoice(const QSettings &settings)
{
    DatabaseChoice choice;
    choice.server = settings.value(kKindKey).toString() == u"server"_s;
    choice.host = settings.value(kHostKey).toString();
    bool number = false;
    const int port = settings.value(kPortKey).toString().toInt(&number);
    if (number && port > 0 && port <= 65535)
        choice.port = port;
    choice.database = settings.value(kNameKey).toString();
    choice.user = settings.value(kUserKey).toString();
    return choice;
}

void WriteDatabaseChoice(QSettings &settings, const DatabaseChoice &choice)
{
    settings.setValue(kKindKey, choice.server ? u"server"_s : u"file"_s);
    // The server's fields stay for the next time the server is chosen.
    if (choice.server || !choice.database.isEmpty()) {
        settings.setValue(kHostKey, choice.host.trimmed());
        settings.setValue(kPortKey, QString::number(choice.port));
        settings.setValue(kNameKey, choice.database);
        settings.setValue(kUserKey, choice.user);
    }
    settings.sync();
}

QString ChosenDatabaseLocation(const QSettings &settings)
{
    const DatabaseChoice choice = ReadDatabaseChoice(settings);
    if (!choice.server || choice.database.isEmpty())
        return {};
    return ServerUri(choice);
}

} // namespace quorin
