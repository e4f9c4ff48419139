// The channel scan at 10,000 and 100,000 files in 100 folders: a full rescan (LoadDataClick)
// beside `find DIR -type f -name '*txt'` over the same tree, pairs alternated after a warm-up
// round; then, at 100,000 channels, the longest time the window's event loop is held up while
// a refresh tick rescans.
#include "bench_support.h"
#include "form/unit1.h"
#include "platform/ttimer.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFolders = 100;

double timeRescanMs(TForm1& form) {
    QElapsedTimer timer;
    timer.start();
    form.LoadDataClick();
    return timer.nsecsElapsed() / 1e6;
}

void compareWithFind(TForm1& form, int channels, int runs) {
    const QStringList find = {workingFolderPath(), "-type", "f", "-name", "*txt"};
    timeRescanMs(form);
    TimeQuietCommandMs("find", find);
    if (form.TVList->count() != channels)
        qFatal("the scan listed %d of %d channels", int(form.TVList->count()), channels);

    std::vector<double> scan, peer;
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            scan.push_back(timeRescanMs(form));
            peer.push_back(TimeQuietCommandMs("find", find));
        } else {
            peer.push_back(TimeQuietCommandMs("find", find));
            scan.push_back(timeRescanMs(form));
        }
    }
    std::printf("%6d channels, %d runs (median): LoadDataClick %8.2f ms, find %8.2f ms, "
                "ratio %5.2f x (target: at most 1.5)\n",
                channels, runs, Median(scan), Median(peer), Median(scan) / Median(peer));
}

// Runs refresh ticks until one has listed the channels, and returns the longest gap between two
// passes of the event loop meanwhile, as seen by a 1 ms timer.
double longestBlockOfRefreshTickMs(TForm1& form) {
    form.TVList->clear();
    form.Timer_ChuShiHua->setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    probe.start();
    // Until the tick has listed the channels, then a while longer, for anything left behind.
    QElapsedTimer settle;
    while (form.Timer_ChuShiHua->Enabled() || !settle.isValid() || settle.elapsed() < 300) {
        if (!form.Timer_ChuShiHua->Enabled() && !settle.isValid())
            settle.start();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (clock.elapsed() > 30000)
            qFatal("the refresh tick never listed the channels");
    }
    return longest / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const BenchDataFolder data;
    QApplication app(argc, argv);
    QDir().mkpath(workingFolderPath());
    TForm1 form;

    WriteChannelTree(workingFolderPath(), kFolders, 100, BenchChannelName);
    compareWithFind(form, 10000, 7);
    WriteChannelTree(workingFolderPath(), kFolders, 1000, BenchChannelName);
    compareWithFind(form, 100000, 5);

    std::vector<double> blocks;
    for (int run = 0; run < 3; ++run)
        blocks.push_back(longestBlockOfRefreshTickMs(form));
    std::printf("refresh tick at 100000 channels, 3 runs (median): window blocked at most "
                "%.1f ms (target: at most 50)\n",
                Median(blocks));
    return 0;
}
