// The program's command line, run as a user's shell runs it: the built program, no display, a
// working folder of its own, and the clock fixed with --at in a fixed time zone.
#include "common/test_files.h"
#include "common/test_main.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using Files = QMap<QString, QByteArray>;

namespace {

// Runs the built program at TELMORA_EXE as a child process and checks its exit code, standard
// output and error stream. init() gives every test function, and every row of commands(), a fresh
// temporary folder; environment() points XDG_DATA_HOME and HOME into it and fixes TZ, so
// workingFolder() is the data/QVOXListTemp folder the program reads. putListing() writes channel
// files there before telmora() starts the program and collects a Run. commands() checks each
// CommandCase row from commands_data() and confirms the data tree is unchanged. The other slots
// set up their own cases: file export, targets that are not regular files, failing writes, a
// closed pipe, a data folder whose name is not UTF-8, and channels unpacked from an XMLTV guide.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// One command line and what it must print.
struct CommandCase {
    // Passed to the program as they stand, with no shell in between, so a value with spaces or
    // control bytes arrives as one argument.
    QStringList arguments;
    Files files; // the working folder's files before the run
    // Compared exactly; the rows use 0 for success, 1 for a usage or output failure and 3 for a
    // working folder without schedules.
    int exitCode;
    QString out;      // the whole standard output, unless outContains
    bool outContains; // OUT need only stand somewhere in it
    QString err;      // stands in the error stream (empty: the stream is empty)
};

// A small listing: one channel with dated day headings, one without any (today's), and a
// file in a sub-folder without times.
Files sampleListing() {
    // Keys are paths relative to the working folder, so "sub/notes.txt" puts a channel one folder
    // down. The second file ends its lines with CR LF. The third has no times at all, so it lists
    // as a channel but adds no programmes.
    return {
        {"01.txt",
         QStringLiteral("2026-12-17 星期四\n08:00 朝闻天下\n19:00 新闻联播\n19:30 焦点访谈\n"
                        "2026-12-18 星期五\n08:00 朝闻天下\n")
             .toUtf8()},
        {"hunan澄湖卫视.txt", QStringLiteral("19:00 快乐大本营\r\n21:00 天天向上\r\n").toUtf8()},
        {"sub/notes.txt", QStringLiteral("暂无节目").toUtf8()},
    };
}

// The guide exported from sampleListing() with --at 2026-12-17T12:00. The undated channel takes
// that day, so its programmes fall on 20261217, and every time carries +0800 from the TZ that
// environment() sets. A second display-name appears where the shown name differs from the file's
// stem, as with 01 and hunan澄湖卫视 but not notes. An id keeps the sub-folder, as in
// sub/notes.telmora.
QString expectedGuide() {
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"Telmora\">\n"
        "    <channel id=\"01.telmora\">\n"
        "        <display-name lang=\"zh\">01</display-name>\n"
        "        <display-name lang=\"zh\">QVOX-1台</display-name>\n"
        "    </channel>\n"
        "    <channel id=\"hunan澄湖卫视.telmora\">\n"
        "        <display-name lang=\"zh\">hunan澄湖卫视</display-name>\n"
        "        <display-name lang=\"zh\">澄湖卫视</display-name>\n"
        "    </channel>\n"
        "    <channel id=\"sub/notes.telmora\">\n"
        "        <display-name lang=\"zh\">notes</display-name>\n"
        "    </channel>\n"
        "    <programme start=\"20261217080000 +0800\" channel=\"01.telmora\">\n"
        "        <title lang=\"zh\">朝闻天下</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261217190000 +0800\" stop=\"20261217193000 +0800\" "
        "channel=\"01.telmora\">\n"
        "        <title lang=\"zh\">新闻联播</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261217193000 +0800\" channel=\"01.telmora\">\n"
        "        <title lang=\"zh\">焦点访谈</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261218080000 +0800\" channel=\"01.telmora\">\n"
        "        <title lang=\"zh\">朝闻天下</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261217190000 +0800\" stop=\"20261217210000 +0800\" "
        "channel=\"hunan澄湖卫视.telmora\">\n"
        "        <title lang=\"zh\">快乐大本营</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261217210000 +0800\" channel=\"hunan澄湖卫视.telmora\">\n"
        "        <title lang=\"zh\">天天向上</title>\n"
        "    </programme>\n"
        "</tv>\n");
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    // A file that cannot be opened yields a marker, not empty bytes, so comparing a file that was
    // never written against an empty expectation fails instead of passing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Every path below FOLDER, files and folders, relative to it.
QStringList treeOf(const QString& folder) {
    QStringList tree;
    // Hidden is included so that a dot-file the program left behind still changes the tree.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        tree.append(QDir(folder).relativeFilePath(entries.next()));
    // QDirIterator gives no order, so the list is sorted before two snapshots are compared.
    tree.sort();
    return tree;
}

} // namespace

