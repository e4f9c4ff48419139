#pragma once

#include <QString>
#include <QStringList>

// How a program run by SpawnAndWait went: startError is the errno of a start that failed (0 when
// it started), status the wait status of its end.
struct SpawnResult {
    int startError = 0;
    int status = 0;
};

// Runs PROGRAM, a path taken as written (never looked up on PATH), with ARGUMENTS, the caller's
// environment and standard streams, and waits for its end.
SpawnResult SpawnAndWait(const QString& program, const QStringList& arguments);
