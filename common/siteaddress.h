#pragma once

#include <QString>

// The rules a Site address meets before it is stored, in one place for the add-site
// dialog, the command-line program and the collectors.

// Longest text the working database keeps in a text column, counted in 16-bit
// characters.
inline constexpr int kMaxTextLength = 255;

// Shortest Site address the add-site dialog accepts.
inline constexpr int kMinSiteAddressLength = 12;

// True when the text may be offered as a Site address: it holds "http://" or "https://"
// and has at least kMinSiteAddressLength characters. The length limit and duplicates
// are checked separately, with their own messages.
bool IsSiteAddressAcceptable(const QString &text);

// Why the add-site dialog keeps its OK button disabled for the text: each rule the text
// does not meet, one line each; empty when the text is acceptable.
QString SiteAddressHint(const QString &text);

// Why the text is not acceptable as a Site address (an empty text when it is,
// including its length limit).
QString SiteAddressRefusal(const QString &text);

// True for a Site on the secure scheme: its address holds "https://" (letter case as
// written). Such a Site is always crawled with the standard link rules.
bool IsSecureSiteAddress(const QString &text);

// The text with every "http://" and then every "https://" removed (letter case as
// written): the scheme-free form that host texts and keys are made of. A text without
// "https://" gives exactly what removing "http://" alone gives.
QString WithoutWebSchemes(const QString &text);

// The address a double-click on a stored domain or link opens: "http://" followed by
// the value with every "http://" removed; a value that holds "https://" keeps the
// secure scheme instead ("https://" followed by the value without either scheme).
QString OpenableAddress(const QString &value);
