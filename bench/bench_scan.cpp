// A full rescan (LoadDataClick) of 10,000 channel files in 100 folders, beside
// `find DIR -type f -name '*txt'` over the same tree, in the same run.
#include "bench_support.h"
#include "form/unit1.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 7;

} // namespace

int main(int argc, char** argv) {
    const BenchDataFolder data;
    QApplication app(argc, argv);

    QDir().mkpath(workingFolderPath());
    WriteChannelTree(workingFolderPath(), kFolders, kFilesPerFolder,
                     [](int i) { return QStringLiteral("hunan卫视%1.txt").arg(i); });
    TForm1 form;

    std::vector<double> scan, find;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        form.LoadDataClick();
        scan.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        QProcess process;
        process.start("find", {workingFolderPath(), "-type", "f", "-name", "*txt"});
        process.waitForFinished(-1);
        const int found = process.readAllStandardOutput().count('\n');
        find.push_back(timer.nsecsElapsed() / 1e6);
        if (found != form.TVList->count())
            qFatal("find saw %d files, the scan %d", found, int(form.TVList->count()));
    }
    std::printf("channels: %d in %d folders, %d runs (median)\n", int(form.TVList->count()),
                kFolders, kRuns);
    std::printf("LoadDataClick: %8.2f ms\n", Median(scan));
    std::printf("find:          %8.2f ms\n", Median(find));
    std::printf("ratio:         %8.2f x (target: at most 3)\n", Median(scan) / Median(find));
    return 0;
}
