#pragma once

#include "guide/guide_channel.h"
#include "guide/local_times.h"
#include "guide/problem_log.h"
#include "tools/archiver/archiver_core.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Lists the channel files of CHANNELS that have programmes in the guide's order with the names
// the guide gives them, so that they are shown so rather than named after their files. Written
// beside the files and then renamed over the list of an earlier guide: a reader never sees half a
// list. False, said in LOG, when it can't be written.
bool WriteGuideChannels(ProblemLog& log, int destination, const QList<Channel>& channels);

// Writes the sorted programme lines into their channel files: a day heading where the local day
// changes, then "HH:MM text". A file that can't be written whole is removed again.
class ChannelFileWriter {
public:
    ChannelFileWriter(ProblemLog& log, int destination, const RunLimits& limits, RunUsage& usage)
        : log_(log), destination_(destination), limits_(limits), usage_(usage) {}
    ~ChannelFileWriter() { discard(); }

    // False when the run must stop: a limit was reached.
    bool add(const Channel& channel, qint64 start, QByteArrayView text);

    // Closes the file in hand; true when every channel file was written whole.
    bool finish();
    // Drops the file in hand, which the programmes that were to follow would have finished.
    void abandon();
    bool limitReached() const { return limitReached_; }

private:
    void open(const Channel& channel);
    bool flush();
    void fail(const QString& reason);
    void discard();

    ProblemLog& log_;
    int destination_;
    const RunLimits& limits_;
    RunUsage& usage_;
    const Channel* channel_ = nullptr;
    LocalTimes localTimes_;
    int fd_ = -1;
    qint64 offset_ = 0;
    int day_ = 0;
    QByteArray pending_;
    QList<QByteArray> closed_; // the channel files written whole
    bool failed_ = false;
    bool limitReached_ = false;
};