// Registers CommandCase with the meta-type system so QTest::addColumn<CommandCase> and QFETCH can
// carry it.
Q_DECLARE_METATYPE(CommandCase)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void init();
    void commands_data();
    void commands();
    void exportToFile();
    void exportRefusesWhatIsNoRegularFile();
    void writeErrorsFail();
    void closedPipeEndsQuietly();
    void dataFolderNotUtf8IsRefused();
    void guideDetailsInShowAndNow();

private:
    // With OUTPUTFILE set, standard output goes straight to that path and Run::out stays empty.
    Run telmora(const QStringList& arguments, const QString& outputFile = {});
    QProcessEnvironment environment() const;
    // Matches the XDG_DATA_HOME that environment() sets, so this is the folder the program
    // searches for schedules.
    QString workingFolder() const { return scratch_->filePath("data/QVOXListTemp"); }
    void putListing(const Files& files);

    // Replaced in init() before each test; the QTemporaryDir it held is destroyed, which removes
    // its folder by default.
    std::unique_ptr<QTemporaryDir> scratch_;
};

void TestCommandLine::init() {
    // Qt Test calls init() before every test function and before every data row, so no case sees
    // another's files.
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
}

void TestCommandLine::putListing(const Files& files) {
    // Each key is appended to the working folder as it stands, keeping any sub-folder in it.
    for (auto file = files.begin(); file != files.end(); ++file)
        WriteTestFile(workingFolder() + '/' + file.key(), file.value());
}

QProcessEnvironment TestCommandLine::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program then finds its working folder at scratch/data/QVOXListTemp, the path
    // workingFolder() returns.
    environment.insert("XDG_DATA_HOME", scratch_->filePath("data"));
    // HOME is moved as well, so nothing the program writes under the home folder can land outside
    // the scratch folder.
    environment.insert("HOME", scratch_->filePath("home"));
    // Fixes the zone the expected offsets rely on: every time checked prints as +08:00 or +0800.
    environment.insert("TZ", "Asia/Shanghai");
    // No display of any kind: a run that made a window program would fail at once.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    return environment;
}

