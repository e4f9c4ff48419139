// A program that runs one update of a working folder and nothing else, for the tests that kill
// a program mid-update. Usage: update_runner WORKDIR LISTING_URL PROBE_URL
#include "common/recording_view.h"
#include "update/listing_update.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString workDir = QFile::decodeName(argv[1]);
    RecordingView view(workDir, QStringLiteral(WINRAR_EXE));
    ListingUpdate update(view, workDir);
    update.listingUrl = QString::fromUtf8(argv[2]);
    update.probeUrl = QString::fromUtf8(argv[3]);
    update.recoverInterrupted();
    update.start();
    // Each turn waits for the next event: the update ends in the handler of one.
    while (update.isRunning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return view.status == ListingUpdate::kUpdateComplete ? 0 : 1;
}
