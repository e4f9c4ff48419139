// How a fetch reaches its server: TLS with the certificate checked, redirects for an address the
// user chose, and the proxies of the environment. Servers, a TLS front and a proxy run on
// 127.0.0.1 with certificates made by the test.
#include "common/test_files.h"
#include "common/test_main.h"
#include "common/tls_servers.h"
#include "http/connection_wait.h"
#include "http/probe.h"
#include "http/tidhttp.h"
#include "http/tls_session.h"
#include "scripted_server.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>
#include <poll.h>
#include <unistd.h>

using Script = QList<Exchange>;
Q_DECLARE_METATYPE(Script)

namespace {

// Where the TLS front's certificate comes from.
enum class Issuer { TestAuthority, Itself, TestAuthorityOtherName };

struct TlsCase {
    Issuer issuer = Issuer::TestAuthority;
    QString host = QStringLiteral("localhost"); // the address's host
    bool trustTestAuthority = true;
    bool closeWithoutAlert = false;
    QByteArray reply = {};
    QString failure = {}; // part of the error's message; empty: the content arrives
};

const QByteArray kReply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
const QByteArray kUntilClose = "HTTP/1.1 200 OK\r\n\r\nhello";

QByteArray Redirect(const QByteArray& status, const QByteArray& location) {
    return "HTTP/1.1 " + status + "\r\nLocation: " + location + "\r\nContent-Length: 3\r\n\r\nbye";
}

// The test's own authority, its CA file, and the server credentials it signs.
class Certificates {
public:
    Certificates()
        : authority(MakeTestAuthority()),
          localhost(MakeServerCredentials({"DNS:localhost", "IP:127.0.0.1"}, authority)) {
        caFile = folder_.filePath(QStringLiteral("test-ca.pem"));
        WriteTestFile(caFile, authority.certificate);
    }
    TestCredentials authority;
    TestCredentials localhost;
    QString caFile;

private:
    QTemporaryDir folder_;
};

// A client that finds every host on 127.0.0.1 and trusts the test's authority.
void PrepareClient(TIdHTTP& http, const Certificates& certificates) {
    http.Resolve = [](const QString&) {
        return QList<IpAddress>{IpAddress(QStringLiteral("127.0.0.1"))};
    };
    http.ExtraCaFile = certificates.caFile;
    http.Limits.readMs = 3000;
    http.Proxies = {};
}

// What a fetch brought: the content, or the failure's message.
struct Outcome {
    QByteArray content;
    QString failure;
    bool routeRefused = false;
};

Outcome Fetch(TIdHTTP& http, const QString& url) {
    Outcome outcome;
    BufferSink sink;
    try {
        http.Get(url, sink);
        outcome.content = sink.bytes();
    } catch (const HttpRouteError& error) {
        outcome.failure = error.message();
        outcome.routeRefused = true;
    } catch (const TelmoraError& error) {
        outcome.failure = error.message();
    }
    return outcome;
}

QString Url(const QString& scheme, const QString& host, quint16 port, const char* path = "/a") {
    return QStringLiteral("%1://%2:%3%4").arg(scheme, host).arg(port).arg(QLatin1String(path));
}

} // namespace
Q_DECLARE_METATYPE(TlsCase)
Q_DECLARE_METATYPE(ProxySettings)

class TestHttpRoutes : public QObject {
    Q_OBJECT
private slots:
    void tls_data();
    void tls();
    void addressWithZone_data();
    void addressWithZone();
    void redirects_data();
    void redirects();
    void redirectAcrossSchemes();
    void chainSharesOneHeaderBudget();
    void proxies_data();
    void proxies();
    void proxyChoice_data();
    void proxyChoice();
    void probeGoesToTheProxy();

private:
    Certificates certificates_;
};

