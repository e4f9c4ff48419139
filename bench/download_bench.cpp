// Fetches one address through the program's HTTP client into memory and saves it, as the
// listing download does, then prints the time, the size and the peak memory:
//   download_bench URL FILE
// Output: "seconds=S bytes=N max_rss_kib=K"
#include "http/tidhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_bench URL FILE\n");
        return 2;
    }
    TIdHTTP http;
    QByteArray buffer;
    QElapsedTimer clock;
    clock.start();
    try {
        http.Get(QString::fromLocal8Bit(argv[1]), buffer);
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(buffer) != buffer.size() || !file.flush())
            throw TelmoraError(QStringLiteral("cannot save: %1").arg(file.errorString()));
    } catch (const TelmoraError& error) {
        std::fprintf(stderr, "download_bench: %s\n", qPrintable(error.message()));
        return 1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f bytes=%lld max_rss_kib=%ld\n", seconds,
                static_cast<long long>(buffer.size()), usage.ru_maxrss);
    return 0;
}