Run TestCommandLine::telmora(const QStringList& arguments, const QString& outputFile) {
    QProcess process;
    process.setProcessEnvironment(environment());
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(TELMORA_EXE, arguments);
    Run run;
    // Allows 30 seconds. On a timeout the process is killed and the Run keeps exitCode -1, which
    // matches no row, so the comparison that follows fails.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash counts as -1 too, since exitCode() means nothing after an abnormal exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are decoded as UTF-8 once the process has ended; QProcess has buffered them in
    // full by then.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestCommandLine::commands_data() {
    // The column name "c" must match the name QFETCH uses in commands().
    QTest::addColumn<CommandCase>("c");
    const Files listing = sampleListing();
    const QStringList at19 = {"--at", "2026-12-17T19:10"};
    // Each row runs in a working folder of its own, named in the output as this.
    const QString workingFolder = "{folder}";

    // The order follows the walk of the working folder: 01.txt, hunan澄湖卫视.txt, then sub/notes.txt.
    QTest::newRow("list: display names in the walk's order")
        << CommandCase{{"--list"}, listing, 0, "QVOX-1台\n澄湖卫视\nnotes\n", false, {}};
    // A fresh account, or a folder without schedules: each command says so and creates nothing.
    for (const QStringList& command : QList<QStringList>{{"--list"},
                                                         {"--list", "--json"},
                                                         {"--show", "澄湖卫视"},
                                                         {"--now"},
                                                         {"--search", "新闻"},
                                                         {"--export-xmltv", "-"}})
        QTest::addRow("no schedules: %s", qPrintable(command.join(' ')))
            << CommandCase{command, {}, 3, {}, false, "no schedules in the working folder"};
    // A folder holding only a file that is not a .txt listing still counts as having no schedules.
    QTest::newRow("no schedules: a folder of other files")
        << CommandCase{{"--now"}, {{"readme.pdf", "%PDF"}}, 3, {}, false, "no schedules"};
    QTest::newRow("show: the heading, then the file's lines")
        << CommandCase{{"--show", "澄湖卫视"},
                       listing,
                       0,
                       "【澄湖卫视】\n19:00 快乐大本营\n21:00 天天向上\n",
                       false,
                       {}};
    // The --show=VALUE form selects the channel by its file name; the heading still shows the
    // display name.
    QTest::newRow("show: by file name, headed by the display name")
        << CommandCase{{"--show=01.txt"},
                       listing,
                       0,
                       "【QVOX-1台】\n2026-12-17 星期四\n08:00 朝闻天下\n19:00 新闻联播\n19:30 "
                       "焦点访谈\n2026-12-18 星期五\n08:00 朝闻天下\n",
                       false,
                       {}};
    // Exit 1, and the error quotes the name that was asked for.
    QTest::newRow("show: an unknown channel")
        << CommandCase{{"--show", "ZENO"}, listing, 1, {}, false, "no channel called \"ZENO\""};
    // At 19:10, 19:00 新闻联播 is on and 19:30 is next. Columns are padded by display width, with a
    // wide character counting two: "QVOX-1台" is 8 columns plus 2 spaces, and "频道" is 4 plus 6,
    // both 10. notes has no times, so its row holds only the name.
    QTest::newRow("now: on now and next, as a table")
        << CommandCase{QStringList{"--now"} + at19,
                       listing,
                       0,
                       "频道      正在播出          下一个节目\n"
                       "QVOX-1台  19:00 新闻联播    19:30 焦点访谈\n"
                       "澄湖卫视  19:00 快乐大本营  21:00 天天向上\n"
                       "notes\n",
                       false,
                       {}};
    // On the 18th, 01.txt's dated section starts at 08:00, so nothing is on at 07:00. The undated
    // channel holds for any day, so its 19:00 is next. The empty column is still padded.
    QTest::newRow("now: next morning, a gap before the first programme")
        << CommandCase{{"--now", "--at", "2026-12-18T07:00"},
                       listing,
                       0,
                       "频道      正在播出  下一个节目\n"
                       "QVOX-1台            08:00 朝闻天下\n"
                       "澄湖卫视            19:00 快乐大本营\n"
                       "notes\n",
                       false,
                       {}};
    // In a listing without dates, a time after the day's last evening entry counts as the next
    // morning. 00:30 follows 20:00, so the listing runs 06:00 on the 17th through 01:30 on the
    // 18th, and at 00:45 on the 18th 00:30 is on and 01:30 is next.
    QTest::newRow("now: after midnight, the small hours of a listing without dates")
        << CommandCase{{"--now", "--at", "2026-12-18T00:45"},
                       {{"night.txt", "06:00 早间\n20:00 晚间\n00:30 午夜剧场\n01:30 深夜\n"}},
                       0,
                       "频道   正在播出        下一个节目\n"
                       "night  00:30 午夜剧场  01:30 深夜\n",
                       false,
                       {}};
    // A broadcaster's GB18030 file: CR LF, a full-width time, a character cut short at the end.
    QStringEncoder gb18030("GB18030");
    // The full-width "１９：００" must read as 19:00, and a heading without a date, "星期四", must not
    // stop the parse.
    QTest::newRow("now: a GB18030 listing")
        << CommandCase{QStringList{"--now"} + at19,
                       {{"gb.txt", QByteArray(gb18030.encode(u"星期四\r\n１９：００ 新闻联播\r\n"
                                                             u"19:30 焦点访谈\r\n")) +
                                       "\x81"}},
                       0,
                       "频道  正在播出        下一个节目\n"
                       "gb    19:00 新闻联播  19:30 焦点访谈\n",
                       false,
                       {}};
    QTest::newRow("now: a time that is none")
        << CommandCase{{"--now", "--at", "tonight"}, listing, 1, {}, false, "--at wants"};
    // Only one row is checked: at 21:30 today the undated channel has 21:00 on.
    QTest::newRow("now: --at HH:MM is today") << CommandCase{
        {"--now", "--at", "21:30"}, listing, 0, "澄湖卫视  21:00 天天向上\n", true, {}};
    // Out-of-range hours, a day word with no time or with an incomplete time, and a day word the
    // program does not accept are all exit 1 with the same message.
    for (const char* bad : {"25:00", "tomorrow", "tomorrow 8", "yesterday 20:00"})
        QTest::addRow("now: --at %s is no time", bad)
            << CommandCase{{"--now", "--at", bad}, listing, 1, {}, false, "--at wants"};
    // A time given alone may not take a second word; only a day word such as tomorrow may be
    // followed by a time.
    QTest::newRow("now: --at with a time alone and a stray word")
        << CommandCase{{"--now", "--at", "20:00", "21:00"}, listing, 1, {}, false, "give one of"};

    // The window's search order: on now, to come, earlier, lines without a time; at 00:45 the
    // small hours of the listing without dates are its day's.
    Files searched = listing;
    // The night channel repeats the small-hours case with 新闻 in three titles, so the search has
    // hits on now, to come and earlier.
    searched.insert("night.txt", "06:00 早间新闻\n20:00 晚间新闻\n00:30 午夜新闻\n01:30 深夜\n");
    // Replaces the sample's notes line so that it matches too, as a hit without a time.
    searched.insert("sub/notes.txt", QStringLiteral("本台新闻暂停").toUtf8());
    // At 00:45 on the 18th, 00:30 is on now and comes first. Nothing matching is still to come
    // that night. The earlier hits follow by time: 06:00 and 20:00 from the 17th, which the
    // small-hours rule dates, with 19:00 from 01.txt between them. The untimed line comes last,
    // with blank date and time cells.
    QTest::newRow("search: on now, to come, earlier, without a time")
        << CommandCase{{"--search", "新闻", "--at", "2026-12-18T00:45"},
                       searched,
                       0,
                       "频道      日期        时间   节目\n"
                       "night     2026-12-18  00:30  午夜新闻\n"
                       "night     2026-12-17  06:00  早间新闻\n"
                       "QVOX-1台  2026-12-17  19:00  新闻联播\n"
                       "night     2026-12-17  20:00  晚间新闻\n"
                       "notes                        本台新闻暂停\n",
                       false,
                       {}};
    // An empty result is still exit 0 and prints the header, padded to the header's own widths.
    QTest::newRow("search: nothing found, the heading alone")
        << CommandCase{{"--search", "无此节目"}, listing, 0, "频道  日期  时间  节目\n", false, {}};
    QTest::newRow("search: as JSON")
        << CommandCase{{"--search", "新闻", "--json", "--at", "2026-12-18T00:45"},
                       searched,
                       0,
                       "[\n{\"channel\":\"night\",\"file\":\"" + workingFolder +
                           "/night.txt\",\"line\":3,\"on_now\":true,"
                           "\"start\":\"2026-12-18T00:30:00+08:00\",\"title\":\"午夜新闻\"},\n",
                       true,
                       {}};
    // A hit without a time carries "text" in place of "title", "start" and "on_now". It is the
    // only element here, so the whole array is compared.
    QTest::newRow("search: a line without a time as JSON")
        << CommandCase{{"--search", "暂停", "--json"},
                       searched,
                       0,
                       "[\n{\"channel\":\"notes\",\"file\":\"" + workingFolder +
                           "/sub/notes.txt\",\"line\":1,\"text\":\"本台新闻暂停\"}\n]\n",
                       false,
                       {}};
    // The file paths are absolute: the working folder followed by each key from the listing.
    QTest::newRow("list: as JSON")
        << CommandCase{{"--list", "--json"},
                       listing,
                       0,
                       "[\n{\"channel\":\"QVOX-1台\",\"file\":\"" + workingFolder +
                           "/01.txt\"},\n"
                           "{\"channel\":\"澄湖卫视\",\"file\":\"" +
                           workingFolder +
                           "/hunan澄湖卫视.txt\"},\n"
                           "{\"channel\":\"notes\",\"file\":\"" +
                           workingFolder + "/sub/notes.txt\"}\n]\n",
                       false,
                       {}};
    // The now entry's stop is the next programme's start, 19:30; the next entry has no stop, since
    // nothing follows it in this check.
    QTest::newRow("now: as JSON, a stop where the listing says it")
        << CommandCase{QStringList{"--now", "--json"} + at19,
                       listing,
                       0,
                       "{\"channel\":\"QVOX-1台\",\"file\":\"" + workingFolder +
                           "/01.txt\",\"now\":{\"start\":\"2026-12-17T19:00:00+08:00\","
                           "\"stop\":\"2026-12-17T19:30:00+08:00\",\"title\":\"新闻联播\"},"
                           "\"next\":{\"start\":\"2026-12-17T19:30:00+08:00\",\"title\":"
                           "\"焦点访谈\"}},\n",
                       true,
                       {}};
    // Only the tail is checked: the untimed notes channel has null now and next, and it is the
    // last element, closing the array.
    QTest::newRow("now: as JSON, nothing on")
        << CommandCase{QStringList{"--now", "--json"} + at19,
                       listing,
                       0,
                       "/sub/notes.txt\",\"now\":null,\"next\":null}\n]\n",
                       true,
                       {}};
    // "tomorrow" is resolved against the real clock, not a fixed --at, so the expected date is
    // computed here in the same zone the program runs in.
    const QString tomorrow = QDateTime::currentDateTimeUtc()
                                 .toTimeZone(QTimeZone("Asia/Shanghai"))
                                 .date()
                                 .addDays(1)
                                 .toString(Qt::ISODate);
    // Neither dated section of 01.txt has a 21:00 line, so a match can only come from the undated
    // channel, whose lines hold on any day.
    const QString tomorrowsNine = "\"now\":{\"start\":\"" + tomorrow + "T21:00:00+08:00\"";
    QTest::newRow("now: --at \"tomorrow HH:MM\"") << CommandCase{
        {"--now", "--json", "--at", "tomorrow 21:30"}, listing, 0, tomorrowsNine, true, {}};
    // The day word and the time may also arrive as two separate arguments.
    QTest::newRow("now: --at tomorrow HH:MM as two words") << CommandCase{
        {"--now", "--json", "--at", "tomorrow", "21:30"}, listing, 0, tomorrowsNine, true, {}};
    QTest::newRow("json: not for --show")
        << CommandCase{{"--show", "澄湖卫视", "--json"}, listing, 1, {}, false, "--json goes with"};
    QTest::newRow("export: the schedules as XMLTV, local zone")
        << CommandCase{{"--export-xmltv", "-", "--at", "2026-12-17T12:00"},
                       listing,
                       0,
                       expectedGuide(),
                       false,
                       {}};
    // XML's own characters in a name and a title go out escaped (a tab as a reference in an
    // attribute), and those XML 1.0 forbids (a form feed, U+FFFE, U+FFFF) are left out, so
    // that the guide stays readable.
    const QString escapedId = "Q&amp;V&lt;&quot;1&quot;&gt;&#9;台.telmora";
    QTest::newRow("export: XML's characters escaped, the forbidden ones left out") << CommandCase{
        {"--export-xmltv", "-", "--at", "2026-12-17T12:00"},
        {{"Q&V<\"1\">\t台.txt",
          QStringLiteral("2026-12-17 星期四\n19:00 <新闻> & \"联播\"\t重播\f\uFFFE\uFFFF完\n")
              .toUtf8()}},
        0,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"Telmora\">\n"
        "    <channel id=\"" +
            escapedId +
            "\">\n"
            "        <display-name lang=\"zh\">Q&amp;V&lt;&quot;1&quot;&gt;\t台</display-name>\n"
            "    </channel>\n"
            "    <programme start=\"20261217190000 +0800\" channel=\"" +
            escapedId +
            "\">\n"
            "        <title lang=\"zh\">&lt;新闻&gt; &amp; &quot;联播&quot;\t重播完</title>\n"
            "    </programme>\n"
            "</tv>\n",
        false,
        {}};
    // A name or line from a downloaded listing that would drive the terminal (set its title,
    // clear the screen, turn the line round) is shown escaped instead.
    const Files hostile{
        {"\x1b]0;pwned\a\x1b[2Jfake.txt",
         QStringLiteral("19:00 \x1b[31m新闻\u202e播报\t重播\x7f\u0085\n").toUtf8()}};
    // The expected escaped name. BEL (\a) is written as \x07, and the .txt ending is dropped as it
    // is for every channel name.
    const QString hostileName = "\\x1b]0;pwned\\x07\\x1b[2Jfake";
    QTest::newRow("list: control characters escaped")
        << CommandCase{{"--list"}, hostile, 0, hostileName + '\n', false, {}};
    QTest::newRow("show: control characters escaped, a line's tab kept")
        << CommandCase{{"--show", "\x1b]0;pwned\a\x1b[2Jfake.txt"},
                       hostile,
                       0,
                       "【" + hostileName + "】\n19:00 \\x1b[31m新闻\\u202e播报\t重播\\x7f\\x85\n",
                       false,
                       {}};
    QTest::newRow("list: JSON escapes control characters by its own rules")
        << CommandCase{{"--list", "--json"},
                       hostile,
                       0,
                       "\"channel\":\"\\u001b]0;pwned\\u0007\\u001b[2Jfake\"",
                       true,
                       {}};
    QTest::newRow("list: JSON escapes a quote and a backslash")
        << CommandCase{{"--list", "--json"},
                       {{"say \"hi\\there\".txt", "19:00 a\n"}},
                       0,
                       "\"channel\":\"say \\\"hi\\\\there\\\"\"",
                       true,
                       {}};
    QTest::newRow("search: JSON escapes the line's controls, overrides too")
        << CommandCase{{"--search", "新闻", "--json"},
                       hostile,
                       0,
                       "\"title\":\"\\u001b[31m新闻\\u202e播报\\t重播\\u007f\"}",
                       true,
                       {}};
    // In the table a tab is written as \x09, and again the title stops before U+0085.
    QTest::newRow("search: control characters escaped in the table")
        << CommandCase{{"--search", "新闻"},
                       hostile,
                       0,
                       "19:00  \\x1b[31m新闻\\u202e播报\\x09重播\\x7f\n",
                       true,
                       {}};
    // The now table escapes the same way as the search table.
    QTest::newRow("now: control characters escaped, tabs too")
        << CommandCase{QStringList{"--now"} + at19,
                       hostile,
                       0,
                       "19:00 \\x1b[31m新闻\\u202e播报\\x09重播\\x7f\n",
                       true,
                       {}};
    // An unknown name typed on the command line is escaped in the error message like names read
    // from files.
    QTest::newRow("show: an unknown name is echoed escaped")
        << CommandCase{{"--show", "\x1b[2J"}, hostile, 1, {}, false, "\"\\x1b[2J\""};
    // No files are given: help needs no working folder and still exits 0.
    QTest::newRow("help") << CommandCase{{"--help"}, {}, 0, "--export-xmltv <FILE>", true, {}};
    QTest::newRow("help: the search")
        << CommandCase{{"--help"}, {}, 0, "--search <TEXT>", true, {}};
    // Only the name and major version prefix are checked.
    QTest::newRow("version") << CommandCase{{"--version"}, {}, 0, "Telmora 1.", true, {}};
    QTest::newRow("an unknown option")
        << CommandCase{{"--bogus"}, listing, 1, {}, false, "Unknown option 'bogus'"};
    // Two commands together and a command followed by a stray word both fail with the same
    // message.
    QTest::newRow("two commands at once")
        << CommandCase{{"--list", "--now"}, listing, 1, {}, false, "give one of"};
    QTest::newRow("a stray argument")
        << CommandCase{{"--list", "extra"}, listing, 1, {}, false, "give one of"};
}

