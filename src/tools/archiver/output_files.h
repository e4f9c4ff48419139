#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// What every kind of input the archiver unpacks shares: how it speaks about a problem and how it
// writes a file into the destination.

// Says WHAT about ARCHIVE on standard error, as "winrar.exe: ARCHIVE: WHAT".
void SayAbout(const QByteArray& archive, const QString& what);

// The system's text for the error number ERROR.
QString SystemReason(int error);

// Creates NAME fresh in the folder open as DIR, mode 0644, never through a link: whatever has the
// name already (a file, a link) is removed and the creation tried once more. -1 with errno set
// when it can't.
int CreateFresh(int dir, const QByteArray& name);

// Writes all SIZE bytes of DATA at OFFSET of FD; false with errno set when it can't.
bool WriteAll(int fd, const char* data, size_t size, off_t offset);
