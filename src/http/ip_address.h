#pragma once

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <sys/socket.h>

// An IPv4 or IPv6 address, or none (null). Read from text as inet_pton reads it: a dotted quad
// of four decimal numbers without leading zeros, or the IPv6 text forms (no brackets), which may
// end in "%zone", the number or name of a network interface. Other forms ("127.1", "0x7f.0.0.1",
// blanks) are names, never addresses, as curl reads a no_proxy list.
class IpAddress {
public:
    IpAddress() = default;
    explicit IpAddress(const QString& text);
    // The address of a socket address of the IPv4 or IPv6 family; null for any other.
    static IpAddress FromSocketAddress(const sockaddr* address);

    bool isNull() const { return family_ == AF_UNSPEC; }
    bool isIPv6() const { return family_ == AF_INET6; }
    // The same family and bytes; the zone of an IPv6 address is not compared, and an
    // IPv4-mapped IPv6 address is not the IPv4 address it maps.
    bool operator==(const IpAddress& other) const {
        return family_ == other.family_ && bytes_ == other.bytes_;
    }
    // Whether the first BITS bits equal those of NETWORK, of the same family. 0 bits take every
    // address of the family; bits beyond the address's length take none.
    bool isInSubnet(const IpAddress& network, int bits) const;
    // The text form of inet_ntop, with "%zone" when there is one; empty for null.
    QString toString() const;
    // Fills STORAGE with this address and PORT; returns the socket address's length (0 for
    // null).
    socklen_t toSocketAddress(quint16 port, sockaddr_storage& storage) const;

private:
    int family_ = AF_UNSPEC;
    std::array<unsigned char, 16> bytes_{}; // network order; IPv4 uses the first four
    uint32_t zone_ = 0;                     // the interface index of an IPv6 zone; 0: none
};

// The addresses of HOST, a name or an address, in the order the system's resolver gives them
// (AF_UNSPEC, stream sockets); an empty list when it can't be found. Blocks until the answer.
QList<IpAddress> LookUpHost(const QString& host);
