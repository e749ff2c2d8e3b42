#pragma once

#include <QString>

// The rules a Site address meets before it is stored, in one place for the add-site
// dialog, the command-line program and the collectors.

// Longest text the working database keeps in a text column, counted in 16-bit
// characters.
inline constexpr int kMaxTextLength = 255;

// Shortest Site address the add-site dialog accepts.
inline constexpr int kMinSiteAddressLength = 12;

// True when the text may be offered as a Site address: it holds "http://" and has at
// least kMinSiteAddressLength characters. The length limit and duplicates are checked
// separately, with their own messages.
bool IsSiteAddressAcceptable(const QString &text);

// Why the text is not acceptable as a Site address (an empty text when it is,
// including its length limit).
QString SiteAddressRefusal(const QString &text);
