// A programme search over 2,000 channel files of 700 lines each (7 days of 100 programmes): the
// time from the search text's change to the painted result list in the window, and the whole
// search through the index, beside `grep -r -F` for the same text over the same files in the
// same run. The index is read once when the search page opens; its time is printed too.
#include "bench_support.h"
#include "form/unit1.h"
#include "store/programme_search.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr int kDays = 7;
constexpr int kLinesPerDay = 100;
constexpr int kRuns = 9;
const QString kTitle = QStringLiteral("NBA");

// A week of one channel; every programme title differs from channel to channel, and "NBA" stands
// in one line a day.
QByteArray weekOf(int channel) {
    return WeekSchedule(kDays, kLinesPerDay, [channel](int day, int line) {
        return line == (channel + day) % kLinesPerDay
                   ? QStringLiteral("NBA 常规赛 直播")
                   : QStringLiteral("电视剧 第%1集").arg(channel + line);
    });
}

} // namespace

int main(int argc, char** argv) {
    const BenchDataFolder data;
    QApplication app(argc, argv);
    const QString root = workingFolderPath();
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = root + QStringLiteral("group%1/").arg(f, 2, 10, QChar(u'0'));
        QDir().mkpath(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile file(folder + QStringLiteral("hunan湖南卫视%1.txt").arg(f * kFilesPerFolder + i));
            if (!file.open(QIODevice::WriteOnly) || file.write(weekOf(f * kFilesPerFolder + i)) < 0)
                qFatal("cannot write the tree");
        }
    }

    TForm1 form;
    form.show();
    QElapsedTimer timer;
    timer.start();
    form.PageControl1->setCurrentWidget(form.TabSheet4);
    form.ProgrammeSearchEdit->setText(kTitle);
    while (form.ProgrammeSearchResults->topLevelItemCount() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double indexMs = timer.nsecsElapsed() / 1e6;

    std::vector<double> window, index, grep;
    QList<SearchChannel> channels;
    for (qsizetype i = 0; i < form.channels.paths.size(); ++i)
        channels.append({form.channels.names[i], form.channels.paths[i], {}});
    const ProgrammeSearchIndex whole = ProgrammeSearchIndex::Build(channels, QDate::currentDate());
    const ScheduleMinute now = MinuteOf(QDateTime::currentDateTime(), whole.today());
    qsizetype hits = 0;
    for (int run = 0; run < kRuns; ++run) {
        form.ProgrammeSearchEdit->clear();
        timer.restart();
        form.ProgrammeSearchEdit->setText(kTitle);
        form.ProgrammeSearchResults->viewport()->repaint();
        window.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        hits = whole.find(kTitle, now, 300).total;
        index.push_back(timer.nsecsElapsed() / 1e6);

        grep.push_back(
            TimeCommandMs("sh", {"-c", "grep -r -F \"$0\" \"$1\" >/dev/null", kTitle, root}));
    }
    std::printf("channels: %lld files of %d lines, %lld hits of \"%s\", %d runs (median)\n",
                qint64(form.channels.paths.size()), kDays * (kLinesPerDay + 1), qint64(hits),
                qPrintable(kTitle), kRuns);
    std::printf("index read when the page opens: %8.2f ms (once, on a worker thread)\n", indexMs);
    std::printf("key press to painted results:   %8.2f ms (target: within 100 ms)\n",
                Median(window));
    std::printf("whole search in the index:      %8.2f ms\n", Median(index));
    std::printf("grep -r -F:                     %8.2f ms\n", Median(grep));
    std::printf("ratio:                          %8.2f x (target: at most 2)\n",
                Median(window) / Median(grep));
    return 0;
}
