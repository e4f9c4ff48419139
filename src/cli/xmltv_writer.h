#pragma once

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

// One programme of a guide; STOP is invalid when the listing does not say when it ends.
struct GuideProgramme {
    QDateTime start;
    QDateTime stop;
    QString title;
};

// One channel of a guide: a unique id, its names (the first is the one a guide reader files
// it under) and its programmes in time order.
struct GuideChannel {
    QString id;
    QStringList displayNames;
    QList<GuideProgramme> programmes;
};

// A moment as XMLTV writes it: "20261217190000 +0800", in the moment's own offset from UTC. A
// local time the clocks skip is taken as the clock before the change read it: the gap's length
// later.
QString XmltvTime(const QDateTime& moment);

// Writes CHANNELS to DEVICE as an XMLTV document in UTF-8: every channel first, then every
// programme, as the format's document type asks.
void WriteXmltvGuide(QIODevice& device, const QList<GuideChannel>& channels);
