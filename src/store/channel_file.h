#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The lines of a channel file's bytes: code page 936 (or UTF-8 when the file is valid UTF-8
// behind a byte-order mark); nothing behind a NUL; lines end at CR LF, CR or LF, and a break at
// the very end adds no empty line.
QStringList ChannelTextLines(QByteArrayView bytes);

// Reads a channel file whole and returns its lines. Raises TelmoraError naming the file and
// the system's reason when it can't be opened or read.
QStringList ReadChannelFile(const QString& path);
