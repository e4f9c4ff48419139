// telmora-listing: makes a listing archive like the broadcaster's, or serves one on 127.0.0.1.
//   telmora-listing make FILE [CHANNELS [RARS]]
//   telmora-listing serve [CHANNELS [PORT]]   prints the listing and probe addresses, then serves
#include "listing/demo_server.h"
#include "listing/listing_maker.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr, "usage: telmora-listing make FILE [CHANNELS [RARS]]\n"
                         "       telmora-listing serve [CHANNELS [PORT]]\n");
    return 2;
}

int intArgument(const QStringList& args, int index, int fallback) {
    return index < args.size() ? args[index].toInt() : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return usage();
    try {
        if (args[1] == "make" && args.size() >= 3) {
            const ListingShape shape{intArgument(args, 3, 60), intArgument(args, 4, 3)};
            QFile out(args[2]);
            if (!out.open(QIODevice::WriteOnly) || out.write(MakeListingZip(shape)) < 0)
                throw TelmoraError(out.errorString());
            return 0;
        }
        if (args[1] == "serve") {
            const ListingShape shape{intArgument(args, 2, 60),
                                     qMax(1, intArgument(args, 2, 60) / 100)};
            DemoListingServer server(MakeListingZip(shape));
            if (!server.start(quint16(intArgument(args, 3, 0))))
                throw TelmoraError(server.errorString());
            std::printf("TELMORA_LISTING_URL=%s\nTELMORA_PROBE_URL=%s\n",
                        qPrintable(server.listingUrl()), qPrintable(server.probeUrl()));
            std::fflush(stdout);
            return QCoreApplication::exec();
        }
    } catch (const TelmoraError& error) {
        std::fprintf(stderr, "telmora-listing: %s\n", qPrintable(error.message()));
        return 1;
    }
    return usage();
}
