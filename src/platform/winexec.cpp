#include "platform/winexec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

// How long kill() waits for the programs of a script's group to be gone (and collected by
// whoever now is their parent).
constexpr qint64 kGroupEndWaitMs = 1000;

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execHidden(const char* interpreter, char* const argv[], char* const envp[]) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // The script must hold none of the program's files or sockets open.
    ::close_range(3, ~0U, 0);
    ::execve(interpreter, argv, envp);
    ::_exit(127);
}

// The program's environment with SETTINGS in place of the variables of their names.
QByteArrayList environmentWith(const QByteArrayList& settings) {
    QByteArrayList environment;
    const auto nameOf = [](const QByteArray& entry) { return entry.left(entry.indexOf('=') + 1); };
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (std::none_of(settings.begin(), settings.end(), [&](const QByteArray& setting) {
                return nameOf(setting) == nameOf(variable);
            }))
            environment.append(variable);
    }
    return environment + settings;
}

} // namespace

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : pidfd_(std::exchange(other.pidfd_, -1)), pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, -1)) {}

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept {
    if (this != &other) {
        this->~StartedProcess();
        pidfd_ = std::exchange(other.pidfd_, -1);
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, -1);
    }
    return *this;
}

StartedProcess::~StartedProcess() {
    if (pidfd_ < 0)
        return;
    // An ended child is collected now; one still running is left to run on.
    waitForEnd(0);
    ::close(pidfd_);
}

bool StartedProcess::isRunning() const {
    return !waitForEnd(0);
}

bool StartedProcess::waitForEnd(int ms) const {
    if (pidfd_ < 0 || status_ >= 0)
        return true;
    // A pidfd becomes readable when its process has ended.
    pollfd entry{pidfd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return false;
    collect();
    return true;
}

void StartedProcess::collect() const {
    siginfo_t info{};
    int done;
    do {
        done = ::waitid(idtype_t(P_PIDFD), id_t(pidfd_), &info, WEXITED | WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != 0 || info.si_pid == 0)
        return;
    status_ = info.si_code == CLD_EXITED ? info.si_status : kEndedBySignal;
}

std::optional<int> StartedProcess::exitStatus() const {
    if (pidfd_ < 0 || !waitForEnd(0) || status_ < 0 || status_ == kEndedBySignal)
        return std::nullopt;
    return status_;
}

void StartedProcess::kill() {
    // Only while the leader is not yet collected: until then its id, and so its group's, can't
    // have been given to another process. A script that ended by itself had waited for all its
    // programs.
    if (pidfd_ < 0 || status_ >= 0)
        return;
    ::kill(-pid_, SIGKILL);
    ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
    waitForEnd(-1);
    // The programs it ran are no longer its children; a group id stays taken while the group
    // has a member, so it still names them.
    QElapsedTimer waited;
    waited.start();
    while (::kill(-pid_, 0) == 0 && waited.elapsed() < kGroupEndWaitMs)
        ::usleep(2000);
}

QString BundledInterpreterPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/cmd.exe");
}

StartedProcess WinExec(const QString& scriptPath, const QByteArrayList& settings) {
    // Everything the child needs is prepared before fork.
    const QByteArray interpreter = QFile::encodeName(BundledInterpreterPath());
    const QByteArray script = QFile::encodeName(scriptPath);
    char* const argv[] = {const_cast<char*>(interpreter.constData()),
                          const_cast<char*>(script.constData()), nullptr};
    const QByteArrayList environment = environmentWith(settings);
    std::vector<char*> envp;
    for (const QByteArray& variable : environment)
        envp.push_back(const_cast<char*>(variable.constData()));
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        execHidden(interpreter.constData(), argv, envp.data());
    if (child < 0)
        return {};
    // The child is not collected before the pidfd exists, so its pid can't have been reused.
    // A pidfd is close-on-exec from the start.
    return StartedProcess(::pidfd_open(child, 0), int(child));
}
