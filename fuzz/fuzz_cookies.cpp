// libFuzzer target for what a server or the environment hands the client as text: the input
// as a Set-Cookie value (one cookie a line) stored and sent back, as a cookie date, and as an
// address.
#include "http/cookies.h"
#include "http/ip_address.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

    CookieStore store;
    store.store(input, QStringLiteral("dl.example.test"), now);
    const QByteArray header =
        store.headerFor(QStringLiteral("dl.example.test"), QStringLiteral("/download/"), true, now);
    // What goes back to a server is one header line.
    for (const char c : header)
        check(static_cast<unsigned char>(c) >= 0x20 || c == '\t');

    if (const std::optional<QDateTime> date = ParseCookieDate(input)) {
        check(date->isValid() && date->date().year() >= 1601 && date->date().year() <= 9999);
        check(date->timeSpec() == Qt::UTC);
    }

    const IpAddress address(QString::fromLatin1(input));
    if (!address.isNull()) {
        // The text form reads back as the same address.
        check(IpAddress(address.toString()) == address);
        sockaddr_storage storage;
        check(address.toSocketAddress(80, storage) > 0);
        check(IpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&storage)) == address);
        check(address.isInSubnet(address, address.isIPv6() ? 128 : 32));
    }
    return 0;
}
