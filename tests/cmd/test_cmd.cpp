// The bundled interpreter: its parsing on its own, then the real cmd.exe on golden scripts,
// each with the tree it starts from and the tree it must leave.
#include "common/test_main.h"
#include "tools/cmd/builtins.h"
#include "tools/cmd/command_line.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The interpreter is expected beside the test binary and is always started as its own process, so
// its exit status and standard error can be checked.
QString interpreterPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/cmd.exe");
}

// A fixture entry: "dir/" a folder, "name:ro" a file without write bits, "name:tool" a program
// that creates the file named by its first argument, "name@target" a symlink, else a file.
void createEntry(const QString& root, const QString& entry) {
    // Parent folders are made first, so an entry such as "sub/ro2.txt:ro" works even when "sub/"
    // is not listed. A failing QVERIFY here returns only from the lambda, which is why
    // goldenScripts checks QTest::currentTestFailed after each entry.
    const auto writeFile = [](const QString& path, const QByteArray& content,
                              QFileDevice::Permissions mode) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Permissions are applied after the content is written and the file is closed, so a
        // read-only file can still receive its content first.
        QVERIFY(file.setPermissions(mode));
    };
    const QFileDevice::Permissions rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (entry.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(root + u'/' + entry));
    } else if (entry.endsWith(QStringLiteral(":ro"))) {
        // chopped(3) drops the ":ro" suffix, so "ro.txt:ro" becomes "ro.txt" with only the
        // owner-read bit.
        writeFile(root + u'/' + entry.chopped(3), "x", QFileDevice::ReadOwner);
    } else if (entry.endsWith(QStringLiteral(":tool"))) {
        // The shell script creates or empties the file named by its argument. It fails when that
        // file's folder does not exist, and exitStatus relies on that failure.
        writeFile(root + u'/' + entry.chopped(5), "#!/bin/sh\n: > \"$1\"\n",
                  rw | QFileDevice::ExeOwner);
    } else if (entry.contains(u'@')) {
        // For example, "tree/link@../outside" gives the link path "tree/link" and the target
        // "../outside". The target is stored as written, so it resolves from the link's own
        // folder.
        const QStringList parts = entry.split(u'@');
        QDir().mkpath(QFileInfo(root + u'/' + parts[0]).path());
        QVERIFY(QFile::link(parts[1], root + u'/' + parts[0]));
    } else {
        writeFile(root + u'/' + entry, "x", rw);
    }
}

// Every entry below ROOT, sorted; folders end in '/'. Symlinks are listed, never followed.
QStringList listTree(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        // Strips the root and its slash. With root "/tmp/r", "/tmp/r/sub/f.txt" becomes
        // "sub/f.txt".
        const QString relative = info.filePath().mid(root.size() + 1);
        // A symlink to a folder gets no trailing '/', so it appears as "tree/link" in the expected
        // lists.
        entries.append(info.isDir() && !info.isSymLink() ? relative + u'/' : relative);
    }
    // Sorting makes the comparison independent of iteration order. The expected lists in the data
    // rows are written already sorted.
    entries.sort();
    return entries;
}

struct Run {
    int exitCode;
    QString errors;
};

