// The whole update road with the real parts: the clean-up and extraction scripts run by the
// bundled interpreter, the bundled archiver, a listing served on 127.0.0.1, the polling. The
// update reports to a recording view; only quitting, which is the window's, uses the window.
#include "common/recording_view.h"
#include "common/test_files.h"
#include "common/test_main.h"
#include "common/tls_servers.h"
#include "form/unit1.h"
#include "listing/demo_server.h"
#include "listing/listing_maker.h"
#include "listing/xmltv_maker.h"
#include "platform/ttimer.h"
#include "store/channel_file.h"
#include "store/channel_scan.h"
#include "store/guide_details_schema.h"
#include "store/workdir.h"
#include "update/kept_channels.h"
#include "update/listing_update.h"
#include "update/update_view.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One update of one working folder, as a window would hold it.
struct Updater {
    Updater(const QString& workDir, const DemoServerThread& server)
        : view(workDir, QStringLiteral(WINRAR_EXE)), update(view, workDir) {
        update.listingUrl = server.listingUrl();
        update.probeUrl = server.probeUrl();
    }
    // Lets the update run to its end, as the window's event loop would.
    bool runToEnd(int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (update.isRunning() && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return !update.isRunning();
    }
    RecordingView view;
    ListingUpdate update;
};

const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
const QByteArray kOldSchedule = "19:00 yesterday's news\r\n";

QStringList leftovers(const QString& dir) {
    return QDir(dir).entryList({"*.zip", "*.rar", "*.bat"}, QDir::Files);
}

enum class Press { Once, AgainBeforeCountdownEnds };
// How the listing is served: plain, or over TLS with a certificate the test's authority signed
// for "localhost", or with one it signed for another host.
enum class Serving { Plain, Https, HttpsOtherHost };

struct Road {
    QByteArray listing;
    QByteArray status = "200 OK";
    ListingDelivery delivery = ListingDelivery::Whole;
    bool networkDown = false;
    bool saveFails = false;
    Press press = Press::Once;
    Serving serving = Serving::Plain;
    QString endStatus;
    int channelsAfter = 0; // 0: the old channels are back
    QString errorBox = {}; // part of the error box's text; empty: no box
};

// The test's own certificate authority, trusted through its CA file.
struct TestAuthority {
    TestAuthority() {
        caFile = folder.filePath("test-ca.pem");
        WriteTestFile(caFile, credentials.certificate);
    }
    TestCredentials credentials = MakeTestAuthority();
    QTemporaryDir folder;
    QString caFile;
};

// Puts a TLS front before SERVER and points the update at it by the name "localhost".
std::unique_ptr<TlsFront> ServeOverTls(const DemoServerThread& server, Serving serving,
                                       ListingUpdate& update, const TestAuthority& authority) {
    const QStringList names = serving == Serving::Https ? QStringList{"DNS:localhost"}
                                                        : QStringList{"DNS:listings.example"};
    QUrl listing(server.listingUrl());
    auto front = std::make_unique<TlsFront>(quint16(listing.port()),
                                            MakeServerCredentials(names, authority.credentials));
    listing.setScheme("https");
    listing.setHost("localhost");
    listing.setPort(front->port());
    update.listingUrl = listing.toString();
    update.http.ExtraCaFile = authority.caFile;
    update.http.Resolve = [](const QString&) {
        return QList<IpAddress>{IpAddress(QStringLiteral("127.0.0.1"))};
    };
    return front;
}

} // namespace
Q_DECLARE_METATYPE(Road)

// A server on 127.0.0.1 that never takes a connection: its one-place queue is already taken,
// so the kernel leaves every further connection pending, as an unreachable host does.
class SilentServer {
public:
    SilentServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener, 0);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::connect(queued, reinterpret_cast<sockaddr*>(&address), length);
    }
    ~SilentServer() {
        ::close(queued);
        ::close(listener);
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    }

private:
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int queued = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 port = 0;
};

class TestUpdate : public QObject {
    Q_OBJECT
private slots:
    void init();
    void roads_data();
    void roads();
    void secondFolderBesideRunningExtraction();
    void twoPressesOnOneFolder();
    void pressWhileFailedUpdateLists();
    void recoveryAfterEndMidUpdate();
    void quitDuringTransfer();
    void quitWhileServerIsSilent_data();
    void quitWhileServerIsSilent();

private:
    QString dir() const { return workingFolderPath(); }
    void writeOldChannels(const QString& dir);
    void verifyOldChannels(const QString& dir, const RecordingView& view);
    // After "退出": the window closed within a second, nothing half-written, the schedules back.
    void verifyQuitWithinASecond(const TForm1& form, const QElapsedTimer& sinceQuit);
};

