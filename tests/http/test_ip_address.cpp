// Addresses read from text, compared, written back, and turned into socket addresses; names
// looked up through the system's resolver (localhost only: the tests stay on this machine).
#include "common/test_main.h"
#include "http/ip_address.h"

#include <QTest>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

class TestIpAddress : public QObject {
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void matching_data();
    void matching();
    void socketAddress();
    void lookUp();
};

void TestIpAddress::reading_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // empty: not an address

    QTest::newRow("dotted quad") << "192.168.4.5"
                                 << "192.168.4.5";
    QTest::newRow("IPv6 shortened") << "0:0:0:0:0:0:0:1"
                                    << "::1";
    QTest::newRow("IPv6 in upper case") << "FE80::A:1"
                                        << "fe80::a:1";
    QTest::newRow("IPv4-mapped IPv6") << "::FFFF:C0A8:0101"
                                      << "::ffff:192.168.1.1";
    QTest::newRow("zone by interface name") << "fe80::1%lo"
                                            << "fe80::1%lo";
    QTest::newRow("zone by interface number")
        << QStringLiteral("fe80::1%%1").arg(if_nametoindex("lo")) << "fe80::1%lo";
    // What inet_pton refuses is a name, as curl reads a no_proxy entry: the address forms of
    // inet_aton never turn a name into an address.
    for (const char* name :
         {"127.1", "0x7f.0.0.1", "2130706433", "010.0.0.1", "1.2.3", "256.1.1.1", "1.2.3.4.",
          " 1.2.3.4", "1.2.3.4 ", "[::1]", "1::2::3", "fe80::1%", "fe80::1%no-such-interface",
          "1.2.3.4%lo", "localhost", "1.2.3.4/8", ""})
        QTest::addRow("not an address: \"%s\"", name) << name << "";
    QTest::newRow("not an address: a NUL inside") << QString::fromLatin1("1.2.3.4\0x", 9) << "";
    QTest::newRow("not an address: full-width digits") << QStringLiteral("１.2.3.4") << "";
}

void TestIpAddress::reading() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    const IpAddress address(text);
    QCOMPARE(address.isNull(), written.isEmpty());
    QCOMPARE(address.toString(), written);
    if (!address.isNull())
        QVERIFY(IpAddress(written) == address);
}

void TestIpAddress::matching_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("network");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("matches");

    QTest::newRow("in a /8") << "10.200.3.4"
                             << "10.0.0.0" << 8 << true;
    QTest::newRow("outside a /8") << "11.0.0.1"
                                  << "10.0.0.0" << 8 << false;
    QTest::newRow("bits within a byte") << "192.168.31.1"
                                        << "192.168.16.0" << 20 << true;
    QTest::newRow("just past a /20") << "192.168.32.1"
                                     << "192.168.16.0" << 20 << false;
    QTest::newRow("/32 is the address") << "1.2.3.4"
                                        << "1.2.3.4" << 32 << true;
    QTest::newRow("/0 takes every address of the family") << "9.9.9.9"
                                                          << "1.2.3.4" << 0 << true;
    QTest::newRow("more bits than the address has") << "1.2.3.4"
                                                    << "1.2.3.4" << 33 << false;
    QTest::newRow("negative bits") << "1.2.3.4"
                                   << "1.2.3.4" << -1 << false;
    QTest::newRow("IPv6 /64") << "2001:db8:0:1::5"
                              << "2001:db8:0:1::" << 64 << true;
    QTest::newRow("IPv6 outside a /63") << "2001:db8:0:4::5"
                                        << "2001:db8:0:2::" << 63 << false;
    QTest::newRow("IPv6 /128") << "::1"
                               << "::1" << 128 << true;
    QTest::newRow("the families differ, mapped or not") << "::ffff:10.1.1.1"
                                                        << "10.0.0.0" << 8 << false;
    QTest::newRow("a null network") << "10.1.1.1"
                                    << "ten" << 0 << false;
}

void TestIpAddress::matching() {
    QFETCH(QString, address);
    QFETCH(QString, network);
    QFETCH(int, bits);
    QFETCH(bool, matches);
    QCOMPARE(IpAddress(address).isInSubnet(IpAddress(network), bits), matches);
}

void TestIpAddress::socketAddress() {
    sockaddr_storage storage;
    QCOMPARE(IpAddress().toSocketAddress(80, storage), socklen_t(0));

    QCOMPARE(IpAddress("192.168.1.2").toSocketAddress(8080, storage),
             socklen_t(sizeof(sockaddr_in)));
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    QCOMPARE(v4->sin_family, sa_family_t(AF_INET));
    QCOMPARE(ntohs(v4->sin_port), quint16(8080));
    QCOMPARE(ntohl(v4->sin_addr.s_addr), 0xc0a80102u);
    QVERIFY(IpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&storage)) ==
            IpAddress("192.168.1.2"));

    const IpAddress linkLocal("fe80::1:2%lo");
    QCOMPARE(linkLocal.toSocketAddress(443, storage), socklen_t(sizeof(sockaddr_in6)));
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    QCOMPARE(v6->sin6_family, sa_family_t(AF_INET6));
    QCOMPARE(ntohs(v6->sin6_port), quint16(443));
    QCOMPARE(v6->sin6_scope_id, if_nametoindex("lo"));
    QCOMPARE(v6->sin6_addr.s6_addr[0], 0xfe);
    QCOMPARE(v6->sin6_addr.s6_addr[15], 2);
    const IpAddress back =
        IpAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&storage));
    QVERIFY(back == linkLocal);
    QCOMPARE(back.toString(), QStringLiteral("fe80::1:2%lo"));
}

void TestIpAddress::lookUp() {
    // An address is its own answer; localhost comes from the hosts file.
    QCOMPARE(LookUpHost("127.0.0.1"), QList<IpAddress>{IpAddress("127.0.0.1")});
    const QList<IpAddress> local = LookUpHost("localhost");
    QVERIFY(!local.isEmpty());
    for (const IpAddress& address : local)
        QVERIFY2(address == IpAddress("127.0.0.1") || address == IpAddress("::1"),
                 qPrintable(address.toString()));
    QVERIFY(LookUpHost(QString()).isEmpty());
    QVERIFY(LookUpHost(QString::fromLatin1("localhost\0.example", 18)).isEmpty());
}

TELMORA_TEST_MAIN_CORE(TestIpAddress)
#include "test_ip_address.moc"
