/*
 * Implements the built-in commands echo, del and ping, and the running of outside programs, for
 * the batch interpreter. del splits each target into a folder and a wildcard pattern, then deletes
 * the matching plain files through calls relative to the open folder's descriptor. With /s it
 * walks sub-folders without following symlinks. Read-only files are refused unless /f is given.
 * ping only waits, and programs are found by a case-insensitive name match, spawned and waited
 * for. Errors go to standard error through Complain.
 */
#include "tools/cmd/builtins.h"

#include "platform/spawn.h"
#include "platform/wildcard.h"
#include "tools/cmd/command_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Flushed at once, so the line is out before anything a later program writes to the same stream.
void writeOut(const QString& text) {
    const QByteArray bytes = QFile::encodeName(text) + '\n';
    std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// What one del target met: files deleted or refused, and whether anything went wrong.
struct DelOutcome {
    // Counts files whose name fit the pattern, refused ones included; zero makes del report "Could
    // Not Find".
    qint64 matched = 0;
    bool failed = false;
};

struct FolderEntry {
    QByteArray name;
    bool folder;
};

// The entries of an open folder, "." and ".." left out. A symlink is never a folder here, so
// the recursion never leaves the tree it was given.
std::vector<FolderEntry> readEntries(DIR* dir) {
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool folder = entry->d_type == DT_DIR;
        // Some file systems leave d_type unknown; fstatat without following links then decides, so
        // a symlink to a folder still counts as a file.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            folder =
                ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        // All names are read before any deletion, so unlinking entries never disturbs the
        // directory stream being read.
        entries.push_back({QByteArray(name), folder});
    }
    return entries;
}

// Read-only as Windows sees it: no write permission bit at all. Tested on the mode itself, so
// the rule also holds for root, whom the kernel would let write anyway.
bool isReadOnly(int dirFd, const char* name) {
    struct stat st;
    // For example, mode 0444 is read-only while 0644 is not; a symlink is never treated as
    // read-only.
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) &&
           (st.st_mode & 0222) == 0;
}

void deleteFile(int dirFd, const QByteArray& name, const QString& shown, const DelArguments& del,
                DelOutcome& outcome) {
    // Counted before the check, so a refused file still counts as found.
    ++outcome.matched;
    // With /f the mode is not checked at all, and unlinkat proceeds whatever the file's own
    // permission bits are.
    if (!del.force && isReadOnly(dirFd, name.constData())) {
        Complain(QStringLiteral("Access is denied - ") + shown);
        outcome.failed = true;
    } else if (::unlinkat(dirFd, name.constData(), 0) != 0) {
        Complain(QStringLiteral("Could not delete ") + shown + QStringLiteral(": ") +
                 systemReason(errno));
        outcome.failed = true;
    }
}

// Deletes the matching files of the open folder DIR (shown as SHOWN), then with /s walks into
// its sub-folders, opened without following symlinks.
void deleteInFolder(DIR* dir, const QString& shown, const QString& pattern, const DelArguments& del,
                    DelOutcome& outcome) {
    const std::vector<FolderEntry> entries = readEntries(dir);
    // For the folder "/", names show as "/name" rather than "//name".
    const QString prefix = shown.endsWith(u'/') ? shown : shown + u'/';
    for (const FolderEntry& entry : entries) {
        // Only plain entries are compared with the pattern, so del never removes a folder.
        if (!entry.folder && WildcardMatch(pattern, QFile::decodeName(entry.name)))
            deleteFile(::dirfd(dir), entry.name, prefix + QFile::decodeName(entry.name), del,
                       outcome);
    }
    if (!del.subfolders)
        return;
    // Sub-folders are walked only after every matching file of this folder has been handled.
    for (const FolderEntry& entry : entries) {
        if (!entry.folder)
            continue;
        const QString subShown = prefix + QFile::decodeName(entry.name);
        // O_NOFOLLOW makes the open fail with ELOOP if a symlink was put in the folder's place
        // after the listing.
        const int fd = ::openat(::dirfd(dir), entry.name.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* sub = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!sub) {
            // fdopendir failed; the descriptor is closed and the failure is reported below.
            if (fd >= 0)
                ::close(fd);
            else if (errno == ELOOP || errno == ENOTDIR)
                continue; // replaced by a symlink meanwhile: not ours to walk
            Complain(QStringLiteral("Cannot open folder ") + subShown + QStringLiteral(": ") +
                     systemReason(errno));
            outcome.failed = true;
            continue;
        }
        deleteInFolder(sub, subShown, pattern, del, outcome);
        ::closedir(sub);
    }
}

