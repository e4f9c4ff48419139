#pragma once

#include <QByteArray>
#include <QString>

// The only processes the program ever ends, as canonical paths: its bundled interpreter running
// a script that lies directly in the working folder, and programs lying directly in the working
// folder (the deployed archiver). Processes of other users, helpers working on another folder
// and unrelated programs that share a name are never touched, also when running as root.
struct OwnHelpers {
    QByteArray interpreter;
    QByteArray workFolder; // with a trailing '/'; empty when the folder does not exist
};

// The helpers of this program working on WORKDIR: cmd.exe beside the program, and WORKDIR.
OwnHelpers ProgramHelpers(const QString& workDir);

// True when the executable-name FIELD (a bare file name or a full path) names NAME: first its
// file-name part (after the last '\', '/' or ':'), else the whole field. Only ASCII letters are
// upper-cased; the bytes are then compared as they are.
bool ExecutableNameMatches(const QByteArray& field, const QByteArray& name);

// Ends, with SIGKILL, every process whose executable name matches NAME and that is one of
// HELPERS run by the program's own user; never the program itself. True when the last such
// process was ended, false when none matched or the last signal failed.
bool TerminateProcessesByName(const QString& name, const OwnHelpers& helpers);

// Linux has no debug privilege a process could grant itself: changes nothing, returns false.
bool EnableDebugPrivilege(bool enable);
