// The update's command scripts: their exact bytes, how they are written, and what they leave
// behind when the bundled interpreter runs them.
#include "common/test_main.h"
#include "platform/error.h"
#include "platform/winexec.h"
#include "tools/cmd/command_line.h"
#include "update/scripts.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Encodes each line as UTF-8 and ends every one, the last included, with CR LF, the form the
// scripts' expected bytes take.
QByteArray crlfLines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// Lists every entry below root, hidden ones included, relative to it, with folders given a
// trailing slash, and sorts them so the result doesn't depend on the iterator's order; root must
// end in a slash or each entry keeps a leading one.
QStringList listTree(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString relative = info.filePath().mid(root.size());
        entries.append(info.isDir() ? relative + u'/' : relative);
    }
    entries.sort();
    return entries;
}

// Creates each file with one byte, making its parent folders first; a failed QVERIFY here returns
// from this helper only, after marking the test failed.
void createFiles(const QString& root, const QStringList& names) {
    for (const QString& name : names) {
        QDir().mkpath(QFileInfo(root + name).path());
        QFile file(root + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
}

// A working folder whose name the interpreter would split or refuse unless it is quoted.
const QString kOddFolder = QStringLiteral("a b&c|d<e>f@电视/QVOXListTemp/");

// Writes and starts a script the way the window does, and waits for the interpreter's end.
void runScript(const QString& path, const QByteArray& text) {
    WriteScriptFile(path, text);
    const StartedProcess script = WinExec(path);
    // Waits up to 20 seconds; a script that hasn't ended by then fails the test.
    QVERIFY2(script.waitForEnd(20000), "the script must run to its end");
}

} // namespace

class TestScripts : public QObject {
    Q_OBJECT
private slots:
    void windowsFolderExample();
    void scriptText_data();
    void scriptText();
    void pathCharacters_data();
    void pathCharacters();
    void writeReplacesWholeContent();
    void writeFailureRaises();
    void cleanupScriptLeavesOnlyTheArchiver();
    void extractionScriptRunsArchiverAndCleansUp();
};

// A Windows-style folder of 16 characters fixes the exact sizes: the cleanup script is 11 bytes of
// @ECHO OFF, four del lines of 13 + 16 + 5 + 2 = 36 bytes each, and 8 bytes of del %0, 163 in all.
void TestScripts::windowsFolderExample() {
    const QString dir = QStringLiteral("d:\\QVOXListTemp\\");
    const QByteArray cleanup = CleanupScriptText(dir);
    QCOMPARE(cleanup.size(), 163);
    QVERIFY2(cleanup.endsWith("del %0\r\n"), "the last line ends in CR LF and nothing follows");
    const QList<QByteArray> extraction = ExtractionScriptText(dir).split('\n');
    QCOMPARE(extraction.size(), 12); // eleven lines and the empty rest after the last LF
    // The second line minus its CR is 16 + 10 for the archiver path, 6 for " e -y ", 16 + 8 for
    // the archive, 1 blank and 16 for the folder: 73.
    QCOMPARE(extraction[1].chopped(1).size(), 73);
    // The sixth line names *.rar instead of qvox.zip, three characters fewer: 70.
    QCOMPARE(extraction[5].chopped(1).size(), 70);
    QCOMPARE(extraction[1],
             "d:\\QVOXListTemp\\WinRAR.exe e -y d:\\QVOXListTemp\\qvox.zip d:\\QVOXListTemp\\\r");
}

void TestScripts::scriptText_data() {
    QTest::addColumn<QString>("workDir");
    QTest::addColumn<QByteArray>("cleanup");
    QTest::addColumn<QByteArray>("extraction");
    // The ping line is the same in both rows and is built from kPingHost, so the expected text
    // follows that constant.
    const QString ping = QStringLiteral("Ping ") + QLatin1String(kPingHost) + " -n 2";

    // A folder of letters, dots and slashes only is written bare, with no quotes anywhere.
    const QString w = QStringLiteral("/home/u/.local/share/QVOXListTemp/");
    QTest::newRow("plain folder")
        << w
        << crlfLines({"@ECHO OFF", "del /f /s /q " + w + "*.txt", "del /f /s /q " + w + "*.zip",
                      "del /f /s /q " + w + "*.rar", "del /f /s /q " + w + "*.bat", "del %0"})
        << crlfLines({"@ECHO OFF", w + "WinRAR.exe e -y " + w + "qvox.zip " + w, ping,
                      "del " + w + "qvox.zip", ping, w + "WinRAR.exe e -y " + w + "*.rar " + w,
                      ping, "del " + w + "*.rar", "del " + w + "*.exe", "del " + w + "*.zip",
                      "del %0"});

    const QString s = QStringLiteral("/home/a b/.local/share/QVOXListTemp/");
    // Wraps the folder plus a name in double quotes; q("") quotes the folder alone, as the
    // archiver's target.
    const auto q = [&s](const char* name) { return u'"' + s + QLatin1String(name) + u'"'; };
    QTest::newRow("folder with a space: paths quoted")
        << s
        << crlfLines({"@ECHO OFF", "del /f /s /q " + q("*.txt"), "del /f /s /q " + q("*.zip"),
                      "del /f /s /q " + q("*.rar"), "del /f /s /q " + q("*.bat"), "del %0"})
        << crlfLines({"@ECHO OFF", q("WinRAR.exe") + " e -y " + q("qvox.zip") + u' ' + q(""), ping,
                      "del " + q("qvox.zip"), ping,
                      q("WinRAR.exe") + " e -y " + q("*.rar") + u' ' + q(""), ping,
                      "del " + q("*.rar"), "del " + q("*.exe"), "del " + q("*.zip"), "del %0"});
}

void TestScripts::scriptText() {
    QFETCH(QString, workDir);
    QFETCH(QByteArray, cleanup);
    QFETCH(QByteArray, extraction);
    QCOMPARE(CleanupScriptText(workDir), cleanup);
    QCOMPARE(ExtractionScriptText(workDir), extraction);
}

// One character inside the working folder's path: written bare, quoted, or refused. Whatever
// is written, the interpreter must read back each path as exactly one argument.
void TestScripts::pathCharacters_data() {
    QTest::addColumn<QString>("characters");
    QTest::addColumn<QString>("outcome"); // "bare", "quoted" or "refused"
    QTest::newRow("letters, digits, _+=:,.-") << "aZ09_+=:,.-"
                                              << "bare";
    QTest::newRow("blank") << " "
                           << "quoted";
    QTest::newRow("tab") << "\t"
                         << "quoted";
    QTest::newRow("ampersand") << "a&b"
                               << "quoted";
    QTest::newRow("pipe") << "a|b"
                          << "quoted";
    QTest::newRow("redirections") << "<a>"
                                  << "quoted";
    QTest::newRow("at sign") << "@"
                             << "quoted";
    QTest::newRow("shell characters") << ";'$(x)`^!~#"
                                      << "quoted";
    QTest::newRow("non-ASCII letters") << "电视"
                                       << "quoted";
    QTest::newRow("no-break space") << "\u00a0"
                                    << "quoted";
    QTest::newRow("double quote") << "a\" \"b"
                                  << "refused";
    QTest::newRow("percent sign") << "%0"
                                  << "refused";
    QTest::newRow("line feed") << "a\nb"
                               << "refused";
    QTest::newRow("carriage return") << "a\rb"
                                     << "refused";
}

void TestScripts::pathCharacters() {
    QFETCH(QString, characters);
    QFETCH(QString, outcome);
    // The characters sit between u and x, inside one folder name, so they are neither first nor
    // last in the path.
    const QString w = "/home/u" + characters + "x/.local/share/QVOXListTemp/";
    if (outcome == u"refused") {
        // Both builders must refuse the folder, each with an error whose message begins by naming
        // it in quotes.
        for (const auto& build : {CleanupScriptText, ExtractionScriptText}) {
            try {
                build(w);
                QFAIL("a script was built for a folder it can't name");
            } catch (const TelmoraError& error) {
                QVERIFY2(error.message().startsWith("The working folder \"" + w + "\""),
                         qPrintable(error.message()));
            }
        }
        return;
    }
    const QByteArray cleanup = CleanupScriptText(w);
    // Quoted output puts a double quote right before the folder and bare output doesn't, so this
    // tells the two apart.
    QCOMPARE(cleanup.contains("del /f /s /q \"" + w.toUtf8()), outcome == u"quoted");

    // Each line as the interpreter splits it.
    const QList<QStringList> cleanupArguments = {
        {"@ECHO", "OFF"},
        {"del", "/f", "/s", "/q", w + "*.txt"},
        {"del", "/f", "/s", "/q", w + "*.zip"},
        {"del", "/f", "/s", "/q", w + "*.rar"},
        {"del", "/f", "/s", "/q", w + "*.bat"},
        {"del", "%0"},
    };
    const QStringList ping = {"Ping", kPingHost, "-n", "2"};
    const QList<QStringList> extractionArguments = {
        {"@ECHO", "OFF"},
        {w + "WinRAR.exe", "e", "-y", w + "qvox.zip", w},
        ping,
        {"del", w + "qvox.zip"},
        ping,
        {w + "WinRAR.exe", "e", "-y", w + "*.rar", w},
        ping,
        {"del", w + "*.rar"},
        {"del", w + "*.exe"},
        {"del", w + "*.zip"},
        {"del", "%0"},
    };
    // Splits each script line as the interpreter would; a line SplitArguments can't read becomes
    // {"(refused)", line} so the failing compare shows it.
    const auto splitScript = [](const QByteArray& text) {
        QList<QStringList> lines;
        for (const QString& line : ScriptLines(text))
            lines.append(SplitArguments(line).value_or(QStringList{"(refused)", line}));
        return lines;
    };
    // Equality with the lists above means every path came back as exactly one argument, unchanged.
    QCOMPARE(splitScript(cleanup), cleanupArguments);
    QCOMPARE(splitScript(ExtractionScriptText(w)), extractionArguments);
}

// The second, shorter write must leave no trace of the first 1000 bytes.
void TestScripts::writeReplacesWholeContent() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Del.bat"));
    WriteScriptFile(path, QByteArray(1000, 'x'));
    WriteScriptFile(path, "short\r\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("short\r\n"));
}

// The parent folder doesn't exist, so the write raises and leaves no file behind.
void TestScripts::writeFailureRaises() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/Del.bat"));
    QVERIFY_THROWS_EXCEPTION(TelmoraError, WriteScriptFile(path, "x\r\n"));
    QVERIFY(!QFile::exists(path));
}

