#pragma once

#include "guide/channel_choice.h"
#include "guide/guide_channel.h"
#include "guide/guide_details_writer.h"
#include "guide/guide_input.h"
#include "guide/guide_sources.h"
#include "guide/guide_text.h"
#include "guide/problem_log.h"
#include "guide/programme_sorter.h"
#include "tools/archiver/archiver_core.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <libxml/parser.h>
#include <optional>

// Reads the guide's channels and programmes through libxml2's SAX interface: tokens in, nothing
// kept of the document but the channel in hand and the programme in hand. Every programme goes
// to the sorter as its line, and with its details to the details store; a programme of a
// channel that CHOICE does not choose is passed over as soon as its channel is known.
//
// Several guides read one after the other are merged into one set of channels: a channel of a
// later guide is one of an earlier guide when its id is that channel's or, failing that, one of
// its display names is one of that channel's (case and width folded); the merged channel keeps
// the earlier guide's id and names. Each programme goes to the sorter tagged with its guide.
class GuideReader {
public:
    GuideReader(ProblemLog& log, const RunLimits& limits, RunUsage& usage, ProgrammeSorter& sorter,
                GuideDetailsWriter& details, const ChannelChoice& choice = {})
        : log_(log), limits_(limits), usage_(usage), sorter_(sorter), details_(details),
          choice_(choice) {}

    enum class Stop { None, NotAGuide, LimitReached, SortFailed, DetailsFailed };

    // Reads the guide SOURCE, the SOURCEINDEX-th of those merged (from 0, in their order), its
    // times corrected by CORRECTION.
    void read(ReadAhead& source, quint32 sourceIndex = 0, const TimeCorrection& correction = {});

    Stop stop() const { return stop_; }
    const QString& stopReason() const { return stopReason_; }
    // The first error that ended the reading early, "" when the document was read whole.
    const QString& fatal() const { return fatal_; }
    const QList<Channel>& channels() const { return channels_; }
    quint64 programmes() const { return programmes_; }
    // Programmes left out: without a channel, or with a start that is no XMLTV time.
    quint64 skipped() const { return skipped_; }
    // Programmes passed over because their channel was not chosen.
    quint64 leftOut() const { return leftOut_; }

    // Names the file of every channel that has programmes, once the whole guide is read (a
    // declaration may follow the programmes): after its first display name, else its id. Two
    // channels of one name get two files, the later one numbered, as the guide orders them;
    // names are told apart as a file system that ignores case would. Each name remembers the
    // number its next namesake tries first, so that many channels of one name are numbered in
    // linear time.
    void nameChannelFiles();

private:
    enum class Inside { Nothing, Channel, Programme };

    long line() const { return xmlSAX2GetLineNumber(ctxt_); }

    // The element and attribute names the reader looks for, as the parser's dictionary holds
    // them: the parser hands over every name from that dictionary, so that a name is known by
    // its address, without comparing its letters.
    struct Names {
        const xmlChar* tv;
        const xmlChar* channel;
        const xmlChar* programme;
        const xmlChar* displayName;
        const xmlChar* icon;
        const xmlChar* title;
        const xmlChar* subTitle;
        const xmlChar* desc;
        const xmlChar* category;
        const xmlChar* episodeNum;
        const xmlChar* rating;
        const xmlChar* value;
        const xmlChar* id;
        const xmlChar* start;
        const xmlChar* stop;
        const xmlChar* lang;
        const xmlChar* src;
        const xmlChar* system;
    };
    bool lookUpNames();

    static QByteArrayView attribute(int count, const xmlChar** attributes, const xmlChar* name);

    // An attribute kept as a detail, cut as a text is, into the room INTO has.
    static void shortAttribute(QByteArray& into, int count, const xmlChar** attributes,
                               const xmlChar* name);

    void halt(Stop why, const QString& reason);

    void startElement(const xmlChar* localName, int count, const xmlChar** attributes);

    void collectPreferred(GuideText& into, bool& have, QByteArrayView lang, qsizetype limit);

    void collectDetail(QByteArray& into, qsizetype limit);

    // The channel and the start are looked at here, while the parser still holds them; they are
    // kept as text only to name them in a message. The buffers keep their room from programme to
    // programme.
    void startProgramme(QByteArrayView channelId, QByteArrayView start);

    // Whether the programme begun belongs to a channel not chosen; counts it when it does.
    bool leaveOutProgramme();

    // A category or episode number of the programme in hand, in the room of one it had before.
    GuideDetail& nextDetail();

    void collect(QByteArray& into, bool& have);

    void characters(const xmlChar* text, int size);

    void endElement();

    // The index in channels_ of the channel ID, met here first when it is new and no earlier
    // guide has it: each channel counts as an entry. -1 once a limit stopped the reading.
    qsizetype channelIndex(QByteArrayView id);
    // channelIndex() where ID is not the channel of the programme before.
    qsizetype channelIndexOf(QByteArrayView id);

    // The channel of an earlier guide that one of NAMES names, -1 when none does.
    qsizetype earlierChannelNamed(const QList<GuideText>& names) const;

    // Makes the channels of the guide read so far known to the guides that follow.
    void rememberSourceChannels();

    void endChannel();

    void endProgramme();

    void parserProblem(const xmlError* error);

    ProblemLog& log_;
    const RunLimits& limits_;
    RunUsage& usage_;
    ProgrammeSorter& sorter_;
    GuideDetailsWriter& details_;
    const ChannelChoice& choice_;
    xmlParserCtxtPtr ctxt_ = nullptr;
    Names names_{};

    int depth_ = 0;
    Inside inside_ = Inside::Nothing;
    long elementLine_ = 0;
    QByteArray* collecting_ = nullptr;
    qsizetype collectLimit_ = kLongestText;
    QByteArray channelId_;
    QList<GuideText> channelNames_;
    QByteArray channelIcon_;
    qsizetype programmeChannel_ = -1; // its index in channels_, -1 when it names none
    qsizetype lastChannel_ = -1;      // of the programme before: guides list a channel's together
    QByteArray lastChannelKey_;       // the id it was looked up by
    qsizetype detailsUsed_ = 0;       // of programme_.details; the rest are rooms to reuse
    std::optional<qint64> start_;
    QByteArray badStart_;
    GuideProgrammeDetails programme_;
    QByteArray line_;
    bool haveTitle_ = false;
    bool haveSubTitle_ = false;
    bool haveDescription_ = false;
    bool haveRating_ = false;
    bool inRating_ = false;

    QList<Channel> channels_;
    QHash<QByteArray, qsizetype> channelIds_; // of the guide being read
    QSet<QByteArray> declaredIds_;            // of the guide being read
    QHash<QByteArray, qsizetype> earlierIds_; // of the guides read before
    QHash<QString, qsizetype> earlierNames_;  // of the guides read before, folded
    qsizetype firstOfSource_ = 0;             // the first channel the guide being read added
    quint32 sourceIndex_ = 0;
    const TimeCorrection* correction_ = nullptr;
    quint64 programmes_ = 0;
    quint64 skipped_ = 0;
    quint64 leftOut_ = 0;
    quint64 pendingBytes_ = 0;
    Stop stop_ = Stop::None;
    QString stopReason_;
    QString fatal_;
};