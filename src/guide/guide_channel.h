#pragma once

#include "guide/guide_details_writer.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A channel of the guide, as far as the guide has declared it.
struct Channel {
    QByteArray id;
    QByteArray displayName; // the first display name, "" until declared or when it gives none
    QByteArray fileName;    // UTF-8; given once the whole guide is read
    QString shownName;      // as the guide names it, numbered like its file among namesakes
    bool declared = false;
    bool hasProgrammes = false;
    QList<GuideText> names; // every display name, for the details store
    QByteArray icon;
    bool leftOut = false; // its programmes were passed over: the user did not choose it
};

// The channel file name of a channel: its display name (else its id) made safe as a file name
// ('/', '\' and control characters become '_', blanks are folded, leading dots dropped, at most
// 200 bytes) with ".txt", by the archiver's own placement rules.
QString ChannelFileName(const QString& displayName, const QString& id);
