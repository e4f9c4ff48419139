#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <utility>
#include <vector>

// A text of the guide with its language ("" when it names none).
struct GuideText {
    QByteArray text;
    QByteArray lang;
};

// A category (KIND "category", NOTE its language) or an episode number (KIND "episode-num",
// NOTE its numbering system).
struct GuideDetail {
    const char* kind;
    QByteArray note;
    QByteArray value;
};

// What a programme holds beyond its channel and start.
struct GuideProgrammeDetails {
    std::optional<qint64> stop; // seconds since 1970 UTC
    GuideText title;
    GuideText subTitle;
    GuideText description;
    QByteArray rating;
    QByteArray ratingSystem;
    QByteArray icon;
    QList<GuideDetail> details;
};

// Writes the details store (store/guide_details_schema.h) of a guide being unpacked into the
// folder open as DESTINATION: into a fresh file of its own name in one transaction, put in place
// of the store by commit() only, so that a run that fails leaves the former store as it was.
// Every value goes in as a bound parameter. The programmes go in on a thread of their own, a
// batch at a time, beside the reading of the guide; without a thread they go in at once.
class GuideDetailsWriter {
public:
    explicit GuideDetailsWriter(int destination) : destination_(destination) {}
    ~GuideDetailsWriter();
    GuideDetailsWriter(const GuideDetailsWriter&) = delete;
    GuideDetailsWriter& operator=(const GuideDetailsWriter&) = delete;

    // Each returns false on a failure that failure() names; the store is then given up. A
    // failure to store a programme may be told only by a later call.
    bool start();
    // Takes over what PROGRAMME holds and hands back, in its place, the room of a programme
    // stored before, to be filled anew: a guide's programmes cost no copies.
    // SOURCE: the guide it came from, of several merged.
    bool addProgramme(qint64 channel, qint64 start, GuideProgrammeDetails& programme,
                      quint32 source = 0);
    // The programmes of CHANNEL at START from SOURCE are left out of the store: a guide before
    // it had that time.
    void dropProgramme(qint64 channel, qint64 start, quint32 source);
    // After the last programme. SOURCES: the addresses of the guides its programmes came from.
    bool addChannel(qint64 channel, QByteArrayView file, qint64 fileSize, QByteArrayView guideId,
                    const QList<GuideText>& names, QByteArrayView icon,
                    const QList<QByteArray>& sources = {});
    bool commit();

    const QString& failure() const { return failure_; }

private:
    struct QueuedProgramme {
        qint64 channel = 0;
        qint64 start = 0;
        quint32 source = 0;
        GuideProgrammeDetails details;
    };
    struct DroppedProgramme {
        qint64 channel;
        qint64 start;
        quint32 source;
    };

    bool insertProgramme(const QueuedProgramme& programme);
    bool storeGathered(bool all);
    void storeBatches();
    bool handOverBatch();
    bool finishProgrammes();
    bool deleteDropped();
    bool fail(const char* what);
    void close();

    int destination_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* programme_ = nullptr;
    sqlite3_stmt* detail_ = nullptr;
    sqlite3_stmt* details_ = nullptr;    // many rows at once
    sqlite3_stmt* programmes_ = nullptr; // many rows at once
    sqlite3_stmt* channel_ = nullptr;
    sqlite3_stmt* channelName_ = nullptr;
    sqlite3_stmt* channelSource_ = nullptr;
    std::vector<DroppedProgramme> dropped_;
    QString failure_;

    // The batch being filled is the caller's; the one handed over is the thread's until it has
    // stored it (handedOver_ false again).
    std::vector<QueuedProgramme> filling_;
    std::vector<QueuedProgramme> storing_;
    size_t filled_ = 0;
    size_t toStore_ = 0;
    // Programmes and their details, each with the programme's number, gathered and not yet
    // stored: they point into the batch that holds them, and are stored before it is refilled.
    using PendingProgramme = std::pair<qint64, const QueuedProgramme*>;
    using PendingDetail = std::pair<qint64, const GuideDetail*>;
    std::vector<PendingProgramme> pendingProgrammes_;
    std::vector<PendingDetail> pendingDetails_;
    qint64 lastProgramme_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool handedOver_ = false;
    bool closing_ = false;
    std::atomic<bool> failed_ = false; // the thread could not store a programme
    std::thread worker_;
};
