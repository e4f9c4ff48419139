// The whole update on a 2,000-channel listing served from 127.0.0.1, with the real scripts,
// interpreter and archiver: the time from the press to the channel list, split into the fixed
// pauses (100 ms, 500 ms, 5000 ms, the script's pauses before the channels appear, the wait for
// the polling tick) and the rest.
#include "bench_support.h"
#include "form/unit1.h"
#include "listing/demo_server.h"
#include "listing/listing_maker.h"
#include "platform/ttimer.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <thread>

namespace {

constexpr int kChannels = 2000;
constexpr int kRars = 20;
// The pauses the extraction script makes before its second pass unpacks the channels.
constexpr qint64 kScriptPausesBeforeChannels = 2000;

bool holdsChannelFile(const QByteArray& folder) {
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name.size() >= 4 && name.substr(name.size() - 4) == ".txt") {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    const BenchDataFolder data;
    QApplication app(argc, argv);

    const QByteArray listing = MakeListingZip({kChannels, kRars, 40});
    DemoServerThread server(listing);
    qputenv("TELMORA_LISTING_URL", server.listingUrl().toUtf8());
    qputenv("TELMORA_PROBE_URL", server.probeUrl().toUtf8());
    TForm1 form;

    QElapsedTimer clock;
    std::atomic<qint64> channelsAppeared{-1};
    std::atomic<bool> watching{true};
    // Watches the folder from another thread, so the wait for the polling tick can be told
    // apart from the work.
    std::thread watcher([&] {
        const QByteArray folder = QFile::encodeName(workingFolderPath());
        while (watching && channelsAppeared < 0) {
            if (holdsChannelFile(folder))
                channelsAppeared = clock.elapsed();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    qint64 stageTwo = -1;
    clock.start();
    form.ButtonDowndate->click();
    const qint64 stageOne = clock.elapsed();
    while (form.TVList->count() == 0 || form.Timer_ChuShiHua->Enabled()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (stageTwo < 0 && form.Timer_ChuShiHua->Enabled())
            stageTwo = clock.elapsed();
        if (clock.elapsed() > 60000)
            qFatal("no channel list after 60 s");
    }
    const qint64 total = clock.elapsed();
    watching = false;
    watcher.join();

    const qint64 tickWait = total - channelsAppeared;
    const qint64 fixed = 100 + 500 + 5000 + kScriptPausesBeforeChannels + tickWait;
    std::printf("listing: %d channels in %d rar archives, %lld bytes\n", kChannels, kRars,
                static_cast<long long>(listing.size()));
    std::printf("first stage (press to end of download): %6lld ms\n", (long long)stageOne);
    std::printf("extraction stage started at:            %6lld ms\n", (long long)stageTwo);
    std::printf("first channel file appeared at:         %6lld ms\n", (long long)channelsAppeared);
    std::printf("channel list shown at:                  %6lld ms (%d channels listed)\n",
                (long long)total, int(form.TVList->count()));
    std::printf("fixed pauses: 100 + 500 + 5000 + script %lld + polling tick %lld = %lld ms\n",
                (long long)kScriptPausesBeforeChannels, (long long)tickWait, (long long)fixed);
    std::printf("the rest:                               %6lld ms (target: at most 500)\n",
                (long long)(total - fixed));
    return 0;
}
