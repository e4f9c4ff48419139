#pragma once

#include "store/schedule.h"

#include <QDate>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// A text of the guide and its language ("" when the guide names none).
struct LangText {
    QString text;
    QString lang;

    bool operator==(const LangText&) const = default;
};

// What the guide said of one programme (store/guide_details_schema.h).
struct ProgrammeDetails {
    qint64 start = 0;           // seconds since 1970 UTC
    std::optional<qint64> stop; // none when the guide gives none
    LangText title;
    LangText subTitle;
    LangText description;
    QList<LangText> categories;
    QList<LangText> episodeNumbers; // lang: the numbering system ("xmltv_ns", "onscreen")
    QString rating;
    QString ratingSystem;
    QString icon;

    bool operator==(const ProgrammeDetails&) const = default;
};

struct ChannelDetails {
    QString guideId;
    QList<LangText> names;
    QString icon;
    QList<ProgrammeDetails> programmes; // by start
    // Where several guides were merged, the addresses of those its programmes came from.
    QStringList sources = {};
};

// "来源：ADDRESS" (several addresses joined by "、") for a channel merged from several guides;
// "" when its details name no source.
QString SourceLine(const ChannelDetails& details);

// The details the store beside the channel file CHANNELPATH holds for it; nothing when there is
// no store, it can't be read, it holds nothing for the file, or the file is no longer the one
// the details were written with (its size changed).
std::optional<ChannelDetails> ReadChannelDetails(const QString& channelPath);

// Reads the details of many channel files in turn, as ReadChannelDetails reads those of one,
// keeping the store of their folder open from one file to the next.
class GuideDetailsReader {
public:
    GuideDetailsReader();
    ~GuideDetailsReader();
    GuideDetailsReader(const GuideDetailsReader&) = delete;
    GuideDetailsReader& operator=(const GuideDetailsReader&) = delete;

    // The details of the channel file CHANNELPATH, as ReadChannelDetails gives them; without
    // its programmes unless WITHPROGRAMMES.
    std::optional<ChannelDetails> read(const QString& channelPath, bool withProgrammes = true);

private:
    struct Store;
    QString folder_;               // the folder whose store is open
    std::unique_ptr<Store> store_; // null when that folder has none, or it can't be read
};

// A programme whose description may hold a searched text: its channel file's name in the store's
// folder, its start, and the description.
struct DescriptionMatch {
    QString file;
    qint64 start = 0; // seconds since 1970 UTC
    QString description;
};

// The programmes of the store in FOLDER (ending in '/') whose description holds TEXT, ASCII
// letters in either case; more may be given (other letters are compared as they are), none when
// there is no store or it can't be read.
QList<DescriptionMatch> FindInDescriptions(const QString& folder, QStringView text);

// Sets the end of each of PROGRAMMES (read from a listing for TODAY) that the guide gives a stop
// for to that stop; the others keep the guessed end, though never past a known stop's gap: a
// programme ends where the guide says, so a gap shows nothing on and a long programme stays on.
void ApplyStopTimes(QList<Programme>& programmes, const ChannelDetails& details, QDate today);

// The details of the programme that starts at START (a schedule minute of TODAY), or null.
const ProgrammeDetails* DetailsAt(const ChannelDetails& details, ScheduleMinute start, QDate today);
// The same for a START given as seconds since 1970 (any second of the minute).
const ProgrammeDetails* DetailsAt(const ChannelDetails& details, qint64 start);

// The details as lines a reader takes in: "19:00–19:45  新闻联播", then the sub-title, the
// episode, the categories, the description, each where the guide gives it.
QStringList DetailsLines(const ProgrammeDetails& details);
