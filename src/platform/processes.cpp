#include "platform/processes.h"

#include "platform/winexec.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

QByteArray procPath(pid_t pid, const char* entry) {
    return "/proc/" + QByteArray::number(pid) + '/' + entry;
}

// The target of /proc/PID/exe, without the " (deleted)" the kernel appends once the file is
// gone (the extraction script deletes the archiver while it may still run). Empty when the
// link cannot be read: another user's process, or a kernel thread.
QByteArray executablePath(pid_t pid) {
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(procPath(pid, "exe").constData(), target.data(), target.size());
    if (n <= 0 || n == target.size())
        return {};
    target.truncate(n);
    static const QByteArray deleted = " (deleted)";
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QByteArray baseName(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// The base name of the executable, else the kernel's short name of the process.
QByteArray executableName(pid_t pid) {
    const QByteArray path = executablePath(pid);
    if (!path.isEmpty())
        return baseName(path);
    QFile comm(QString::fromLatin1(procPath(pid, "comm")));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return comm.readAll().trimmed();
}

// The real uid from the "Uid:" line of /proc/PID/status; -1 when unreadable.
long long realUid(pid_t pid) {
    QFile status(QString::fromLatin1(procPath(pid, "status")));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            bool ok = false;
            const long long uid = line.mid(4).simplified().split(' ').value(0).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

QByteArray folderOf(const QByteArray& path) {
    return path.left(path.lastIndexOf('/') + 1);
}

QByteArray canonical(const QString& path) {
    return QFile::encodeName(QFileInfo(path).canonicalFilePath());
}

// The canonical folder, with a trailing '/', of the script the interpreter PID runs: its first
// argument. The script may already have deleted itself; its folder is still there.
QByteArray scriptFolder(pid_t pid) {
    QFile cmdline(QString::fromLatin1(procPath(pid, "cmdline")));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    if (arguments.size() < 2)
        return {};
    const QByteArray folder = canonical(QFile::decodeName(folderOf(arguments[1])));
    return folder.isEmpty() ? folder : folder + '/';
}

bool isOwnHelper(pid_t pid, const OwnHelpers& helpers) {
    if (helpers.workFolder.isEmpty() || realUid(pid) != static_cast<long long>(::getuid()))
        return false;
    const QByteArray exe = executablePath(pid);
    if (exe.isEmpty())
        return false;
    if (exe == helpers.interpreter)
        return scriptFolder(pid) == helpers.workFolder;
    return folderOf(exe) == helpers.workFolder;
}

constexpr int kEndWaitMs = 1000;

bool hasEnded(int pidfd) {
    pollfd entry{pidfd, POLLIN, 0};
    return ::poll(&entry, 1, 0) != 0;
}

// Holds the process by a pidfd before looking at it, and checks afterwards that it still runs:
// what was read then belongs to the held process, not to a later one that reused its pid.
// Waits (at most a second) for its end, so that it writes nothing afterwards.
// Returns -1 when nothing was signalled, else whether SIGKILL was delivered.
int killIfOwnHelper(pid_t pid, const OwnHelpers& helpers) {
    const int pidfd = ::pidfd_open(pid, 0);
    if (pidfd < 0)
        return -1;
    int outcome = -1;
    if (isOwnHelper(pid, helpers) && !hasEnded(pidfd)) {
        outcome = ::pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) == 0 ? 1 : 0;
        pollfd entry{pidfd, POLLIN, 0};
        if (outcome == 1)
            ::poll(&entry, 1, kEndWaitMs);
    }
    ::close(pidfd);
    return outcome;
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

QByteArray upperAscii(QByteArray text) {
    for (char& c : text)
        c = upperAscii(c);
    return text;
}

} // namespace

OwnHelpers ProgramHelpers(const QString& workDir) {
    const QByteArray folder = canonical(workDir);
    return {canonical(BundledInterpreterPath()), folder.isEmpty() ? folder : folder + '/'};
}

bool ExecutableNameMatches(const QByteArray& field, const QByteArray& name) {
    qsizetype cut = -1;
    for (char separator : {'\\', '/', ':'})
        cut = std::max(cut, field.lastIndexOf(separator));
    const QByteArray wanted = upperAscii(name);
    return upperAscii(field.mid(cut + 1)) == wanted || upperAscii(field) == wanted;
}

bool TerminateProcessesByName(const QString& name, const OwnHelpers& helpers) {
    const QByteArray wanted = QFile::encodeName(name);
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool result = false;
    while (const dirent* entry = ::readdir(proc)) {
        bool numeric = false;
        const pid_t pid = QByteArray(entry->d_name).toInt(&numeric);
        if (!numeric || pid <= 0 || pid == ::getpid())
            continue;
        if (!ExecutableNameMatches(executableName(pid), wanted))
            continue;
        const int outcome = killIfOwnHelper(pid, helpers);
        if (outcome >= 0)
            result = outcome == 1;
    }
    ::closedir(proc);
    return result;
}

bool EnableDebugPrivilege(bool) {
    return false;
}
