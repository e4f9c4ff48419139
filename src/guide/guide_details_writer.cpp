#include "guide/guide_details_writer.h"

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
    if (worker_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    if (db_) {
        close();
        ::unlinkat(destination_, kFreshName, 0);
    }
}

void GuideDetailsWriter::close() {
    for (sqlite3_stmt* statement : {programme_, detail_, channel_, channelName_, channelSource_})
        sqlite3_finalize(statement);
    programme_ = detail_ = channel_ = channelName_ = channelSource_ = nullptr;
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
        sqlite3_exec(db_, kGuideDetailsSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("set up a store for");
    const auto prepare = [&](const char* sql, sqlite3_stmt** statement) {
        return sqlite3_prepare_v2(db_, sql, -1, statement, nullptr) == SQLITE_OK;
    };
    if (!prepare("INSERT INTO programme(channel, start, stop, title, title_lang, sub_title,"
                 " sub_title_lang, description, description_lang, rating, rating_system, icon,"
                 " source) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                 &programme_) ||
        !prepare("INSERT INTO programme_detail(programme, kind, note, value) VALUES(?,?,?,?)",
                 &detail_) ||
        !prepare("INSERT INTO channel(id, file, file_size, guide_id, icon) VALUES(?,?,?,?,?)",
                 &channel_) ||
        !prepare("INSERT INTO channel_name(channel, name, lang) VALUES(?,?,?)", &channelName_) ||
        !prepare("INSERT INTO channel_source(channel, address) VALUES(?,?)", &channelSource_))
        return fail("set up a store for");
    // The connection is used by one thread at a time: the storing thread until it is joined.
    filling_.resize(kBatch);
    storing_.resize(kBatch);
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
        return insertProgramme(queued);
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
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        worker_.join();
        if (!handedOver || failed_)
            return false;
    }
    filling_ = {};
    storing_ = {};
    return db_ != nullptr;
}

bool GuideDetailsWriter::insertProgramme(const QueuedProgramme& queued) {
    const GuideProgrammeDetails& programme = queued.details;
    sqlite3_stmt* s = programme_;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, queued.channel);
    sqlite3_bind_int64(s, 2, queued.start);
    if (programme.stop)
        sqlite3_bind_int64(s, 3, *programme.stop);
    else
        sqlite3_bind_null(s, 3);
    bindText(s, 4, programme.title.text, false);
    bindText(s, 5, programme.title.lang);
    bindText(s, 6, programme.subTitle.text);
    bindText(s, 7, programme.subTitle.lang);
    bindText(s, 8, programme.description.text);
    bindText(s, 9, programme.description.lang);
    bindText(s, 10, programme.rating);
    bindText(s, 11, programme.ratingSystem);
    bindText(s, 12, programme.icon);
    sqlite3_bind_int64(s, 13, queued.source);
    if (sqlite3_step(s) != SQLITE_DONE)
        return fail("store");
    const qint64 id = sqlite3_last_insert_rowid(db_);
    for (const GuideDetail& detail : programme.details) {
        sqlite3_reset(detail_);
        sqlite3_bind_int64(detail_, 1, id);
        sqlite3_bind_text(detail_, 2, detail.kind, -1, SQLITE_STATIC);
        bindText(detail_, 3, detail.note);
        bindText(detail_, 4, detail.value, false);
        if (sqlite3_step(detail_) != SQLITE_DONE)
            return fail("store");
    }
    return true;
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
