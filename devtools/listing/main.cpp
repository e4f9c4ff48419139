// telmora-listing: makes a listing like the broadcaster's or an XMLTV guide, or serves one on
// 127.0.0.1.
//   telmora-listing make FILE [CHANNELS [RARS]]          a zip of rar archives of text files
//   telmora-listing make-xmltv FILE [CHANNELS [DAYS [PER_DAY]]]
//                                                        a guide of PER_DAY programmes a day
//                                                        (24); gzip-compressed for FILE.gz
//   telmora-listing serve [CHANNELS [PORT]]              prints the listing and probe addresses,
//   telmora-listing serve-xmltv [CHANNELS [PORT]]        then serves (a gzip guide of 7 days)
// Guides start today, so the programme on now is in them.
#include "listing/demo_server.h"
#include "listing/listing_maker.h"
#include "listing/xmltv_maker.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

int usage() {
    std::fprintf(stderr, "usage: telmora-listing make FILE [CHANNELS [RARS]]\n"
                         "       telmora-listing make-xmltv FILE [CHANNELS [DAYS [PER_DAY]]]\n"
                         "       telmora-listing serve [CHANNELS [PORT]]\n"
                         "       telmora-listing serve-xmltv [CHANNELS [PORT]]\n");
    return 2;
}

int intArgument(const QStringList& args, int index, int fallback) {
    return index < args.size() ? args[index].toInt() : fallback;
}

int serve(const QByteArray& listing, quint16 port) {
    DemoListingServer server(listing);
    if (!server.start(port))
        throw TelmoraError(server.errorString());
    std::printf("TELMORA_LISTING_URL=%s\nTELMORA_PROBE_URL=%s\n", qPrintable(server.listingUrl()),
                qPrintable(server.probeUrl()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return usage();
    const QString& command = args[1];
    try {
        if (command == "make" && args.size() >= 3) {
            const ListingShape shape{intArgument(args, 3, 60), intArgument(args, 4, 3)};
            QFile out(args[2]);
            if (!out.open(QIODevice::WriteOnly) || out.write(MakeListingZip(shape)) < 0)
                throw TelmoraError(out.errorString());
            return 0;
        }
        if (command == "make-xmltv" && args.size() >= 3) {
            const GuideShape shape{intArgument(args, 3, 60), intArgument(args, 4, 7),
                                   intArgument(args, 5, 24)};
            WriteXmltvGuideFile(args[2], shape, QDate::currentDate(), args[2].endsWith(".gz"));
            return 0;
        }
        const int channels = intArgument(args, 2, 60);
        const quint16 port = quint16(intArgument(args, 3, 0));
        if (command == "serve")
            return serve(MakeListingZip({channels, qMax(1, channels / 100)}), port);
        if (command == "serve-xmltv")
            return serve(Gzip(MakeXmltvGuide({channels, 7}, QDate::currentDate())), port);
    } catch (const TelmoraError& error) {
        std::fprintf(stderr, "telmora-listing: %s\n", qPrintable(error.message()));
        return 1;
    }
    return usage();
}
