// The hostile server crawl with the program's own request deadline.
#include "cases.h"
#include "hostilecrawl.h"

namespace quorin::reliability {

bool HostileServersCase(QTextStream &out, int)
{
    Sandbox box;
    const HostileCrawl c = RunHostileCrawl(box, 0);
    int dropped = 0, sound = 0, most = 0;
    for (const QString &path : c.misbehaving)
        dropped += !c.stored.contains(path);
    for (const QString &path : c.sound)
        sound += c.stored.contains(path);
    for (const int n : c.requests)
        most = qMax(most, n);
    QStringList kept;
    for (const QString &path : c.optional)
        if (c.stored.contains(path))
            kept << path;
    const bool ended = c.run.exited && c.run.status == 0;
    out << "hostile-servers: crawl " << (ended ? "ended normally" : "FAILED") << " in " << c.run.ms / 1000.0
        << " s, bad pages dropped " << dropped << "/" << c.misbehaving.size() << " (silent, trickle, reset, endless chunked, "
        << "redirect loop, 100 MB), sound pages stored " << sound << "/" << c.sound.size() << ", valid odd answers stored: "
        << (kept.isEmpty() ? QStringLiteral("none") : kept.join(u' ')) << ", requests per address at most " << most
        << ", peak RSS " << c.run.peakRssKb / 1024 << " MB\n";
    return ended && dropped == c.misbehaving.size() && sound == c.sound.size() && most == 1 && c.run.peakRssKb < 400 * 1024;
}

} // namespace quorin::reliability