void TestHttpRoutes::tls_data() {
    QTest::addColumn<TlsCase>("row");
    QTest::newRow("trusted, by name") << TlsCase{.reply = kReply};
    QTest::newRow("trusted, by address")
        << TlsCase{.host = QStringLiteral("127.0.0.1"), .reply = kReply};
    QTest::newRow("until close, with the close alert") << TlsCase{.reply = kUntilClose};
    QTest::newRow("until close, cut without the alert")
        << TlsCase{.closeWithoutAlert = true, .reply = kUntilClose, .failure = "may be cut"};
    QTest::newRow("a length survives a close without the alert")
        << TlsCase{.closeWithoutAlert = true, .reply = kReply};
    QTest::newRow("self-signed") << TlsCase{.issuer = Issuer::Itself,
                                            .reply = kReply,
                                            .failure = "not trusted (self-signed certificate)"};
    QTest::newRow("another host's certificate")
        << TlsCase{.issuer = Issuer::TestAuthorityOtherName,
                   .reply = kReply,
                   .failure = "not trusted (hostname mismatch)"};
    QTest::newRow("another address's certificate")
        << TlsCase{.issuer = Issuer::TestAuthorityOtherName,
                   .host = QStringLiteral("127.0.0.1"),
                   .reply = kReply,
                   .failure = "not trusted (IP address mismatch)"};
    QTest::newRow("the system's authorities alone")
        << TlsCase{.trustTestAuthority = false,
                   .reply = kReply,
                   .failure = "not trusted (unable to get local issuer certificate)"};
}

void TestHttpRoutes::tls() {
    QFETCH(TlsCase, row);
    TestCredentials credentials = certificates_.localhost;
    if (row.issuer == Issuer::Itself)
        credentials = MakeServerCredentials({"DNS:localhost", "IP:127.0.0.1"});
    if (row.issuer == Issuer::TestAuthorityOtherName)
        credentials =
            MakeServerCredentials({"DNS:other.example", "IP:10.1.2.3"}, certificates_.authority);
    ScriptedServer server({{{row.reply}, true, false}});
    TlsFront front(server.port(), credentials, row.closeWithoutAlert);
    TIdHTTP http;
    PrepareClient(http, certificates_);
    if (!row.trustTestAuthority)
        http.ExtraCaFile.clear();

    const Outcome outcome = Fetch(http, Url("https", row.host, front.port()));

    QVERIFY2(outcome.failure.contains(row.failure) &&
                 outcome.failure.isEmpty() == row.failure.isEmpty(),
             qPrintable(outcome.failure));
    if (row.failure.isEmpty()) {
        QCOMPARE(outcome.content, QByteArray("hello"));
        QVERIFY(server.requests().value(0).startsWith("GET /a HTTP/1.1\r\n"));
    } else {
        // A refused certificate is reported as such, and nothing is sent in the clear instead.
        QCOMPARE(outcome.routeRefused, row.failure != "may be cut");
        QCOMPARE(server.requests().size(), outcome.routeRefused ? 0 : 1);
    }
}

void TestHttpRoutes::addressWithZone_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("failure");
    QTest::newRow("the address's certificate") << QStringList{"IP:::1"} << QString();
    QTest::newRow("another address's certificate")
        << QStringList{"DNS:localhost", "IP:127.0.0.1"} << "not trusted (IP address mismatch)";
}

// An address with a zone ("https://[::1%25lo]:port/") is checked by its address: the handshake
// with the host "::1%lo" over a connection to the TLS front.
void TestHttpRoutes::addressWithZone() {
    QFETCH(QStringList, names);
    QFETCH(QString, failure);
    // The handshake alone is made: the front then writes into a connection already closed.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const auto restore = qScopeGuard([previous] { std::signal(SIGPIPE, previous); });
    ScriptedServer server({{{kReply}, true, false}});
    TlsFront front(server.port(), MakeServerCredentials(names, certificates_.authority));
    QString error;
    ConnectFailure failed = ConnectFailure::Other;
    const int descriptor = ConnectWithin(IpAddress(QStringLiteral("127.0.0.1")), front.port(),
                                         QDeadlineTimer(3000), 20, {}, error, failed);
    QVERIFY2(descriptor >= 0, qPrintable(error));
    const auto closeDescriptor = qScopeGuard([descriptor] { ::close(descriptor); });
    QString outcome;
    try {
        const std::unique_ptr<TlsContext> context = MakeTlsContext(certificates_.caFile);
        const std::unique_ptr<TlsSession> session =
            context->open(descriptor, QStringLiteral("::1%lo"), QStringLiteral("[::1%lo]:443"));
        for (TlsSession::Wait wait; (wait = session->handshake()) != TlsSession::Wait::None;) {
            pollfd entry{descriptor, short(wait == TlsSession::Wait::Read ? POLLIN : POLLOUT), 0};
            QVERIFY(::poll(&entry, 1, 3000) == 1);
        }
    } catch (const HttpRouteError& refused) {
        outcome = refused.message();
    }
    QVERIFY2(outcome.contains(failure) && outcome.isEmpty() == failure.isEmpty(),
             qPrintable(outcome));
}

