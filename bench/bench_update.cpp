// The whole update on a 2,000-channel listing served from 127.0.0.1, with the real scripts,
// interpreter and archiver: the time from the press to the first channel file and to the
// complete channel list, split into the fixed pauses (100 ms, 500 ms, 5000 ms, the script's
// three pauses) and the rest; and the channels listed at the end against those in the listing.
// Then the cost of the update's journal at 100,000 channels: its records (written and flushed
// with their folder), and the keep and the commit around them, each made durable.
#include "bench_support.h"
#include "form/unit1.h"
#include "listing/demo_server.h"
#include "listing/listing_maker.h"
#include "platform/ttimer.h"
#include "store/workdir.h"
#include "update/kept_channels.h"
#include "update/listing_update.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <thread>

namespace {

constexpr int kChannels = 2000;
constexpr int kRars = 20;
// The pauses the extraction script makes before its second pass unpacks the channels, and in
// all (one more after the second pass).
constexpr qint64 kScriptPausesBeforeChannels = 2000;
constexpr qint64 kScriptPauses = 3000;
constexpr int kJournalChannels = 100000;
constexpr int kJournalRuns = 21;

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

double elapsedMs(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

// The journal at 100,000 channel files: what its records cost, and the keep and the commit.
void benchJournal() {
    QTemporaryDir root;
    const QString workDir = root.filePath(QStringLiteral("QVOXListTemp/"));
    WriteChannelTree(workDir, 100, kJournalChannels / 100, BenchChannelName);
    std::vector<double> records;
    for (int run = 0; run < kJournalRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        WriteUpdateJournal(workDir, JournalPhase::Kept);
        WriteUpdateJournal(workDir, JournalPhase::Committed);
        RemoveUpdateJournal(workDir);
        records.push_back(elapsedMs(clock));
    }
    QElapsedTimer clock;
    clock.start();
    KeepChannelFiles(workDir);
    const double keep = elapsedMs(clock);
    clock.restart();
    CommitNewChannels(workDir);
    const double commit = elapsedMs(clock);
    std::printf("journal at %d channels: its records (kept, committed, removed) %.2f ms "
                "(median of %d; target: at most 50)\n",
                kJournalChannels, Median(records), kJournalRuns);
    std::printf("  keep with its record: %.0f ms (flushes its folders); commit with its record: "
                "%.0f ms (flushes the file system)\n",
                keep, commit);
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
    // Watches the folder from another thread, so the script's work can be told apart.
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
    while (form.update->isRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (stageTwo < 0 && form.Timer_ChuShiHua->Enabled())
            stageTwo = clock.elapsed();
        if (clock.elapsed() > 60000)
            qFatal("no channel list after 60 s");
    }
    const qint64 total = clock.elapsed();
    watching = false;
    watcher.join();

    const qint64 fixedToFirst = 100 + 500 + 5000 + kScriptPausesBeforeChannels;
    const qint64 fixed = 100 + 500 + 5000 + kScriptPauses;
    const int listed = int(form.TVList->count());
    std::printf("listing: %d channels in %d rar archives, %lld bytes\n", kChannels, kRars,
                static_cast<long long>(listing.size()));
    std::printf("first stage (press to end of download): %6lld ms\n", (long long)stageOne);
    std::printf("extraction stage started at:            %6lld ms\n", (long long)stageTwo);
    std::printf("first channel file appeared at:         %6lld ms (fixed pauses %lld, rest %lld)\n",
                (long long)channelsAppeared, (long long)fixedToFirst,
                (long long)(channelsAppeared - fixedToFirst));
    std::printf("complete list shown at:                 %6lld ms (%s)\n", (long long)total,
                qPrintable(form.statusText()));
    std::printf("channels listed at the end: %d, in the listing: %d (%s)\n", listed, kChannels,
                listed == kChannels ? "equal" : "NOT EQUAL");
    std::printf("fixed pauses: 100 + 500 + 5000 + script %lld = %lld ms\n",
                (long long)kScriptPauses, (long long)fixed);
    std::printf("the rest:                               %6lld ms (target: at most 500)\n",
                (long long)(total - fixed));
    benchJournal();
    return listed == kChannels ? 0 : 1;
}
