/*
 * Reads the guide details a folder's SQLite store keeps for its channel files (names, sources,
 * icon, programmes and their extra notes) and turns them into text lines, stop times and
 * description searches. GuideDetailsReader remembers the folder of the last file read and its
 * opened store with prepared statements, so reads from one folder open the store once. Each
 * statement is reset after use so that the next read can bind it again. A channel's row is used
 * only when its recorded size equals the file's current size. Programmes come back ordered by
 * start, which DetailsAt's halving search relies on.
 */
#include "store/guide_details.h"

#include "store/guide_details_schema.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <sqlite3.h>

namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Null when the SQL does not compile, for instance when the store lacks a table or column it
// names.
Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    return Statement(statement);
}

// A NULL column gives a null QString; the length comes from SQLite, not from a terminating zero.
QString textAt(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// The details store at STOREPATH opened for reading by one thread at a time; null when there is
// none or it can't be opened.
Database OpenForReading(const QString& storePath) {
    if (!QFileInfo(storePath).isFile())
        return nullptr;
    sqlite3* opened = nullptr;
    // NOFOLLOW refuses a store path that is a symbolic link; NOMUTEX drops SQLite's own locking,
    // which is why the handle is for one thread at a time.
    const int status =
        sqlite3_open_v2(QFile::encodeName(storePath).constData(), &opened,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 may return a handle even when it fails; wrapping it first closes that handle
    // as well.
    Database db(opened);
    return status == SQLITE_OK ? std::move(db) : nullptr;
}

// The texts of one column, read row by row: a text the same as one of the last few is shared
// with it rather than decoded again, as languages, systems and ratings mostly are.
class RepeatedText {
public:
    QString at(sqlite3_stmt* statement, int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        if (!text)
            return {};
        const QByteArrayView bytes(text, sqlite3_column_bytes(statement, column));
        // Example: for a rating column of "PG", "PG", "12", the second row returns the QString
        // made for the first without decoding again.
        for (const Seen& seen : seen_)
            if (!seen.text.isNull() && seen.bytes == bytes)
                return seen.text;
        // Slots are overwritten in turn, 0, 1, 2, 3, then 0 again, so the four most recently
        // decoded distinct texts are kept.
        Seen& oldest = seen_[next_++ % seen_.size()];
        oldest = {bytes.toByteArray(), QString::fromUtf8(bytes)};
        return oldest.text;
    }

private:
    struct Seen {
        QByteArray bytes;
        QString text;
    };
    std::array<Seen, 4> seen_;
    std::size_t next_ = 0;
};

// START as the minute of the viewer's clock it falls in, as seconds since 1970.
qint64 minuteKey(qint64 start) {
    // Rounds down to a multiple of 60, even for negative times: 125 gives 120, and -30 gives -60,
    // because the remainder is first brought into 0..59.
    return start - (start % 60 + 60) % 60;
}

QString clockOf(qint64 utc) {
    return QDateTime::fromSecsSinceEpoch(utc).toLocalTime().toString(QStringLiteral("HH:mm"));
}

// "第2季 第12集" of an xmltv_ns number ("1.11.0/1": season, episode and part, each counted
// from 0 and each perhaps "n/total"); "" when it says neither.
QString episodeOfXmltvNs(const QString& number) {
    const QStringList parts = number.split(u'.');
    // Part i plus one, or -1 when it is missing, not a number or negative; only the part before
    // any '/' counts, so "0/3" gives 1.
    const auto partValue = [&](qsizetype i) -> int {
        if (i >= parts.size())
            return -1;
        bool ok = false;
        const int value = parts[i].section(u'/', 0, 0).trimmed().toInt(&ok);
        return ok && value >= 0 ? value + 1 : -1;
    };
    QStringList said;
    // Only season and episode are said, and a part number is ignored. ".4" gives just the fifth
    // episode, since an empty season part is not a number.
    if (const int season = partValue(0); season > 0)
        said.append(QStringLiteral("第%1季").arg(season));
    if (const int episode = partValue(1); episode > 0)
        said.append(QStringLiteral("第%1集").arg(episode));
    return said.join(u' ');
}

QString episodeOf(const ProgrammeDetails& details) {
    for (const LangText& number : details.episodeNumbers)
        // A number of no named system is an on-screen one, as the format says.
        if ((number.lang.isEmpty() || number.lang == u"onscreen") && !number.text.isEmpty())
            return number.text;
    // An xmltv_ns number is used only when no on-screen number has text, and only when it yields a
    // season or an episode.
    for (const LangText& number : details.episodeNumbers)
        if (number.lang == u"xmltv_ns")
            if (const QString episode = episodeOfXmltvNs(number.text); !episode.isEmpty())
                return episode;
    return {};
}

} // namespace

// Owns the open database and its prepared statements; db is declared first so it is destroyed
// last, after every statement has been finalized.
struct GuideDetailsReader::Store {
    Database db;
    Statement channel;
    Statement names;
    Statement sources; // null in a store written before sources were kept
    Statement programmes;
    Statement extras;
};

namespace {

// The store of FOLDER, opened for reading; null when it has none or it can't be read.
template <typename Store> std::unique_ptr<Store> openStore(const QString& folder) {
    Database db = OpenForReading(folder + u'/' + QLatin1String(kGuideDetailsFileName));
    if (!db)
        return nullptr;
    sqlite3* const opened = db.get();
    auto store = std::make_unique<Store>();
    store->db = std::move(db);
    store->channel =
        prepare(opened, "SELECT id, file_size, guide_id, icon FROM channel WHERE file = ?");
    store->names =
        prepare(opened, "SELECT name, lang FROM channel_name WHERE channel = ? ORDER BY rowid");
    store->sources =
        prepare(opened, "SELECT address FROM channel_source WHERE channel = ? ORDER BY rowid");
    store->programmes =
        prepare(opened, "SELECT id, start, stop, title, title_lang, sub_title, sub_title_lang,"
                        " description, description_lang, rating, rating_system, icon FROM programme"
                        " WHERE channel = ? ORDER BY start, id");
    // In the index's order, each programme's in the guide's: no sorting of the channel's rows.
    store->extras = prepare(
        opened, "SELECT programme, kind, note, value FROM programme_detail WHERE programme IN"
                " (SELECT id FROM programme WHERE channel = ?) ORDER BY programme, rowid");
    // Every statement except sources is required; without one, the whole store counts as absent,
    // and every file of the folder reads as having no details.
    if (!store->channel || !store->names || !store->programmes || !store->extras)
        return nullptr;
    return store;
}

} // namespace

GuideDetailsReader::GuideDetailsReader() = default;

GuideDetailsReader::~GuideDetailsReader() = default;

std::optional<ChannelDetails> GuideDetailsReader::read(const QString& channelPath,
                                                       bool withProgrammes) {
    // Most folders have no store: their files are passed over without looking at them.
    const qsizetype slash = channelPath.lastIndexOf(u'/');
    // The path up to its last slash, without the slash, or empty when there is none; for
    // "/tv/a.txt" this gives "/tv".
    const QStringView folder = QStringView(channelPath).first(std::max<qsizetype>(slash, 0));
    // The store is reopened only when the folder differs from the last call's, or when the path
    // has no folder before its name. A failed open is remembered too, as a null store_, so that
    // folder is not tried again until another folder is read.
    if (slash <= 0 || folder_.isNull() || folder != folder_) {
        folder_ = QFileInfo(channelPath).path();
        store_ = openStore<Store>(folder_);
    }
    if (!store_)
        return std::nullopt;
    const QFileInfo file(channelPath);
    if (!file.isFile())
        return std::nullopt;
    // Each statement is put back for its next channel however this one ends.
    const auto reset = [](sqlite3_stmt* statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    };
    // This unique_ptr owns nothing: its deleter only resets the shared statement when the scope
    // ends, on every return path.
    const std::unique_ptr<sqlite3_stmt, decltype(reset)> channel(store_->channel.get(), reset);
    const QByteArray name = file.fileName().toUtf8();
    // With SQLITE_STATIC, SQLite reads the bytes of name in place without copying them.
    sqlite3_bind_text(channel.get(), 1, name.constData(), int(name.size()), SQLITE_STATIC);
    // No row for the file name, or a recorded size that differs from the file's current size,
    // means the store does not describe this file, so there are no details.
    if (sqlite3_step(channel.get()) != SQLITE_ROW ||
        sqlite3_column_int64(channel.get(), 1) != file.size())
        return std::nullopt;
    const qint64 channelId = sqlite3_column_int64(channel.get(), 0);
    ChannelDetails details{textAt(channel.get(), 2), {}, textAt(channel.get(), 3), {}};

    const std::unique_ptr<sqlite3_stmt, decltype(reset)> names(store_->names.get(), reset);
    sqlite3_bind_int64(names.get(), 1, channelId);
    while (sqlite3_step(names.get()) == SQLITE_ROW)
        details.names.append({textAt(names.get(), 0), textAt(names.get(), 1)});
    // A store without the source table yields no sources rather than failing.
    if (store_->sources) {
        const std::unique_ptr<sqlite3_stmt, decltype(reset)> sources(store_->sources.get(), reset);
        sqlite3_bind_int64(sources.get(), 1, channelId);
        while (sqlite3_step(sources.get()) == SQLITE_ROW)
            details.sources.append(textAt(sources.get(), 0));
    }
    if (!withProgrammes)
        return details;

    // One cache per column, since repeats are looked for within a column, not across columns.
    RepeatedText titleLang, subTitleLang, descriptionLang, rating, ratingSystem, icon, note;
    // Maps a programme's id to its index in details.programmes, so that extras can be attached to
    // it.
    QHash<qint64, qsizetype> byId;
    const std::unique_ptr<sqlite3_stmt, decltype(reset)> programmes(store_->programmes.get(),
                                                                    reset);
    sqlite3_bind_int64(programmes.get(), 1, channelId);
    while (sqlite3_step(programmes.get()) == SQLITE_ROW) {
        sqlite3_stmt* row = programmes.get();
        ProgrammeDetails programme;
        programme.start = sqlite3_column_int64(row, 1);
        // A NULL stop leaves the optional empty rather than zero.
        if (sqlite3_column_type(row, 2) != SQLITE_NULL)
            programme.stop = sqlite3_column_int64(row, 2);
        programme.title = {textAt(row, 3), titleLang.at(row, 4)};
        programme.subTitle = {textAt(row, 5), subTitleLang.at(row, 6)};
        programme.description = {textAt(row, 7), descriptionLang.at(row, 8)};
        programme.rating = rating.at(row, 9);
        programme.ratingSystem = ratingSystem.at(row, 10);
        programme.icon = icon.at(row, 11);
        byId.insert(sqlite3_column_int64(row, 0), details.programmes.size());
        details.programmes.append(std::move(programme));
    }
    const std::unique_ptr<sqlite3_stmt, decltype(reset)> extras(store_->extras.get(), reset);
    sqlite3_bind_int64(extras.get(), 1, channelId);
    while (sqlite3_step(extras.get()) == SQLITE_ROW) {
        // An extra whose programme is not among this channel's rows is passed over.
        const auto at = byId.constFind(sqlite3_column_int64(extras.get(), 0));
        if (at == byId.cend())
            continue;
        ProgrammeDetails& programme = details.programmes[*at];
        // The note column takes the language's place in the pair.
        const LangText extra{textAt(extras.get(), 3), note.at(extras.get(), 2)};
        const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(extras.get(), 1));
        // A kind of "category" makes a category; any other kind, including a NULL one, is filed as
        // an episode number.
        if (kind && std::strcmp(kind, "category") == 0)
            programme.categories.append(extra);
        else
            programme.episodeNumbers.append(extra);
    }
    return details;
}

