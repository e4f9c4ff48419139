// The HTTP client on its own, against a scripted server on 127.0.0.1: replies that never end
// or trickle fail on a limit instead of growing memory or holding the thread, repainting goes
// by time, and a content reaches its file only when whole.
#include "common/test_files.h"
#include "common/test_main.h"
#include "http/failure_cause.h"
#include "http/tidhttp.h"
#include "scripted_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <optional>
#include <sys/stat.h>

using Script = QList<Exchange>;
// Lets a script travel in a QTest data column.
Q_DECLARE_METATYPE(Script)

// A fetch with the validators of an earlier one: what each request carried, and how it ended.
struct Conditional {
    QByteArray validatorsPath; // where the validators came from; empty: the fetch has none
    QByteArray etag;
    QByteArray lastModified;
    Script script;
    QByteArrayList sent; // the validator lines of each request, joined by "|"
    int failedWith = 0;  // the status of the reply the fetch failed on; 0: it returned
    // Whether the result reports the content as unchanged.
    bool notModified = false;
    QByteArray keptEtag; // the ETag the result carries
};
Q_DECLARE_METATYPE(Conditional)

namespace {

// The whole-fetch limit of boundedReply; the expected reason "did not end within 2 s" has to agree
// with it.
constexpr int kDeadlineMs = 2000;

// The address the validator rows resolve their paths against, on the server's own port.
QString listingUrl(const ScriptedServer& server) {
    return QStringLiteral("http://127.0.0.1:%1/download/showtime.zip").arg(server.port());
}

// The process's peak resident memory so far, in KiB.
qint64 PeakMemoryKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Takes a content and keeps none of it: what a hostile reply costs is the client's alone.
class DiscardSink : public ContentSink {
public:
    // Accepts every write and keeps nothing, so any memory growth in boundedReply belongs to the
    // client.
    void Write(const char*, qint64) override {}
};

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void boundedReply_data();
    void boundedReply();
    void stagedFile_data();
    void stagedFile();
    void eventsDuringTransfer();
    void failureCauses();
    void webPages_data();
    void webPages();
    void conditionalRequests_data();
    void conditionalRequests();
};

void TestHttpClient::boundedReply_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("reason"); // part of the failure's message

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const QString tooLarge = QStringLiteral("header section too large");
    const QString tooMany = QStringLiteral("too many header lines");
    const QString late = QStringLiteral("did not end within 2 s");

    // Each entry is {pieces, closeAfter, endless}, with gapMs left at its 100 ms default, and an
    // endless reply resends its last piece until the client closes. Here 64 header lines of about
    // 1010 bytes each, roughly 64 KB per send, should fail with the size reason.
    QTest::newRow("a header section that never ends")
        << Script{{{ok, ("X-Flood: " + QByteArray(1000, 'v') + "\r\n").repeated(64)}, false, true}}
        << tooLarge;
    // Six-byte lines: 1000 of them make only 6000 bytes, so the expected reason is the count
    // limit, not the size limit.
    QTest::newRow("endless short header lines")
        << Script{{{ok, QByteArray("X: 1\r\n").repeated(1000)}, false, true}} << tooMany;
    // Each interim reply ends with an empty line; the row expects them to be counted as header
    // lines.
    QTest::newRow("endless interim replies")
        << Script{{{QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(1000)}, false, true}}
        << tooMany;
    // One valid chunk and the last-chunk line, then trailers without end.
    QTest::newRow("endless trailers")
        << Script{{{chunked + "2\r\nok\r\n0\r\n", QByteArray("X-T: 1\r\n").repeated(1000)},
                   false,
                   true}}
        << tooMany;
    // Every chunk is well formed, so neither the size nor the count limit stops it; only totalMs
    // ends the fetch.
    QTest::newRow("endless one-byte chunks outlast the deadline")
        << Script{{{chunked, QByteArray("1\r\nx\r\n").repeated(1000)}, false, true}} << late;
    // A head announcing 100 bytes, followed by 40 one-byte pieces sent 100 ms apart: about 4 s in
    // all, past the 2 s deadline, while each gap stays under the 1000 ms read limit.
    QByteArrayList trickle{ok + "Content-Length: 100\r\n\r\n"};
    for (int i = 0; i < 40; ++i)
        trickle.append("x");
    QTest::newRow("a byte every 100 ms outlasts the deadline")
        << Script{{trickle, false, false}} << late;
}

