// A refresh of a listing that did not change, answered 304: the time from the server's reply to
// the end of the update, through the window's update button, over 2,000 channels; and a check
// that the refreshes wrote nothing in the working folder (every entry's inode, size and
// modification time, the folder's own included) and left no keep or journal beside it.
#include "bench_support.h"
#include "common/folder_snapshot.h"
#include "form/unit1.h"
#include "listing/demo_server.h"
#include "listing/listing_maker.h"
#include "store/workdir.h"
#include "update/kept_channels.h"
#include "update/listing_update.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kChannels = 2000;
constexpr int kRars = 20;
constexpr int kRuns = 21;
constexpr double kTargetMs = 50;

qint64 steadyNs() {
    return std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1);
}

void runToEnd(TForm1& form) {
    while (form.update->isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char** argv) {
    const BenchDataFolder data;
    // The validators are kept in the settings: the bench's own, not the user's.
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);

    DemoServerThread server(MakeListingZip({kChannels, kRars, 40}));
    server.server().setValidators(true);
    qputenv("TELMORA_LISTING_URL", server.listingUrl().toUtf8());
    qputenv("TELMORA_PROBE_URL", server.probeUrl().toUtf8());
    TForm1 form;
    form.ButtonDowndate->click();
    runToEnd(form);
    if (form.statusText() != ListingUpdate::kUpdateComplete)
        qFatal("the first update failed: %s", qPrintable(form.statusText()));

    const QString workDir = workingFolderPath();
    const FolderSnapshot before = SnapshotOf(workDir);
    std::vector<double> afterReply;
    std::vector<double> wholeRefresh;
    for (int run = 0; run < kRuns; ++run) {
        const qint64 pressed = steadyNs();
        form.ButtonDowndate->click();
        const qint64 ended = steadyNs();
        wholeRefresh.push_back(double(ended - pressed) / 1e6);
        runToEnd(form);
        if (form.statusText() != ListingUpdate::kListingUnchanged ||
            server.server().notModifiedReplies() != run + 1)
            qFatal("a refresh was not answered 304: %s", qPrintable(form.statusText()));
        afterReply.push_back(double(ended - server.server().notModifiedSentNs()) / 1e6);
    }
    const bool untouched = SnapshotOf(workDir) == before &&
                           !QFileInfo::exists(KeptChannelsFolder(workDir)) &&
                           !QFileInfo::exists(UpdateJournalPath(workDir));
    const double median = Median(afterReply);
    const double longest = *std::max_element(afterReply.begin(), afterReply.end());
    std::printf("refresh answered 304, %d channels listed, %d runs\n", int(form.TVList->count()),
                kRuns);
    std::printf("  from the reply to the end of the update: median %.2f ms, longest %.2f ms "
                "(target: at most %.0f)\n",
                median, longest, kTargetMs);
    std::printf("  the whole refresh, press to end (network check and request included): median "
                "%.2f ms\n",
                Median(wholeRefresh));
    std::printf("  working folder (%d entries): %s\n", int(before.size()),
                untouched ? "nothing written, no keep, no journal" : "WRITTEN");
    return untouched && longest <= kTargetMs ? 0 : 1;
}
