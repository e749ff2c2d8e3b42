// The installed copy: what "cmake --install" puts under a prefix, checked as a user's
// desktop and shell meet it. The desktop entry and metainfo pass their validators, the
// icon has every size, the manual pages name exactly the commands and options that the
// programs' help names, both programs answer --help and --version without a display,
// and the bash completion offers the right words, reading the database safely. The
// Debian package names what the programs need at run time.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

struct Outcome {
    int status = -1; // -1: the program did not end normally
    QString out;
    QString err;
};

Outcome Run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome o;
    if (!p.waitForStarted(10000)) {
        o.err = p.errorString();
        return o;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        o.err = u"did not end within a minute"_s;
        return o;
    }
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() == QProcess::NormalExit)
        o.status = p.exitCode();
    return o;
}

QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QSet<QString> Matches(const QString &text, const QString &pattern)
{
    QSet<QString> found;
    const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(1));
    return found;
}

QString Listed(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(u' ');
}

// The names a --help text gives, by their indentation: options at two spaces, commands
// at two spaces in the commands part, export kinds at six.
struct HelpNames {
    QSet<QString> options;
    QSet<QString> commands;
    QSet<QString> kinds;
    QSet<QString> mentioned; // every --option anywhere in the text
};

HelpNames ReadHelp(const QString &help)
{
    HelpNames names;
    const qsizetype commands = help.indexOf(u"\nCommands"_s);
    const QString optionPart = commands < 0 ? help : help.left(commands);
    const QString commandPart = commands < 0 ? QString() : help.mid(commands);
    names.options = Matches(optionPart, u"^ {2,}(--?[a-z?][a-z-]*)"_s);
    const QRegularExpression more(u"^ {2,}-[a-z?], (--[a-z][a-z-]*)"_s, QRegularExpression::MultilineOption);
    for (auto it = more.globalMatch(optionPart); it.hasNext();)
        names.options.insert(it.next().captured(1));
    names.commands = Matches(commandPart, u"^  ([a-z][a-z-]*)(?: |$)"_s);
    names.kinds = Matches(commandPart, u"^      ([a-z][a-z-]*)  "_s);
    names.mentioned = Matches(help, u"(--[a-z][a-z-]*)"_s);
    return names;
}

// The same names in a manual page's source: the tags of ".TP" items, every option of
// a tag in OPTIONS, the first word of a tag in COMMANDS (kinds are the tags nested in
// ".RS").
HelpNames ReadManual(const QString &source)
{
    QString text = source;
    text.replace(u"\\-"_s, u"-"_s);
    text.remove(QRegularExpression(u"\\\\f[BIRP]"_s));
    HelpNames names;
    QString section;
    bool nested = false;
    bool tagNext = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(u".SH "_s)) {
            section = line.mid(4).remove(u'"');
            continue;
        }
        if (line.startsWith(u".RS"_s))
            nested = true;
        else if (line.startsWith(u".RE"_s))
            nested = false;
        if (line.startsWith(u".TP"_s)) {
            tagNext = true;
            continue;
        }
        if (tagNext) {
            tagNext = false;
            static const QRegularExpression firstWord(u"^(?:\\.[A-Z]{1,2} )?([a-z][a-z-]*)"_s);
            const QString word = firstWord.match(line).captured(1);
            if (section == u"OPTIONS"_s)
                names.options.unite(Matches(line, u"(?:^|[\\s\"])(--?[a-z][a-z-]*)"_s));
            else if (section == u"COMMANDS"_s && !word.isEmpty())
                (nested ? names.kinds : names.commands).insert(word);
        }
    }
    names.mentioned = Matches(text, u"(--[a-z][a-z-]*)"_s);
    return names;
}

