#pragma once

#include "platform/unique_fd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The most of one channel file that is read and shown. A larger file shows its beginning and a
// last line saying that the rest is not shown, so selecting it never freezes the window.
inline constexpr qint64 kLargestShownChannelFile = 1024 * 1024;

// A channel file's bytes as text: UTF-8 when they are valid UTF-8 (with or without a byte-order
// mark), code page 936 (read as GB18030) otherwise; nothing behind a NUL. Line ends are kept.
QString ChannelText(QByteArrayView bytes);

// The bytes of a channel file that ChannelText decodes (without the byte-order marks the UTF-8
// reading drops, up to a NUL), and whether they are read as UTF-8. Lines of them, each taken
// with its line break, decode alone as they do within the whole.
struct ChannelTextBytes {
    QByteArrayView bytes;
    bool utf8 = false;
};
ChannelTextBytes ChannelTextPart(QByteArrayView fileBytes);

// The lines of a channel file's bytes, decoded as ChannelText does; lines end at CR LF, CR or
// LF, and a break at the very end adds no empty line.
QStringList ChannelTextLines(QByteArrayView bytes);

// The lines of a whole text, split as ChannelTextLines splits.
QStringList SplitChannelLines(const QString& text);

// A channel file's lines held as one text: the lines joined by '\n' (CR LF and CR become '\n')
// and where each starts. One allocation instead of one a line, so showing and searching a
// schedule never copies it line by line.
struct ChannelLines {
    QString text;
    QList<qsizetype> starts; // one a line; empty for a file without lines

    qsizetype count() const { return starts.size(); }
    QStringView line(qsizetype i) const;
    QList<QStringView> views() const; // valid while this object lives unchanged
    QStringList toList() const;
    void append(QStringView line);
};

// TEXT's lines, split as SplitChannelLines splits.
ChannelLines JoinChannelLines(const QString& text);

// Reads a channel file (at most kLargestShownChannelFile of it) and returns its lines, ending
// with a note line when the file was cut. Only a regular file is read, and opening never waits
// (a named pipe is refused, not read). NATIVEPATH, when given, is the path's bytes on disk (for
// names that are not UTF-8); PATH names the file in messages. Raises TelmoraError naming the
// file and the system's reason when it can't be opened or read.
QStringList ReadChannelFile(const QString& path, const QByteArray& nativePath = {});

// The same lines as ReadChannelFile, held as one text.
ChannelLines ReadChannelLines(const QString& path, const QByteArray& nativePath = {});

// The channel file's bytes as ReadChannelFile reads them, and whether they are only its
// beginning (cut at a line end).
struct ChannelFileBytes {
    QByteArray bytes;
    qint64 fileSize = 0;
    bool cut = false;
};
ChannelFileBytes ReadChannelFileBytes(const QString& path, const QByteArray& nativePath = {});

// Reads channel files one after another as ReadChannelFileBytes does. Those of one folder are
// opened by their names in it, so the system doesn't walk each one's whole path again.
class ChannelFileReader {
public:
    // Reads the file PATH, whose path on disk is NATIVEPATH, into FILE, whose buffer is used
    // again; raises TelmoraError as ReadChannelFileBytes does, FILE then empty.
    void read(const QString& path, const QByteArray& nativePath, ChannelFileBytes& file);

private:
    QByteArray folderPath_; // on disk, with its trailing '/'
    UniqueFd folder_;
};

// The lines of FILE, decoded, with the note of a cut file as the last.
ChannelLines ChannelFileLines(const ChannelFileBytes& file);

// The last line of a cut file's view.
QString ChannelFileCutNote(qint64 fileSize);

// The newest modification time among the files at NATIVEPATHS (their bytes on disk); invalid
// when none can be read. The files of a listing are written when it is fetched, so this is when
// the schedules on disk were fetched.
QDateTime NewestModificationTime(const QList<QByteArray>& nativePaths);
