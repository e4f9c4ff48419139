#include "platform/winexec.h"

#include "platform/spawn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

// How long kill() waits for the programs of a script's group to be gone (and collected by
// whoever now is their parent).
constexpr qint64 kGroupEndWaitMs = 1000;

} // namespace

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : pidfd_(std::move(other.pidfd_)), pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, -1)) {}

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept {
    if (this != &other) {
        waitForEnd(0);
        pidfd_ = std::move(other.pidfd_);
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, -1);
    }
    return *this;
}

// An ended child is collected now; one still running is left to run on.
StartedProcess::~StartedProcess() {
    waitForEnd(0);
}

bool StartedProcess::isRunning() const {
    return !waitForEnd(0);
}

bool StartedProcess::waitForEnd(int ms) const {
    if (!pidfd_.isOpen() || status_ >= 0)
        return true;
    // A pidfd becomes readable when its process has ended.
    pollfd entry{pidfd_.get(), POLLIN, 0};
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
        done = ::waitid(idtype_t(P_PIDFD), id_t(pidfd_.get()), &info, WEXITED | WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != 0 || info.si_pid == 0)
        return;
    status_ = info.si_code == CLD_EXITED ? info.si_status : kEndedBySignal;
}

std::optional<int> StartedProcess::exitStatus() const {
    if (!pidfd_.isOpen() || !waitForEnd(0) || status_ < 0 || status_ == kEndedBySignal)
        return std::nullopt;
    return status_;
}

void StartedProcess::kill() {
    // Only while the leader is not yet collected: until then its id, and so its group's, can't
    // have been given to another process. A script that ended by itself had waited for all its
    // programs.
    if (!pidfd_.isOpen() || status_ >= 0)
        return;
    ::kill(-pid_, SIGKILL);
    ::pidfd_send_signal(pidfd_.get(), SIGKILL, nullptr, 0);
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
    const pid_t child =
        SpawnProgram(BundledInterpreterPath(), {scriptPath},
                     {.ownSession = true, .detached = true, .environment = settings});
    if (child < 0)
        return {};
    // The child is not collected before the pidfd exists, so its pid can't have been reused.
    // A pidfd is close-on-exec from the start.
    return StartedProcess(::pidfd_open(child, 0), int(child));
}
