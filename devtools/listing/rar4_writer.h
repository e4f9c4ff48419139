#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One file of a stored RAR 4 archive.
struct Rar4File {
    // The name as the archive's legacy (OEM code page) field holds it, byte for byte, with '\'
    // between folders; for the listing's channel files these are code page 936 bytes.
    QByteArray legacyName;
    // Empty: the entry carries the legacy name only. Otherwise the entry also carries this
    // Unicode name (file-header flag 0x200), which readers prefer over the legacy one.
    QString unicodeName;
    QByteArray content;
};

// A whole RAR 4 archive holding FILES in order, every one stored (method 0x30, no
// compression), made on Windows (host OS 2, attribute 0x20), with a fixed time stamp so the same
// files always give the same bytes. Raises TelmoraError when a name or a content does not fit
// the format's 16- and 32-bit fields.
QByteArray WriteStoredRar4(const QList<Rar4File>& files);
