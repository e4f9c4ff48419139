#pragma once

#include <QByteArrayView>
#include <QString>
#include <sys/types.h>

// Creates PATH, or empties an existing file, writes BYTES in one pass and closes it; the file
// ends with MODE even when it existed with another. Raises TelmoraError: a file that can't be
// created names the path in double quotes and the system's reason; a write that fails part
// way is "Stream write error" (what was written stays).
void WriteWholeFile(const QString& path, QByteArrayView bytes, mode_t mode);
