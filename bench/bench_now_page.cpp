// Opening "正在播出" over 2,000 and 100,000 channels: the time until the first screen of rows is
// painted, and the longest the window's thread is held while the rows are scrolled to the end
// and the moment changes.
#include "bench_support.h"
#include "form/now_page.h"
#include "store/channel_scan.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void WriteChannels(const QString& folder, int count) {
    const QByteArray schedule = WeekSchedule(
        7, 60, [](int day, int line) { return QStringLiteral("节目 %1-%2").arg(day).arg(line); });
    WriteChannelTree(folder, 1, count, BenchChannelName);
    // The tree's files get a real week's listing each.
    for (const QString& path : ScanChannelFolder(folder).paths) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(schedule);
    }
}

double HeldMs(QElapsedTimer& timer, const std::function<void()>& work) {
    timer.restart();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void Measure(int count) {
    QTemporaryDir folder;
    WriteChannels(folder.path() + u'/', count);
    const ChannelList channels = ScanChannelFolder(folder.path() + u'/', count);
    NowPage page([] { return QDateTime::currentDateTime(); });
    page.resize(625, 350);
    page.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    const double firstScreen = HeldMs(timer, [&] {
        page.setChannels(channels, NowOverviewOrder(channels.paths.size()));
        page.repaint();
        page.NowView->viewport()->repaint();
    });
    double longest = firstScreen;
    QTableView* view = page.NowView;
    view->setFocus();
    // Page by page to the end, then straight to the start and the end, then tonight's moment.
    for (int i = 0; i < 200; ++i)
        longest = std::max(longest, HeldMs(timer, [&] {
                               QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                               QApplication::sendEvent(view, &key);
                               view->viewport()->repaint();
                           }));
    for (const Qt::Key jump : {Qt::Key_End, Qt::Key_Home, Qt::Key_End})
        longest = std::max(longest, HeldMs(timer, [&] {
                               QKeyEvent key(QEvent::KeyPress, jump, Qt::ControlModifier);
                               QApplication::sendEvent(view, &key);
                               view->viewport()->repaint();
                           }));
    longest = std::max(longest, HeldMs(timer, [&] {
                           page.TonightButton->click();
                           view->viewport()->repaint();
                       }));
    std::printf("%7d channels: first full screen %6.1f ms, longest block %6.1f ms (%d rows)\n",
                count, firstScreen, longest, view->model()->rowCount());
}

} // namespace

int main(int argc, char** argv) {
    BenchDataFolder data;
    QApplication app(argc, argv);
    for (const int count : {2'000, 100'000})
        Measure(count);
    return 0;
}
