#include "guide/guide_details_writer.h"

#include "platform/worker_thread.h"
#include "store/guide_details_schema.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr char kFreshName[] = "guide-details.sqlite-new";
// Programmes handed to the storing thread at a time: few enough to keep the room they hold
// small, enough that the two sides seldom wait for each other.
constexpr size_t kBatch = 256;
// Rows stored by one statement: what a statement costs beside its rows is paid once for them.
constexpr size_t kRowsAtOnce = 64;
constexpr int kProgrammeColumns = 14;
constexpr int kDetailColumns = 4;

// "INSERT INTO TABLE_COLUMNS VALUES(?,...),..." with ROWS rows of COLUMNS values.
QByteArray insertRows(const char* tableColumns, int columns, size_t rows) {
    QByteArray row = "(?" + QByteArray(",?").repeated(columns - 1) + ')';
    QByteArray sql = QByteArray("INSERT INTO ") + tableColumns + " VALUES" + row;
    for (size_t i = 1; i < rows; ++i)
        sql += ',' + row;
    return sql;
}

// Stores the ROWS gathered, in their order: each whole kRowsAtOnce of them with MANY, and, where
// ALL, the rest one by one with ONE; what is stored leaves ROWS. BIND(statement, first
// parameter, row) binds a row's values.
template <typename Row, typename Bind>
bool storeRows(std::vector<Row>& rows, bool all, sqlite3_stmt* one, sqlite3_stmt* many, int columns,
               const Bind& bind) {
    size_t done = 0;
    for (; rows.size() - done >= kRowsAtOnce; done += kRowsAtOnce) {
        sqlite3_reset(many);
        for (size_t i = 0; i < kRowsAtOnce; ++i)
            bind(many, 1 + columns * int(i), rows[done + i]);
        if (sqlite3_step(many) != SQLITE_DONE)
            return false;
    }
    for (; all && done < rows.size(); ++done) {
        sqlite3_reset(one);
        bind(one, 1, rows[done]);
        if (sqlite3_step(one) != SQLITE_DONE)
            return false;
    }
    rows.erase(rows.begin(), rows.begin() + qsizetype(done));
    return true;
}

// Binds TEXT to parameter AT: NULL when it is empty and may be, else the text, read by SQLite
// in place: every parameter is bound anew before each step, so no text needs to outlive it.
int bindText(sqlite3_stmt* statement, int at, QByteArrayView text, bool emptyIsNull = true) {
    if (text.isEmpty() && emptyIsNull)
        return sqlite3_bind_null(statement, at);
    return sqlite3_bind_text(statement, at, text.isEmpty() ? "" : text.data(), int(text.size()),
                             SQLITE_STATIC);
}

// The folder open as FD by its path, for SQLite, which opens its files by path.
QByteArray folderPath(int fd) {
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    QByteArray path(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(link.constData(), path.data(), size_t(path.size()));
    if (n <= 0 || n >= path.size())
        return {};
    path.truncate(n);
    return path;
}

} // namespace

GuideDetailsWriter::~GuideDetailsWriter() {
    CloseWorker(worker_, mutex_, changed_, closing_);
    if (db_) {
        close();
        ::unlinkat(destination_, kFreshName, 0);
    }
}

void GuideDetailsWriter::close() {
    for (sqlite3_stmt* statement :
         {programme_, programmes_, detail_, details_, channel_, channelName_, channelSource_})
        sqlite3_finalize(statement);
    programme_ = programmes_ = detail_ = details_ = channel_ = channelName_ = channelSource_ =
        nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
}

bool GuideDetailsWriter::fail(const char* what) {
    failure_ = QStringLiteral("cannot %1 the guide's details: %2")
                   .arg(QString::fromUtf8(what),
                        QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : std::strerror(errno)));
    failed_ = true;
    if (db_) {
        close();
        ::unlinkat(destination_, kFreshName, 0);
    }
    return false;
}