void TestCommandLine::commands() {
    QFETCH(CommandCase, c);
    putListing(c.files);
    // The snapshot is taken after the listing is written, so only changes made by the program
    // itself count.
    const QStringList before = treeOf(scratch_->filePath("data"));

    const Run run = telmora(c.arguments);

    QCOMPARE(run.exitCode, c.exitCode);
    // The placeholder from commands_data() becomes this row's working folder, which exists only
    // now.
    const QString out = QString(c.out).replace("{folder}", workingFolder());
    if (c.outContains)
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
    else
        QCOMPARE(run.out, out);
    // An empty expectation demands an empty error stream, not just one that lacks some text.
    if (c.err.isEmpty())
        QCOMPARE(run.err, QString());
    else
        QVERIFY2(run.err.contains(c.err), qPrintable(run.err));
    // The command line only reads: no archiver deployed, no script, no download, no folder.
    QCOMPARE(treeOf(scratch_->filePath("data")), before);
}

void TestCommandLine::exportToFile() {
    putListing(sampleListing());
    const QString guide = scratch_->filePath("guide.xml");
    // With a file as the target, the guide goes there and standard output stays empty.
    Run run = telmora({"--export-xmltv", guide, "--at", "2026-12-17T12:00"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    QFile written(guide);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), expectedGuide());

    // A folder that does not exist: a clear failure, and nothing half-written left behind.
    run = telmora({"--export-xmltv", scratch_->filePath("missing/guide.xml")});
    // Exit 1 for a target folder that does not exist, and the program creates no folder on the
    // way.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("cannot write"), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(scratch_->filePath("missing")));
}