void TestUpdate::init() {
    QDir(dir()).removeRecursively();
    QDir(KeptChannelsFolder(dir())).removeRecursively();
}

void TestUpdate::writeOldChannels(const QString& dir) {
    WriteTestFile(dir + "19.txt", kOldSchedule);
    WriteTestFile(dir + "old/01.txt", kOldSchedule);
}

// The channel files present before the press are back, listed and viewable.
void TestUpdate::verifyOldChannels(const QString& dir, const RecordingView& view) {
    QCOMPARE(view.list.paths, QStringList({dir + "19.txt", dir + "old/01.txt"}));
    for (const QString& path : view.list.paths)
        QCOMPARE(ReadChannelFile(path), QStringList{"19:00 yesterday's news"});
}

void TestUpdate::roads_data() {
    QTest::addColumn<Road>("road");
    const QByteArray listing = MakeListingZip({24, 3, 10});
    const QString done = ListingUpdate::kUpdateComplete;
    const QString downloadFailed = ListingUpdate::kDownloadFailed;
    QTest::newRow("success") << Road{.listing = listing, .endStatus = done, .channelsAfter = 24};
    QTest::newRow("network down") << Road{
        .listing = listing, .networkDown = true, .endStatus = "网络未连接!"};
    QTest::newRow("404 with content")
        << Road{.listing = listing, .status = "404 Not Found", .endStatus = downloadFailed};
    QTest::newRow("transfer cut") << Road{
        .listing = listing, .delivery = ListingDelivery::Cut, .endStatus = downloadFailed};
    QTest::newRow("save fails") << Road{
        .listing = listing, .saveFails = true, .endStatus = downloadFailed};
    QTest::newRow("archive unpacks to nothing")
        << Road{.listing = kEmptyZip, .endStatus = ListingUpdate::kExtractionFailed};
    QTest::newRow("press 200 ms before the countdown ends")
        << Road{.listing = listing,
                .press = Press::AgainBeforeCountdownEnds,
                .endStatus = done,
                .channelsAfter = 24};
    // Nothing for the second pass: its wildcard matches no rar, which is no failure.
    QTest::newRow("a zip of channel files without rar archives")
        << Road{.listing = MakeListingZip({24, 0, 10}), .endStatus = done, .channelsAfter = 24};
    QTest::newRow("an XMLTV guide, gzip-compressed, over HTTPS")
        << Road{.listing = Gzip(MakeXmltvGuide({30, 2, 24}, QDate::currentDate())),
                .serving = Serving::Https,
                .endStatus = done,
                .channelsAfter = 30};
    // Damaged listings fail whole: the old channels stay.
    QTest::newRow("an XMLTV guide cut short")
        << Road{.listing = Gzip(MakeXmltvGuide({30, 2, 24}, QDate::currentDate())).first(2000),
                .endStatus = ListingUpdate::kExtractionFailed};
    QTest::newRow("a zip with one bit flipped in a local header")
        << Road{.listing = listing.first(listing.indexOf("PK\x03\x04", 1) + 2) + '\x02' +
                           listing.sliced(listing.indexOf("PK\x03\x04", 1) + 3),
                .endStatus = ListingUpdate::kExtractionFailed};
    // The second pass unpacks for seconds: the first ticks see part of the list.
    QTest::newRow("second pass still unpacking at the first tick") << Road{
        .listing = MakeListingZip({3000, 30, 40}), .endStatus = done, .channelsAfter = 3000};
    QTest::newRow("over https") << Road{
        .listing = listing, .serving = Serving::Https, .endStatus = done, .channelsAfter = 24};
    QTest::newRow("over https, another host's certificate")
        << Road{.listing = listing,
                .serving = Serving::HttpsOtherHost,
                .endStatus = downloadFailed,
                .errorBox = "下载失败,原有数据已保留\n\nThe secure connection to localhost:"};
}

