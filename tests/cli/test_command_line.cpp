// The program's command line, run as a user's shell runs it: the built program, no display, a
// working folder of its own, and the clock fixed with --at in a fixed time zone.
#include "common/test_files.h"
#include "common/test_main.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

using Files = QMap<QString, QByteArray>;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// One command line and what it must print.
struct CommandCase {
    QStringList arguments;
    Files files; // the working folder's files before the run
    int exitCode;
    QString out;      // the whole standard output, unless outContains
    bool outContains; // OUT need only stand somewhere in it
    QString err;      // stands in the error stream (empty: the stream is empty)
};

// A small listing: one channel with dated day headings, one without any (today's), and a
// file in a sub-folder without times.
Files sampleListing() {
    return {
        {"01.txt",
         QStringLiteral("2026-12-17 星期四\n08:00 朝闻天下\n19:00 新闻联播\n19:30 焦点访谈\n"
                        "2026-12-18 星期五\n08:00 朝闻天下\n")
             .toUtf8()},
        {"hunan湖南卫视.txt", QStringLiteral("19:00 快乐大本营\r\n21:00 天天向上\r\n").toUtf8()},
        {"sub/notes.txt", QStringLiteral("暂无节目").toUtf8()},
    };
}

QString expectedGuide() {
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"Telmora\">\n"
        "    <channel id=\"1.telmora\">\n"
        "        <display-name lang=\"zh\">01</display-name>\n"
        "        <display-name lang=\"zh\">QVOX-1台</display-name>\n"
        "    </channel>\n"
        "    <channel id=\"2.telmora\">\n"
        "        <display-name lang=\"zh\">hunan湖南卫视</display-name>\n"
        "        <display-name lang=\"zh\">湖南卫视</display-name>\n"
        "    </channel>\n"
        "    <channel id=\"3.telmora\">\n"
        "        <display-name lang=\"zh\">notes</display-name>\n"
        "    </channel>\n"
        "    <programme start=\"20261217080000 +0800\" channel=\"1.telmora\">\n"
        "        <title lang=\"zh\">朝闻天下</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261217190000 +0800\" stop=\"20261217193000 +0800\" "
        "channel=\"1.telmora\">\n"
        "        <title lang=\"zh\">新闻联播</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261217193000 +0800\" channel=\"1.telmora\">\n"
        "        <title lang=\"zh\">焦点访谈</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261218080000 +0800\" channel=\"1.telmora\">\n"
        "        <title lang=\"zh\">朝闻天下</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261217190000 +0800\" stop=\"20261217210000 +0800\" "
        "channel=\"2.telmora\">\n"
        "        <title lang=\"zh\">快乐大本营</title>\n"
        "    </programme>\n"
        "    <programme start=\"20261217210000 +0800\" channel=\"2.telmora\">\n"
        "        <title lang=\"zh\">天天向上</title>\n"
        "    </programme>\n"
        "</tv>\n");
}

// Every path below FOLDER, files and folders, relative to it.
QStringList treeOf(const QString& folder) {
    QStringList tree;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        tree.append(QDir(folder).relativeFilePath(entries.next()));
    tree.sort();
    return tree;
}

} // namespace

Q_DECLARE_METATYPE(CommandCase)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void init();
    void commands_data();
    void commands();
    void exportToFile();

private:
    Run telmora(const QStringList& arguments);
    QString workingFolder() const { return scratch_->filePath("data/QVOXListTemp"); }
    void putListing(const Files& files);

    std::unique_ptr<QTemporaryDir> scratch_;
};

void TestCommandLine::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
}

void TestCommandLine::putListing(const Files& files) {
    for (auto file = files.begin(); file != files.end(); ++file)
        WriteTestFile(workingFolder() + '/' + file.key(), file.value());
}

