// Addresses read from text, compared, written back, and turned into socket addresses; names
// looked up through the system's resolver (localhost only: the tests stay on this machine), and
// look-ups bounded in time against a DNS server on 127.0.0.1 that never answers.
#include "common/test_main.h"
#include "http/connection_wait.h"
#include "http/ip_address.h"
#include "http/probe.h"
#include "http/tidhttp.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A DNS server on 127.0.0.1 that takes queries and never answers.
class SilentDnsServer {
public:
    SilentDnsServer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
    }
    ~SilentDnsServer() { ::close(fd_); }
    SilentDnsServer(const SilentDnsServer&) = delete;
    SilentDnsServer& operator=(const SilentDnsServer&) = delete;

    quint16 port() const { return port_; }
    // Whether a query has arrived (and is left unanswered).
    bool asked() const {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }

private:
    int fd_;
    quint16 port_ = 0;
};

// The IPv4 addresses of HOST, asked by the system's resolver code of the DNS server on
// 127.0.0.1:PORT alone.
QList<IpAddress> AskDnsServer(quint16 port, const QString& host) {
    struct __res_state resolver {};
    if (res_ninit(&resolver) != 0)
        return {};
    const auto close = qScopeGuard([&resolver] { res_nclose(&resolver); });
    resolver.nscount = 1;
    resolver.nsaddr_list[0].sin_family = AF_INET;
    resolver.nsaddr_list[0].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    resolver.nsaddr_list[0].sin_port = htons(port);
    unsigned char answer[NS_PACKETSZ];
    const int length =
        res_nquery(&resolver, host.toLatin1().constData(), ns_c_in, ns_t_a, answer, sizeof answer);
    ns_msg message;
    if (length < 0 || ns_initparse(answer, length, &message) != 0)
        return {};
    QList<IpAddress> addresses;
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record;
        char text[INET_ADDRSTRLEN];
        if (ns_parserr(&message, ns_s_an, i, &record) == 0 && ns_rr_type(record) == ns_t_a &&
            ns_rr_rdlen(record) == 4 && inet_ntop(AF_INET, ns_rr_rdata(record), text, sizeof text))
            addresses.append(IpAddress(QString::fromLatin1(text)));
    }
    return addresses;
}

HostLookUp SilentLookUp(const SilentDnsServer& server) {
    return [port = server.port()](const QString& host) { return AskDnsServer(port, host); };
}

} // namespace

class TestIpAddress : public QObject {
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void matching_data();
    void matching();
    void socketAddress();
    void lookUp();
    void lookUpOnItsThread();
    void silentResolverProbe();
    void silentResolverQuit();
    void silentResolverClient();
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

void TestIpAddress::lookUpOnItsThread() {
    bool timedOut = true;
    const QList<IpAddress> local =
        LookUpWithin("localhost", LookUpHost, QDeadlineTimer(5000), 20, {}, timedOut);
    QVERIFY(!timedOut);
    QVERIFY(local.contains(IpAddress("127.0.0.1")) || local.contains(IpAddress("::1")));
}

// The resolver takes seconds to give up on a silent server; the probe gives up at its limit,
// and lets the window's messages through all the while.
void TestIpAddress::silentResolverProbe() {
    SilentDnsServer dns;
    int waits = 0;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!InternetCheckConnection(
        "http://listings.example/", 1000, ProxySettings{}, [&waits] { ++waits; }, nullptr,
        SilentLookUp(dns)));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 900 && elapsed < 4000, qPrintable(QString::number(elapsed)));
    QVERIFY2(waits >= 10, qPrintable(QString::number(waits)));
    QVERIFY(dns.asked());
}

// A quit asked for during the look-up (whileWaiting throws) ends the wait at once.
void TestIpAddress::silentResolverQuit() {
    SilentDnsServer dns;
    struct Quit {};
    QElapsedTimer clock;
    clock.start();
    const auto quitAfterAMoment = [&clock] {
        if (clock.elapsed() >= 200)
            throw Quit();
    };
    QVERIFY_THROWS_EXCEPTION(Quit, InternetCheckConnection("http://listings.example/", 5000,
                                                           ProxySettings{}, quitAfterAMoment,
                                                           nullptr, SilentLookUp(dns)));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

// The client's look-up is bounded by its connection limit, repainting while it waits.
void TestIpAddress::silentResolverClient() {
    SilentDnsServer dns;
    TIdHTTP http;
    http.Proxies = {};
    http.Limits.connectMs = 1000;
    http.Resolve = SilentLookUp(dns);
    int repaints = 0;
    http.OnRepaint = [&repaints] { ++repaints; };
    QElapsedTimer clock;
    clock.start();
    QString failure;
    try {
        BufferSink sink;
        http.Get("http://listings.example/list.zip", sink);
    } catch (const TelmoraError& error) {
        failure = error.message();
    }
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(failure, QStringLiteral("The host listings.example cannot be found in time"));
    QVERIFY2(elapsed >= 900 && elapsed < 4000, qPrintable(QString::number(elapsed)));
    QVERIFY2(repaints >= 5, qPrintable(QString::number(repaints)));
    QVERIFY(dns.asked());
}

TELMORA_TEST_MAIN_CORE(TestIpAddress)
#include "test_ip_address.moc"