bool GuideDetailsWriter::start() {
    const QByteArray folder = folderPath(destination_);
    if (folder.isEmpty())
        return fail("find the folder for");
    ::unlinkat(destination_, kFreshName, 0); // left by a run that was killed
    // Counting SQLite's memory takes a lock on every allocation; nothing here reads the count. It
    // can only be switched off before SQLite's first use in the process, and is left on after.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    const QByteArray path = folder + '/' + kFreshName;
    if (sqlite3_open_v2(path.constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                            SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return fail("create a file for");
    // The fresh file replaces the store only once it is whole, so it needs no journal; the cache
    // stays well inside the run's memory.
    if (sqlite3_exec(db_,
                     "PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     " PRAGMA cache_size=-16384;"
                     "BEGIN;",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kGuideDetailsSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kGuideDetailsAppendedIndexes, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("set up a store for");
    const auto prepare = [&](const QByteArray& sql, sqlite3_stmt** statement) {
        return sqlite3_prepare_v2(db_, sql.constData(), -1, statement, nullptr) == SQLITE_OK;
    };
    constexpr char kProgramme[] =
        "programme(id, channel, start, stop, title, title_lang, sub_title, sub_title_lang,"
        " description, description_lang, rating, rating_system, icon, source)";
    constexpr char kDetail[] = "programme_detail(programme, kind, note, value)";
    if (!prepare(insertRows(kProgramme, kProgrammeColumns, 1), &programme_) ||
        !prepare(insertRows(kProgramme, kProgrammeColumns, kRowsAtOnce), &programmes_) ||
        !prepare(insertRows(kDetail, kDetailColumns, 1), &detail_) ||
        !prepare(insertRows(kDetail, kDetailColumns, kRowsAtOnce), &details_) ||
        !prepare("INSERT INTO channel(id, file, file_size, guide_id, icon) VALUES(?,?,?,?,?)",
                 &channel_) ||
        !prepare("INSERT INTO channel_name(channel, name, lang) VALUES(?,?,?)", &channelName_) ||
        !prepare("INSERT INTO channel_source(channel, address) VALUES(?,?)", &channelSource_))
        return fail("set up a store for");
    // The connection is used by one thread at a time: the storing thread until it is joined.
    filling_.resize(kBatch);
    storing_.resize(kBatch);
    pendingProgrammes_.reserve(kRowsAtOnce);
    pendingDetails_.reserve(kRowsAtOnce);
    try {
        worker_ = std::thread([this] { storeBatches(); });
    } catch (const std::system_error&) {
        // No thread to be had: addProgramme() stores each programme itself.
    }
    return true;
}

bool GuideDetailsWriter::addProgramme(qint64 channel, qint64 start,
                                      GuideProgrammeDetails& programme, quint32 source) {
    if (failed_)
        return false;
    QueuedProgramme& queued = filling_[filled_++];
    queued.channel = channel;
    queued.start = start;
    queued.source = source;
    std::swap(queued.details, programme);
    if (!worker_.joinable()) {
        filled_ = 0;
        // The programme's room is refilled by the next one: its details go in now.
        return insertProgramme(queued) && storeGathered(true);
    }
    return filled_ < filling_.size() || handOverBatch();
}

// Waits until the thread has stored the batch before, then gives it the one filled.
bool GuideDetailsWriter::handOverBatch() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !handedOver_ || failed_; });
        if (failed_)
            return false;
        std::swap(filling_, storing_);
        toStore_ = std::exchange(filled_, 0);
        handedOver_ = true;
    }
    changed_.notify_all();
    return true;
}

void GuideDetailsWriter::storeBatches() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return handedOver_ || closing_; });
            if (!handedOver_)
                return;
        }
        bool stored = true;
        for (size_t i = 0; i < toStore_ && stored; ++i)
            stored = insertProgramme(storing_[i]);
        // The batch goes back to be refilled: what it holds goes in first.
        stored = stored && storeGathered(true);
        {
            const std::lock_guard lock(mutex_);
            handedOver_ = false;
        }
        changed_.notify_all();
        if (!stored)
            return;
    }
}

// Stores the programmes still in hand and ends the thread; the connection is the caller's again.
bool GuideDetailsWriter::finishProgrammes() {
    if (worker_.joinable()) {
        const bool handedOver = filled_ == 0 || handOverBatch();
        CloseWorker(worker_, mutex_, changed_, closing_);
        if (!handedOver || failed_)
            return false;
    }
    filling_ = {};
    storing_ = {};
    return db_ != nullptr;
}

// Gathers the programme and its details, stored once a statement's worth of rows is gathered.
// The programmes are numbered here, so that their details know the number before they are stored.
bool GuideDetailsWriter::insertProgramme(const QueuedProgramme& queued) {
    const qint64 id = ++lastProgramme_;
    pendingProgrammes_.push_back({id, &queued});
    for (const GuideDetail& detail : queued.details.details)
        pendingDetails_.push_back({id, &detail});
    return (pendingProgrammes_.size() < kRowsAtOnce && pendingDetails_.size() < kRowsAtOnce) ||
           storeGathered(false);
}

