// A programme search over 2,000 channel files of 700 lines each (7 days of 100 programmes), as a
// user meets it in the window, beside `grep -r -F` for the same text over the same files in the
// same run. A key press is a real key event in the search field; a result counts when the result
// list has painted it. Measured twice: right after the listing is read (nothing of the files read
// yet, so the search reads them while the user waits), and once they are kept (a key press
// after the files were read ahead). The most processor time the window's thread spent in one pass
// of its event loop while a search ran is printed too: the window answers the user between two
// passes.
#include "bench_support.h"
#include "form/unit1.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr int kDays = 7;
constexpr int kLinesPerDay = 100;
constexpr int kColdRuns = 3;
constexpr int kWarmRuns = 9;
constexpr double kTimeoutMs = 60000;

// A week of one channel; every programme title differs from channel to channel, and "NBA" stands
// in one line a day.
QByteArray weekOf(int channel) {
    return WeekSchedule(kDays, kLinesPerDay, [channel](int day, int line) {
        return line == (channel + day) % kLinesPerDay
                   ? QStringLiteral("NBA 常规赛 直播")
                   : QStringLiteral("电视剧 第%1集").arg(channel + line);
    });
}

// Records when the result list last painted rows.
class PaintClock : public QObject {
public:
    PaintClock(QTreeWidget* list, const QElapsedTimer& clock) : list_(list), clock_(clock) {
        list->viewport()->installEventFilter(this);
    }
    double lastPaintMs = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && list_->topLevelItemCount() > 0)
            lastPaintMs = clock_.nsecsElapsed() / 1e6;
        return false;
    }

private:
    QTreeWidget* list_;
    const QElapsedTimer& clock_;
};

struct Timing {
    double firstMs = -1;       // key press to the first painted results
    double fullMs = -1;        // key press to the painted complete result
    double longestBlockMs = 0; // processor time of one pass of the event loop
};

void pressKey(QLineEdit* edit, char key) {
    const QString text(QChar::fromLatin1(key));
    const int code = Qt::Key_A + (key - 'A');
    QKeyEvent press(QEvent::KeyPress, code, Qt::ShiftModifier, text);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::ShiftModifier, text);
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
}

bool searchDone(const TForm1& form) {
    return form.ProgrammeSearchSummary->text().startsWith(QStringLiteral("找到"));
}

// Types KEYS in the search field, one right after the other, and runs the window until the
// complete result is painted; timed from the last key press.
Timing timeTyping(TForm1& form, const QByteArray& keys) {
    for (const char key : keys.chopped(1))
        pressKey(form.ProgrammeSearchEdit, key);
    QElapsedTimer clock;
    PaintClock painted(form.ProgrammeSearchResults, clock);
    Timing timing;
    clock.start();
    pressKey(form.ProgrammeSearchEdit, keys.back());
    while (true) {
        const double cpu = ThreadCpuMs();
        const bool done = searchDone(form);
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double after = clock.nsecsElapsed() / 1e6;
        timing.longestBlockMs = std::max(timing.longestBlockMs, ThreadCpuMs() - cpu);
        if (timing.firstMs < 0 && painted.lastPaintMs >= 0)
            timing.firstMs = painted.lastPaintMs;
        if (done && painted.lastPaintMs >= 0) {
            // The complete result is painted at the latest by the next paint.
            form.ProgrammeSearchResults->viewport()->repaint();
            timing.fullMs = painted.lastPaintMs;
            return timing;
        }
        if (after > kTimeoutMs)
            qFatal("no complete result after %.0f ms", after);
    }
}

// Waits until the search in the field has its complete result, and the files it read are kept:
// the search thread has done all it was given.
void settle(TForm1& form) {
    while (!searchDone(form))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    auto* thread = form.findChild<QThread*>(QStringLiteral("ProgrammeSearch"));
    auto* last = new QObject;
    last->moveToThread(thread);
    QMetaObject::invokeMethod(
        last, [last] { delete last; }, Qt::BlockingQueuedConnection);
}

double column(const std::vector<Timing>& runs, double Timing::*field) {
    std::vector<double> values;
    for (const Timing& run : runs)
        values.push_back(run.*field);
    return Median(values);
}

double longest(const std::vector<Timing>& runs) {
    double most = 0;
    for (const Timing& run : runs)
        most = std::max(most, run.longestBlockMs);
    return most;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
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
            QFile file(folder + QStringLiteral("hunan澄湖卫视%1.txt").arg(f * kFilesPerFolder + i));
            if (!file.open(QIODevice::WriteOnly) || file.write(weekOf(f * kFilesPerFolder + i)) < 0)
                qFatal("cannot write the tree");
        }
    }

    TForm1 form;
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet4);
    form.ProgrammeSearchEdit->setFocus();
    while (form.channelsInDisplayOrder().paths.size() < kFolders * kFilesPerFolder)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

    std::vector<Timing> cold, warm;
    std::vector<double> grep;
    for (int run = 0; run < kColdRuns; ++run) {
        // A rescan drops what was kept; the search page starts reading ahead, and the user
        // types the title at once.
        form.ProgrammeSearchEdit->clear();
        form.LoadDataClick();
        cold.push_back(timeTyping(form, "NBA"));
    }
    for (int run = 0; run < kWarmRuns; ++run) {
        form.ProgrammeSearchEdit->setText(QStringLiteral("NB"));
        settle(form);
        warm.push_back(timeTyping(form, "A"));
        grep.push_back(
            TimeCommandMs("sh", {"-c", "grep -r -F \"$0\" \"$1\" >/dev/null", "NBA", root}));
    }
    const double grepMs = Median(grep);
    const double coldFirst = column(cold, &Timing::firstMs);
    const double warmFirst = column(warm, &Timing::firstMs);
    const double coldFull = column(cold, &Timing::fullMs);
    const double warmFull = column(warm, &Timing::fullMs);
    const double block = std::max(longest(cold), longest(warm));
    std::printf("channels: %lld files of %d lines; typing \"NBA\": %s (median of %d and %d "
                "runs)\n",
                qint64(form.channelsInDisplayOrder().paths.size()), kDays * (kLinesPerDay + 1),
                qPrintable(form.ProgrammeSearchSummary->text()), kColdRuns, kWarmRuns);
    std::printf("                                 first results   full result\n");
    std::printf("files not read yet:             %10.2f ms   %8.2f ms (%.2f x grep)\n", coldFirst,
                coldFull, coldFull / grepMs);
    std::printf("files kept (next key press):    %10.2f ms   %8.2f ms\n", warmFirst, warmFull);
    std::printf("grep -r -F:                                      %8.2f ms\n", grepMs);
    std::printf("longest event-loop pass (cpu):  %10.2f ms\n", block);
    std::printf("first results within 100 ms:    %s\n",
                verdict(coldFirst <= 100 && warmFirst <= 100));
    std::printf("full result at most 2 x grep:   %.2f x not read yet, %.2f x kept, %s\n",
                coldFull / grepMs, warmFull / grepMs,
                verdict(coldFull <= 2 * grepMs && warmFull <= 2 * grepMs));
    std::printf("window held at most 50 ms:      %s\n", verdict(block <= 50));
    return 0;
}
