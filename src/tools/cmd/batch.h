#pragma once

#include <QByteArray>
#include <QString>

// Runs the script TEXT line by line, in order, each command to its end before the next. The
// text was read whole beforehand, so the script may delete its own file. SCRIPTPATH is what
// "%0" stands for. A line that fails writes why to the error stream and the next line runs.
// Returns the number of lines that failed.
int RunBatch(const QByteArray& text, const QString& scriptPath);