void TestHttpRoutes::redirects_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("handleRedirects");
    QTest::addColumn<QByteArrayList>("paths"); // the request paths the server saw, in order
    QTest::addColumn<QString>("failure");

    const auto hops = [](int count) {
        Script script;
        for (int i = 1; i <= count; ++i)
            script.append({{Redirect("302 Found", "/hop" + QByteArray::number(i))}, false, false});
        script.append({{kReply}, false, false});
        return script;
    };
    const auto paths = [](int count) {
        QByteArrayList list{"/a"};
        for (int i = 1; i <= count; ++i)
            list.append("/hop" + QByteArray::number(i));
        return list;
    };
    QTest::newRow("five redirects are followed") << hops(5) << true << paths(5) << QString();
    QTest::newRow("a sixth fails") << hops(6) << true << paths(5) << "More than 5 redirects";
    QTest::newRow("the built-in address never follows one")
        << hops(1) << false << paths(0) << "302 Found";
    QTest::newRow("relative, every redirect status")
        << Script{{{Redirect("301 Moved Permanently", "b/c?q=1")}, false, false},
                  {{Redirect("303 See Other", "../d")}, false, false},
                  {{Redirect("307 Temporary Redirect", "/e")}, false, false},
                  {{Redirect("308 Permanent Redirect", "/f#part")}, false, false},
                  {{kReply}, false, false}}
        << true << QByteArrayList{"/a", "/b/c?q=1", "/d", "/e", "/f"} << QString();
    QTest::newRow("a 300 is no redirect")
        << Script{{{Redirect("300 Multiple Choices", "/b")}, false, false}} << true
        << QByteArrayList{"/a"} << "300 Multiple Choices";
    // An HTTP/1.0 server without keep-alive reads no second request: it closes the connection
    // (here a moment after its reply), and the redirect goes over a new one.
    const QByteArray oldServerRedirect =
        "HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: 3\r\n\r\nbye";
    QTest::newRow("HTTP/1.0 closes the connection")
        << Script{{{oldServerRedirect, ""}, true, false, 300}, {{kReply}, false, false}} << true
        << QByteArrayList{"/a", "/b"} << QString();
    QTest::newRow("to another scheme")
        << Script{{{Redirect("302 Found", "ftp://127.0.0.1/x")}, false, false}} << true
        << QByteArrayList{"/a"} << "not an http or https address";
}

void TestHttpRoutes::redirects() {
    QFETCH(Script, script);
    QFETCH(bool, handleRedirects);
    QFETCH(QByteArrayList, paths);
    QFETCH(QString, failure);

    // The first reply sets a cookie: it comes back along the chain.
    script[0].pieces[0].replace("\r\n\r\n", "\r\nSet-Cookie: chain=1; Path=/\r\n\r\n");
    ScriptedServer server(script);
    TIdHTTP http;
    PrepareClient(http, certificates_);
    http.HandleRedirects = handleRedirects;
    QList<qint64> begins;
    http.OnWorkBegin = [&](qint64 max) { begins.append(max); };

    const Outcome outcome = Fetch(http, Url("http", "127.0.0.1", server.port()));

    QVERIFY2(outcome.failure.contains(failure) && outcome.failure.isEmpty() == failure.isEmpty(),
             qPrintable(outcome.failure));
    QByteArrayList seen;
    for (const QByteArray& request : server.requests()) {
        seen.append(request.split(' ').value(1));
        if (seen.size() > 1)
            QVERIFY2(request.contains("\r\nCookie: chain=1\r\n"), request.constData());
    }
    QCOMPARE(seen, paths);
    if (failure.isEmpty()) {
        QCOMPARE(outcome.content, QByteArray("hello"));
        // Only the listing's own content moves the progress bar.
        QCOMPARE(begins, QList<qint64>{5});
    }
}

// http may lead to https; https never leads back to plain http, whose address is never asked.
void TestHttpRoutes::redirectAcrossSchemes() {
    ScriptedServer secure({{{kReply}, true, false}});
    TlsFront front(secure.port(), certificates_.localhost);
    ScriptedServer plain(
        {{{Redirect("301 Moved Permanently",
                    Url("https", "localhost", front.port(), "/secure").toLatin1())},
          false,
          false}});
    TIdHTTP http;
    PrepareClient(http, certificates_);
    http.HandleRedirects = true;
    QCOMPARE(Fetch(http, Url("http", "127.0.0.1", plain.port())).content, QByteArray("hello"));
    QVERIFY(secure.requests().value(0).startsWith("GET /secure HTTP/1.1\r\n"));

    ScriptedServer target({{{kReply}, true, false}});
    ScriptedServer downgrading(
        {{{Redirect("302 Found", Url("http", "127.0.0.1", target.port()).toLatin1())},
          true,
          false}});
    TlsFront downgradingFront(downgrading.port(), certificates_.localhost);
    const Outcome refused = Fetch(http, Url("https", "localhost", downgradingFront.port()));
    QVERIFY2(refused.routeRefused && refused.failure.contains("from https to http was refused"),
             qPrintable(refused.failure));
    QCOMPARE(target.connections(), 0);
}

