#pragma once

#include <QString>

namespace quorin {

class HttpClient;

// The Yandex request for the number of indexed pages of `hostText`:
// "http://<yandexHost>/yandsearch?serverurl=<hostText>&lr=40", with "&", "#", "?",
// spaces and control characters of the host text percent-encoded.
QString EstimateRequestUrl(const QString &yandexHost, const QString &hostText);
// The estimate read from a Yandex results page: 0 without "Нашлось ", else the count
// before the first "&" after that word (times 1000 with "тыс"), or 100 when no count
// can be read.
int EstimateFromAnswer(const QString &body);
// Asks the Yandex search; a failed request counts as an empty answer.
int EstimatePageCount(HttpClient &http, const QString &yandexHost, const QString &hostText);

} // namespace quorin
