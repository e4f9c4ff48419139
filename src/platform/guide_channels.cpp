/*
 * Writes and reads the tab-separated list of a guide's channel files, one "FILE<TAB>NAME" line
 * each.
 */
#include "platform/guide_channels.h"

#include <QStringDecoder>

QByteArray GuideChannelsText(const QList<GuideChannel>& channels) {
    QByteArray text;
    for (const GuideChannel& channel : channels)
        text.append(channel.fileName.toUtf8())
            .append('\t')
            .append(channel.name.toUtf8())
            .append('\n');
    return text;
}

QList<GuideChannel> ParseGuideChannels(QByteArrayView text) {
    QList<GuideChannel> channels;
    while (!text.isEmpty()) {
        qsizetype end = text.indexOf('\n');
        // A last line without a line end runs to the end of the text.
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.first(end);
        // min keeps the slice inside the text when that last line had no line end.
        text = text.sliced(std::min(end + 1, text.size()));
        const qsizetype tab = line.indexOf('\t');
        // Skips lines with no tab, a tab first (empty file name) or a tab last (empty name).
        if (tab <= 0 || tab == line.size() - 1)
            continue;
        // A fresh decoder per line, so invalid UTF-8 drops only its own line.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        GuideChannel channel{decoder.decode(line.first(tab)), decoder.decode(line.sliced(tab + 1))};
        if (!decoder.hasError())
            channels.append(channel);
    }
    return channels;
}