bool deleteTarget(const QString& target, const DelArguments& del) {
    QString error;
    const std::optional<DelTarget> split = SplitDelTarget(target, error);
    if (!split) {
        Complain(error);
        return false;
    }
    // The target's folder is opened by its path, so a symlink named as the top folder itself is
    // followed.
    DIR* dir = ::opendir(QFile::encodeName(split->folder).constData());
    if (!dir) {
        Complain(QStringLiteral("Could Not Find ") + target);
        return false;
    }
    DelOutcome outcome;
    deleteInFolder(dir, split->folder, split->pattern, del, outcome);
    ::closedir(dir);
    // A folder in which nothing matched gets the same message as a missing folder, and counts as a
    // failure.
    if (outcome.matched == 0) {
        Complain(QStringLiteral("Could Not Find ") + target);
        return false;
    }
    return !outcome.failed;
}

// A second of the pause, in milliseconds. Tests shorten it through TELMORA_TEST_PING_SECOND_MS.
qint64 pingSecondMs() {
    bool set = false;
    const int ms = qEnvironmentVariableIntValue("TELMORA_TEST_PING_SECOND_MS", &set);
    // When the variable is unset, zero, negative or not a number, the second lasts 1000 ms.
    return set && ms > 0 ? ms : 1000;
}

void sleepSeconds(quint32 seconds) {
    // For example, 3 seconds become 3000 ms, which is {3 s, 0 ns}, and 1500 ms would become {1 s,
    // 500000000 ns}.
    const qint64 ms = seconds * pingSecondMs();
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // nanosleep writes the time still left into LEFT, so a sleep cut short by a signal resumes for
    // the remainder only.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

void Complain(const QString& message) {
    const QByteArray bytes = QFile::encodeName(message) + '\n';
    std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
}

std::optional<DelArguments> ParseDelArguments(const QStringList& arguments, QString& error) {
    DelArguments del;
    for (const QString& argument : arguments) {
        // Any argument that is not a switch is a target, so switches may stand before or after
        // targets.
        if (!IsSwitch(argument)) {
            del.targets.append(argument);
            continue;
        }
        // Only the letter right after the switch mark is read, with case ignored, so /F and /f
        // mean the same.
        switch (argument.at(1).toLower().unicode()) {
        case u'f':
            del.force = true;
            break;
        case u's':
            del.subfolders = true;
            break;
        case u'q':
            del.quiet = true;
            break;
        default:
            error = QStringLiteral("Invalid switch - ") + argument;
            return std::nullopt;
        }
    }
    if (del.targets.isEmpty()) {
        error = QStringLiteral("The syntax of the command is incorrect.");
        return std::nullopt;
    }
    return del;
}

std::optional<DelTarget> SplitDelTarget(const QString& target, QString& error) {
    const qsizetype slash = target.lastIndexOf(u'/');
    DelTarget split{slash < 0 ? QStringLiteral(".") : target.left(qMax<qsizetype>(slash, 1)),
                    target.mid(slash + 1)};
    // Wildcards are allowed only in the last part of the target.
    if (split.pattern.isEmpty() || HasWildcard(split.folder)) {
        error = QStringLiteral("The filename, directory name, or volume label syntax is "
                               "incorrect - ") +
                target;
        return std::nullopt;
    }
    return split;
}

std::optional<PingArguments> ParsePingArguments(const QStringList& arguments, QString& error) {
    PingArguments ping;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.compare(QStringLiteral("-n"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            // When "-n" is the last argument, value() gives an empty string, toUInt fails and the
            // error below is reported.
            ping.count = arguments.value(++i).toUInt(&ok);
            if (!ok || ping.count == 0 || ping.count > kMaxPingCount) {
                error = QStringLiteral("Bad value for option -n, valid range is from 1 to %1.")
                            .arg(kMaxPingCount);
                return std::nullopt;
            }
        } else if (argument.startsWith(u'-') || !ping.host.isEmpty()) {
            error = QStringLiteral("Bad parameter ") + argument + u'.';
            return std::nullopt;
        } else {
            ping.host = argument;
        }
    }
    if (ping.host.isEmpty()) {
        error = QStringLiteral("IP address must be specified.");
        return std::nullopt;
    }
    return ping;
}

// The exact path is tried first. After that, an entry of the same folder whose name differs only
// in case is accepted, so "Tool.EXE" finds "tool.exe". Hidden and system files are included in the
// search. The folder part is kept as the caller wrote it.
QString FindProgram(const QString& path) {
    if (QFileInfo(path).isFile())
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QStringLiteral(".") : path.left(qMax<qsizetype>(slash, 1));
    const QString name = path.mid(slash + 1);
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return slash < 0 ? entry : path.left(slash + 1) + entry;
    }
    return {};
}