void TestUpdate::roads() {
    QFETCH(Road, road);
    DemoServerThread server(road.listing, road.status, road.delivery);
    writeOldChannels(dir());
    if (road.saveFails)
        QVERIFY(QDir().mkpath(dir() + "qvox.zip")); // a folder where the archive must go
    Updater updater(dir(), server);
    if (road.networkDown)
        updater.update.probeUrl = "http://127.0.0.1:1/?qq=qvox_InternetCheckConnection";
    static const TestAuthority authority;
    std::unique_ptr<TlsFront> front;
    if (road.serving != Serving::Plain)
        front = ServeOverTls(server, road.serving, updater.update, authority);

    updater.update.start();
    if (road.press == Press::AgainBeforeCountdownEnds) {
        QVERIFY(updater.update.extractionTimer->isCounting());
        QTest::qWait(5000 - 200);
        updater.update.start();
        QCOMPARE(server.listingRequests(), 2);
    }
    QVERIFY2(updater.runToEnd(), "the update must end");

    const RecordingView& view = updater.view;
    QCOMPARE(view.status, road.endStatus);
    QVERIFY(!view.waitPanel);
    QVERIFY(view.pageControl);
    QVERIFY(view.updateButton);
    QVERIFY(!updater.update.extractionTimer->Enabled());
    QVERIFY(!updater.update.refreshTimer->Enabled());
    if (road.channelsAfter > 0) {
        QCOMPARE(view.list.paths.size(), road.channelsAfter);
        QCOMPARE(ScanChannelFolder(dir()).paths.size(), road.channelsAfter);
        QVERIFY2(!QFile::exists(dir() + "19.txt"), "the new listing replaced the old channels");
    } else {
        verifyOldChannels(dir(), view);
    }
    QCOMPARE(leftovers(dir()), QStringList());
    QVERIFY2(!QFileInfo::exists(KeptChannelsFolder(dir())), "nothing stays kept");
    QVERIFY2(view.error.startsWith(road.errorBox) &&
                 view.error.isEmpty() == road.errorBox.isEmpty(),
             qPrintable(view.error));
    if (!road.errorBox.isEmpty())
        QVERIFY2(view.error.contains("hostname mismatch"), qPrintable(view.error));
}

// Another program on another data folder ends only its own folder's helpers.
void TestUpdate::secondFolderBesideRunningExtraction() {
    DemoServerThread server(MakeListingZip({3000, 30, 40}));
    Updater first(dir(), server);
    first.update.start();
    QTRY_VERIFY_WITH_TIMEOUT(first.update.refreshTimer->Enabled(), 8000);

    const QString otherDir = QDir::temp().filePath("telmora-second-%1/").arg(getpid());
    QDir(otherDir).removeRecursively();
    Updater second(otherDir, server);
    second.update.start();
    QVERIFY(second.runToEnd());
    QVERIFY(first.runToEnd());
    QCOMPARE(first.view.status, ListingUpdate::kUpdateComplete);
    QCOMPARE(first.view.list.paths.size(), 3000);
    QCOMPARE(second.view.list.paths.size(), 3000);
    QDir(otherDir).removeRecursively();
}

// Two windows on one folder: the second says the update is already running, and neither sticks.
void TestUpdate::twoPressesOnOneFolder() {
    DemoServerThread server(MakeListingZip({24, 3, 10}));
    Updater first(dir(), server);
    Updater second(dir(), server);
    first.update.start();
    QVERIFY(first.update.isRunning());
    second.update.start();
    QCOMPARE(second.view.status, ListingUpdate::kAlreadyRunning);
    QVERIFY(!second.view.waitPanel && second.view.pageControl && second.view.updateButton);
    QCOMPARE(server.listingRequests(), 1);
    QVERIFY(first.runToEnd());
    QCOMPARE(first.view.list.paths.size(), 24);
    // Once it has ended, the second may update.
    second.update.start();
    QVERIFY(second.runToEnd());
    QCOMPARE(second.view.status, ListingUpdate::kUpdateComplete);
}

// A failed update ends only once the schedules it put back are listed. A press in between begins
// a new update, which the old one's end must leave running.
void TestUpdate::pressWhileFailedUpdateLists() {
    DemoServerThread server(MakeListingZip({24, 3, 10}));
    writeOldChannels(dir());
    Updater updater(dir(), server);
    updater.update.probeUrl = "http://127.0.0.1:1/?qq=qvox_InternetCheckConnection";
    updater.update.start();
    QVERIFY2(updater.update.isRunning(), "the old channels are not listed yet");

    // The first update's list arrives during the second's pauses.
    bool secondStillRunning = false;
    QTimer::singleShot(
        450, [&] { secondStillRunning = updater.update.isRunning() && updater.view.waitPanel; });
    updater.update.start();
    QVERIFY(secondStillRunning);
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, QString("网络未连接!"));
    QVERIFY(updater.view.updateButton);
    verifyOldChannels(dir(), updater.view);
}