void TestHttpClient::boundedReply() {
    QFETCH(Script, script);
    QFETCH(QString, reason);

    ScriptedServer server(script);
    TIdHTTP http;
    http.Limits.readMs = 1000;
    // readMs alone never trips on the trickle row; totalMs bounds the whole fetch.
    http.Limits.totalMs = kDeadlineMs;
    int repaints = 0;
    http.OnRepaint = [&] { ++repaints; };
    DiscardSink content;
    const qint64 peakBefore = PeakMemoryKib();
    QElapsedTimer clock;
    clock.start();
    QString failure;
    try {
        http.Get(listingUrl(server), content);
    } catch (const TelmoraError& error) {
        failure = error.message();
    }
    const qint64 elapsedMs = clock.elapsed();

    QVERIFY2(failure.contains(reason), qPrintable(failure));
    // Allows up to 3000 ms: the 2000 ms deadline plus one second.
    QVERIFY2(elapsedMs < kDeadlineMs + 1000, "the deadline holds for the whole fetch");
    // 16 * 1024 KiB is at most 16 MiB of peak growth.
    QVERIFY2(PeakMemoryKib() - peakBefore < 16 * 1024, "a hostile reply does not grow memory");
    // At most one repaint per interval, besides the forced ones after the few status events.
    constexpr int kStatusEvents = 5;
    // elapsedMs / kRepaintIntervalMs counts the whole intervals, and the + 1 covers a partial last
    // one.
    QVERIFY2(repaints <= elapsedMs / TIdHTTP::kRepaintIntervalMs + 1 + kStatusEvents,
             qPrintable(QStringLiteral("%1 repaints in %2 ms").arg(repaints).arg(elapsedMs)));
}

void TestHttpClient::stagedFile_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("planted"); // what lies at the temporary name beforehand
    QTest::addColumn<std::optional<QByteArray>>("archive");

    // closeAfter is true in each row, so the server closes the connection after its one reply.
    const Script whole{{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, true, false}};
    // Ten bytes announced, five sent, then the close: a cut content.
    const Script cut{{{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"}, true, false}};
    QTest::newRow("whole content") << whole << QString() << std::optional<QByteArray>("hello");
    QTest::newRow("a leftover is replaced")
        << whole << QStringLiteral("leftover") << std::optional<QByteArray>("hello");
    QTest::newRow("a planted link is replaced, never written through")
        << whole << QStringLiteral("link") << std::optional<QByteArray>("hello");
    QTest::newRow("a cut content leaves no file")
        << cut << QString() << std::optional<QByteArray>();
    QTest::newRow("a cut chunked content leaves no file")
        << Script{{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"}, true, false}}
        << QString() << std::optional<QByteArray>();
    QTest::newRow("a failure reply leaves no file")
        << Script{{{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}, true, false}}
        << QString() << std::optional<QByteArray>();
}

void TestHttpClient::stagedFile() {
    QFETCH(Script, script);
    QFETCH(QString, planted);
    QFETCH(std::optional<QByteArray>, archive);

    QTemporaryDir folder;
    const QString outside = folder.filePath(QStringLiteral("outside"));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("work")));
    // work/ holds only the download's files, and outside lies beside it, so a write through a
    // planted link would change outside.
    const QString work = folder.filePath(QStringLiteral("work/"));
    WriteTestFile(outside, "keep");
    if (planted == QLatin1String("leftover"))
        WriteTestFile(work + QStringLiteral("qvox.zip.part"), "an older, longer download");
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(outside, work + QStringLiteral("qvox.zip.part")));

    ScriptedServer server(script);
    TIdHTTP http;
    http.Limits.readMs = 1000;
    bool failed = false;
    try {
        // Inside the try, so the StagedFile is destroyed before the directory is inspected, on
        // failure as on success.
        StagedFile file(work, QStringLiteral("qvox.zip"));
        http.Get(listingUrl(server), file);
        // Between Get and Commit the content exists only under partPath.
        QVERIFY2(QFileInfo::exists(file.partPath()), "the content lands beside the archive");
        QVERIFY2(!QFileInfo::exists(work + QStringLiteral("qvox.zip")), "not yet under its name");
        file.Commit();
    } catch (const TelmoraError&) {
        failed = true;
    }

    QCOMPARE(failed, !archive.has_value());
    // Only the archive, or nothing: no .part file or leftover may remain in work/.
    QCOMPARE(QDir(work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             archive ? QStringList{QStringLiteral("qvox.zip")} : QStringList{});
    if (archive) {
        QVERIFY2(!QFileInfo(work + QStringLiteral("qvox.zip")).isSymLink(), "a file of its own");
        QCOMPARE(ReadFile(work + QStringLiteral("qvox.zip")), *archive);
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(work + QStringLiteral("qvox.zip")).constData(), &info) ==
                0);
        // The low twelve mode bits, special bits included, must be exactly 0644.
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
    }
    // outside keeps its bytes in every row, planted link or not.
    QCOMPARE(ReadFile(outside), QByteArray("keep"));
}

