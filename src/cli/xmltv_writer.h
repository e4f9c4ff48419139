#pragma once

#include "store/guide_details.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>
#include <optional>

// One programme of a guide; STOP is invalid when the listing does not say when it ends. DETAILS,
// when the guide the listing came from was kept, give its texts with their languages, and
// the rest of what it said.
struct GuideProgramme {
    QDateTime start;
    QDateTime stop;
    QString title;
    std::optional<ProgrammeDetails> details = std::nullopt;
};

// One channel of a guide: a unique id, its names (the first is the one a guide reader files
// it under), its icon and its programmes in time order.
struct GuideChannel {
    QString id;
    QList<LangText> displayNames;
    QString icon;
    QList<GuideProgramme> programmes;
};

// A moment as XMLTV writes it: "20261217190000 +0800", in the moment's own offset from UTC. A
// local time the clocks skip is taken as the clock before the change read it: the gap's length
// later.
QString XmltvTime(const QDateTime& moment);

// Writes an XMLTV document in UTF-8 to a device as it goes, a channel at a time: every channel
// first, then every programme, as the format's document type asks; indented as Qt's XML writer
// indents, by four spaces. A programme without a title is left out: the format wants one, and
// an empty one is no title.
class XmltvGuideWriter {
public:
    explicit XmltvGuideWriter(QIODevice& device);
    void writeChannel(const GuideChannel& channel);
    void writeProgrammes(const GuideChannel& channel);
    void finish();

private:
    void attribute(const char* name, QStringView value);
    // An element NAME on a line of its own after INDENT, holding TEXT, with ATTRIBUTENAME (lang
    // or system) when it has a value.
    void textElement(const char* indent, const char* name, const LangText& text,
                     const char* attributeName = "lang");
    void icon(const QString& source);
    void details(const ProgrammeDetails& details);
    void flushFullBlocks();
    void flush();

    QIODevice& device_;
    QByteArray buffer_;
};