// A program that ended after the clean-up finds its kept files at the next start.
void TestUpdate::recoveryAfterEndMidUpdate() {
    writeOldChannels(KeptChannelsFolder(dir()));
    // The guide's details go and come back with the channel files they describe.
    WriteTestFile(KeptChannelsFolder(dir()) + kGuideDetailsFileName, "old details");
    WriteTestFile(dir() + kGuideDetailsFileName, "new details");
    DemoServerThread server(kEmptyZip);
    Updater next(dir(), server);
    next.update.recoverInterrupted();
    next.view.rescan();
    verifyOldChannels(dir(), next.view);
    QFile details(dir() + kGuideDetailsFileName);
    QVERIFY(details.open(QIODevice::ReadOnly));
    QCOMPARE(details.readAll(), "old details");
    QVERIFY(!QFileInfo::exists(KeptChannelsFolder(dir())));

    // With channel files in place, the keep is stale and dropped.
    writeOldChannels(KeptChannelsFolder(dir()));
    WriteTestFile(dir() + "new.txt", "new");
    next.update.recoverInterrupted();
    QVERIFY(QFile::exists(dir() + "new.txt"));
    QVERIFY(!QFileInfo::exists(KeptChannelsFolder(dir())));
}

// "退出" while the server holds the transfer half done: the program ends within a second,
// nothing half-written stays, and the schedules are back.
void TestUpdate::quitDuringTransfer() {
    DemoServerThread server(MakeListingZip({24, 3, 10}), "200 OK", ListingDelivery::Stall);
    writeOldChannels(dir());
    qputenv("TELMORA_LISTING_URL", server.listingUrl().toUtf8());
    qputenv("TELMORA_PROBE_URL", server.probeUrl().toUtf8());
    TForm1 form;
    form.show();
    QElapsedTimer sinceQuit;
    QTimer quit;
    QObject::connect(&quit, &QTimer::timeout, &form, [&] {
        if (server.listingRequests() == 0 || sinceQuit.isValid())
            return;
        sinceQuit.start();
        form.Button3->click();
    });
    quit.start(50);
    form.ButtonDowndateClick();
    QVERIFY2(sinceQuit.isValid(), "the transfer must have started");
    verifyQuitWithinASecond(form, sinceQuit);
}

void TestUpdate::quitWhileServerIsSilent_data() {
    QTest::addColumn<bool>("probeAnswers"); // false: the network check waits, else the download
    QTest::newRow("during the network check") << false;
    QTest::newRow("while the download connects") << true;
}

// "退出" while a server leaves the connection pending: the program ends within a second, not
// when the network check's or the connection's time runs out, and the schedules stay.
void TestUpdate::quitWhileServerIsSilent() {
    QFETCH(bool, probeAnswers);
    DemoServerThread answering(MakeListingZip({24, 3, 10}));
    SilentServer silent;
    writeOldChannels(dir());
    qputenv("TELMORA_LISTING_URL", silent.url("/download/showtime.zip").toUtf8());
    qputenv("TELMORA_PROBE_URL", (probeAnswers ? answering.probeUrl() : silent.url("/")).toUtf8());
    TForm1 form;
    form.show();
    QElapsedTimer sinceQuit;
    // Once the update has waited well into the pending connection, the user quits.
    QTimer::singleShot(probeAnswers ? 1500 : 700, &form, [&] {
        sinceQuit.start();
        form.Button3->click();
    });
    form.ButtonDowndateClick();
    QVERIFY2(sinceQuit.isValid(), qPrintable(form.statusText()));
    verifyQuitWithinASecond(form, sinceQuit);
}

void TestUpdate::verifyQuitWithinASecond(const TForm1& form, const QElapsedTimer& sinceQuit) {
    QVERIFY2(sinceQuit.elapsed() < 1000, qPrintable(QString::number(sinceQuit.elapsed())));
    QVERIFY(!form.isVisible());
    QVERIFY(!QFileInfo::exists(dir() + "qvox.zip"));
    RecordingView view(dir());
    view.rescan();
    verifyOldChannels(dir(), view);
}

TELMORA_TEST_MAIN_GUI(TestUpdate)
#include "test_update.moc"