void TestCommandLine::exportRefusesWhatIsNoRegularFile() {
    putListing(sampleListing());
    const QString fifo = scratch_->filePath("fifo");
    // A FIFO, which opened for writing would wait for a reader.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString deviceLink = scratch_->filePath("null");
    // A symbolic link to a device, which must stay a link and not be replaced by a regular file.
    QVERIFY(QFile::link("/dev/null", deviceLink));
    const QString folder = scratch_->filePath("folder");
    QVERIFY(QDir().mkdir(folder));
    QStringList targets{fifo, deviceLink, folder};
    // Only root can make a device node of its own.
    const QString device = scratch_->filePath("device");
    // mknod with S_IFCHR fails for an unprivileged user, so the device node joins the targets only
    // when the call succeeds.
    if (::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        targets.append(device);

    for (const QString& target : targets) {
        const QFileInfo before(target);
        const Run run = telmora({"--export-xmltv", target});
        // Exit 2, not 1, for a target that exists but is not a regular file.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("not a regular file"), qPrintable(run.err));
        // Still what it was, and no unfinished copy beside it.
        const QFileInfo after(target);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isFile(), before.isFile());
        QCOMPARE(after.isDir(), before.isDir());
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &status), 0);
        // lstat does not follow the link, so this checks that the link itself was not turned into
        // a regular file.
        QVERIFY(!S_ISREG(status.st_mode));
    }
    // Counts every non-folder entry in the scratch root; the targets, less the folder, must be all
    // there is, so any temporary file left beside a target raises the count.
    QCOMPARE(QDir(scratch_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(),
             targets.size() - 1);
}

