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

// The environment variable that names the file of the guides the archiver merges, where the
// listing address names several or corrects their times: one line per guide, "PATH<TAB>
// CORRECTION<TAB>ADDRESS", in UTF-8 (guide/guide_sources.h). Unset or empty, the archive given
// is unpacked alone.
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
