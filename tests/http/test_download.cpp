// The listing download end to end: the update's download stage and its client against a
// scripted server on 127.0.0.1, reporting to a recording view in place of the window. Each row
// checks what the server received, the events in order, and what the user is left with: the
// status line, the progress bar, the update button, the archive file and the extraction timer.
#include "common/recording_view.h"
#include "common/test_main.h"
#include "http/tidhttp.h"
#include "platform/error.h"
#include "platform/ttimer.h"
#include "scripted_server.h"
#include "store/workdir.h"
#include "update/listing_update.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <optional>

using Script = QList<Exchange>;
// Lets QTest carry a whole script in a data column for QFETCH.
Q_DECLARE_METATYPE(Script)

namespace {

// The status texts the view must end with; the rows compare them exactly.
const QString kStatusBusy = QStringLiteral("正在更新数请稍后...");
const QString kStatusDone = QStringLiteral("下载完毕,程序正在更新本地数据请稍后...");
const QString kStatusOffline = QStringLiteral("网络未连接!");
const QString kStatusExists = QStringLiteral("您要下载的文件已经存在!");
const QString kInitialProgress = QStringLiteral("0/100");
// Stays in failed when download() returns without throwing.
constexpr int kNotFailed = 0;
constexpr int kTransferFailed = -1; // a failure that is not a reply

// The request for the initial path, as the server must see it; %PORT% stands for the port.
QByteArray request(const QByteArray& cookie = {}) {
    // Built by concatenation so that the Cookie line, when given, comes last before the empty
    // line; request("sid=abc123") adds "Cookie: sid=abc123\r\n" after the User-Agent line.
    return "GET /download/showtime.zip HTTP/1.1\r\n"
           "Content-Type: text/html\r\n"
           "Host: 127.0.0.1:%PORT%\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
           (cookie.isEmpty() ? QByteArray() : "Cookie: " + cookie + "\r\n") + "\r\n";
}

// The pieces of a reply are far enough apart that each arrives on its own even on a busy
// machine: the work events follow what has arrived.
constexpr int kPieceGapMs = 300;

// A reply after which the server waits for another request on the same connection.
Exchange kept(QByteArrayList pieces) {
    return {std::move(pieces), false, false, kPieceGapMs};
}

// A reply after which the server closes the connection.
Exchange closing(QByteArrayList pieces) {
    return {std::move(pieces), true, false, kPieceGapMs};
}

QString statusName(TIdStatus status) {
    // Gives the names used in the expected event lists; any other value yields an empty string.
    switch (status) {
    case TIdStatus::hsResolving:
        return QStringLiteral("Resolving");
    case TIdStatus::hsConnecting:
        return QStringLiteral("Connecting");
    case TIdStatus::hsConnected:
        return QStringLiteral("Connected");
    case TIdStatus::hsStatusText:
        return QStringLiteral("StatusText");
    case TIdStatus::hsDisconnected:
        return QStringLiteral("Disconnected");
    case TIdStatus::hsDisconnecting:
        return QStringLiteral("Disconnecting");
    }
    return {};
}

// Records every event of the update's client in order, then hands it to the update's own
// handler; notes whether the update button was ever enabled while an event fired.
struct EventLog {
    QStringList events;
    bool buttonEnabledDuringFetch = false;

    // Must run after the update has installed its handlers, since each wrapper captures the
    // current handler as inner and calls it after recording; the button is sampled before the
    // update's own handler runs.
    void attach(TIdHTTP& http, const RecordingView& view) {
        const auto note = [this, &view](const QString& event) {
            events.append(event);
            // Or-ed, so a single event with the button enabled keeps the flag set.
            buttonEnabledDuringFetch |= view.updateButton;
        };
        http.OnStatus = [note, inner = http.OnStatus](TIdStatus status, const QString& text) {
            note(statusName(status));
            inner(status, text);
        };
        http.OnWorkBegin = [note, inner = http.OnWorkBegin](qint64 max) {
            note(QStringLiteral("Begin %1").arg(max));
            inner(max);
        };
        http.OnWork = [note, inner = http.OnWork](qint64 count) {
            note(QStringLiteral("Work %1").arg(count));
            inner(count);
        };
        http.OnWorkEnd = [note, inner = http.OnWorkEnd] {
            note(QStringLiteral("End"));
            inner();
        };
    }
};

} // namespace

class TestDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void download_data();
    void download();
};

// The working folder must exist before any row writes its archive there.
void TestDownload::initTestCase() {
    QVERIFY(QDir().mkpath(workingFolderPath()));
}

void TestDownload::download_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<QString>("host"); // "127.0.0.1" for the scripted server
    QTest::addColumn<bool>("probeReaches");
    QTest::addColumn<bool>("archiveExists");      // a file of the archive name lies there
    QTest::addColumn<QByteArrayList>("requests"); // as the server saw them
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("progress"); // "position/maximum"
    QTest::addColumn<std::optional<QByteArray>>("archive");
    QTest::addColumn<bool>("timerArmed");
    QTest::addColumn<int>("failure"); // the reply's status, kNotFailed or kTransferFailed

    const QString local = QStringLiteral("127.0.0.1");
    const QByteArray big(71000, 'z');
    const QStringList connect{"Connecting", "Connected"};

    // The 71000 bytes arrive as a 1000-byte piece and then the rest; the expected work counts step
    // by 32768 (1000, 33768, 66536) before reaching 71000. Among the rows that connect, those
    // whose events end with End expect kStatusDone, while a disconnect after End, or no End at
    // all, leaves kStatusBusy.
    QTest::newRow("200 with a length, connection kept")
        << Script{kept({"HTTP/1.1 200 OK\r\nContent-Length: 71000\r\n\r\n" + big.left(1000),
                        big.mid(1000)})}
        << 1 << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 71000", "Work 1000",  "Work 33768",
                                 "Work 66536",  "Work 71000", "End"}
        << kStatusDone << "71000/71000" << std::optional(big) << true << kNotFailed;
    // The server closes after the reply, so Disconnecting and Disconnected follow End and the busy
    // status remains.
    QTest::newRow("200 with a length, Connection: close")
        << Script{closing({"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\n"
                           "hello"})}
        << 1 << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 5", "Work 5", "End", "Disconnecting", "Disconnected"}
        << kStatusBusy << "5/5" << std::optional<QByteArray>("hello") << true << kNotFailed;
    // The row expects the timer armed as for a success, yet no archive, and failure holds 404.
    QTest::newRow("404 with content")
        << Script{kept({"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"})} << 1
        << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 9", "Work 9", "End"} << kStatusDone << "9/9"
        << std::optional<QByteArray>() << true << 404;
    // HandleRedirects is off in download(), so the Location is not fetched and 302 is reported as
    // the failure.
    QTest::newRow("302 is not followed")
        << Script{kept({"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x.zip\r\n"
                        "Content-Length: 5\r\n\r\nmoved"})}
        << 1 << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 5", "Work 5", "End"} << kStatusDone << "5/5"
        << std::optional<QByteArray>() << true << 302;
    // A Location on a 200 also makes the fetch fail with that status.
    QTest::newRow("200 with Location fails")
        << Script{kept({"HTTP/1.1 200 OK\r\nLocation: /x.zip\r\nContent-Length: 5\r\n\r\nhello"})}
        << 1 << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 5", "Work 5", "End"} << kStatusDone << "5/5"
        << std::optional<QByteArray>() << true << 200;
    // No content means no work events: progress keeps its initial value and the timer stays off,
    // yet an empty archive file is written.
    QTest::newRow("204 saves an empty archive")
        << Script{kept({"HTTP/1.1 204 No Content\r\n\r\n"})} << 1 << local << true << false
        << QByteArrayList{request()} << connect << kStatusBusy << kInitialProgress
        << std::optional<QByteArray>("") << false << kNotFailed;
    QTest::newRow("length 0 saves an empty archive")
        << Script{kept({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"})} << 1 << local << true
        << false << QByteArrayList{request()} << connect << kStatusBusy << kInitialProgress
        << std::optional<QByteArray>("") << false << kNotFailed;
    // Each chunk gets its own Begin, Work and End, so progress ends at the last chunk's 4/4; the
    // extension ;x=1 is skipped and the archive is the three chunks joined.
    QTest::newRow("three chunks")
        << Script{kept({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "5\r\nhello\r\n3;x=1\r\nabc\r\n4\r\nwxyz\r\n0\r\n\r\n"})}
        << 1 << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"StatusText", "Begin 5", "Work 5",  "End",    "Begin 3",
                                 "Work 3",     "End",     "Begin 4", "Work 4", "End"}
        << kStatusDone << "4/4" << std::optional<QByteArray>("helloabcwxyz") << true << kNotFailed;
    // Three of the five announced bytes arrive before the close, so progress shows 3/5 and no
    // archive remains.
    QTest::newRow("chunked content cut off")
        << Script{closing({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"})} << 1
        << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"StatusText", "Begin 5", "Work 3", "End", "Disconnected"}
        << kStatusBusy << "3/5" << std::optional<QByteArray>() << true << kTransferFailed;
    // The announced length alone makes the fetch fail, so no work events fire and progress keeps
    // its initial value.
    QTest::newRow("announced content over the cap fails before it is read")
        << Script{kept({"HTTP/1.1 200 OK\r\nContent-Length: 536870913\r\n\r\nabc"})} << 1 << local
        << true << false << QByteArrayList{request()}
        << connect + QStringList{"Disconnecting", "Disconnected"} << kStatusBusy << kInitialProgress
        << std::optional<QByteArray>() << false << kTransferFailed;
    // Without a length the work begins at 0 and progress stays 0/0; only the first piece's 10
    // bytes show as work, while the archive holds all 13.
    QTest::newRow("until the server closes")
        << Script{closing({"HTTP/1.1 200 OK\r\n\r\nabcdefghij", "klm"})} << 1 << local << true
        << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 0", "Work 10", "End", "Disconnected"} << kStatusBusy
        << "0/0" << std::optional<QByteArray>("abcdefghijklm") << true << kNotFailed;
    // The interim reply and the final one arrive in one piece; only the final one produces work
    // events.
    QTest::newRow("interim 100 skipped")
        << Script{kept({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                        "\r\nok"})}
        << 1 << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 2", "Work 2", "End"} << kStatusDone << "2/2"
        << std::optional<QByteArray>("ok") << true << kNotFailed;
    // Resolve returns no address, so only Resolving fires and no request reaches the server; the
    // port in the URL becomes 80 because the host is not 127.0.0.1.
    QTest::newRow("unknown host") << Script{} << 1 << QStringLiteral("listing-host.invalid") << true
                                  << false << QByteArrayList{} << QStringList{"Resolving"}
                                  << kStatusBusy << kInitialProgress << std::optional<QByteArray>()
                                  << false << kTransferFailed;
    // Only sid=abc123 is sent back, not the Set-Cookie2 value for /elsewhere; the single
    // connection is checked in download(), and the archive holds the second content because the
    // first archive is removed.
    QTest::newRow("second download reuses the connection and returns the cookie")
        << Script{kept({"HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc123; Path=/download\r\n"
                        "Set-Cookie2: other=1; Path=/elsewhere\r\nContent-Length: 3\r\n\r\none"}),
                  kept({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo"})}
        << 2 << local << true << false << QByteArrayList{request(), request("sid=abc123")}
        << connect + QStringList{"Begin 3", "Work 3", "End", "Begin 3", "Work 3", "End"}
        << kStatusDone << "3/3" << std::optional<QByteArray>("two") << true << kNotFailed;
    // A header line of more than 16500 bytes ends the fetch with a disconnect before any work.
    QTest::newRow("header line too long")
        << Script{kept({"HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(16500, 'a') +
                        "\r\nContent-Length: 2\r\n\r\nok"})}
        << 1 << local << true << false << QByteArrayList{request()}
        << connect + QStringList{"Disconnecting", "Disconnected"} << kStatusBusy << kInitialProgress
        << std::optional<QByteArray>() << false << kTransferFailed;
    // The server closes after 4 of the 10 bytes: a transfer failure, with 4/10 shown and no
    // archive.
    QTest::newRow("content shorter than its length")
        << Script{closing({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"})} << 1 << local
        << true << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 10", "Work 4", "End", "Disconnected"} << kStatusBusy
        << "4/10" << std::optional<QByteArray>() << true << kTransferFailed;
    // The same 4 bytes on a kept connection: nothing more arrives, and the row expects the client
    // to disconnect and fail.
    QTest::newRow("server stalls inside the content")
        << Script{kept({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"})} << 1 << local << true
        << false << QByteArrayList{request()}
        << connect + QStringList{"Begin 10", "Work 4", "End", "Disconnecting", "Disconnected"}
        << kStatusBusy << "4/10" << std::optional<QByteArray>() << true << kTransferFailed;
    // Four contradictory or unsupported framings, each followed by the same chunked body; the copy
    // lets replace work on a const element and gives row names such as "damaged framing:
    // Content-Length: 5, Content-Length: 10".
    for (const QByteArray& framing :
         {QByteArray("Content-Length: 5\r\nContent-Length: 10"),
          QByteArray("Content-Length: 5\r\nTransfer-Encoding: chunked"),
          QByteArray("Transfer-Encoding: gzip, chunked"), QByteArray("Transfer-Encoding: br")})
        QTest::newRow(("damaged framing: " + QByteArray(framing).replace("\r\n", ", ")).constData())
            << Script{kept({"HTTP/1.1 200 OK\r\n" + framing + "\r\n\r\n5\r\nhello\r\n0\r\n\r\n"})}
            << 1 << local << true << false << QByteArrayList{request()}
            << connect + QStringList{"Disconnecting", "Disconnected"} << kStatusBusy
            << kInitialProgress << std::optional<QByteArray>() << false << kTransferFailed;
    // The probe goes to a port where nothing listens, so the download host is never contacted and
    // the status carries the same refused cause that failureCauses expects for a closed port.
    QTest::newRow("probe fails: no connection at all")
        << Script{kept({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"})} << 1 << local << false
        << false << QByteArrayList{} << QStringList{}
        << kStatusOffline + QStringLiteral(" (连接被拒绝)") << kInitialProgress
        << std::optional<QByteArray>() << false << kNotFailed;
    // An archive already in place stops the download before any request and keeps its old bytes.
    QTest::newRow("archive already there")
        << Script{kept({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"})} << 1 << local << true
        << true << QByteArrayList{} << QStringList{} << kStatusExists << kInitialProgress
        << std::optional<QByteArray>("old") << false << kNotFailed;
}

void TestDownload::download() {
    QFETCH(Script, script);
    QFETCH(int, downloads);
    QFETCH(QString, host);
    QFETCH(bool, probeReaches);
    QFETCH(bool, archiveExists);
    QFETCH(QByteArrayList, requests);
    QFETCH(QStringList, events);
    QFETCH(QString, status);
    QFETCH(QString, progress);
    QFETCH(std::optional<QByteArray>, archive);
    QFETCH(bool, timerArmed);
    QFETCH(int, failure);

    // A fresh server for each row, so next_ and the recorded requests start empty.
    ScriptedServer server(script);
    // Made in every row, even when probeUrl points elsewhere.
    ListeningPort probeTarget;
    const quint16 listingPort = host == QLatin1String("127.0.0.1") ? server.port() : 80;
    const QString workDir = workingFolderPath();
    RecordingView view(workDir);
    ListingUpdate update(view, workDir);
    update.listingUrl =
        QStringLiteral("http://%1:%2/download/showtime.zip").arg(host).arg(listingPort);
    // probeReaches chooses between the silent listener and a port with nothing behind it.
    update.probeUrl = QStringLiteral("http://127.0.0.1:%1/?qq=qvox_InternetCheckConnection")
                          .arg(probeReaches ? probeTarget.port() : closedPort());
    TIdHTTP& http = update.http;
    // The test's address stands in for the built-in one, which never follows a redirect.
    http.HandleRedirects = false;
    // No name is ever looked up for real: the test must not depend on a resolver.
    http.Resolve = [](const QString&) { return QList<IpAddress>{}; };
    // Limits in ms, short enough that the stalling rows end within about a second.
    http.Limits.connectMs = 2000;
    http.Limits.readMs = 1000;
    http.Limits.failureReadMs = 1000;
    EventLog log;
    log.attach(http, view);

    const QString archivePath = workDir + QStringLiteral("qvox.zip");
    // Clears whatever an earlier row may have left under the archive name.
    QFile::remove(archivePath);
    if (archiveExists) {
        QFile old(archivePath);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }

    int failed = kNotFailed;
    for (int i = 0; i < downloads; ++i) {
        if (i > 0)
            QFile::remove(archivePath); // the next update's clean-up does this
        try {
            update.download();
        } catch (const HttpReplyError& error) {
            failed = error.statusCode();
            QVERIFY2(error.message().startsWith(QStringLiteral("HTTP/1.1 %1 ").arg(failed)),
                     "the failure carries the status line");
            // The body is whatever follows the first empty line of the last scripted reply; for
            // the 404 row it is "not found".
            const QByteArray reply = script.last().pieces.join();
            QCOMPARE(error.content(), reply.mid(reply.indexOf("\r\n\r\n") + 4));
        } catch (const TelmoraError&) {
            failed = kTransferFailed;
        }
    }

    QByteArrayList seen = server.requests();
    // The expected requests get the real port in place of %PORT% before the comparison.
    for (QByteArray& request : requests)
        request.replace("%PORT%", QByteArray::number(server.port()));
    QCOMPARE(seen, requests);
    // The server counts accepted connections, so two downloads over one connection show 1.
    if (downloads > 1)
        QVERIFY2(server.connections() == 1, "a later download reuses the open connection");
    if (!probeReaches)
        QVERIFY2(server.connections() == 0, "no connection to the download host without probe");
    QCOMPARE(log.events, events);
    // The button must stay disabled at every event and be enabled again at the end.
    QVERIFY2(!log.buttonEnabledDuringFetch, "the update button is disabled during the transfer");
    QCOMPARE(failed, failure);
    QCOMPARE(view.status, status);
    QCOMPARE(QStringLiteral("%1/%2").arg(view.progressPosition).arg(view.progressMaximum),
             progress);
    QVERIFY2(view.updateButton, "the update button is enabled again");

    QFile saved(archivePath);
    // When no archive is expected, no file may exist; when one is expected, it must match byte for
    // byte.
    QCOMPARE(saved.exists(), archive.has_value());
    if (archive) {
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), *archive);
    }
    const TTimer& timer = *update.extractionTimer;
    // Armed means enabled, set to 5000 ms and counting; across the rows this holds exactly where
    // an End event fired.
    const bool armed = timer.Enabled() && timer.Interval() == 5000 && timer.isCounting();
    QCOMPARE(armed, timerArmed);
    // On success or failure, the .part file that the download wrote into must be gone.
    QVERIFY2(!QFile::exists(archivePath + QStringLiteral(".part")), "no unfinished file stays");
    // Leaves no archive for the next row.
    QFile::remove(archivePath);
}

TELMORA_TEST_MAIN_CORE(TestDownload)
#include "test_download.moc"