void TestCommandLine::writeErrorsFail() {
    putListing(sampleListing());
    for (const QStringList& command : QList<QStringList>{{"--list"},
                                                         {"--list", "--json"},
                                                         {"--show", "澄湖卫视"},
                                                         {"--now"},
                                                         {"--search", "新闻"},
                                                         {"--now", "--json"},
                                                         {"--export-xmltv", "-"},
                                                         {"--help"}}) {
        // Writing to /dev/full fails with "no space left", so every command, --help included, must
        // notice that its output was not written and exit 1.
        const Run run = telmora(command, "/dev/full");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("cannot write the output"), qPrintable(run.err));
    }
}

void TestCommandLine::closedPipeEndsQuietly() {
    // More than a pipe holds, to a reader that reads nothing; the shell passes on the ignored
    // SIGPIPE, so the program sees the closed pipe as a write error.
    QByteArray big;
    // Each line is 19 bytes in UTF-8, so 20000 lines come to 380000 bytes, more than a pipe
    // buffers, and the program must still be writing when the reader is gone.
    for (int i = 0; i < 20000; ++i)
        big += "19:00 新闻联播\n";
    putListing({{"big.txt", big}});
    const QString errors = scratch_->filePath("errors");
    const QString status = scratch_->filePath("status");
    QProcess shell;
    shell.setProcessEnvironment(environment());
    // "true" exits without reading, closing the pipe. With SIGPIPE ignored, which the child
    // inherits, the write fails with an error instead of killing the process. $0, $1 and $2 are
    // the extra arguments after the script, and PIPESTATUS[0] records the program's exit status,
    // not that of true.
    shell.start("bash", {"-c",
                         "trap '' PIPE; \"$0\" --show big.txt 2>\"$1\" | true; "
                         "echo \"${PIPESTATUS[0]}\" >\"$2\"",
                         TELMORA_EXE, errors, status});
    QVERIFY(shell.waitForFinished(30000));
    // Exit 1 for the failed write. contentsOf() makes a missing status file fail here instead of
    // matching.
    QCOMPARE(contentsOf(status).trimmed(), QByteArray("1"));
    // The error stream must stay empty: a closed pipe ends the run without a message.
    QCOMPARE(contentsOf(errors), QByteArray());
}

