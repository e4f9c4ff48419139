#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <sqlite3.h>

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
// Every value goes in as a bound parameter.
class GuideDetailsWriter {
public:
    explicit GuideDetailsWriter(int destination) : destination_(destination) {}
    ~GuideDetailsWriter();
    GuideDetailsWriter(const GuideDetailsWriter&) = delete;
    GuideDetailsWriter& operator=(const GuideDetailsWriter&) = delete;

    // Each returns false on a failure that failure() names; the store is then given up.
    bool start();
    bool addProgramme(qint64 channel, qint64 start, const GuideProgrammeDetails& programme);
    bool addChannel(qint64 channel, QByteArrayView file, qint64 fileSize, QByteArrayView guideId,
                    const QList<GuideText>& names, QByteArrayView icon);
    bool commit();

    const QString& failure() const { return failure_; }

private:
    bool fail(const char* what);
    void close();

    int destination_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* programme_ = nullptr;
    sqlite3_stmt* detail_ = nullptr;
    sqlite3_stmt* channel_ = nullptr;
    sqlite3_stmt* channelName_ = nullptr;
    QString failure_;
};