Run runInterpreter(const QString& scriptPath, const QString& workingFolder) {
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(interpreterPath(), {scriptPath});
    // Waits at most 30 s. Standard output is never read; only the exit code and standard error are
    // kept.
    process.waitForFinished(30000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

// Each *_data slot fills the rows that QTest feeds, one at a time, to the slot of the same name.
// The three parser slots call the library functions directly. The remaining slots write a script
// into a fresh temporary folder and run cmd.exe on it as a separate process.
class TestCmd : public QObject {
    Q_OBJECT
private slots:
    void splitArguments_data();
    void splitArguments();
    void delArguments_data();
    void delArguments();
    void pingArguments_data();
    void pingArguments();
    void goldenScripts_data();
    void goldenScripts();
    void pingPausesWithoutNetwork();
    void exitStatus_data();
    void exitStatus();
};

void TestCmd::splitArguments_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("parses");
    // Refused rows never reach the comparison, so their expected list is only a placeholder of the
    // right type.
    const QStringList none;
    QTest::newRow("blanks separate")
        << "del  /f\t/q x" << QStringList{"del", "/f", "/q", "x"} << true;
    QTest::newRow("quotes group a blank")
        << R"(del "/a b/*.txt")" << QStringList{"del", "/a b/*.txt"} << true;
    // Quotes may open and close inside a word and are removed. a"b c"d joins into the single
    // argument "ab cd".
    QTest::newRow("quotes inside a word") << R"(x a"b c"d)" << QStringList{"x", "ab cd"} << true;
    QTest::newRow("empty quotes are an argument") << R"(x "")" << QStringList{"x", ""} << true;
    QTest::newRow("open quote refused") << R"(del "x)" << none << false;
    // Redirection and chaining are refused as whole lines rather than passed on as arguments.
    // Quoting the operator, as in the next row, keeps it as text.
    QTest::newRow("redirection refused") << "del x > y" << none << false;
    QTest::newRow("chaining refused") << "del x & del y" << none << false;
    QTest::newRow("quoted operator kept") << R"(x "a|b")" << QStringList{"x", "a|b"} << true;
}

void TestCmd::splitArguments() {
    QFETCH(QString, line);
    QFETCH(QStringList, arguments);
    QFETCH(bool, parses);
    // An empty optional means the line was refused.
    const std::optional<QStringList> split = SplitArguments(line);
    QCOMPARE(split.has_value(), parses);
    if (parses)
        QCOMPARE(*split, arguments);
}

void TestCmd::delArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("flags"); // f, s, q as set; "error" when refused
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("all switches") << QStringList{"/f", "/s", "/q", "/d/*.txt"} << "fsq"
                                  << QStringList{"/d/*.txt"};
    QTest::newRow("any order and case")
        << QStringList{"/Q", "x", "/S", "/F"} << "fsq" << QStringList{"x"};
    QTest::newRow("no switches, two targets")
        << QStringList{"a.txt", "b.txt"} << "" << QStringList{"a.txt", "b.txt"};
    // "/tmp/x" begins with '/' like a switch, but being longer than two characters it is taken as
    // a path. This is what lets absolute Unix targets through.
    QTest::newRow("longer slash word is a path")
        << QStringList{"/s", "/tmp/x"} << "s" << QStringList{"/tmp/x"};
    // A two-character word is read as a switch, so an unknown one such as "/p" refuses the whole
    // line instead of becoming a path.
    QTest::newRow("unknown switch") << QStringList{"/p", "x"} << "error" << QStringList{};
    QTest::newRow("no target") << QStringList{"/f", "/q"} << "error" << QStringList{};
}

void TestCmd::delArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, flags);
    QFETCH(QStringList, targets);
    QString error;
    const std::optional<DelArguments> del = ParseDelArguments(arguments, error);
    // Rows whose flags are "error" expect a refusal. A refusal must also fill the error text.
    QCOMPARE(del.has_value(), flags != u"error");
    if (!del) {
        QVERIFY2(!error.isEmpty(), "a refused line must say why");
        return;
    }
    QCOMPARE(del->force, flags.contains(u'f'));
    QCOMPARE(del->subfolders, flags.contains(u's'));
    QCOMPARE(del->quiet, flags.contains(u'q'));
    QCOMPARE(del->targets, targets);
}

void TestCmd::pingArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("count"); // -1: refused
    QTest::newRow("script form") << QStringList{"www.example.com", "-n", "2"} << 2;
    QTest::newRow("default count") << QStringList{"host"} << 4;
    QTest::newRow("upper-case option") << QStringList{"-N", "3", "host"} << 3;
    // Accepted counts run from 1 to 3600. The rows below check each neighbour (0 and 3601), a
    // negative value and a value far past the limit; all are refused.
    QTest::newRow("an hour at most") << QStringList{"host", "-n", "3600"} << 3600;
    QTest::newRow("zero count") << QStringList{"host", "-n", "0"} << -1;
    QTest::newRow("beyond an hour") << QStringList{"host", "-n", "3601"} << -1;
    QTest::newRow("largest 32-bit count") << QStringList{"host", "-n", "4294967295"} << -1;
    QTest::newRow("negative count") << QStringList{"host", "-n", "-1"} << -1;
    QTest::newRow("count missing") << QStringList{"host", "-n"} << -1;
    QTest::newRow("no host") << QStringList{"-n", "2"} << -1;
    QTest::newRow("two hosts") << QStringList{"a", "b"} << -1;
    QTest::newRow("unknown option") << QStringList{"host", "-t"} << -1;
}

void TestCmd::pingArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(int, count);
    QString error;
    const std::optional<PingArguments> ping = ParsePingArguments(arguments, error);
    QCOMPARE(ping.has_value(), count >= 0);
    if (ping)
        QCOMPARE(int(ping->count), count);
}

// Each row: the script ("$T" stands for the tree's root; lines get CR LF), the tree before,
// the tree after (the script itself is "s.bat" in the root), and whether some line failed.
void TestCmd::goldenScripts_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("someLineFails");

    // "*.txt" matches B.TXT and c.Txt but not e.txt.bak, because the whole name must match.
    // Without /s, sub/f.txt stays. s.bat is in every after list because the script is written into
    // the root.
    QTest::newRow("wildcard ignores case, only the named folder")
        << "@ECHO OFF\ndel $T/*.txt"
        << QStringList{"a.txt", "B.TXT", "c.Txt", "d.dat", "e.txt.bak", "sub/f.txt"}
        << QStringList{"d.dat", "e.txt.bak", "s.bat", "sub/", "sub/f.txt"} << false;
    // dir.txt/ matches the pattern but is a folder, so it stays. The link is not descended into,
    // so outside/o.txt survives, and the link itself is kept.
    QTest::newRow("/s into every sub-folder, files only, never through a symlink")
        << "@ECHO OFF\ndel /f /s /q $T/tree/*.txt"
        << QStringList{"tree/a.txt",    "tree/sub/b.TXT", "tree/sub/deep/c.txt", "tree/sub/k.rar",
                       "tree/dir.txt/", "outside/o.txt",  "tree/link@../outside"}
        << QStringList{"outside/",  "outside/o.txt",  "s.bat",
                       "tree/",     "tree/dir.txt/",  "tree/link",
                       "tree/sub/", "tree/sub/deep/", "tree/sub/k.rar"}
        << false;
    // Without /f the read-only files stay and the line counts as failed, so someLineFails is true.
    QTest::newRow("read-only stays without /f")
        << "del /s /q $T/*.txt" << QStringList{"ro.txt:ro", "rw.txt", "sub/ro2.txt:ro"}
        << QStringList{"ro.txt", "s.bat", "sub/", "sub/ro2.txt"} << true;
    QTest::newRow("/f takes read-only, switches in any order and case")
        << "del /Q /S /F $T/*.txt" << QStringList{"ro.txt:ro", "sub/ro2.txt:ro"}
        << QStringList{"s.bat", "sub/"} << false;
    QTest::newRow("script deletes itself with %0")
        << "@ECHO OFF\ndel %0" << QStringList{"keep.bat"} << QStringList{"keep.bat"} << false;
    // The first line matches s.bat itself along with the other .bat files. The second line still
    // runs, and its del %0 finding nothing is the expected failure.
    QTest::newRow("a pattern that took the script, then %0 finds nothing")
        << "@ECHO OFF\ndel /f /s /q $T/*.bat\ndel %0" << QStringList{"old.bat", "sub/J.BAT"}
        << QStringList{"sub/"} << true;
    // MAKE.SH reaches make.sh despite the case difference. The quoted "a b/made.txt" arrives as
    // one argument.
    QTest::newRow("program by a differently cased name, quoted argument")
        << "@ECHO OFF\n$T/MAKE.SH \"$T/a b/made.txt\"" << QStringList{"make.sh:tool", "a b/"}
        << QStringList{"a b/", "a b/made.txt", "make.sh", "s.bat"} << false;
    // The blank line is skipped. The unknown program fails, yet the del after it still runs.
    QTest::newRow("unknown line, then a good one")
        << "no-such-program arg\n\ndel $T/x.txt" << QStringList{"x.txt", "y.txt"}
        << QStringList{"s.bat", "y.txt"} << true;
    QTest::newRow("quoted pattern with a space")
        << "del /f /s /q \"$T/a b/*.txt\"" << QStringList{"a b/x.txt", "a b/c d/y.TXT", "z.txt"}
        << QStringList{"a b/", "a b/c d/", "s.bat", "z.txt"} << false;
    // Each line fails for its own reason: an open quote, an unknown switch, no match, a wildcard
    // in the folder part (so sub/x.txt survives), redirection, and ping without a host. Only the
    // last line deletes x.txt.
    QTest::newRow("bad lines are skipped, the next runs")
        << "del \"$T/x.txt\ndel /x $T/x.txt\ndel $T/none*.zip\ndel $T/*/x.txt\n"
           "del $T/x.txt > $T/y\nPing -n 2\ndel $T/x.txt"
        << QStringList{"x.txt", "sub/x.txt"} << QStringList{"s.bat", "sub/", "sub/x.txt"} << true;
    // A lone CR ends a line as CR LF does (the writer adds CR LF after each "\n").
    QTest::newRow("lone CR ends a line") << "@ECHO OFF\rdel $T/a.txt\r\rdel $T/b.txt\ndel $T/c.txt"
                                         << QStringList{"a.txt", "b.txt", "c.txt", "d.txt"}
                                         << QStringList{"d.txt", "s.bat"} << false;
    // Both ping lines are refused without pausing, and the del still removes x.txt.
    QTest::newRow("pause beyond an hour refused, the next line runs")
        << "Ping host -n 3601\nPing host -n 4294967295\ndel $T/x.txt" << QStringList{"x.txt"}
        << QStringList{"s.bat"} << true;
    // The working folder is the root, so x.txt resolves there and sub/x.txt is untouched.
    QTest::newRow("relative path: the current folder")
        << "del x.txt" << QStringList{"x.txt", "sub/x.txt"}
        << QStringList{"s.bat", "sub/", "sub/x.txt"} << false;
}

void TestCmd::goldenScripts() {
    QFETCH(QString, script);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(bool, someLineFails);

    // Each row gets a fresh folder, which is removed when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (const QString& entry : before) {
        createEntry(root, entry);
        if (QTest::currentTestFailed())
            return;
    }
    const QString scriptPath = root + QStringLiteral("/s.bat");
    QFile file(scriptPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // "$T" is replaced before encoding. The "\n" to CR LF conversion runs on bytes, so a lone "\r"
    // passes through unchanged. A final CR LF ends the last line.
    file.write(QFile::encodeName(script.replace(QStringLiteral("$T"), root)).replace("\n", "\r\n") +
               "\r\n");
    file.close();

    const Run run = runInterpreter(scriptPath, root);
    QCOMPARE(listTree(root), after);
    // Standard error becomes the failure message, so an unexpected failure shows the interpreter's
    // reason.
    QVERIFY2((run.exitCode != 0) == someLineFails, qPrintable(run.errors));
    // Error text must appear exactly when some line failed, and never on a clean run.
    QVERIFY2(run.errors.isEmpty() != someLineFails, "failed lines, and only they, must say why");
}

void TestCmd::pingPausesWithoutNetwork() {
    QTemporaryDir dir;
    const QString scriptPath = dir.filePath(QStringLiteral("p.bat"));
    QFile file(scriptPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("@ECHO OFF\r\nPing www.example.com -n 2\r\n");
    file.close();
    QElapsedTimer timer;
    timer.start();
    const Run run = runInterpreter(scriptPath, dir.path());
    QCOMPARE(run.exitCode, 0);
    // With no network, "-n 2" must still wait. The bound of 950 ms leaves a little slack under one
    // second.
    QVERIFY2(timer.elapsed() >= 950, "\"-n 2\" must pause about one second");
}

// The exit status tells the program that started a script whether the programs it ran (the
// archiver above all) did their work; a failed built-in such as a del that finds nothing is
// graded lower, since the scripts' deletions routinely find nothing.
void TestCmd::exitStatus_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::newRow("every line done")
        << "$T/make.sh $T/other\ndel $T/other\n$T/make.sh $T/made" << 0;
    QTest::newRow("a del finds nothing") << "del $T/none.txt\n$T/make.sh $T/made" << 1;
    // This row has both a failed program and a failed del, and expects 3, so the program failure's
    // higher grade decides the status.
    QTest::newRow("a program fails, later lines run")
        << "$T/make.sh $T/no/such/folder\ndel $T/none.txt\n$T/make.sh $T/made" << 3;
    QTest::newRow("a program can't be found") << "$T/missing.exe\n$T/make.sh $T/made" << 3;
}

void TestCmd::exitStatus() {
    QFETCH(QString, script);
    QFETCH(int, status);
    QTemporaryDir dir;
    // Every script ends by running make.sh to create "made". Its existence shows the lines after a
    // failure were run.
    createEntry(dir.path(), QStringLiteral("make.sh:tool"));
    const QString scriptPath = dir.filePath(QStringLiteral("s.bat"));
    QFile file(scriptPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Unlike goldenScripts, no CR LF is added at the end, so the last line, which makes "made",
    // has no terminator and must still run.
    file.write(
        QFile::encodeName(script.replace(QStringLiteral("$T"), dir.path())).replace("\n", "\r\n"));
    file.close();
    const Run run = runInterpreter(scriptPath, dir.path());
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QFile::exists(dir.filePath(QStringLiteral("made"))),
             "every line after a failure runs");
}

// test_cmd.moc is included because TestCmd declares Q_OBJECT inside this .cpp, so its moc output
// must be compiled here.
TELMORA_TEST_MAIN_CORE(TestCmd)
#include "test_cmd.moc"
