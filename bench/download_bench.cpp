// Fetches one address through the program's HTTP client into a file, as the listing download
// does, then prints the time, the size and the peak memory:
//   download_bench URL FILE [MAX_CONTENT_MIB]
// MAX_CONTENT_MIB raises the client's cap on a content's size for large runs.
// Output: "seconds=S bytes=N max_rss_kib=K"
#include "http/tidhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: download_bench URL FILE [MAX_CONTENT_MIB]\n");
        return 2;
    }
    TIdHTTP http;
    // As in the window: the blocked thread lets queued events through while the transfer runs.
    http.OnRepaint = [] { QCoreApplication::processEvents(); };
    if (argc == 4)
        http.Limits.maxContent = std::atoll(argv[3]) << 20;
    const QFileInfo target(QString::fromLocal8Bit(argv[2]));
    QElapsedTimer clock;
    clock.start();
    try {
        StagedFile file(target.absolutePath() + u'/', target.fileName());
        http.Get(QString::fromLocal8Bit(argv[1]), file);
        file.Commit();
    } catch (const TelmoraError& error) {
        std::fprintf(stderr, "download_bench: %s\n", qPrintable(error.message()));
        return 1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f bytes=%lld max_rss_kib=%ld\n", seconds,
                static_cast<long long>(QFileInfo(target.absoluteFilePath()).size()),
                usage.ru_maxrss);
    return 0;
}