// Redirects can't multiply the header budget: their header sections count together.
void TestHttpRoutes::chainSharesOneHeaderBudget() {
    const QByteArray padding = QByteArray("X-Pad: 1\r\n").repeated(8);
    Script script;
    for (int i = 0; i < 5; ++i) {
        QByteArray redirect = Redirect("302 Found", "/next");
        script.append({{redirect.replace("\r\n\r\n", "\r\n" + padding + "\r\n")}, false, false});
    }
    script.append({{kReply}, false, false});
    ScriptedServer server(script);
    TIdHTTP http;
    PrepareClient(http, certificates_);
    http.HandleRedirects = true;
    // Each reply alone has 12 lines, well within 40; five of them are not.
    http.Limits.head.lines = 40;
    const Outcome outcome = Fetch(http, Url("http", "127.0.0.1", server.port()));
    QVERIFY2(outcome.failure.contains("too many header lines"), qPrintable(outcome.failure));
}

void TestHttpRoutes::proxies_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("noProxy");
    QTest::addColumn<QByteArray>("refusal");    // the proxy's answer to everything, if any
    QTest::addColumn<QByteArray>("proxyHeard"); // the request line the proxy saw; empty: none
    QTest::addColumn<QString>("failure");

    QTest::newRow("plain http, absolute form")
        << "http"
        << "" << QByteArray() << QByteArray("GET http://127.0.0.1:PORT/a HTTP/1.1") << QString();
    QTest::newRow("https through a tunnel")
        << "https"
        << "" << QByteArray() << QByteArray("CONNECT localhost:PORT HTTP/1.1") << QString();
    QTest::newRow("no_proxy names the host")
        << "https"
        << "example.org, .LOCALHOST:8080" << QByteArray() << QByteArray() << QString();
    QTest::newRow("no_proxy names another")
        << "http"
        << "localhost,10.0.0.0/8" << QByteArray()
        << QByteArray("GET http://127.0.0.1:PORT/a HTTP/1.1") << QString();
    QTest::newRow("the tunnel refused")
        << "https"
        << "" << QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")
        << QByteArray("CONNECT localhost:PORT HTTP/1.1")
        << "refused the tunnel to localhost:PORT: HTTP/1.1 407";
}

void TestHttpRoutes::proxies() {
    QFETCH(QString, scheme);
    QFETCH(QString, noProxy);
    QFETCH(QByteArray, refusal);
    QFETCH(QByteArray, proxyHeard);
    QFETCH(QString, failure);

    ScriptedServer server({{{kReply}, true, false}});
    TlsFront front(server.port(), certificates_.localhost);
    const bool tls = scheme == u"https";
    const quint16 port = tls ? front.port() : server.port();
    proxyHeard.replace("PORT", QByteArray::number(port));
    failure.replace(QStringLiteral("PORT"), QString::number(port));
    TestProxy proxy(refusal);
    TIdHTTP http;
    PrepareClient(http, certificates_);
    // The password holds characters a URL escapes; it must never appear in a message.
    const QString proxyUrl = QStringLiteral("http://user:p%40ss@127.0.0.1:%1").arg(proxy.port());
    (tls ? http.Proxies.httpsProxy : http.Proxies.httpProxy) = proxyUrl;
    http.Proxies.noProxy = noProxy;

    const Outcome outcome = Fetch(http, Url(scheme, tls ? "localhost" : "127.0.0.1", port));

    QVERIFY2(outcome.failure.contains(failure) && outcome.failure.isEmpty() == failure.isEmpty(),
             qPrintable(outcome.failure));
    QVERIFY(!outcome.failure.contains(QLatin1String("ss")));
    const QByteArrayList heard = proxy.requests();
    QCOMPARE(heard.size(), proxyHeard.isEmpty() ? 0 : 1);
    if (!proxyHeard.isEmpty()) {
        QCOMPARE(heard[0].left(heard[0].indexOf("\r\n")), proxyHeard);
        QVERIFY2(heard[0].contains("\r\nProxy-Authorization: Basic " +
                                   QByteArray("user:p@ss").toBase64() + "\r\n"),
                 heard[0].constData());
    }
    if (failure.isEmpty()) {
        QCOMPARE(outcome.content, QByteArray("hello"));
        // The server hears what the proxy passed on; through a tunnel or directly it hears the
        // plain request, and never the proxy's password.
        const bool passedOn = !tls && !proxyHeard.isEmpty();
        const QByteArray request = server.requests().value(0);
        QCOMPARE(request.startsWith(proxyHeard + "\r\n"), passedOn);
        QCOMPARE(request.startsWith("GET /a HTTP/1.1\r\n"), !passedOn);
        QCOMPARE(request.contains("Proxy-Authorization"), passedOn);
    }
}

