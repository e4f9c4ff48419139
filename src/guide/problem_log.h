#pragma once

#include "tools/archiver/output_files.h"

#include <QByteArray>
#include <QString>

// Says the problems of one guide, the first kMostMessages one by one, then only their number,
// so a broken guide can't flood.
class ProblemLog {
public:
    static constexpr int kMostMessages = 100;

    explicit ProblemLog(const QByteArray& path) : path_(&path) {}
    // The guide the problems said from now on concern, of several read in turn.
    void concern(const QByteArray& path) { path_ = &path; }
    void say(const QString& what) {
        if (said_ < kMostMessages)
            SayAbout(*path_, what);
        ++said_;
    }
    void sayWhatWasNotSaid() {
        if (said_ > kMostMessages)
            SayAbout(*path_, QStringLiteral("%1 more problems like these were not said one by one")
                                 .arg(said_ - kMostMessages));
    }

private:
    const QByteArray* path_;
    int said_ = 0;
};