// The window lets events through while the transfer blocks it: none of them may take bytes of
// the reply from the connection.
void TestHttpClient::eventsDuringTransfer() {
    // 4 MiB whose byte values follow i * 7 + i / 251, so bytes that are lost, doubled or out of
    // order do not match.
    QByteArray content(4 << 20, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + i / 251);
    ScriptedServer server({{{"HTTP/1.1 200 OK\r\nContent-Length: " +
                             QByteArray::number(content.size()) + "\r\n\r\n" + content},
                            true,
                            false}});
    TIdHTTP http;
    // Runs the event loop from inside every work event, as the window does during a transfer.
    http.OnWork = [](qint64) { QCoreApplication::processEvents(); };
    BufferSink sink;
    http.Get(listingUrl(server), sink);
    QVERIFY2(sink.bytes() == content, "the content arrives whole and in order");
}

// What the status line names as the cause of a failed fetch.
void TestHttpClient::failureCauses() {
    // Returns the cause text of the fetch's failure, or a marker when the fetch did not fail.
    const auto causeOf = [](TIdHTTP& http, const QString& url) {
        DiscardSink sink;
        try {
            http.Get(url, sink);
        } catch (const TelmoraError& error) {
            return FetchFailureCause(error);
        }
        return QStringLiteral("(no failure)");
    };
    TIdHTTP http;
    http.Proxies = {};
    http.Resolve = [](const QString&) { return QList<IpAddress>{}; };
    // The expected cause ends with the host exactly as written in the URL.
    QCOMPARE(causeOf(http, QStringLiteral("http://lisitng.example/a.zip")),
             QStringLiteral("找不到主机 lisitng.example"));
    // A port with nothing listening gives a refused connection.
    QCOMPARE(causeOf(http, QStringLiteral("http://127.0.0.1:%1/a.zip").arg(closedPort())),
             QStringLiteral("连接被拒绝"));
    // {pieces, closeAfter}: a 503 reply that closes its connection becomes a cause naming the
    // status number.
    ScriptedServer server({{{"HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n"}, true}});
    QCOMPARE(causeOf(http, listingUrl(server)), QStringLiteral("服务器返回 HTTP 503"));
    // The timeout cause is checked through ConnectFailureOf with ETIMEDOUT, without waiting for a
    // real timeout.
    QCOMPARE(ConnectFailureCause(ConnectFailureOf(ETIMEDOUT), {}), QStringLiteral("连接超时"));
    // An empty cause leaves the text as it is.
    QCOMPARE(WithCause(QStringLiteral("网络未连接!"), {}), QStringLiteral("网络未连接!"));
}

void TestHttpClient::webPages_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<bool>("webPage");
    // Only the start is tested: a byte-order mark and white space before the doctype still count,
    // while a zip signature hides the later <html>.
    QTest::newRow("doctype") << QByteArray("\xef\xbb\xbf \r\n<!DOCTYPE HTML>") << true;
    QTest::newRow("html") << QByteArray("<html lang=zh>") << true;
    QTest::newRow("xhtml") << QByteArray("<?xml version=\"1.0\"?>\n<html xmlns=x>") << true;
    // An XML declaration counts only when an html element follows it.
    QTest::newRow("an XMLTV guide")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>") << false;
    QTest::newRow("a zip") << QByteArray("PK\x03\x04<html>") << false;
    QTest::newRow("gzip") << QByteArray("\x1f\x8b\x08") << false;
}

void TestHttpClient::webPages() {
    QFETCH(QByteArray, start);
    QFETCH(bool, webPage);
    QCOMPARE(LooksLikeWebPage(start), webPage);
}

