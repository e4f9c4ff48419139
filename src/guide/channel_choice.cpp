/*
 * Reads a choice file into a set of names and tests guide channels against it by id or display
 * name.
 */
#include "guide/channel_choice.h"

bool ChannelChoice::chooses(const Channel& channel) const {
    if (names_.isEmpty() || names_.contains(channel.id))
        return true;
    for (const GuideText& name : channel.names)
        if (names_.contains(name.text))
            return true;
    return false;
}

ChannelChoice ParseChannelChoice(QByteArrayView text) {
    QSet<QByteArray> names;
    for (QByteArray& line : text.toByteArray().split('\n')) {
        // Chopping the CR makes CR LF lines equal LF ones.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            names.insert(std::move(line));
    }
    return ChannelChoice(std::move(names));
}
