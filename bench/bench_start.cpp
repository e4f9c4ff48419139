// Start-up: the time from spawning the program until its window is mapped on the X display, and
// the processor time it took until then, beside the small Qt widgets program bench_peer_window,
// with an empty working folder and with 2,000 and 20,000 channels in it, the last two with
// favourites and reminders set. Each count has a warm-up round, then pairs alternated. Needs an X
// display: xvfb-run -a -s '-screen 0 1366x768x24' build/bin/bench_start
#include "bench_support.h"
#include "settings/favourites.h"
#include "settings/reminder_settings.h"
#include "store/favourites.h"
#include "store/reminders.h"
#include "store/workdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {

// Start times on a shared machine spread by a fifth between runs; 21 pairs keep the medians steady.
constexpr int kRuns = 21;

// Sees every top-level window of the display being mapped.
class MapWatcher {
public:
    MapWatcher() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_))
            qFatal("no X display: run under xvfb-run");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~MapWatcher() { xcb_disconnect(connection_); }

    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // Waits until a top-level window is mapped; false after TIMEOUT_MS without one.
    bool waitForMap(int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool mapped =
                    (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                    reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root_;
                std::free(event);
                if (mapped)
                    return true;
            }
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, 50);
        }
        return false;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// The processor time PID's threads have run, in milliseconds: on a shared machine the wall time
// spreads with the other load, the processor time far less.
double ProcessorTimeMs(pid_t pid) {
    double total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return total;
}

struct StartTime {
    double wallMs;
    double processorMs;
};

// The time from spawning PROGRAM until its window is mapped, and the processor time it spent so
// far; the program is then ended.
StartTime timeUntilMapped(MapWatcher& watcher, const QString& program) {
    const QByteArray path = QFile::encodeName(program);
    char* arguments[] = {const_cast<char*>(path.constData()), nullptr};
    watcher.drain();
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    if (::posix_spawn(&child, path.constData(), nullptr, nullptr, arguments, environ) != 0)
        qFatal("cannot start %s", path.constData());
    const bool mapped = watcher.waitForMap(30000);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    ::kill(child, SIGSTOP);
    const double processor = ProcessorTimeMs(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!mapped)
        qFatal("%s mapped no window", path.constData());
    return {elapsed, processor};
}

void compare(MapWatcher& watcher, const QString& program, const QString& peer,
             const char* setting) {
    timeUntilMapped(watcher, program);
    timeUntilMapped(watcher, peer);
    std::vector<double> ours, theirs, oursProcessor, theirsProcessor;
    const auto measure = [&](const QString& which, std::vector<double>& wall,
                             std::vector<double>& processor) {
        const StartTime time = timeUntilMapped(watcher, which);
        wall.push_back(time.wallMs);
        processor.push_back(time.processorMs);
    };
    for (int run = 0; run < kRuns; ++run) {
        if (run % 2 == 0) {
            measure(program, ours, oursProcessor);
            measure(peer, theirs, theirsProcessor);
        } else {
            measure(peer, theirs, theirsProcessor);
            measure(program, ours, oursProcessor);
        }
    }
    std::printf("%s, %d runs (median): telmora %7.1f ms, peer %7.1f ms, "
                "ratio %5.2f x (target: at most 1.3); processor time %5.1f and %5.1f ms, "
                "ratio %5.2f x\n",
                setting, kRuns, Median(ours), Median(theirs), Median(ours) / Median(theirs),
                Median(oursProcessor), Median(theirsProcessor),
                Median(oursProcessor) / Median(theirsProcessor));
    std::fflush(stdout);
}

// COUNT channels of the first folder as favourites, and as many reminders of their programme
// tomorrow, pending for a day.
void SetFavouritesAndReminders(int count) {
    QSet<QString> favourites;
    QList<Reminder> reminders;
    const QDateTime tomorrow(QDate::currentDate().addDays(1), QTime(19, 0));
    for (int i = 0; i < count; ++i) {
        const QString channel = QStringLiteral("group000/") + BenchChannelName(i);
        favourites.insert(channel);
        reminders.append({channel, BenchChannelName(i), tomorrow.toUTC(), QStringLiteral("news")});
    }
    SaveFavourites(favourites);
    SaveReminders(reminders);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A fresh account: both programs find their data and home in a folder of the bench's own.
    QTemporaryDir account;
    qputenv("XDG_DATA_HOME", account.filePath("data").toLocal8Bit());
    qputenv("HOME", account.filePath("home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", account.filePath("config").toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QDir().mkpath(account.filePath("home"));
    QDir().mkpath(workingFolderPath());

    const QString folder = QCoreApplication::applicationDirPath();
    const QString program = folder + "/telmora", peer = folder + "/bench_peer_window";
    MapWatcher watcher;
    compare(watcher, program, peer, "     0 channels");
    WriteChannelTree(workingFolderPath(), 20, 100, BenchChannelName);
    compare(watcher, program, peer, "  2000 channels");
    SetFavouritesAndReminders(20);
    compare(watcher, program, peer, "  2000 channels, 20 favourites and 20 reminders");
    WriteChannelTree(workingFolderPath(), 100, 200, BenchChannelName);
    compare(watcher, program, peer, " 20000 channels, 20 favourites and 20 reminders");
    return 0;
}
