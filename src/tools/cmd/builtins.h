#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The commands of the interpreter, one function each. A command returns false after it has
// written why to the error stream; the script then goes on with its next line.

struct BatchState {
    bool echo = true; // ECHO ON: each line is written to the output before it runs
};

// ECHO ON | ECHO OFF | ECHO text
bool CmdEcho(BatchState& state, const QStringList& arguments);

// DEL [/f] [/s] [/q] target...: deletes the files (never folders) that each target names, a
// path whose file-name part may hold * and ? (matched as Windows does, without regard to case).
bool CmdDelete(BatchState& state, const QStringList& arguments);

// PING host [-n count]: used by scripts only as a pause of count - 1 seconds. Sends nothing.
// The count is 1 to kMaxPingCount, so that no line can hold a script for more than an hour.
bool CmdPing(BatchState& state, const QStringList& arguments);

// Any other line: runs the program the first argument names with the others, and waits for it.
// False when it can't be run or ends with a status other than 0.
bool CmdRunProgram(const QString& program, const QStringList& arguments);

struct DelArguments {
    bool force = false;      // /f: read-only files too
    bool subfolders = false; // /s: in every sub-folder too
    bool quiet = false;      // /q: no confirmation; never asked anyway, since no one answers
    QStringList targets;
};
// Nothing, with ERROR set, for an unknown switch or no target.
std::optional<DelArguments> ParseDelArguments(const QStringList& arguments, QString& error);

// A del target split at its last '/': the folder as named ("." for none) and the pattern.
struct DelTarget {
    QString folder;
    QString pattern;
};
// Nothing, with ERROR set, when the file-name part is empty or the folder holds a wildcard.
std::optional<DelTarget> SplitDelTarget(const QString& target, QString& error);

inline constexpr quint32 kMaxPingCount = 3600;

struct PingArguments {
    QString host;
    quint32 count = 4;
};
// Nothing, with ERROR set, for a missing host, a bad count or an unknown option.
std::optional<PingArguments> ParsePingArguments(const QStringList& arguments, QString& error);

// The program PATH names: the path itself when a file is there as written, else the file in
// the same folder whose name equals PATH's file name without regard to case ("WinRAR.exe"
// finds "winrar.exe"). Empty when there is none. Never looked up on PATH.
QString FindProgram(const QString& path);

// Writes MESSAGE and a line end to the error stream.
void Complain(const QString& message);
