#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

// A stop no guide gave.
inline constexpr qint64 kNoStop = std::numeric_limits<qint64>::min();

// One programme line on its way to its channel file: its channel and start, the guide of several
// it came from and the stop that guide gave it.
struct SortedLine {
    quint32 channel;
    qint64 start;
    QByteArrayView text;
    quint32 source = 0;
    qint64 stop = kNoStop;
};

// Sorts programme lines by channel and start in bounded memory: lines are gathered up to
// a budget, then sorted and written as one run to an unnamed file in the destination
// folder; the runs are merged at the end. A guide that fits the budget never touches the disk.
// Programmes with one start keep the guide's order: within a run by their place in the arena,
// between runs by taking the earlier run first. Several guides read one after the other keep their
// order alike.
class ProgrammeSorter {
public:
    ProgrammeSorter(int folder, qsizetype budget) : folder_(folder), budget_(budget) {}
    ~ProgrammeSorter();
    ProgrammeSorter(const ProgrammeSorter&) = delete;
    ProgrammeSorter& operator=(const ProgrammeSorter&) = delete;

    // False when a run could not be spilled (failure() says why).
    bool add(quint32 channel, qint64 start, QByteArrayView text, quint32 source = 0,
             qint64 stop = kNoStop);

    // Hands every line to TAKE in order; stops where TAKE returns false. False when a spilled
    // run could not be read back.
    bool drain(const std::function<bool(const SortedLine&)>& take);

    const QString& failure() const { return failure_; }

private:
    struct Entry {
        qint64 start;
        qint64 stop;
        quint32 channel;
        quint32 size;
        qsizetype at; // in the arena, which grows in the guide's order
        quint32 source;
    };
    struct RunCursor;

    SortedLine lineOf(const Entry& entry) const;
    void sortEntries();
    bool fail(const RunCursor& cursor);
    bool openSpill();
    bool spillRun();

    int folder_;
    qsizetype budget_;
    int spill_ = -1;
    quint64 spillEnd_ = 0;
    QByteArray arena_;
    std::vector<Entry> entries_;
    std::vector<std::pair<quint64, quint64>> runs_;
    QString failure_;
};