Run TestCommandLine::telmora(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", scratch_->filePath("data"));
    environment.insert("HOME", scratch_->filePath("home"));
    environment.insert("TZ", "Asia/Shanghai");
    // No display of any kind: a run that made a window program would fail at once.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(TELMORA_EXE, arguments);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestCommandLine::commands_data() {
    QTest::addColumn<CommandCase>("c");
    const Files listing = sampleListing();
    const QStringList at19 = {"--at", "2026-12-17T19:10"};

    QTest::newRow("list: display names in the walk's order")
        << CommandCase{{"--list"}, listing, 0, "QVOX-1台\n湖南卫视\nnotes\n", false, {}};
    QTest::newRow("list: a fresh account lists nothing and creates nothing")
        << CommandCase{{"--list"}, {}, 0, {}, false, {}};
    QTest::newRow("show: the heading, then the file's lines")
        << CommandCase{{"--show", "湖南卫视"},
                       listing,
                       0,
                       "【湖南卫视】\n19:00 快乐大本营\n21:00 天天向上\n",
                       false,
                       {}};
    QTest::newRow("show: by file name, headed by the display name")
        << CommandCase{{"--show=01.txt"},
                       listing,
                       0,
                       "【QVOX-1台】\n2026-12-17 星期四\n08:00 朝闻天下\n19:00 新闻联播\n19:30 "
                       "焦点访谈\n2026-12-18 星期五\n08:00 朝闻天下\n",
                       false,
                       {}};
    QTest::newRow("show: an unknown channel")
        << CommandCase{{"--show", "CCTV"}, listing, 1, {}, false, "no channel called \"CCTV\""};
    QTest::newRow("now: on now and next, as a table")
        << CommandCase{QStringList{"--now"} + at19,
                       listing,
                       0,
                       "频道      正在播出          下一个节目\n"
                       "QVOX-1台  19:00 新闻联播    19:30 焦点访谈\n"
                       "湖南卫视  19:00 快乐大本营  21:00 天天向上\n"
                       "notes\n",
                       false,
                       {}};
    QTest::newRow("now: next morning, a gap before the first programme")
        << CommandCase{{"--now", "--at", "2026-12-18T07:00"},
                       listing,
                       0,
                       "频道      正在播出  下一个节目\n"
                       "QVOX-1台            08:00 朝闻天下\n"
                       "湖南卫视            19:00 快乐大本营\n"
                       "notes\n",
                       false,
                       {}};
    QTest::newRow("now: a time that is none")
        << CommandCase{{"--now", "--at", "tonight"}, listing, 1, {}, false, "--at wants"};
    QTest::newRow("export: the schedules as XMLTV, local zone")
        << CommandCase{{"--export-xmltv", "-", "--at", "2026-12-17T12:00"},
                       listing,
                       0,
                       expectedGuide(),
                       false,
                       {}};
    QTest::newRow("help") << CommandCase{{"--help"}, {}, 0, "--export-xmltv <FILE>", true, {}};
    QTest::newRow("version") << CommandCase{{"--version"}, {}, 0, "Telmora 1.", true, {}};
    QTest::newRow("an unknown option")
        << CommandCase{{"--bogus"}, listing, 1, {}, false, "Unknown option 'bogus'"};
    QTest::newRow("two commands at once")
        << CommandCase{{"--list", "--now"}, listing, 1, {}, false, "give one of"};
    QTest::newRow("a stray argument")
        << CommandCase{{"--list", "extra"}, listing, 1, {}, false, "give one of"};
}

void TestCommandLine::commands() {
    QFETCH(CommandCase, c);
    putListing(c.files);
    const QStringList before = treeOf(scratch_->filePath("data"));

    const Run run = telmora(c.arguments);

    QCOMPARE(run.exitCode, c.exitCode);
    if (c.outContains)
        QVERIFY2(run.out.contains(c.out), qPrintable(run.out));
    else
        QCOMPARE(run.out, c.out);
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
    Run run = telmora({"--export-xmltv", guide, "--at", "2026-12-17T12:00"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QString());
    QFile written(guide);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()), expectedGuide());

    // A folder that does not exist: a clear failure, and nothing half-written left behind.
    run = telmora({"--export-xmltv", scratch_->filePath("missing/guide.xml")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("cannot write"), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(scratch_->filePath("missing")));
}

TELMORA_TEST_MAIN_CORE(TestCommandLine)
#include "test_command_line.moc"
