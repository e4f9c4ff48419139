#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// How a started program is placed.
struct SpawnSetup {
    // A session (and so a process group) of its own, which the programs it starts share: the
    // whole group can then be ended at once.
    bool ownSession = false;
    // Standard streams on /dev/null and no other descriptor of the caller's open in it; else it
    // has the caller's streams and inherits what is not close-on-exec.
    bool detached = false;
    // "NAME=VALUE" entries that take the place of the caller's variables of those names.
    QByteArrayList environment;
};

// The one way the program and its helpers start a program: PROGRAM, a path taken as written
// (never looked up on PATH), with ARGUMENTS and the caller's environment (as SETUP changes it), in
// the caller's current folder. The child's pid, or -errno when it could not be started.
pid_t SpawnProgram(const QString& program, const QStringList& arguments, SpawnSetup setup = {});
