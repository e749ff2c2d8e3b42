#pragma once

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quorin::cli {

// Exit statuses of the program.
enum ExitStatus : int {
    ExitOk = 0,
    ExitFailed = 1,   // the work failed; one line on standard error says why
    ExitUsage = 2,    // the command line is wrong; a short usage text follows
    ExitStopped = 130 // a collection was stopped by Ctrl-C or SIGTERM
};

// A command line taken apart. Values are checked for form only (a whole number where
// one is wanted, a known setting); whether a Site or a phrase exists is the command's
// business.
struct Invocation {
    // Options before the command.
    QString databasePath;                         // empty: the desktop program's file
    QList<QPair<QString, QString>> settings;      // --set KEY=VALUE, in order
    bool quiet = false;
    bool help = false;
    bool version = false;

    QString command;
    QStringList arguments;                        // the command's own words

    // Options after the command.
    QStringList excludes;                         // crawl --exclude
    bool resume = false;                          // crawl --resume
    bool keep = false;                            // crawl --keep
    std::optional<int> depth;                     // positions --depth
    std::optional<QString> date;                  // show/export --date
    QString output;                               // export --output
    bool noSubdomains = false;                    // export --no-subdomains
    bool all = false;                             // show answers --all
    std::optional<QString> kind;                  // show issues --kind
    QStringList changes;                          // compare --change, in order
    std::optional<qint64> phraseId;               // export chart --phrase
    std::optional<QSize> size;                    // export chart --size
    QString source;                               // --source (empty: not given): the console of console, show and
                                                  // export of console data; the positions' source of positions,
                                                  // history and export phrases, phrases-csv and chart
    std::optional<QString> from, to;              // the same, compare and export compare-*: --from, --to
    bool refresh = false;                         // console --refresh
    bool tokenStdin = false;                      // login yandex --token-stdin
    QString keyFile;                              // login google --key-file
    bool dryRun = false;                          // positions --dry-run
    bool competitors = false;                     // history/export chart --competitors
};

struct UsageError {
    QString message;
};

// Parses the arguments that follow the program's name.
std::variant<Invocation, UsageError> ParseArguments(const QStringList &args);

// The settings that --set may change.
QStringList OverridableSettings();

// The full --help text and the short usage shown after a usage error.
QString HelpText();
QString UsageText();

// The default size of a chart image.
inline constexpr int kChartWidth = 640;
inline constexpr int kChartHeight = 300;

} // namespace quorin::cli