// Words as bash hands them to a completion function: split at blanks, with ':' and
// '=' words of their own.
QStringList CompletionWords(const QString &line)
{
    QStringList words;
    const QStringList blanks = line.split(u' ');
    for (const QString &token : blanks) {
        QString word;
        for (QChar c : token) {
            if (c == u':' || c == u'=') {
                if (!word.isEmpty())
                    words << word;
                words << QString(c);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.isEmpty() || token.isEmpty())
            words << word;
    }
    return words;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_prefix;
    HelpNames m_cliHelp;
    QStringList m_settingKeys;
    QString m_depends; // the built package's Depends field

    QString installed(const QString &relative) const { return m_prefix + u'/' + relative; }
    QString manualSource(const QString &page) const
    {
        const Outcome o = Run(u"gzip"_s, {u"-dc"_s, installed(u"share/man/man1/"_s + page + u".1.gz"_s)});
        return o.status == 0 ? o.out : QString();
    }
    // A process environment with no display at all.
    QProcessEnvironment headless() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(u"HOME"_s, m_dir.filePath(u"home"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"home/.config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_dir.filePath(u"runtime"_s));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_prefix = m_dir.filePath(u"usr"_s);
        QVERIFY(QDir().mkpath(m_dir.filePath(u"home"_s)));
        QVERIFY(QDir().mkdir(m_dir.filePath(u"runtime"_s)));
        QFile::setPermissions(m_dir.filePath(u"runtime"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const Outcome o = Run(QStringLiteral(QUORIN_CMAKE), {u"--install"_s, QStringLiteral(QUORIN_BUILD_DIR), u"--prefix"_s, m_prefix});
        QVERIFY2(o.status == 0, qPrintable(o.out + o.err));
        const Outcome help = Run(installed(u"bin/quorin-web-cli"_s), {u"--help"_s});
        QCOMPARE(help.status, 0);
        m_cliHelp = ReadHelp(help.out);
        // The settings --set takes, as the program itself lists them when refusing one.
        const Outcome refusal = Run(installed(u"bin/quorin-web-cli"_s), {u"--set"_s, u"noSuchKey=1"_s, u"sites"_s});
        const QString known = QRegularExpression(u"\\(known: ([^)]*)\\)"_s).match(refusal.err).captured(1);
        m_settingKeys = known.split(u", "_s, Qt::SkipEmptyParts);
        QVERIFY2(m_settingKeys.size() >= 7, qPrintable(refusal.err));
        QVERIFY2(m_cliHelp.commands.size() >= 10 && m_cliHelp.kinds.size() >= 5, qPrintable(help.out));
    }

    void installedFiles_data()
    {
        QTest::addColumn<QString>("path");
        const QString id = QStringLiteral(QUORIN_APP_ID);
        QTest::newRow("window program") << u"bin/quorin-web"_s;
        QTest::newRow("command-line program") << u"bin/quorin-web-cli"_s;
        QTest::newRow("desktop entry") << u"share/applications/"_s + id + u".desktop"_s;
        QTest::newRow("metainfo") << u"share/metainfo/"_s + id + u".metainfo.xml"_s;
        QTest::newRow("scalable icon") << u"share/icons/hicolor/scalable/apps/"_s + id + u".svg"_s;
        QTest::newRow("manual quorin-web") << u"share/man/man1/quorin-web.1.gz"_s;
        QTest::newRow("manual quorin-web-cli") << u"share/man/man1/quorin-web-cli.1.gz"_s;
        QTest::newRow("completion") << u"share/bash-completion/completions/quorin-web-cli"_s;
    }

    void installedFiles()
    {
        QFETCH(QString, path);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile() && info.size() > 0, qPrintable(path));
        if (path.startsWith(u"bin/"_s))
            QVERIFY(info.isExecutable());
    }

    void iconSizes_data()
    {
        QTest::addColumn<int>("size");
        for (const QString &size : QStringLiteral(QUORIN_ICON_SIZES).split(u' ', Qt::SkipEmptyParts))
            QTest::addRow("%s px", qPrintable(size)) << size.toInt();
    }

    // Each PNG has its size, and shows the picture: a transparent corner, the blue
    // face and the white letter.
    void iconSizes()
    {
        QFETCH(int, size);
        const QString path = installed(u"share/icons/hicolor/%1x%1/apps/"_s.arg(size) + QStringLiteral(QUORIN_APP_ID) + u".png"_s);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        bool blue = false;
        bool white = false;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor c = image.pixelColor(x, y);
                blue |= c.alpha() == 255 && c.blue() > 150 && c.red() < 40;
                white |= c.alpha() == 255 && c.red() > 240 && c.green() > 240 && c.blue() > 240;
            }
        }
        QVERIFY(blue);
        QVERIFY(white);
    }

    void validators_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");
        const QString id = QStringLiteral(QUORIN_APP_ID);
        QTest::newRow("desktop entry") << u"desktop-file-validate"_s << QStringList() << u"share/applications/"_s + id + u".desktop"_s;
        QTest::newRow("metainfo") << u"appstreamcli"_s << QStringList{u"validate"_s, u"--no-net"_s}
                                  << u"share/metainfo/"_s + id + u".metainfo.xml"_s;
        const QStringList man{u"--warnings"_s, u"-E"_s, u"UTF-8"_s, u"-Tutf8"_s, u"-Z"_s, u"-l"_s};
        QTest::newRow("manual quorin-web") << u"man"_s << man << u"share/man/man1/quorin-web.1.gz"_s;
        QTest::newRow("manual quorin-web-cli") << u"man"_s << man << u"share/man/man1/quorin-web-cli.1.gz"_s;
    }

    // Every validator passes without a word of warning; a tool that is not installed
    // skips its row.
    void validators()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(tool + u" is not installed"_s));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        env.insert(u"MANROFFSEQ"_s, QString());
        const Outcome o = Run(tool, args << installed(file), env);
        QVERIFY2(o.status == 0, qPrintable(o.out + o.err));
        if (tool == u"appstreamcli"_s)
            QVERIFY2(!o.out.contains(u"W:"_s) && !o.out.contains(u"E:"_s), qPrintable(o.out));
        else if (tool == u"man"_s)
            QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
        else
            QVERIFY2(o.out.isEmpty() && o.err.isEmpty(), qPrintable(o.out + o.err));
    }

    // The desktop entry, the metainfo and the icon name one another, and the newest
    // release of the metainfo is the program's version.
    void entryAndMetainfoAgree()
    {
        const QString id = QStringLiteral(QUORIN_APP_ID);
        const QString entry = ReadText(installed(u"share/applications/"_s + id + u".desktop"_s));
        QVERIFY(entry.contains(u"\nExec=quorin-web\n"_s));
        QVERIFY(entry.contains(u"\nIcon="_s + id + u'\n'));
        QVERIFY(entry.contains(u"\nName[ru]="_s) && entry.contains(u"\nComment[ru]="_s));
        QVERIFY(entry.contains(QRegularExpression(u"\nCategories=.*\\bNetwork;.*"_s)));
        QVERIFY(entry.contains(QRegularExpression(u"\nCategories=.*\\bWebDevelopment;.*"_s)));

        QFile file(installed(u"share/metainfo/"_s + id + u".metainfo.xml"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString componentId, launchable, icon, firstRelease, rating;
        QStringList screenshots;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto name = xml.name();
            if (name == u"id"_s)
                componentId = xml.readElementText();
            else if (name == u"launchable"_s)
                launchable = xml.readElementText();
            else if (name == u"icon"_s)
                icon = xml.readElementText();
            else if (name == u"release"_s && firstRelease.isEmpty())
                firstRelease = xml.attributes().value(u"version"_s).toString();
            else if (name == u"content_rating"_s)
                rating = xml.attributes().value(u"type"_s).toString();
            else if (name == u"image"_s)
                screenshots << xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(componentId, id);
        QCOMPARE(launchable, id + u".desktop"_s);
        QCOMPARE(icon, id);
        QCOMPARE(firstRelease, QStringLiteral(QUORIN_VERSION));
        QVERIFY(rating.startsWith(u"oars-"_s));

        // Each screenshot the metainfo lists is a picture kept in docs/screenshots and
        // shown in the README.
        QVERIFY(!screenshots.isEmpty());
        const QString source = qEnvironmentVariable("QUORIN_SOURCE_DIR");
        const QString readme = ReadText(source + u"/README.md"_s);
        for (const QString &url : std::as_const(screenshots)) {
            QVERIFY2(url.startsWith(u"https://"_s), qPrintable(url));
            const QString kept = u"docs/screenshots/"_s + url.section(u'/', -1);
            QVERIFY2(!QImage(source + u'/' + kept).isNull(), qPrintable(kept));
            QVERIFY2(readme.contains(kept), qPrintable(kept));
        }
    }

    // The command-line program's manual names exactly the options, commands and export
    // kinds of its --help, and every --option either of them mentions.
    void cliManualMatchesHelp()
    {
        const HelpNames manual = ReadManual(manualSource(u"quorin-web-cli"_s));
        QCOMPARE(Listed(manual.options), Listed(m_cliHelp.options));
        QCOMPARE(Listed(manual.commands), Listed(m_cliHelp.commands));
        QCOMPARE(Listed(manual.kinds), Listed(m_cliHelp.kinds));
        QCOMPARE(Listed(manual.mentioned), Listed(m_cliHelp.mentioned));
        const QString manualText = manualSource(u"quorin-web-cli"_s);
        for (const QString &key : std::as_const(m_settingKeys))
            QVERIFY2(manualText.contains(QRegularExpression(u"\\.BR? "_s + key + u"(?: ,)?\n"_s)), qPrintable(key));
    }

    // The window program's manual gives every option of its --help, and every option
    // it gives is one that --help-all lists.
    void windowManualMatchesHelp()
    {
        const Outcome help = Run(installed(u"bin/quorin-web"_s), {u"--help"_s}, headless());
        QCOMPARE(help.status, 0);
        const Outcome all = Run(installed(u"bin/quorin-web"_s), {u"--help-all"_s}, headless());
        QCOMPARE(all.status, 0);
        const HelpNames manual = ReadManual(manualSource(u"quorin-web"_s));
        const QSet<QString> helpOptions = ReadHelp(help.out).options;
        const QSet<QString> allOptions = ReadHelp(all.out).options;
        QVERIFY2(helpOptions.contains(u"--version"_s) && helpOptions.contains(u"--help-all"_s), qPrintable(help.out));
        QVERIFY2(allOptions.contains(u"--platform"_s), qPrintable(all.out));
        QVERIFY2(manual.options.contains(helpOptions), qPrintable(Listed(helpOptions - manual.options)));
        QVERIFY2(allOptions.contains(manual.options), qPrintable(Listed(manual.options - allOptions)));
    }

    void windowProgramWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a regular expression the output matches
        const QString version = u"^quorin-web "_s + QRegularExpression::escape(QStringLiteral(QUORIN_VERSION)) + u"\n$"_s;
        QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << version;
        QTest::newRow("-v") << QStringList{u"-v"_s} << 0 << version;
        QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << u"^Usage: \\S*quorin-web \\[options\\]\n"_s;
        QTest::newRow("--help-all") << QStringList{u"--help-all"_s} << 0 << u"\n +--platform "_s;
        QTest::newRow("unknown option") << QStringList{u"--no-such-option"_s} << 1 << u"^$"_s;
    }

    // Help and version answer on a machine without any display, where opening the
    // window would fail. An unknown option is refused before any window opens (on a
    // display, here the offscreen one).
    void windowProgramWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QProcessEnvironment env = headless();
        if (status != 0)
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        const Outcome o = Run(installed(u"bin/quorin-web"_s), args, env);
        QVERIFY2(o.status == status, qPrintable(o.err));
        QVERIFY2(o.out.contains(QRegularExpression(out)), qPrintable(o.out));
        if (status != 0)
            QVERIFY2(o.err.contains(u"no-such-option"_s), qPrintable(o.err));
    }

    void packageDepends_data()
    {
        QTest::addColumn<QString>("package");
        // Loaded or read at run time, which no library list shows.
        QTest::newRow("certificate store") << u"ca-certificates"_s;
        QTest::newRow("SQLite driver") << u"libqt6sql6-sqlite"_s;
        QTest::newRow("PostgreSQL driver") << u"libqt6sql6-psql"_s;
        QTest::newRow("Qt's Russian texts") << u"qt6-translations-l10n"_s;
        QTest::newRow("the keyring's library for QtKeychain") << u"libsecret-1-0"_s;
        // Found by dpkg-shlibdeps in the programs' libraries.
        QTest::newRow("libcurl") << u"libcurl4"_s;
        QTest::newRow("Qt Widgets") << u"libqt6widgets6"_s;
        QTest::newRow("QtKeychain") << u"libqt6keychain1"_s;
        QTest::newRow("libpq") << u"libpq5"_s;
    }

    // The Debian package, built as the README builds it but into a folder of its own,
    // depends on everything the programs need on a system installed without recommended
    // packages: without the certificate store every https Site would fail.
    void packageDepends()
    {
        QFETCH(QString, package);
        if (QStandardPaths::findExecutable(u"dpkg-shlibdeps"_s).isEmpty())
            QSKIP("dpkg-shlibdeps is not installed");
        if (m_depends.isEmpty()) {
            const QString folder = m_dir.filePath(u"package"_s);
            const Outcome built = Run(QStringLiteral(QUORIN_CPACK),
                                      {u"-G"_s, u"DEB"_s, u"--config"_s, QStringLiteral(QUORIN_BUILD_DIR) + u"/CPackConfig.cmake"_s,
                                       u"-B"_s, folder});
            QVERIFY2(built.status == 0, qPrintable(built.out + built.err));
            const QStringList debs = QDir(folder).entryList({u"quorin-web_*.deb"_s}, QDir::Files);
            QCOMPARE(debs.size(), 1);
            const Outcome field = Run(u"dpkg-deb"_s, {u"--field"_s, folder + u'/' + debs[0], u"Depends"_s});
            QVERIFY2(field.status == 0, qPrintable(field.err));
            m_depends = field.out.trimmed();
        }
        // "name" or "name (>= version)", alternatives after "|".
        bool named = false;
        for (const QString &entry : m_depends.split(QRegularExpression(u"\\s*[,|]\\s*"_s)))
            named |= entry.section(u' ', 0, 0) == package;
        QVERIFY2(named, qPrintable(m_depends));
    }

    void completion_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected"); // sorted, space-separated; @NAME: a set of --help
        QTest::newRow("commands") << u"quorin-web-cli "_s << u"@commands"_s;
        QTest::newRow("command prefix") << u"quorin-web-cli --quiet de"_s << u"delete-phrase delete-site"_s;
        QTest::newRow("global options") << u"quorin-web-cli --"_s << u"@options"_s;
        QTest::newRow("setting key prefix") << u"quorin-web-cli --set ht"_s << u"httpTimeout="_s;
        QTest::newRow("setting keys") << u"quorin-web-cli --set "_s << u"@settings"_s;
        QTest::newRow("export kinds") << u"quorin-web-cli export "_s << u"@kinds"_s;
        QTest::newRow("tables") << u"quorin-web-cli --database DB dates http://alpha.example/ "_s << u"links pages webmaster"_s;
        QTest::newRow("export options") << u"quorin-web-cli export pages http://alpha.example/ --"_s
                                        << u"--date --help --no-subdomains --output --phrase --size"_s;
        QTest::newRow("compare options") << u"quorin-web-cli compare http://alpha.example/ --"_s
                                         << u"--change --from --help --to"_s;
        QTest::newRow("comparison export options") << u"quorin-web-cli export compare-csv http://alpha.example/ --"_s
                                                   << u"--from --help --output --to"_s;
        QTest::newRow("change kinds") << u"quorin-web-cli compare http://alpha.example/ --change i"_s
                                      << u"indexable inlinks issue-fixed issue-new"_s;
        QTest::newRow("services") << u"quorin-web-cli login "_s << u"bing google yandex"_s;
        QTest::newRow("login options") << u"quorin-web-cli login yandex --"_s << u"--help --token-stdin"_s;
        QTest::newRow("sites of --database, a hostile one quoted")
            << u"quorin-web-cli --database DB crawl "_s
            << u"http://alpha.example/ http://beta.example/ http://evil.example/\\$\\(touch\\ pwned\\)"_s;
        QTest::newRow("site after the colon") << u"quorin-web-cli --database=DB export xml-sitemap http://a"_s
                                              << u"//alpha.example/"_s;
        QTest::newRow("sites of the documents folder's database") << u"quorin-web-cli show pages "_s
                                                                  << u"http://default.example/"_s;
        QTest::newRow("missing database, nothing offered") << u"quorin-web-cli --database MISSING backlinks "_s << QString();
        QTest::newRow("phrase IDs") << u"quorin-web-cli --database DB history http://alpha.example/ "_s << u"1 2"_s;
        QTest::newRow("chart phrase IDs") << u"quorin-web-cli --database DB export chart http://alpha.example/ --phrase "_s
                                          << u"1 2"_s;
        QTest::newRow("schedule actions") << u"quorin-web-cli schedule "_s << u"add list remove run"_s;
        QTest::newRow("schedule kinds") << u"quorin-web-cli --database DB schedule add http://alpha.example/ crawl "_s
                                        << u"audit-report backlinks console:bing console:google console:yandex crawl positions"_s;
        QTest::newRow("schedule weekdays") << u"quorin-web-cli schedule add http://alpha.example/ crawl --weekly "_s
                                           << u"fri mon sat sun thu tue wed"_s;
        QTest::newRow("schedule add options") << u"quorin-web-cli schedule add http://alpha.example/ crawl --"_s
                                              << u"--calendar --daily --help --reports --weekly"_s;
        QTest::newRow("no dates yet") << u"quorin-web-cli --database DB show pages http://alpha.example/ --date "_s << QString();
        QTest::newRow("sites with a backslash and a TAB, as stored")
            << u"quorin-web-cli --database ODD delete-site "_s << u"$'http://odd.example/t\\tx' http://odd.example/a\\\\b"_s;
    }

    // The bash completion, as bash-completion loads it, in a home of its own: sites,
    // phrase IDs and dates come from the database, read through the installed program;
    // a database that is not there is neither created nor offered from.
    void completion()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        const QString framework = u"/usr/share/bash-completion/bash_completion"_s;
        if (!QFileInfo::exists(framework))
            QSKIP("bash-completion is not installed");

        const QString home = m_dir.filePath(u"home"_s);
        const QString db = m_dir.filePath(u"sites.web"_s);
        const QString missing = m_dir.filePath(u"missing.web"_s);
        const QString odd = m_dir.filePath(u"odd.web"_s);
        const QString cli = installed(u"bin/quorin-web-cli"_s);
        QProcessEnvironment env = headless();
        env.insert(u"PATH"_s, installed(u"bin"_s) + u':' + env.value(u"PATH"_s));
        if (!QFileInfo::exists(db)) {
            for (const QString &site : {u"http://beta.example/"_s, u"http://alpha.example/"_s, u"http://evil.example/$(touch pwned)"_s})
                QCOMPARE(Run(cli, {u"--database"_s, db, u"add-site"_s, site}, env).status, 0);
            for (const QString &phrase : {u"first"_s, u"second"_s})
                QCOMPARE(Run(cli, {u"--database"_s, db, u"add-phrase"_s, u"http://alpha.example/"_s, phrase}, env).status, 0);
            QVERIFY(QDir().mkpath(home + u"/Documents"_s));
            QCOMPARE(Run(cli, {u"--database"_s, home + u"/Documents/quorin.web"_s, u"add-site"_s, u"http://default.example/"_s}, env)
                         .status,
                     0);
        }
        if (!QFileInfo::exists(odd)) {
            for (const QString &site : {u"http://odd.example/a\\b"_s, u"http://odd.example/t\tx"_s})
                QCOMPARE(Run(cli, {u"--database"_s, odd, u"add-site"_s, site}, env).status, 0);
        }

        QString commandLine = line;
        commandLine.replace(u"DB"_s, db).replace(u"MISSING"_s, missing).replace(u"ODD"_s, odd);
        const QStringList words = CompletionWords(commandLine);
        const QString script = uR"(source "$1" && source "$2" || exit 9
COMP_LINE=$3; COMP_POINT=${#COMP_LINE}; COMP_CWORD=$4; COMP_WORDS=("${@:5}")
cd "$HOME" && _quorin_web_cli quorin-web-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}")"_s;
        QStringList args{u"-c"_s, script, u"bash"_s, framework, installed(u"share/bash-completion/completions/quorin-web-cli"_s),
                         commandLine, QString::number(words.size() - 1)};
        args << words;
        const Outcome o = Run(u"bash"_s, args, env);
        QVERIFY2(o.status == 0, qPrintable(o.err));

        QStringList offered = o.out.split(u'\n', Qt::SkipEmptyParts);
        offered.sort();
        QString want = expected;
        if (expected == u"@commands"_s)
            want = Listed(m_cliHelp.commands);
        else if (expected == u"@options"_s)
            want = Listed(m_cliHelp.options);
        else if (expected == u"@kinds"_s)
            want = Listed(m_cliHelp.kinds);
        else if (expected == u"@settings"_s)
            want = Listed(QSet<QString>(m_settingKeys.begin(), m_settingKeys.end())).replace(u' ', u"= "_s) + u'=';
        QCOMPARE(offered.join(u' '), want);
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(!QFileInfo::exists(home + u"/pwned"_s));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
