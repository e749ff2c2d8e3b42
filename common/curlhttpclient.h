#pragma once

#include "httpclient.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace quorin {

// The program's cookies, shared by every HTTP client that is given it, on any
// thread, for as long as the store lives. Create one at start-up and hand it to
// each client.
class CookieShare
{
public:
    CookieShare();
    ~CookieShare();
    CookieShare(const CookieShare &) = delete;
    CookieShare &operator=(const CookieShare &) = delete;

    void *handle() const; // the CURLSH, for CurlHttpClient

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// HttpClient on libcurl, called on the caller's thread (one client per thread).
// get() asks over HTTP/1.1 with the headers
// "Accept: text/html, */*" and "User-Agent: Mozilla/3.0 (compatible; Indy Library)"
// (or the one set), cookies kept in the cookie store and sent back, no redirect
// followed, no proxy unless one is set, keep-alive between requests. One deadline
// covers a whole request, from connecting to the last byte. Secure addresses are
// checked against the system's certificate store (and a CA file when one is set).
class CurlHttpClient : public HttpClient
{
public:
    static constexpr qint64 DefaultMaxBodyBytes = 32 * 1024 * 1024;

    // timeoutSeconds <= 0 means no deadline. Without a cookie store the client
    // keeps its own.
    explicit CurlHttpClient(int timeoutSeconds,
                            std::shared_ptr<CookieShare> cookies = {},
                            qint64 maxBodyBytes = DefaultMaxBodyBytes);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient &) = delete;
    CurlHttpClient &operator=(const CurlHttpClient &) = delete;

    HttpResult get(const QString &url) override;
    // The body past `maxBytes` is not read, whatever its length (the client's limit is
    // not applied); a request cut there leaves no connection behind.
    HttpResult getFirstBytes(const QString &url, qint64 maxBytes) override;
    // No Accept-Encoding is sent and no Content-Encoding undone: the bytes are the
    // body as it came over the wire (a gzip-encoded answer stays gzip).
    HttpResult getBytes(const QString &url, qint64 maxBytes) override;
    // On a handle of its own that goes when the answer is read (the body and its
    // headers are not kept for a next request), over the connections get() keeps. The
    // client's Accept and User-Agent are sent unless the request names its own; a POST
    // sends its body as it is.
    HttpResult send(const HttpRequest &request) override;
    void disconnect() override;

    // Up to kMaxParallelRequests requests at once, on connections kept open between
    // them (HTTP/2 where a secure server offers it). A request whose connection went
    // away before a byte of its answer came (closed or reset by the server, HTTP/2
    // GOAWAY or a refused stream) is sent again, twice at most, before it is collected.
    static constexpr int kMaxParallelRequests = 16;
    int parallelLimit(int wanted) const override;
    void start(quint64 tag, const QString &url) override;
    void startFirstBytes(quint64 tag, const QString &url, qint64 maxBytes) override;
    std::optional<HttpTransfer> collect(int timeoutMs) override;
    int inFlight() const override;
    void abandonAll() override;
    void wake() override;

    // The User-Agent header of the next requests (control characters left out; empty:
    // the default).
    void setUserAgent(const QString &userAgent);
    // The proxy of the next requests: empty for none, "env" for the http_proxy,
    // https_proxy and no_proxy variables of the environment, else a proxy address
    // ("127.0.0.1:3128", "http://proxy.example:8080").
    void setProxy(const QString &proxy);

    int timeoutSeconds() const;
    void setTimeoutSeconds(int seconds);
    // A file of CA certificates (PEM) trusted besides the system's store; empty for
    // the system's store alone. Certificates are always checked. A file that is not a
    // regular file (a FIFO, a device, a folder), or is over kMaxCaFileBytes, is refused:
    // it is never opened, the system's store alone is trusted, and the returned text
    // says why (it is empty when the file is taken). A file that does not exist is
    // taken, and every secure request then fails as "tls".
    QString setCaFile(const QString &path);
    static constexpr qint64 kMaxCaFileBytes = 16 * 1024 * 1024;
    std::shared_ptr<CookieShare> cookies() const;

private:
    // firstBytes < 0: the whole body, within the client's limit.
    void startTransfer(quint64 tag, const QString &url, qint64 firstBytes);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The text of an HTTP body: the charset named in contentType when it is one
// that ICU knows, else the charset of the page's own meta tag, else UTF-8
// when the bytes are valid UTF-8, else Windows-1251.
QString DecodeHttpBody(QByteArrayView body, QByteArrayView contentType);

// The charset a body is in, as the crawl under the standard rules reads it: the one
// named in contentType when Qt or ICU knows it, else the one that PrescanCharset
// finds, when known; empty when neither names one (the bytes then tell: UTF-8 when
// they are valid UTF-8, else Windows-1251, as DecodeHttpBody has it).
QByteArray BodyCharset(QByteArrayView body, QByteArrayView contentType);
// The charset that the HTML standard's prescan of a byte stream finds in the first
// 1,024 bytes of `body`: the first <meta charset> or <meta http-equiv="content-type"
// content="...charset=..."> outside comments and other tags' attributes whose name Qt
// or ICU knows (UTF-16 read as UTF-8, x-user-defined as Windows-1252, as the standard
// says); empty when there is none.
QByteArray PrescanCharset(QByteArrayView body);
// The text of `body`, in the charset `charset` as BodyCharset gives it, in UTF-8:
// UTF-8 and ASCII bodies as they are (a leading byte order mark dropped), others
// decoded once. The same text as DecodeHttpBody gives for that charset.
QByteArray Utf8Body(const QByteArray &body, QByteArrayView charset);

// The charset parameter of a Content-Type value; empty when there is none.
QByteArray CharsetFromContentType(QByteArrayView contentType);
// The charset of a <meta charset=...> or <meta ... content="...charset=...">
// tag within the first few kilobytes of a page; empty when there is none.
QByteArray CharsetFromMeta(QByteArrayView body);

} // namespace quorin