void TestHttpClient::conditionalRequests_data() {
    QTest::addColumn<Conditional>("fetch");
    // The ETag keeps its quotes, as sent on the wire.
    const QByteArray etag = "\"v1\"";
    const QByteArray date = "Wed, 16 Dec 2026 06:00:00 GMT";
    // The expected validator lines of one request, joined by | as conditionalRequests joins them.
    const QByteArray bothSent = "If-None-Match: \"v1\"|If-Modified-Since: " + date;
    // Both flags are false, so the server keeps the connection open for a follow-up request.
    const Exchange notModified{{"HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"}};
    const Exchange changed{{"HTTP/1.1 200 OK\r\nETag: \"v2\"\r\nLast-Modified: " + date +
                            "\r\nContent-Length: 3\r\n\r\nnew"}};
    const Exchange toOther{
        {"HTTP/1.1 302 Found\r\nLocation: /other.zip\r\nContent-Length: 0\r\n\r\n"}};

    QTest::newRow("unchanged: a 304 to the validators") << Conditional{
        "/download/showtime.zip", etag, date, {notModified}, {bothSent}, 0, true, etag};
    QTest::newRow("changed: the new content and its validators") << Conditional{
        "/download/showtime.zip", etag, date, {changed}, {bothSent}, 0, false, "\"v2\""};
    // No validators: sent holds one empty entry for the single request, and the 304 fails with its
    // status.
    QTest::newRow("a 304 to a request without validators is a failure")
        << Conditional{{}, {}, {}, {notModified}, {""}, 304, false, {}};
    QTest::newRow("validators of another address are not sent, and its 304 fails")
        << Conditional{"/download/other.zip", etag, date, {notModified}, {""}, 304, false, {}};
    // The first request carries the validators and the redirected one to /other.zip carries none,
    // so its 304 does not answer them.
    QTest::newRow("a 304 after a redirect to another address fails")
        << Conditional{"/download/showtime.zip", etag, date,  {toOther, notModified},
                       {bothSent, ""},           304,  false, {}};
    // Validators stored for /other.zip go only with the second request.
    QTest::newRow("validators of the redirect's address go there alone") << Conditional{
        "/other.zip", etag, date, {toOther, notModified}, {"", bothSent}, 0, true, etag};
    // The line break in the ETag keeps it out of the request; only If-Modified-Since is sent, and
    // no ETag is kept.
    QTest::newRow("a value that would end the line is never sent")
        << Conditional{"/download/showtime.zip",
                       "\"v1\"\r\nX-Injected: 1",
                       date,
                       {notModified},
                       {"If-Modified-Since: " + date},
                       0,
                       true,
                       {}};
    // A line feed in the ETag and a control character as the date leave nothing to send.
    QTest::newRow("with no value that can be sent, a 304 fails") << Conditional{
        "/download/showtime.zip", "\"v1\"\n", "\x7f", {notModified}, {""}, 304, false, {}};
    // The reply's ETag holds a control character, so the result keeps no ETag.
    QTest::newRow("a reply's validator with a control character is not kept") << Conditional{
        {},   {}, {},    {{{"HTTP/1.1 200 OK\r\nETag: \"a\x01b\"\r\nContent-Length: 0\r\n\r\n"}}},
        {""}, 0,  false, {}};
}

// Validators go back only to the address that gave them, only as clean header lines, and a 304
// stands for "unchanged" only when it answers them.
void TestHttpClient::conditionalRequests() {
    QFETCH(Conditional, fetch);
    ScriptedServer server(fetch.script);
    const QString url = listingUrl(server);
    HttpValidators validators;
    if (!fetch.validatorsPath.isEmpty())
        validators = {QUrl(url).resolved(QUrl(QString::fromLatin1(fetch.validatorsPath))),
                      fetch.etag, fetch.lastModified};
    TIdHTTP http;
    // Needed by the redirect rows; with it off, the 302 itself would be the failure, as in the
    // download test.
    http.HandleRedirects = true;
    BufferSink sink;
    FetchResult result;
    int failedWith = 0;
    // result stays default-constructed when Get throws, and the notModified and keptEtag
    // comparisons rely on that.
    try {
        result = http.Get(url, sink, validators);
    } catch (const HttpReplyError& error) {
        failedWith = error.statusCode();
    }
    QCOMPARE(failedWith, fetch.failedWith);
    QCOMPARE(result.notModified, fetch.notModified);
    QCOMPARE(result.validators.etag, fetch.keptEtag);
    if (result.notModified)
        QVERIFY2(sink.bytes().isEmpty(), "a 304 brings no content");

    QByteArrayList sent;
    for (const QByteArray& request : server.requests()) {
        QByteArrayList lines;
        // Splitting on '\n' leaves the '\r' in place, and trimmed() removes it.
        for (const QByteArray& line : request.split('\n')) {
            if (line.startsWith("If-"))
                lines.append(line.trimmed());
        }
        // One entry per request, empty when the request had no If- line, which is why the expected
        // lists hold empty strings.
        sent.append(lines.join('|'));
        QVERIFY2(!request.contains("X-Injected"), "no header line of the value's own");
        // The described headers come first, in their order.
        const qsizetype firstValidator = request.indexOf("\r\nIf-");
        QVERIFY(firstValidator < 0 || firstValidator > request.indexOf("User-Agent:"));
    }
    QCOMPARE(sent, fetch.sent);
}

TELMORA_TEST_MAIN_CORE(TestHttpClient)
#include "test_http_client.moc"
