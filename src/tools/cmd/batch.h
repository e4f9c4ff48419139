#pragma once

#include <QByteArray>
#include <QString>

// Runs the script TEXT line by line, in order, each command to its end before the next. The
// text was read whole beforehand, so the script may delete its own file. SCRIPTPATH is what
// "%0" stands for. A line that fails writes why to the error stream and the next line runs.
// Returns the interpreter's exit status: kBatchDone, or else the worse of kBatchCommandFailed
// (a built-in command failed) and kBatchProgramFailed (a program line could not be run or
// ended with a status other than 0), so that the program that started the script learns
// whether the programs it names, the archiver above all, did their work.
int RunBatch(const QByteArray& text, const QString& scriptPath);

inline constexpr int kBatchDone = 0;
inline constexpr int kBatchCommandFailed = 1;
inline constexpr int kBatchProgramFailed = 3;
