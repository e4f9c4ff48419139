#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The channel files a guide gave, as the archiver leaves them beside the files in the folder it
// unpacked the guide into: one line per channel file in the guide's order, its file name and
// the channel's name as the guide gives it, a tab between them, in UTF-8:
//
//   QVOX-1.txt<TAB>QVOX-1 综合
//
// The channels a listing archive gives have no such list; their names come from their files'
// names. The clean-up script deletes no file of this name: the update keeps and drops it with
// the channel files.
inline constexpr char kGuideChannelsFile[] = "guide-channels.tsv";

// The environment variable that names the file of the user's channel choice for the archiver:
// one channel id or name per line, in UTF-8. Unset, every channel of a guide is unpacked.
inline constexpr char kChannelChoiceVariable[] = "TELMORA_CHANNEL_CHOICE";

// The environment variable that names the file of the listing's sources for the archiver, when
// the listing address holds several or a time correction: one line per source that was fetched
// well, in the setting's order, "PATH<TAB>CORRECTION<TAB>ADDRESS" in UTF-8 with LF between lines.
// PATH is "*" on the first line (the archive the archiver was given) and an absolute path on the
// others. Empty, the archive is the only source and its times stand as they are.
inline constexpr char kGuideSourcesVariable[] = "TELMORA_GUIDE_SOURCES";

struct GuideChannel {
    QString fileName;
    QString name;
};

// The list's text for CHANNELS. Neither part may hold a tab or a line end.
QByteArray GuideChannelsText(const QList<GuideChannel>& channels);

// The channels of a list's TEXT; lines that are not "FILE<TAB>NAME" with both parts non-empty
// UTF-8 are passed over.
QList<GuideChannel> ParseGuideChannels(QByteArrayView text);
