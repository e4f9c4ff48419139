#pragma once

#include <QByteArrayView>
#include <QString>
#include <sys/types.h>

// Writes BYTES as a new file at PATH with MODE, in one pass, and closes it. What lies at PATH
// is removed first and the file created exclusively, so a planted link (symbolic or hard) is
// replaced, never written through. A regular file that could not be opened for writing (a
// running program, a read-only file) is left as it is and fails as a truncation would.
// Raises TelmoraError: a file that can't be created names the path in double quotes and the
// system's reason; a write that fails part way is "Stream write error" (what was written
// stays).
void WriteWholeFile(const QString& path, QByteArrayView bytes, mode_t mode);