void TestScripts::cleanupScriptLeavesOnlyTheArchiver() {
    QTemporaryDir dir;
    const QString workDir = dir.filePath(kOddFolder);
    createFiles(workDir, {"QVOX-1.txt", "sub/QVOX-2.TXT", "qvox.zip", "sub/deep/x.rar", "J.bat",
                          "winrar.exe", "notes.dat"});
    runScript(workDir + "Del.bat", CleanupScriptText(workDir));
    // Only the .dat file, the .exe and the now empty folders remain: QVOX-2.TXT and sub/deep/x.rar
    // go despite case and depth, del removes files but not folders, and Del.bat itself is matched
    // by *.bat.
    QCOMPARE(listTree(workDir), QStringList({"notes.dat", "sub/", "sub/deep/", "winrar.exe"}));
}

void TestScripts::extractionScriptRunsArchiverAndCleansUp() {
    QTemporaryDir dir;
    const QString workDir = dir.filePath(kOddFolder);
    // A folder outside the working one, holding its own qvox.zip, becomes the current folder while
    // the script runs.
    const QString current = dir.filePath(QStringLiteral("current/"));
    createFiles(workDir, {"qvox.zip", "a.rar", "sub/b.rar", "QVOX-1.txt"});
    createFiles(current, {"qvox.zip"});
    // A stand-in archiver that records its arguments, under the lower-case name the working
    // folder holds while the script names "WinRAR.exe".
    QFile archiver(workDir + "winrar.exe");
    QVERIFY(archiver.open(QIODevice::WriteOnly));
    // Appends the arguments of each call as one line to calls.log beside itself.
    archiver.write("#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/calls.log\"\n");
    archiver.close();
    // The owner execute bit lets the file be started as a program.
    archiver.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);

    const QString previous = QDir::currentPath();
    // Any path the script left relative would resolve here and hit current/qvox.zip, which must
    // survive.
    QDir::setCurrent(current);
    runScript(workDir + "J.bat", ExtractionScriptText(workDir));
    // Restored so later tests see the original current folder.
    QDir::setCurrent(previous);

    QFile calls(workDir + "calls.log");
    QVERIFY(calls.open(QIODevice::ReadOnly));
    // Two calls in script order; *.rar reaches the archiver as written, not expanded by the
    // interpreter.
    QCOMPARE(QString::fromUtf8(calls.readAll()), "e -y " + workDir + "qvox.zip " + workDir +
                                                     "\ne -y " + workDir + "*.rar " + workDir +
                                                     "\n");
    // qvox.zip, a.rar, winrar.exe and J.bat are deleted; sub/b.rar stays because these del lines
    // have no /s, unlike the cleanup script's.
    QCOMPARE(listTree(workDir), QStringList({"QVOX-1.txt", "calls.log", "sub/", "sub/b.rar"}));
    QVERIFY2(QFile::exists(current + "qvox.zip"),
             "nothing outside the working folder may be touched");
}

TELMORA_TEST_MAIN_CORE(TestScripts)
#include "test_scripts.moc"
