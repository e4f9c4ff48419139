#pragma once

#include <QString>

// A process the program started and does not wait for. It is not the program's child (it was
// started through an intermediate that exits at once), so it never lingers as a zombie; a pidfd
// still tells whether it runs.
class StartedProcess {
public:
    StartedProcess() = default;
    explicit StartedProcess(int pidfd) : pidfd_(pidfd) {}
    StartedProcess(StartedProcess&& other) noexcept;
    StartedProcess& operator=(StartedProcess&& other) noexcept;
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;
    ~StartedProcess();

    // False once the process has ended, and for a process that could not be started.
    bool isRunning() const;
    // Waits at most MS milliseconds for the end; true when the process is no longer running.
    bool waitForEnd(int ms) const;

private:
    int pidfd_ = -1;
};

// The bundled command interpreter: "cmd.exe" in the folder of the program's own executable
// (symlinks resolved), never looked up on PATH.
QString BundledInterpreterPath();

// Starts the bundled interpreter on SCRIPTPATH, hidden: in a session of its own, with its
// standard streams on /dev/null, in the program's current folder. A start that fails is not
// reported; the result then simply never runs.
StartedProcess WinExec(const QString& scriptPath);
