#pragma once

#include "guide/guide_channel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>

// The channels the user watches, by name: a guide channel is chosen when its id or one of its
// display names is among the names, byte for byte. The names are data only; nothing in them is
// interpreted. An empty choice chooses every channel.
class ChannelChoice {
public:
    ChannelChoice() = default;
    explicit ChannelChoice(QSet<QByteArray> names) : names_(std::move(names)) {}

    bool isEverything() const { return names_.isEmpty(); }

    // Whether CHANNEL is chosen. Before its declaration only its id is known: the format puts
    // the declarations before the programmes, so a guide that follows it is judged on its names.
    bool chooses(const Channel& channel) const;

private:
    QSet<QByteArray> names_;
};

// The choice that a choice file's TEXT names: one name per line, LF or CR LF between them, in
// UTF-8; blank lines are passed over and nothing else is trimmed.
ChannelChoice ParseChannelChoice(QByteArrayView text);
