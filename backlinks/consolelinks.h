#pragma once

#include "common/consolecredentials.h"
#include "common/webmasterconsole.h"

#include <QString>
#include <QStringList>

namespace quorin {

class HttpClient;
class RunContext;
class Store;
struct ServiceSettings;

// The distinct linking domains of linking pages' addresses, with the rules of the
// Webmaster import (the Site's own domains and "www." twins left out), in the order of
// their first appearance.
QStringList ConsoleLinkDomains(const QStringList &sources, const QString &siteText);

// Collects the pages that link to the Site from `source` (Yandex.Webmaster:
// links/external/samples, paged to the end; Bing: GetLinkCounts, then GetUrlLinks of
// each linked page), and replaces in one transaction that console's linking pages of
// today and the Site's `webmaster` rows of today with the distinct linking domains of
// every console's pages of today, as the Webmaster import writes them. Search Console
// has no links interface: its Links export goes through the file import. A fault or a
// stop stores nothing; the message says why. Holds the Site's console claim and the
// Webmaster import's while it runs.
ConsoleCollection CollectConsoleLinks(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                                      const ServiceSettings &services, ConsoleSource source,
                                      const ConsoleCredentials &credentials, const ConsoleOptions &options);

// Collects the Site's quality index (ИКС) by day from Yandex.Webmaster's sqi-history
// (options.from..options.to, or the past year), storing it in one transaction.
ConsoleCollection CollectConsoleSqi(const Store &store, HttpClient &http, RunContext &ctx, const QString &siteText,
                                    const ServiceSettings &services, const ConsoleCredentials &credentials,
                                    const ConsoleOptions &options);

} // namespace quorin
