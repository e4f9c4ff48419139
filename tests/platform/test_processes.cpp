// Starting scripts hidden and ending the program's own helper processes, on real processes.
#include "common/test_main.h"
#include "platform/processes.h"
#include "platform/spawn.h"
#include "platform/unique_fd.h"
#include "platform/winexec.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that each sleep copy runs with the test's own environment.
extern char** environ;

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

// Sets the mode only after the text is written and the file closed, so a runnable file already
// holds its full text.
void writeFile(const QString& path, const QByteArray& text, QFileDevice::Permissions mode) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    QVERIFY(file.setPermissions(mode));
}

// Owner may read, write and run; others may read and run; no group bits are set.
const QFileDevice::Permissions kRunnable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther;

// A copy of sleep(1) under NAME: a process that shares a helper's name but not its file.
pid_t startSleepCopy(const QString& path) {
    // The copy keeps sleep's code under the helper's file name, so only the name can match. A
    // failed copy or chmod is not checked here and shows up as a spawn failure, which gives -1.
    QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), path);
    QFile(path).setPermissions(kRunnable);
    const QByteArray file = QFile::encodeName(path);
    // argv[0] is the copy's own path, so the process shows the helper's name; "60" keeps it alive
    // for a minute unless it is killed.
    char* const argv[] = {const_cast<char*>(file.constData()), const_cast<char*>("60"), nullptr};
    pid_t pid = -1;
    // posix_spawn returns once the program has been executed.
    if (::posix_spawn(&pid, file.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

// The bundled interpreter run by the unprivileged user "nobody" on a world-readable script;
// returns once it has been executed.
pid_t startInterpreterAsNobody(const QByteArray& script) {
    const QByteArray interpreter = QFile::encodeName(BundledInterpreterPath());
    int execed[2];
    // O_CLOEXEC makes the child's copy of the write end close on a successful exec, so the
    // parent's read sees end of file; it sees the same when the child leaves through _exit(127).
    if (::pipe2(execed, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is dropped before the user, because once the uid is 65534 the process can no
        // longer change its gid; if either step or the exec fails, the child exits with 127.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            ::execl(interpreter.constData(), interpreter.constData(), script.constData(), nullptr);
        ::_exit(127);
    }
    ::close(execed[1]);
    char byte;
    // The parent's write end is closed first, or read would never see end of file; the loop blocks
    // until the child has exec'd or ended.
    while (::read(execed[0], &byte, 1) > 0) {
    }
    ::close(execed[0]);
    // A failed fork returns -1 through this same path; a child that ended with 127 still returns
    // its pid.
    return pid;
}

bool stillRuns(pid_t child) {
    // WNOHANG gives 0 only while the child lives and is unreaped; an ended child is reaped by this
    // call, so a later call no longer returns 0.
    return ::waitpid(child, nullptr, WNOHANG) == 0;
}

// SIGKILL followed by a blocking waitpid, so the child is reaped and leaves no zombie.
void endChild(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

bool waitForFile(const QString& path) {
    // Polls up to 500 times at 10 ms, about five seconds, then reports whether the file appeared.
    for (int i = 0; i < 500 && !QFile::exists(path); ++i)
        QTest::qSleep(10);
    return QFile::exists(path);
}

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT
private slots:
    void nameMatching_data();
    void nameMatching();
    void debugPrivilegeIsNeverGranted();
    void scriptRunsHiddenAndIsObserved();
    void endsOnlyTheProgramsOwnHelpers();
    void killEndsWhatTheScriptStarted();
    void spawnedProgramGetsWhatItsSetupSays_data();
    void spawnedProgramGetsWhatItsSetupSays();
    void spawnOfAMissingProgramSaysWhy();

private:
    // One temporary folder for all slots of this object, removed with it; each test uses its own
    // file names inside it.
    QTemporaryDir dir_;
};

void TestProcesses::nameMatching_data() {
    // Matching ignores case for ASCII only and compares the field's last part, after '\\', '/' or
    // a drive's ':', unless the name itself holds a folder, in which case the whole field is
    // compared.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same name") << QByteArray("winrar.exe") << QByteArray("winrar.exe") << true;
    QTest::newRow("ASCII case differs")
        << QByteArray("WinRAR.exe") << QByteArray("winrar.exe") << true;
    QTest::newRow("Windows path") << QByteArray("C:\\Program Files\\WinRAR\\WinRAR.exe")
                                  << QByteArray("winrar.exe") << true;
    QTest::newRow("Linux path") << QByteArray("/opt/x/cmd.exe") << QByteArray("CMD.EXE") << true;
    QTest::newRow("drive only") << QByteArray("d:cmd.exe") << QByteArray("cmd.exe") << true;
    QTest::newRow("whole field when the name has a folder")
        << QByteArray("Tools\\Cmd.exe") << QByteArray("tools\\cmd.exe") << true;
    QTest::newRow("non-ASCII case differs")
        << QByteArray("\xc3\x84pp.exe") << QByteArray("\xc3\xa4pp.exe") << false;
    // A match must cover the whole last part: a longer name or a prefix does not count, and an
    // empty field never matches.
    QTest::newRow("longer name") << QByteArray("winrar.exe.bak") << QByteArray("winrar.exe")
                                 << false;
    QTest::newRow("prefix") << QByteArray("xcmd.exe") << QByteArray("cmd.exe") << false;
    QTest::newRow("empty field") << QByteArray() << QByteArray("cmd.exe") << false;
}

void TestProcesses::nameMatching() {
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, name);
    QFETCH(bool, matches);
    QCOMPARE(ExecutableNameMatches(field, name), matches);
}

void TestProcesses::debugPrivilegeIsNeverGranted() {
    // Both asking for the privilege and dropping it report false.
    QVERIFY(!EnableDebugPrivilege(true));
    QVERIFY(!EnableDebugPrivilege(false));
}

void TestProcesses::scriptRunsHiddenAndIsObserved() {
    const QString probe = dir_.filePath(QStringLiteral("probe.sh"));
    const QString report = dir_.filePath(QStringLiteral("report"));
    // The probe writes three lines: its session id (sixth field of /proc/PID/stat), where its
    // standard error points, and its working folder.
    writeFile(probe,
              "#!/bin/sh\n{ cut -d' ' -f6 /proc/$$/stat; readlink /proc/$$/fd/2; pwd; } > \"$1\"\n",
              kRunnable);
    const QString script = dir_.filePath(QStringLiteral("probe.bat"));
    // The script is not executable, so WinExec must hand it to the interpreter; its first line
    // runs the probe with the report path, and its second pauses.
    writeFile(script, QFile::encodeName(probe + u' ' + report) + "\r\nPing host -n 2\r\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const StartedProcess started = WinExec(script);
    QVERIFY2(started.isRunning(), "the interpreter must run on, not be waited for");
    // 100 ms is far shorter than the pause, so the process must still be running then.
    QVERIFY(!started.waitForEnd(100));
    QVERIFY2(started.waitForEnd(10000), "the pause of one second must end within the bound");
    QVERIFY(!started.isRunning());
    // ECHILD from waitpid(-1) shows that WinExec's process was reaped and that no other child is
    // left.
    QVERIFY2(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD,
             "no child of the program may be left to become a zombie");

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Three lines plus the empty piece after the final newline make four.
    QCOMPARE(lines.size(), 4);
    // getsid(0) is the test's own session, which the probe's must differ from.
    QVERIFY2(lines[0].toInt() != ::getsid(0), "the script runs in a session of its own");
    QCOMPARE(lines[1], QByteArray("/dev/null"));
    QCOMPARE(QString::fromUtf8(lines[2]), QDir::currentPath());

    // A default-constructed StartedProcess reports that it is not running.
    QVERIFY(!StartedProcess().isRunning());
}

void TestProcesses::endsOnlyTheProgramsOwnHelpers() {
    // Scripts that run on for a minute once they have left a mark: two in the working folder,
    // one in another program's working folder.
    const QString workDir = dir_.filePath(QStringLiteral("work/"));
    const QString otherWorkDir = dir_.filePath(QStringLiteral("otherwork/"));
    QVERIFY(QDir().mkpath(workDir) && QDir().mkpath(otherWorkDir));
    const QString marker = dir_.filePath(QStringLiteral("mark.sh"));
    // The marker creates an empty file at its argument, which lets startScript wait until the
    // interpreter has reached the script.
    writeFile(marker, "#!/bin/sh\n: > \"$1\"\n", kRunnable);
    const auto startScript = [&](const QString& folder, const QString& mark) {
        // The folders end in '/', so, for example, the first script becomes work/one.bat.
        const QString script = folder + mark + ".bat";
        writeFile(script,
                  QFile::encodeName(marker + u' ' + dir_.filePath(mark)) +
                      "\r\nPing host -n 60\r\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        StartedProcess started = WinExec(script);
        // A script that leaves no mark only warns; the checks further down then fail.
        if (!waitForFile(dir_.filePath(mark)))
            qWarning("the script %s did not start", qPrintable(script));
        return started;
    };
    std::vector<StartedProcess> helpers;
    helpers.push_back(startScript(workDir, QStringLiteral("one")));
    helpers.push_back(startScript(workDir, QStringLiteral("two")));
    const StartedProcess otherFolders = startScript(otherWorkDir, QStringLiteral("three"));
    // Same names, not the program's helpers: a copy of sleep named cmd.exe, and an "archiver"
    // outside the working folder.
    QDir().mkpath(dir_.filePath(QStringLiteral("other")));
    const pid_t fakeInterpreter = startSleepCopy(dir_.filePath(QStringLiteral("other/cmd.exe")));
    const pid_t strayArchiver = startSleepCopy(dir_.filePath(QStringLiteral("other/WinRAR.exe")));
    // The program's archiver in the working folder, deleted while it runs.
    const pid_t archiver = startSleepCopy(workDir + QStringLiteral("winrar.exe"));
    // The running copy's file is gone, yet further down it must still be ended as one of the
    // program's own helpers.
    QVERIFY(QFile::remove(workDir + QStringLiteral("winrar.exe")));
    // The bundled interpreter itself, but run by another user.
    pid_t otherUser = -1;
    QTemporaryFile otherScript(QDir::tempPath() + QStringLiteral("/telmora-XXXXXX.bat"));
    // Only root can switch to nobody, so this case runs only as root; otherwise otherUser stays -1
    // and its checks are skipped.
    if (::getuid() == 0) {
        QVERIFY(otherScript.open());
        otherScript.write("Ping host -n 60\r\n");
        otherScript.close();
        // ReadOther lets nobody's interpreter read the script.
        otherScript.setPermissions(otherScript.permissions() | QFileDevice::ReadOther);
        otherUser = startInterpreterAsNobody(QFile::encodeName(otherScript.fileName()));
    }
    QVERIFY(fakeInterpreter > 0 && strayArchiver > 0 && archiver > 0);

    // The helpers are judged against workDir; the same value serves both names that are ended
    // below.
    const OwnHelpers own = ProgramHelpers(workDir);
    // The name differs in case from the interpreter's processes and still matches.
    QVERIFY2(TerminateProcessesByName(QStringLiteral("CMD.EXE"), own), "the last helper was ended");
    for (const StartedProcess& helper : helpers)
        QVERIFY2(helper.waitForEnd(5000), "each running script must be ended");
    QVERIFY2(otherFolders.isRunning(), "a script of another working folder must be spared");
    QVERIFY2(stillRuns(fakeInterpreter), "a program merely named cmd.exe must be spared");
    if (otherUser > 0)
        QVERIFY2(stillRuns(otherUser), "another user's process must be spared, also for root");

    // The name also matches the stray copy, yet only the copy inside workDir may be ended.
    QVERIFY(TerminateProcessesByName(QStringLiteral("winrar.exe"), own));
    int status = 0;
    // Reaps the archiver and lets its status show that SIGKILL ended it.
    QCOMPARE(::waitpid(archiver, &status, 0), archiver);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
             "the deleted archiver of the working folder is still the program's own");
    QVERIFY2(stillRuns(strayArchiver), "an archiver elsewhere must be spared");

    // False when no process matched the name.
    QVERIFY2(!TerminateProcessesByName(QStringLiteral("no-such-helper.exe"), own),
             "nothing matched");
    QVERIFY2(
        !TerminateProcessesByName(QStringLiteral("cmd.exe"), ProgramHelpers(workDir + "gone/")),
        "no working folder, no helpers");
    // Ends script "three", so no script outlives the test.
    QVERIFY(TerminateProcessesByName(QStringLiteral("cmd.exe"), ProgramHelpers(otherWorkDir)));

    // The archiver was already reaped above; the other children are killed and reaped, and
    // otherUser is skipped when it is -1.
    for (pid_t child : {fakeInterpreter, strayArchiver, otherUser}) {
        if (child > 0)
            endChild(child);
    }
}

// A script killed while it runs a program: the program (an archiver, say) ends with it, instead of
// writing on into the folder.
void TestProcesses::killEndsWhatTheScriptStarted() {
    const QString program = dir_.filePath(QStringLiteral("writer.sh"));
    const QString pidFile = dir_.filePath(QStringLiteral("writer.pid"));
    // The PID goes to "$1.new" and is then renamed, so the PID file only appears complete; exec
    // keeps the same PID for sleep, so it stays the process to watch.
    writeFile(program, "#!/bin/sh\necho $$ > \"$1.new\"\nmv \"$1.new\" \"$1\"\nexec sleep 60\n",
              kRunnable);
    const QString script = dir_.filePath(QStringLiteral("writer.bat"));
    // The script's only line runs the writer with the PID file's path.
    writeFile(script, QFile::encodeName(program + u' ' + pidFile) + "\r\n",
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    StartedProcess started = WinExec(script);
    QVERIFY(waitForFile(pidFile));
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const int writer = file.readAll().trimmed().toInt();
    // The pidfd keeps referring to this process even after it dies and its PID is reused.
    const int pidfd = ::pidfd_open(writer, 0);
    QVERIFY(pidfd >= 0);

    // kill() is expected to return only after the interpreter and what it started are gone.
    started.kill();
    QVERIFY(!started.isRunning());
    pollfd entry{pidfd, POLLIN, 0};
    // With a timeout of 0, poll does not wait: a pidfd reports POLLIN only once its process has
    // exited, so this checks the state at the moment kill() returned.
    const bool ended = ::poll(&entry, 1, 0) == 1;
    ::close(pidfd);
    QVERIFY2(ended, "the program the script ran must be gone once kill() returns");
}

void TestProcesses::spawnedProgramGetsWhatItsSetupSays_data() {
    QTest::addColumn<bool>("ownSession");
    QTest::addColumn<bool>("detached");
    // Whether its session differs from the caller's, whether it holds the caller's inheritable
    // descriptor, and whether its standard output is /dev/null.
    QTest::addColumn<QByteArray>("expected");

    // "0 1 0": same session as the caller, holds the inheritable descriptor, and standard output
    // is not /dev/null.
    QTest::newRow("like the interpreter's programs") << false << false << QByteArray("0 1 0");
    // "1 0 1": own session, no inherited descriptor, and standard output is /dev/null.
    QTest::newRow("like a script") << true << true << QByteArray("1 0 1");
}

void TestProcesses::spawnedProgramGetsWhatItsSetupSays() {
    QFETCH(bool, ownSession);
    QFETCH(bool, detached);
    QFETCH(QByteArray, expected);

    // A descriptor the caller leaves inheritable, as a careless library might.
    const UniqueFd inheritable(::open("/dev/null", O_RDONLY));
    QVERIFY(inheritable.isOpen());
    const QString report = dir_.filePath(QStringLiteral("spawn-report"));
    // Removes the previous row's report, so a shell that wrote nothing cannot pass on stale text.
    QFile::remove(report);
    // Each check sets 0 or 1; under sh -c the word after the script becomes $0, here the report
    // path.
    const QString probe =
        QStringLiteral("s=0; [ \"$(cut -d' ' -f6 /proc/$$/stat)\" != %1 ] && s=1; "
                       "d=0; [ -e /proc/$$/fd/%2 ] && d=1; "
                       "o=0; [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] && o=1; "
                       "echo $s $d $o > \"$0\"")
            .arg(::getsid(0))
            .arg(inheritable.get());
    const pid_t child =
        SpawnProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), probe, report},
                     {.ownSession = ownSession, .detached = detached, .environment = {}});
    QVERIFY2(child > 0, "the shell must start");
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Only a normal exit is required; the report decides the outcome.
    QVERIFY(WIFEXITED(status));

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // simplified drops the trailing newline echo writes.
    QCOMPARE(file.readAll().simplified(), expected);
}

void TestProcesses::spawnOfAMissingProgramSaysWhy() {
    // A failure comes back as a negative errno in place of a PID.
    QCOMPARE(SpawnProgram(dir_.filePath(QStringLiteral("no-such-program")), {}), -ENOENT);
    // Never looked up on PATH.
    QCOMPARE(SpawnProgram(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("true")}),
             -ENOENT);
}

TELMORA_TEST_MAIN_CORE(TestProcesses)
#include "test_processes.moc"