bool CmdEcho(BatchState& state, const QStringList& arguments) {
    // Only a lone "on" or "off" changes the setting; "echo off now" prints its words instead.
    if (arguments.size() == 1 && arguments.first().compare(u"off", Qt::CaseInsensitive) == 0)
        state.echo = false;
    else if (arguments.size() == 1 && arguments.first().compare(u"on", Qt::CaseInsensitive) == 0)
        state.echo = true;
    else if (arguments.isEmpty())
        writeOut(state.echo ? QStringLiteral("ECHO is on.") : QStringLiteral("ECHO is off."));
    else
        writeOut(arguments.join(u' '));
    // echo never fails.
    return true;
}

bool CmdDelete(BatchState&, const QStringList& arguments) {
    QString error;
    const std::optional<DelArguments> del = ParseDelArguments(arguments, error);
    if (!del) {
        Complain(error);
        return false;
    }
    bool ok = true;
    for (const QString& target : del->targets)
        ok = deleteTarget(target, *del) && ok;
    return ok;
}

bool CmdPing(BatchState&, const QStringList& arguments) {
    QString error;
    const std::optional<PingArguments> ping = ParsePingArguments(arguments, error);
    if (!ping) {
        Complain(error);
        return false;
    }
    // The wait is one second fewer than the count: "-n 1" returns at once, and "-n 3" waits 2
    // seconds.
    sleepSeconds(ping->count - 1);
    return true;
}

bool CmdRunProgram(const QString& program, const QStringList& arguments) {
    const QString found = FindProgram(program);
    if (found.isEmpty()) {
        Complain(u'\'' + program +
                 QStringLiteral("' is not recognized as an internal or external command, "
                                "operable program or batch file."));
        return false;
    }
    // Flushed so the script's buffered output comes before the program's own output on the shared
    // stream.
    std::fflush(stdout);
    // The program shares the script's streams and its group, so that ending the group ends it.
    const pid_t pid = SpawnProgram(found, arguments);
    // A negative result carries the error number, which is why -pid is passed to systemReason.
    if (pid < 0) {
        Complain(QStringLiteral("Cannot run ") + found + QStringLiteral(": ") + systemReason(-pid));
        return false;
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it. A program ended by a signal fails the line,
    // because WIFEXITED is false for it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The program has said why on the shared error stream.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