void TestHttpRoutes::proxyChoice_data() {
    QTest::addColumn<ProxySettings>("settings");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("proxy"); // host:port, "-" for none, or part of the refusal

    const ProxySettings both{.httpProxy = "proxy.lan:3128", .httpsProxy = "http://secure.lan"};
    QTest::newRow("http uses http_proxy") << both << "http://a.example/x"
                                          << "proxy.lan:3128";
    QTest::newRow("https uses https_proxy, port 1080 by default") << both << "https://a.example/x"
                                                                  << "secure.lan:1080";
    QTest::newRow("all_proxy when the scheme's own is unset")
        << ProxySettings{.httpProxy = "h:1", .allProxy = "all:2"} << "https://a.example/"
        << "all:2";
    QTest::newRow("nothing set") << ProxySettings{} << "http://a.example/"
                                 << "-";
    const auto except = [](const char* noProxy) {
        return ProxySettings{.httpProxy = "p:1", .noProxy = noProxy};
    };
    QTest::newRow("no_proxy *") << except("*") << "http://a.example/"
                                << "-";
    QTest::newRow("no_proxy domain suffix")
        << except("other.org example.com") << "http://www.EXAMPLE.com/"
        << "-";
    QTest::newRow("no_proxy is no substring") << except("example.com") << "http://badexample.com/"
                                              << "p:1";
    QTest::newRow("no_proxy leading dot, port ignored")
        << except(".example.com:8080") << "http://example.com:9/"
        << "-";
    QTest::newRow("no_proxy subnet") << except("192.168.0.0/16") << "http://192.168.4.5/"
                                     << "-";
    QTest::newRow("no_proxy IPv6") << except("[::1]") << "http://[::1]:8080/"
                                   << "-";
    // Only the plain address forms are addresses, as in curl; an inet_aton form is a name.
    QTest::newRow("no_proxy short address form is a name")
        << except("127.1,0x7f.0.0.1") << "http://127.0.0.1/"
        << "p:1";
    QTest::newRow("a socks proxy is refused")
        << ProxySettings{.httpProxy = "socks5://me:secret@p:1"} << "http://a.example/"
        << "socks5 proxy";
}

void TestHttpRoutes::proxyChoice() {
    QFETCH(ProxySettings, settings);
    QFETCH(QString, url);
    QFETCH(QString, proxy);
    const QUrl address(url);
    QString chosen;
    try {
        const std::optional<Proxy> found = ProxyFor(settings, address.scheme(), address.host());
        chosen = found ? found->name() : QStringLiteral("-");
    } catch (const HttpRouteError& error) {
        chosen = error.message();
        QVERIFY(!chosen.contains(QLatin1String("secret")));
    }
    QVERIFY2(chosen.contains(proxy), qPrintable(chosen));
}

// Behind a proxy the server itself may be out of reach: the network check asks the proxy.
void TestHttpRoutes::probeGoesToTheProxy() {
    ListeningPort proxy;
    const QString unreachable = Url("https", "127.0.0.1", closedPort(), "/");
    ProxySettings settings{.httpsProxy = QStringLiteral("127.0.0.1:%1").arg(proxy.port())};
    QVERIFY(InternetCheckConnection(unreachable, 2000, settings));
    settings.noProxy = QStringLiteral("127.0.0.1");
    QVERIFY(!InternetCheckConnection(unreachable, 2000, settings));
    QVERIFY(!InternetCheckConnection(unreachable, 2000, ProxySettings{}));
}

TELMORA_TEST_MAIN_CORE(TestHttpRoutes)
#include "test_http_routes.moc"
