// The channel scan at 10,000 and 100,000 files in 100 folders: a full rescan (LoadDataClick)
// beside `find DIR -type f -name '*txt'` over the same tree, pairs alternated after a warm-up
// round; then, at 100,000 channels, the longest time the window's event loop is held up while
// the refresh polling rescans.
#include "bench_support.h"
#include "form/unit1.h"
#include "platform/ttimer.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kFolders = 100;

// The rescan's time; then the work it left off the window's thread (the files' times, the old
// listing's release) is waited for, so that it slows neither find nor the next rescan.
double timeRescanMs(TForm1& form) {
    QElapsedTimer timer;
    timer.start();
    form.LoadDataClick();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    form.waitForBackgroundWork();
    return elapsed;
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

// How long the window's event loop went without a pass: the longest wall time between two
// passes, and the most time its thread spent working between two passes (the rest of a wall gap
// is the thread waiting for a processor on a busy machine).
struct Block {
    double wallMs = 0;
    double busyMs = 0;
};

// Lets the refresh polling run until a tick has listed the channels (and a while longer, for
// what follows the listing), watching the event loop with a 1 ms timer.
Block longestBlockOfRefreshTick(TForm1& form) {
    form.TVList->clear();
    form.Timer_ChuShiHua->setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    double lastWall = 0, lastCpu = ThreadCpuMs();
    Block longest;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double wall = clock.nsecsElapsed() / 1e6, cpu = ThreadCpuMs();
        longest.wallMs = std::max(longest.wallMs, wall - lastWall);
        longest.busyMs = std::max(longest.busyMs, cpu - lastCpu);
        lastWall = wall;
        lastCpu = cpu;
    });
    probe.start();
    QElapsedTimer settle;
    while (form.Timer_ChuShiHua->Enabled() || !settle.isValid() || settle.elapsed() < 1000) {
        if (!form.Timer_ChuShiHua->Enabled() && !settle.isValid())
            settle.start();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (clock.elapsed() > 30000)
            qFatal("the refresh tick never listed the channels");
    }
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    const BenchDataFolder data;
    QApplication app(argc, argv);
    QDir().mkpath(workingFolderPath());
    TForm1 form;

    WriteChannelTree(workingFolderPath(), kFolders, 100, BenchChannelName);
    // Walks of a big tree spread by half from run to run on a shared machine, for find as for
    // us: 21 pairs keep the medians steady.
    compareWithFind(form, 10000, 21);
    WriteChannelTree(workingFolderPath(), kFolders, 1000, BenchChannelName);
    compareWithFind(form, 100000, 21);

    form.show();
    std::vector<double> wall, busy;
    for (int run = 0; run < 5; ++run) {
        const Block block = longestBlockOfRefreshTick(form);
        wall.push_back(block.wallMs);
        busy.push_back(block.busyMs);
    }
    std::printf("refresh tick at 100000 channels, 5 runs (median): window blocked at most "
                "%.1f ms (target: at most 50), its thread busy at most %.1f ms of it\n",
                Median(wall), Median(busy));
    return 0;
}
