#include "platform/winexec.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

// Reads exactly one pid from a pipe; false on a short read.
bool readPid(int fd, pid_t& pid) {
    ssize_t n;
    do {
        n = ::read(fd, &pid, sizeof pid);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof pid);
}

void writeAll(int fd, const void* data, size_t size) {
    while (::write(fd, data, size) < 0 && errno == EINTR) {
    }
}

// In the grandchild, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execHidden(const char* interpreter, char* const argv[]) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // The script must hold none of the program's files or sockets open.
    ::close_range(3, ~0U, 0);
    ::execv(interpreter, argv);
    ::_exit(127);
}

// The intermediate: starts the grandchild, reports its pid and stays alive until the program
// has taken a pidfd, so that the pid cannot be reused before then.
[[noreturn]] void runIntermediate(const char* interpreter, char* const argv[], int pidOut,
                                  int ackIn) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0)
        execHidden(interpreter, argv);
    writeAll(pidOut, &grandchild, sizeof grandchild);
    char ack;
    while (::read(ackIn, &ack, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

void closeBoth(int fds[2]) {
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

StartedProcess::StartedProcess(StartedProcess&& other) noexcept
    : pidfd_(std::exchange(other.pidfd_, -1)) {}

StartedProcess& StartedProcess::operator=(StartedProcess&& other) noexcept {
    if (this != &other) {
        if (pidfd_ >= 0)
            ::close(pidfd_);
        pidfd_ = std::exchange(other.pidfd_, -1);
    }
    return *this;
}

StartedProcess::~StartedProcess() {
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

bool StartedProcess::isRunning() const {
    return !waitForEnd(0);
}

bool StartedProcess::waitForEnd(int ms) const {
    if (pidfd_ < 0)
        return true;
    // A pidfd becomes readable when its process has ended.
    pollfd entry{pidfd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, ms);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;
}

QString BundledInterpreterPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/cmd.exe");
}

StartedProcess WinExec(const QString& scriptPath) {
    // Everything the children need is prepared before fork.
    const QByteArray interpreter = QFile::encodeName(BundledInterpreterPath());
    const QByteArray script = QFile::encodeName(scriptPath);
    char* const argv[] = {const_cast<char*>(interpreter.constData()),
                          const_cast<char*>(script.constData()), nullptr};

    int pidPipe[2], ackPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0)
        return {};
    if (::pipe2(ackPipe, O_CLOEXEC) != 0) {
        closeBoth(pidPipe);
        return {};
    }
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        // Its own copy of the ack pipe's write end would keep it waiting for ever.
        ::close(pidPipe[0]);
        ::close(ackPipe[1]);
        runIntermediate(interpreter.constData(), argv, pidPipe[1], ackPipe[0]);
    }
    ::close(pidPipe[1]);
    ::close(ackPipe[0]);

    int pidfd = -1;
    pid_t started = -1;
    if (intermediate > 0 && readPid(pidPipe[0], started) && started > 0)
        pidfd = ::pidfd_open(started, 0);
    ::close(ackPipe[1]); // lets the intermediate exit
    ::close(pidPipe[0]);
    if (intermediate > 0) {
        while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return StartedProcess(pidfd); // a pidfd is close-on-exec from the start
}