void TestCommandLine::dataFolderNotUtf8IsRefused() {
    // The folder $XDG_DATA_HOME names by its bytes holds a listing; read as text it would be
    // another folder ("x\xEF\xBF\xBD"), empty. Neither is read nor created.
    const QByteArray base = QFile::encodeName(scratch_->path());
    // The 0xFF byte is not valid UTF-8, so this name has no QString form.
    const QByteArray dataHome = base + "/x\xff";
    QVERIFY(::mkdir(dataHome.constData(), 0700) == 0);
    // The temporary folder can't remove what it can't name.
    const auto removeDataHome = qScopeGuard([&dataHome] {
        ::unlink((dataHome + "/QVOXListTemp/01.txt").constData());
        ::rmdir((dataHome + "/QVOXListTemp").constData());
        ::rmdir(dataHome.constData());
    });
    QVERIFY(::mkdir((dataHome + "/QVOXListTemp").constData(), 0700) == 0);
    std::FILE* channel = std::fopen((dataHome + "/QVOXListTemp/01.txt").constData(), "w");
    QVERIFY(channel && std::fputs("19:00 news\n", channel) >= 0 && std::fclose(channel) == 0);
    QProcess shell;
    shell.setProcessEnvironment(environment());
    // The variable is set inside bash with $'…', so the raw 0xFF byte reaches the program, which a
    // QString value in QProcessEnvironment could not carry. exec makes the shell's exit code the
    // program's.
    shell.start("bash", {"-c", "XDG_DATA_HOME=\"$1\"$'/x\\xff' exec \"$0\" --list", TELMORA_EXE,
                         scratch_->path()});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 1);
    QCOMPARE(shell.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    // The error must name the variable and show its value escaped as x\xff.
    QVERIFY2(err.contains("XDG_DATA_HOME") && err.contains("x\\xff"), qPrintable(err));
    QVERIFY(!QFileInfo::exists(scratch_->filePath(QStringLiteral("x\uFFFD"))));
}