// Stores the rows gathered: those that fill a statement, or, where ALL, every one.
bool GuideDetailsWriter::storeGathered(bool all) {
    const auto bindProgramme = [](sqlite3_stmt* s, int at, const PendingProgramme& pending) {
        const GuideProgrammeDetails& programme = pending.second->details;
        sqlite3_bind_int64(s, at, pending.first);
        sqlite3_bind_int64(s, at + 1, pending.second->channel);
        sqlite3_bind_int64(s, at + 2, pending.second->start);
        if (programme.stop)
            sqlite3_bind_int64(s, at + 3, *programme.stop);
        else
            sqlite3_bind_null(s, at + 3);
        bindText(s, at + 4, programme.title.text, false);
        bindText(s, at + 5, programme.title.lang);
        bindText(s, at + 6, programme.subTitle.text);
        bindText(s, at + 7, programme.subTitle.lang);
        bindText(s, at + 8, programme.description.text);
        bindText(s, at + 9, programme.description.lang);
        bindText(s, at + 10, programme.rating);
        bindText(s, at + 11, programme.ratingSystem);
        bindText(s, at + 12, programme.icon);
        sqlite3_bind_int64(s, at + 13, pending.second->source);
    };
    const auto bindDetail = [](sqlite3_stmt* s, int at, const PendingDetail& pending) {
        sqlite3_bind_int64(s, at, pending.first);
        sqlite3_bind_text(s, at + 1, pending.second->kind, -1, SQLITE_STATIC);
        bindText(s, at + 2, pending.second->note);
        bindText(s, at + 3, pending.second->value, false);
    };
    return (storeRows(pendingProgrammes_, all, programme_, programmes_, kProgrammeColumns,
                      bindProgramme) &&
            storeRows(pendingDetails_, all, detail_, details_, kDetailColumns, bindDetail)) ||
           fail("store");
}

bool GuideDetailsWriter::addChannel(qint64 channel, QByteArrayView file, qint64 fileSize,
                                    QByteArrayView guideId, const QList<GuideText>& names,
                                    QByteArrayView icon, const QList<QByteArray>& sources) {
    if (!finishProgrammes())
        return false;
    sqlite3_reset(channel_);
    sqlite3_bind_int64(channel_, 1, channel);
    bindText(channel_, 2, file, false);
    sqlite3_bind_int64(channel_, 3, fileSize);
    bindText(channel_, 4, guideId, false);
    bindText(channel_, 5, icon);
    if (sqlite3_step(channel_) != SQLITE_DONE)
        return fail("store");
    for (const GuideText& name : names) {
        sqlite3_reset(channelName_);
        sqlite3_bind_int64(channelName_, 1, channel);
        bindText(channelName_, 2, name.text, false);
        bindText(channelName_, 3, name.lang);
        if (sqlite3_step(channelName_) != SQLITE_DONE)
            return fail("store");
    }
    for (const QByteArray& address : sources) {
        sqlite3_reset(channelSource_);
        sqlite3_bind_int64(channelSource_, 1, channel);
        bindText(channelSource_, 2, address, false);
        if (sqlite3_step(channelSource_) != SQLITE_DONE)
            return fail("store");
    }
    return true;
}

void GuideDetailsWriter::dropProgramme(qint64 channel, qint64 start, quint32 source) {
    dropped_.push_back({channel, start, source});
}

// After the indexes are made, which find each dropped programme and its details.
bool GuideDetailsWriter::deleteDropped() {
    if (dropped_.empty())
        return true;
    sqlite3_stmt* details = nullptr;
    sqlite3_stmt* programmes = nullptr;
    bool deleted =
        sqlite3_prepare_v2(db_,
                           "DELETE FROM programme_detail WHERE programme IN (SELECT id FROM"
                           " programme WHERE channel = ?1 AND start = ?2 AND source = ?3)",
                           -1, &details, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db_,
                           "DELETE FROM programme WHERE channel = ?1 AND start = ?2 AND"
                           " source = ?3",
                           -1, &programmes, nullptr) == SQLITE_OK;
    for (const DroppedProgramme& dropped : dropped_) {
        for (sqlite3_stmt* statement : {details, programmes}) {
            if (!deleted)
                break;
            sqlite3_reset(statement);
            sqlite3_bind_int64(statement, 1, dropped.channel);
            sqlite3_bind_int64(statement, 2, dropped.start);
            sqlite3_bind_int64(statement, 3, dropped.source);
            deleted = sqlite3_step(statement) == SQLITE_DONE;
        }
    }
    sqlite3_finalize(details);
    sqlite3_finalize(programmes);
    dropped_ = {};
    return deleted || fail("store");
}

bool GuideDetailsWriter::commit() {
    if (!finishProgrammes())
        return false;
    if (sqlite3_exec(db_, kGuideDetailsIndexes, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("store");
    if (!deleteDropped())
        return false;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("store");
    close();
    if (::renameat(destination_, kFreshName, destination_, kGuideDetailsFileName) != 0) {
        failure_ = QStringLiteral("cannot put the guide's details in place: %1")
                       .arg(QString::fromUtf8(std::strerror(errno)));
        ::unlinkat(destination_, kFreshName, 0);
        return false;
    }
    return true;
}
