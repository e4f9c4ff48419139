/*
 * Turns a channel's display name, or else its id, into a file name that the archiver's placement
 * rules accept, falling back to a fixed name.
 */
#include "guide/guide_channel.h"

#include "guide/guide_text.h"
#include "tools/archiver/archiver_core.h"

namespace {

constexpr qsizetype kLongestFileStem = 200; // bytes, well below the file system's 255

} // namespace

QString ChannelFileName(const QString& displayName, const QString& id) {
    // The id is tried only when the display name, once cleaned, is blank or PlaceEntry refuses it.
    for (const QString& name : {displayName, id}) {
        QString stem = name.simplified();
        for (QChar& c : stem)
            if (c == u'/' || c == u'\\' || IsControlInName(c))
                c = u'_';
        while (stem.startsWith(u'.'))
            stem.remove(0, 1);
        QByteArray utf8 = stem.toUtf8();
        CutUtf8(utf8, kLongestFileStem);
        const Placement placement =
            PlaceEntry(QString::fromUtf8(utf8) + QStringLiteral(".txt"), EntryKind::RegularFile);
        if (!utf8.trimmed().isEmpty() && placement.action == Placement::Action::Write)
            return placement.baseName;
    }
    return QStringLiteral("channel.txt");
}