// A channel unpacked from an XMLTV guide: --show prints each programme's details below it, --now
// ends a programme at its stop, so a gap shows nothing on.
void TestCommandLine::guideDetailsInShowAndNow() {
    const QString guide = scratch_->filePath("guide.xml");
    WriteTestFile(
        guide,
        QStringLiteral("<tv><channel id=\"q1\"><display-name>QVOX一台</display-name></channel>"
                       "<programme channel=\"q1\" start=\"20261217190000 +0800\" "
                       "stop=\"20261217194500 +0800\"><title>新闻</title>"
                       "<sub-title>特别报道</sub-title><desc>今天的要闻。</desc>"
                       "<category>新闻</category>"
                       "<episode-num system=\"onscreen\">第5集</episode-num></programme>"
                       "<programme channel=\"q1\" start=\"20261217210000 +0800\">"
                       "<title>电影</title></programme></tv>")
            .toUtf8());
    QDir().mkpath(workingFolder());
    QProcess winrar;
    winrar.setProcessEnvironment(environment());
    // The program named by WINRAR_EXE is run with the guide as its archive, unpacking the guide's
    // channel into the working folder as a listing.
    winrar.start(WINRAR_EXE, {"e", "-y", guide, workingFolder() + '/'});
    QVERIFY(winrar.waitForFinished(30000) && winrar.exitCode() == 0);

    Run run = telmora({"--show", "QVOX一台"});
    QCOMPARE(run.exitCode, 0);
    // The title line joins title and sub-title. The details follow, indented four spaces: the
    // start–stop range with an en dash, the sub-title, the episode, the category after "类别：" and
    // the description. A programme without details, 电影, is a single line.
    QCOMPARE(run.out, QStringLiteral("【QVOX一台】\n2026-12-17 星期四\n19:00 新闻 特别报道\n"
                                     "    19:00–19:45\n    特别报道\n    第5集\n    类别：新闻\n"
                                     "    今天的要闻。\n21:00 电影\n"));
    // At 19:50 the 19:45 stop has passed, so nothing is on, even though 21:00 is the next start.
    run = telmora({"--now", "--at", "2026-12-17T19:50"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QStringLiteral("频道      正在播出  下一个节目\nQVOX一台            21:00 电影\n"));

    // Unpacked from an address of the update's sources file, the channel says where it came from.
    const QString sources = scratch_->filePath("QVOXListTemp.sources");
    // A tab-separated line with a shift of +1h. After this unpack, the 19:00 programme must read
    // 20:00.
    WriteTestFile(sources, "*\tshift=+1h\thttp://epg.example/guide.xml\n");
    QProcessEnvironment withSources = environment();
    withSources.insert("TELMORA_GUIDE_SOURCES", sources);
    // The same QProcess can start again now that the first run has finished; this time it runs
    // with the sources file named in TELMORA_GUIDE_SOURCES.
    winrar.setProcessEnvironment(withSources);
    winrar.start(WINRAR_EXE, {"e", "-y", guide, workingFolder() + '/'});
    QVERIFY(winrar.waitForFinished(30000) && winrar.exitCode() == 0);
    run = telmora({"--show", "QVOX一台"});
    QCOMPARE(run.exitCode, 0);
    // The second unpack replaces the first channel: the output opens with the source line and the
    // shifted 20:00 time, not 19:00.
    QVERIFY2(run.out.startsWith(QStringLiteral("【QVOX一台】\n来源：http://epg.example/guide.xml\n"
                                               "2026-12-17 星期四\n20:00 新闻 特别报道\n")),
             qPrintable(run.out));
}

TELMORA_TEST_MAIN_CORE(TestCommandLine)
#include "test_command_line.moc"
