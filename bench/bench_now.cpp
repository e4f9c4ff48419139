// "telmora --now" over 100,000 channel files of 7 days each (GB18030, day headings, 24
// programmes a day), beside `grep -r -c ':'` over the same files in the same run: both read
// every file once, from the page cache after a first run of each.
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
constexpr int kDays = 7;
constexpr int kLinesPerDay = 24;
constexpr int kRuns = 5;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    const QString root = data.filePath("QVOXListTemp");
    const QByteArray week = WeekSchedule(kDays, kLinesPerDay, [](int day, int line) {
        return QStringLiteral("电视剧 第%1集").arg(day * kLinesPerDay + line);
    });
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = QStringLiteral("%1/group%2/").arg(root).arg(f, 3, 10, QChar('0'));
        QDir().mkpath(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile file(folder + BenchChannelName(f * kFilesPerFolder + i));
            if (!file.open(QIODevice::WriteOnly) || file.write(week) != week.size())
                qFatal("cannot write the channels");
        }
    }
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const QString telmora = QCoreApplication::applicationDirPath() + "/telmora";
    const QStringList now{"--now", "--at", "2026-12-17T09:00"};
    const QStringList grep{"-r", "-c", ":", root};
    // Once each to fill the page cache.
    TimeQuietCommandMs(telmora, now);
    TimeQuietCommandMs("grep", grep);
    std::vector<double> telmoraMs, grepMs;
    for (int run = 0; run < kRuns; ++run) {
        telmoraMs.push_back(TimeQuietCommandMs(telmora, now));
        grepMs.push_back(TimeQuietCommandMs("grep", grep));
    }
    const double t = Median(telmoraMs), g = Median(grepMs);
    std::printf("%d channels of %d days, %lld bytes each, median of %d runs\n",
                kFolders * kFilesPerFolder, kDays, qlonglong(week.size()), kRuns);
    std::printf("telmora --now:   %10.1f ms\n", t);
    std::printf("grep -r -c ':':  %10.1f ms\n", g);
    std::printf("ratio:           %10.2f x grep (target at most 1.5 x)\n", t / g);
    return 0;
}
