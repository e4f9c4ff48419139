#pragma once

#include "platform/unique_fd.h"

#include <QByteArrayList>
#include <QString>
#include <optional>

// A process the program started and does not wait for. A pidfd tells whether it runs and, once
// it has ended, how: the program's own child is collected as soon as its end is seen, so it
// lingers as a zombie at most until then.
class StartedProcess {
public:
    StartedProcess() = default;
    StartedProcess(int pidfd, int pid) : pidfd_(pidfd), pid_(pid) {}
    StartedProcess(StartedProcess&& other) noexcept;
    StartedProcess& operator=(StartedProcess&& other) noexcept;
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;
    ~StartedProcess();

    // False once the process has ended, and for a process that could not be started.
    bool isRunning() const;
    // Waits at most MS milliseconds for the end; true when the process is no longer running.
    bool waitForEnd(int ms) const;
    // The exit status once the process has ended by itself; none while it runs, when a signal
    // ended it, and for a process that could not be started.
    std::optional<int> exitStatus() const;
    // Ends the process and every process it started (its process group, the one WinExec gave
    // it) with SIGKILL, and waits for their end: afterwards none of them writes anything.
    void kill();
    // The descriptor that becomes readable once the process has ended; -1 when none.
    int endNotifier() const { return pidfd_.get(); }

private:
    UniqueFd pidfd_;
    int pid_ = -1; // also the id of its process group
    static constexpr int kEndedBySignal = 256;
    // The exit status once collected, kEndedBySignal, or -1 before.
    mutable int status_ = -1;
    void collect() const;
};

// The bundled command interpreter: "cmd.exe" in the folder of the program's own executable
// (symlinks resolved), never looked up on PATH.
QString BundledInterpreterPath();

// Starts the bundled interpreter on SCRIPTPATH, hidden: in a session (and process group) of its
// own, which the programs it runs share, with its
// standard streams on /dev/null, in the program's current folder. A start that fails is not
// reported; the result then simply never runs. The interpreter outlives the program. It has the
// program's environment, where each "NAME=VALUE" of SETTINGS takes the place of NAME's value.
StartedProcess WinExec(const QString& scriptPath, const QByteArrayList& settings = {});