// Empty when the channel has no sources; otherwise the sources are joined after a label.
QString SourceLine(const ChannelDetails& details) {
    return details.sources.isEmpty()
               ? QString()
               : QStringLiteral("来源：") + details.sources.join(QStringLiteral("、"));
}

// A reader of its own, so nothing is cached between calls: the store is opened and closed for this
// one file.
std::optional<ChannelDetails> ReadChannelDetails(const QString& channelPath) {
    return GuideDetailsReader().read(channelPath);
}

// Returns each programme whose description holds TEXT, with its channel's file name and start, and
// opens the store afresh for each search.
QList<DescriptionMatch> FindInDescriptions(const QString& folder, QStringView text) {
    QList<DescriptionMatch> found;
    if (text.isEmpty())
        return found;
    const Database db = OpenForReading(folder + QLatin1String(kGuideDetailsFileName));
    if (!db)
        return found;
    const Statement matching = prepare(
        db.get(), "SELECT c.file, p.start, p.description FROM programme p"
                  " JOIN channel c ON c.id = p.channel WHERE p.description LIKE ? ESCAPE '\\'");
    if (!matching)
        return found;
    // The text is a value of the pattern, its wildcards taken as themselves.
    QString escaped = text.toString();
    // Backslashes are doubled first so that the escapes added for % and _ are not doubled
    // themselves: "50%_off" becomes "50\%\_off".
    escaped.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    // The % wildcards on both sides match TEXT anywhere in the description; SQLite's LIKE ignores
    // case only for ASCII letters.
    const QByteArray pattern = (u'%' + escaped + u'%').toUtf8();
    sqlite3_bind_text(matching.get(), 1, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
    while (sqlite3_step(matching.get()) == SQLITE_ROW)
        found.append({textAt(matching.get(), 0), sqlite3_column_int64(matching.get(), 1),
                      textAt(matching.get(), 2)});
    return found;
}

// Sets a programme's end from the store's stop time for the programme that starts in the same
// minute.
void ApplyStopTimes(QList<Programme>& programmes, const ChannelDetails& details, QDate today) {
    QHash<qint64, qint64> stops; // by the minute of the start
    // Only stops after their start are kept; when two programmes start in one minute, the one read
    // later overwrites the earlier one's entry.
    for (const ProgrammeDetails& programme : details.programmes)
        if (programme.stop && *programme.stop > programme.start)
            stops.insert(minuteKey(programme.start), *programme.stop);
    if (stops.isEmpty())
        return;
    // Each programme's start is turned, with TODAY, into seconds since 1970 and looked up as that
    // minute.
    for (Programme& programme : programmes) {
        const auto stop =
            stops.constFind(ScheduleDateTime(programme.start, today).toSecsSinceEpoch());
        if (stop == stops.cend())
            continue;
        // The stop is rounded up to a whole minute: 3630 becomes 3660, while 3600 stays 3600.
        const ScheduleMinute end =
            MinuteOf(QDateTime::fromSecsSinceEpoch(minuteKey(*stop + 59)), today);
        // An end that is not after the start is dropped, and the programme keeps its end.
        if (end > programme.start)
            programme.end = end;
    }
}

const ProgrammeDetails* DetailsAt(const ChannelDetails& details, ScheduleMinute start,
                                  QDate today) {
    return DetailsAt(details, ScheduleDateTime(start, today).toSecsSinceEpoch());
}

const ProgrammeDetails* DetailsAt(const ChannelDetails& details, qint64 start) {
    // The programmes are in order of their starts, so the first of that minute is found by halves.
    const qint64 key = minuteKey(start);
    const auto found = std::lower_bound(
        details.programmes.cbegin(), details.programmes.cend(), key,
        [](const ProgrammeDetails& programme, qint64 minute) { return programme.start < minute; });
    // lower_bound finds the first programme starting at or after the minute's first second; it is
    // returned only when it starts within that minute. With starts 3600 and 3720, a start of 3650
    // gives key 3600 and the programme at 3600, while 3700 gives key 3660, finds 3720, and returns
    // null.
    return found != details.programmes.cend() && minuteKey(found->start) == key ? &*found : nullptr;
}

// The first line is the local time (the start, or start–stop) and the title. The sub-title,
// episode, categories and description follow, each on its own line and only when present.
QStringList DetailsLines(const ProgrammeDetails& details) {
    QString when = clockOf(details.start);
    if (details.stop)
        when += u'–' + clockOf(*details.stop);
    QStringList lines{when + QStringLiteral("  ") + details.title.text};
    if (!details.subTitle.text.isEmpty())
        lines.append(details.subTitle.text);
    if (const QString episode = episodeOf(details); !episode.isEmpty())
        lines.append(episode);
    if (!details.categories.isEmpty()) {
        QStringList categories;
        for (const LangText& category : details.categories)
            categories.append(category.text);
        lines.append(QStringLiteral("类别：") + categories.join(u'、'));
    }
    if (!details.description.text.isEmpty())
        lines.append(details.description.text);
    return lines;
}
