/*
 * Reads, prints and converts IPv4 and IPv6 addresses through inet_pton, inet_ntop and the
 * interface-name calls, and resolves host names with getaddrinfo. An IpAddress holds a family,
 * sixteen bytes in network order and an IPv6 zone index. The text constructor and
 * FromSocketAddress fill them; toString and toSocketAddress turn them back into text or into a
 * socket address.
 */
#include "http/ip_address.h"

#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

namespace {

// The interface index that the zone of an IPv6 address names (a number or an interface's
// name); 0 when none exists.
uint32_t ZoneIndex(const QByteArray& zone) {
    // A zone made of digits is taken as the index itself, so "fe80::1%2" names interface 2 without
    // a lookup; if_nametoindex gives 0 for a name it doesn't know.
    bool isNumber = false;
    const uint32_t number = zone.toUInt(&isNumber);
    if (isNumber)
        return number;
    return if_nametoindex(zone.constData());
}

bool IsAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

IpAddress::IpAddress(const QString& text) {
    // Printable ASCII only: no blank, no control character may hide in an address.
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() <= u' ' || c.unicode() >= 0x7f;
        }))
        return;
    QByteArray bytes = text.toLatin1();
    // IPv4 is tried first, on the whole text. A dotted quad with a "%zone" therefore fails here,
    // fails again as IPv6, and leaves the address null.
    if (inet_pton(AF_INET, bytes.constData(), bytes_.data()) == 1) {
        family_ = AF_INET;
        return;
    }
    uint32_t zone = 0;
    if (const qsizetype percent = bytes.indexOf('%'); percent >= 0) {
        // A zone that names no interface, "0" included, makes the whole text no address. Otherwise
        // the zone is cut off before the IPv6 parse, which doesn't accept a "%".
        zone = ZoneIndex(bytes.mid(percent + 1));
        if (zone == 0)
            return;
        bytes.truncate(percent);
    }
    if (inet_pton(AF_INET6, bytes.constData(), bytes_.data()) == 1) {
        family_ = AF_INET6;
        zone_ = zone;
    } else {
        // Zeroes whatever a failed parse may have left in bytes_, so that a null address has the
        // bytes of a default one.
        bytes_.fill(0);
    }
}

IpAddress IpAddress::FromSocketAddress(const sockaddr* address) {
    IpAddress result;
    // Any family other than AF_INET and AF_INET6 leaves the result null; the IPv6 scope id becomes
    // the zone.
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        std::memcpy(result.bytes_.data(), &v4->sin_addr, sizeof v4->sin_addr);
        result.family_ = AF_INET;
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::memcpy(result.bytes_.data(), &v6->sin6_addr, sizeof v6->sin6_addr);
        result.family_ = AF_INET6;
        result.zone_ = v6->sin6_scope_id;
    }
    return result;
}

bool IpAddress::isInSubnet(const IpAddress& network, int bits) const {
    const int length = family_ == AF_INET ? 32 : 128;
    if (isNull() || family_ != network.family_ || bits < 0 || bits > length)
        return false;
    // With bits 20, two whole bytes are compared, then the top 4 bits of the third with mask 0xf0
    // (0xff00 >> 4 is 0xff0, whose low byte is 0xf0). When bits equals the length, rest is 0, and
    // the short-circuit keeps bytes_[whole] from being read past the address.
    const int whole = bits / 8, rest = bits % 8;
    if (std::memcmp(bytes_.data(), network.bytes_.data(), whole) != 0)
        return false;
    const unsigned char mask = (0xff00 >> rest) & 0xff;
    return rest == 0 || (bytes_[whole] & mask) == (network.bytes_[whole] & mask);
}

QString IpAddress::toString() const {
    if (isNull())
        return {};
    // Room for the longest IPv6 text, a '%' and an interface name.
    char text[INET6_ADDRSTRLEN + 1 + IF_NAMESIZE];
    inet_ntop(family_, bytes_.data(), text, sizeof text);
    QString result = QString::fromLatin1(text);
    if (zone_ != 0) {
        char name[IF_NAMESIZE];
        // The zone prints as its interface's name while the index still names one, else as the
        // number.
        result += u'%' + (if_indextoname(zone_, name) ? QString::fromLocal8Bit(name)
                                                      : QString::number(zone_));
    }
    return result;
}

socklen_t IpAddress::toSocketAddress(quint16 port, sockaddr_storage& storage) const {
    // Zeroing first leaves every field not set below at zero, such as the IPv6 flow info.
    storage = {};
    if (family_ == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        std::memcpy(&v6->sin6_addr, bytes_.data(), sizeof v6->sin6_addr);
        v6->sin6_scope_id = zone_;
        return sizeof *v6;
    }
    if (family_ == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        std::memcpy(&v4->sin_addr, bytes_.data(), sizeof v4->sin_addr);
        return sizeof *v4;
    }
    return 0;
}

QList<IpAddress> LookUpHost(const QString& host) {
    // A name in other scripts is looked up in its ASCII form, as DNS holds it.
    const QByteArray name = IsAscii(host) ? host.toLatin1() : QUrl::toAce(host);
    // An empty name, or one holding a NUL that would cut the C string short, is not looked up.
    if (name.isEmpty() || name.contains('\0'))
        return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only the families this machine can reach, so the first address is one to connect to.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0)
        return {};
    QList<IpAddress> addresses;
    // Entries of other families come back null and are skipped; the list keeps the resolver's
    // order.
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const IpAddress address = IpAddress::FromSocketAddress(entry->ai_addr);
        if (!address.isNull())
            addresses.append(address);
    }
    freeaddrinfo(found);
    return addresses;
}
