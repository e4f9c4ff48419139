// The whole update road with the real parts: the clean-up and extraction scripts run by the
// bundled interpreter, the bundled archiver, a listing served on 127.0.0.1, the polling. The
// update reports to a recording view; only quitting, which is the window's, uses the window.
#include "common/folder_snapshot.h"
#include "common/recording_view.h"
#include "common/test_files.h"
#include "common/test_main.h"
#include "common/tls_servers.h"
#include "form/auto_refresh.h"
#include "form/unit1.h"
#include "listing/demo_server.h"
#include "listing/listing_maker.h"
#include "listing/xmltv_maker.h"
#include "platform/guide_channels.h"
#include "platform/processes.h"
#include "platform/ttimer.h"
#include "settings/auto_refresh_setting.h"
#include "settings/chosen_channels.h"
#include "settings/listing_validators.h"
#include "settings/reminder_settings.h"
#include "store/channel_file.h"
#include "store/channel_scan.h"
#include "store/guide_details_schema.h"
#include "store/workdir.h"
#include "update/kept_channels.h"
#include "update/listing_update.h"
#include "update/update_view.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The pauses the tests shorten: the update's (5000 ms countdown, 100 ms and 500 ms) by 20, and
// the interpreter's second.
constexpr int kTestPauseDivisor = 20;
constexpr int kTestExtractionDelayMs = 5000 / kTestPauseDivisor;
constexpr int kTestPingSecondMs = 20;

// A channel whose name is not UTF-8: "电视台.txt" in code page 936.
const QByteArray kGbkChannelName = "\xb5\xe7\xca\xd3\xcc\xa8.txt";

QByteArray readBytes(const QByteArray& path) {
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// The channel files below DIR: their paths relative to it and their contents, all as bytes.
using FileSet = QMap<QByteArray, QByteArray>;
FileSet channelFileSet(const QString& dir) {
    const ChannelList list = ScanChannelFolder(dir);
    const qsizetype root = QFile::encodeName(dir).size();
    FileSet set;
    for (qsizetype i = 0; i < list.paths.size(); ++i)
        set.insert(list.nativePath(i).mid(root), readBytes(list.nativePath(i)));
    return set;
}

// Removes PATH and everything below it, names that are not UTF-8 included (which QDir can't).
bool removeTree(const QString& path) {
    return QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), path}) == 0;
}

bool writeBytes(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    return ::close(fd) == 0 && written;
}

// A listing whose second pass unpacks for a while: 3,000 channels in 30 rar archives. Made once.
const QByteArray& largeListing() {
    static const QByteArray listing = MakeListingZip({3000, 30, 40});
    return listing;
}

// One update of one working folder, as a window would hold it.
struct Updater {
    Updater(const QString& workDir, const DemoServerThread& server)
        : view(workDir, QStringLiteral(WINRAR_EXE)), update(view, workDir) {
        update.listingUrl = server.listingUrl();
        update.probeUrl = server.probeUrl();
    }
    // Lets the update run to its end, as the window's event loop would.
    // Sleeps between looks: a busy wait would take a processor from the helpers it waits for.
    bool runToEnd(int timeoutMs = 60000) {
        return QTest::qWaitFor([this] { return !update.isRunning(); }, timeoutMs);
    }
    RecordingView view;
    ListingUpdate update;
};

const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
const QByteArray kOldSchedule = "19:00 yesterday's news\r\n";

QStringList leftovers(const QString& dir) {
    return QDir(dir).entryList({"*.zip", "*.rar", "*.bat"}, QDir::Files);
}

// When the update button is pressed again while the update runs.
enum class Press {
    Once,
    AgainBeforeCountdownEnds,
    DuringPauses,
    DuringTransfer,
    DuringExtractionScript
};
// Where an update is cut short.
enum class Stage { Transfer, Countdown, SecondPass };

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
    bool gbkOldChannel = false;
    bool removeFolderAfterDownload = false;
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

// What the archiver is handed, caught as the extraction script runs: the sources file, and the
// downloads beside the working folder. Both are gone once the update is over.
class SourcesView : public RecordingView {
public:
    using RecordingView::RecordingView;
    void rescanInBackground(std::function<void(qsizetype)> shown) override {
        QFile file(sourcesFile());
        if (sourcesText.isNull() && file.open(QIODevice::ReadOnly)) {
            sourcesText = file.readAll();
            for (const QFileInfo& download : QDir(sourcesFile() + ".d").entryInfoList(QDir::Files))
                downloads.insert(download.fileName(),
                                 readBytes(QFile::encodeName(download.absoluteFilePath())));
        }
        RecordingView::rescanInBackground(std::move(shown));
    }
    static QString sourcesFile() { return workingFolderPath().chopped(1) + ".sources"; }
    QByteArray sourcesText; // null: there was none
    QMap<QString, QByteArray> downloads;
};

struct SourceServing {
    QByteArray listing;
    QByteArray status = "200 OK";
    bool down = false; // nothing listens on its port
};

} // namespace
Q_DECLARE_METATYPE(Road)
Q_DECLARE_METATYPE(SourceServing)
Q_DECLARE_METATYPE(Stage)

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
    void initTestCase();
    void init();
    void roads_data();
    void roads();
    void secondFolderBesideRunningExtraction();
    void twoPressesOnOneFolder();
    void pressWhileFailedUpdateLists();
    void recoveryAfterEndMidUpdate();
    void listingAddressAlone();
    void onlyTheChosenChannels_data();
    void onlyTheChosenChannels();
    void quitDuringTransfer();
    void quitWhileServerIsSilent_data();
    void quitWhileServerIsSilent();
    void quitMidUpdate_data();
    void quitMidUpdate();
    void killMidUpdate_data();
    void killMidUpdate();
    void lockThatCantBeTakenRefuses();
    void fileUnderTheLockNameInTheFolder();
    void keepThatFailsEndsTheUpdate();
    void unchangedListing();
    void failedUpdateKeepsNoValidators();
    void severalSources_data();
    void severalSources();
    void severalSourcesUnchanged();
    void sourceDownloadsGoOnRecovery();
    void quitDuringSecondSource();
    void autoRefresh_data();
    void autoRefresh();
    // Last: a window that held reminders leaves the next window's start-up slower to settle,
    // which the refresh-at-start cases above can't yet allow for.
    void severalSourcesThroughTheWindow();

private:
    QString dir() const { return workingFolderPath(); }
    void writeOldChannels(const QString& dir, bool gbk = false);
    void verifyOldChannels(const QString& dir, const RecordingView& view);
    // After "退出": the window closed within a second, nothing half-written, the schedules back.
    void verifyQuitWithinASecond(const TForm1& form, const QElapsedTimer& sinceQuit);
};

void TestUpdate::initTestCase() {
    qputenv("TELMORA_TEST_PAUSE_DIVISOR", QByteArray::number(kTestPauseDivisor));
    qputenv("TELMORA_TEST_PING_SECOND_MS", QByteArray::number(kTestPingSecondMs));
}

void TestUpdate::init() {
    removeTree(dir());
    removeTree(KeptChannelsFolder(dir()));
    QFile::remove(UpdateJournalPath(dir()));
}

void TestUpdate::writeOldChannels(const QString& dir, bool gbk) {
    WriteTestFile(dir + "19.txt", kOldSchedule);
    WriteTestFile(dir + "old/01.txt", kOldSchedule);
    if (gbk)
        QVERIFY(writeBytes(QFile::encodeName(dir + "old/") + kGbkChannelName,
                           "20:00 \xd0\xc2\xce\xc5"));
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
    // The probe finds nothing listening on its port.
    const QString networkDown = QStringLiteral("网络未连接! (连接被拒绝)");
    QTest::newRow("success") << Road{.listing = listing, .endStatus = done, .channelsAfter = 24};
    QTest::newRow("network down") << Road{
        .listing = listing, .networkDown = true, .endStatus = networkDown};
    QTest::newRow("404 with content")
        << Road{.listing = listing,
                .status = "404 Not Found",
                .endStatus = downloadFailed + " (服务器返回 HTTP 404)"};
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
    QTest::newRow("second pass still unpacking at the first tick")
        << Road{.listing = largeListing(), .endStatus = done, .channelsAfter = 3000};
    QTest::newRow("over https") << Road{
        .listing = listing, .serving = Serving::Https, .endStatus = done, .channelsAfter = 24};
    QTest::newRow("press during the pauses") << Road{
        .listing = listing, .press = Press::DuringPauses, .endStatus = done, .channelsAfter = 24};
    QTest::newRow("press during the transfer") << Road{
        .listing = listing, .press = Press::DuringTransfer, .endStatus = done, .channelsAfter = 24};
    QTest::newRow("press during the extraction script")
        << Road{.listing = largeListing(),
                .press = Press::DuringExtractionScript,
                .endStatus = done,
                .channelsAfter = 3000};
    QTest::newRow("GBK-named channel kept and put back") << Road{
        .listing = listing, .networkDown = true, .gbkOldChannel = true, .endStatus = networkDown};
    QTest::newRow("GBK-named channel kept, then replaced")
        << Road{.listing = listing, .gbkOldChannel = true, .endStatus = done, .channelsAfter = 24};
    QTest::newRow("archive unpacks to nothing, GBK-named channel put back") << Road{
        .listing = kEmptyZip, .gbkOldChannel = true, .endStatus = ListingUpdate::kExtractionFailed};
    QTest::newRow("working folder removed after the download")
        << Road{.listing = listing,
                .removeFolderAfterDownload = true,
                .endStatus = ListingUpdate::kExtractionFailed};
    QTest::newRow("over https, another host's certificate")
        << Road{.listing = listing,
                .serving = Serving::HttpsOtherHost,
                .endStatus = downloadFailed,
                .errorBox = "下载失败,原有数据已保留\n\nThe secure connection to localhost:"};
}

void TestUpdate::roads() {
    QFETCH(Road, road);
    DemoServerThread server(road.listing, road.status, road.delivery);
    writeOldChannels(dir(), road.gbkOldChannel);
    const FileSet before = channelFileSet(dir());
    if (road.saveFails)
        QVERIFY(QDir().mkpath(dir() + "qvox.zip")); // a folder where the archive must go
    Updater updater(dir(), server);
    if (road.networkDown)
        updater.update.probeUrl = "http://127.0.0.1:1/?qq=qvox_InternetCheckConnection";
    static const TestAuthority authority;
    std::unique_ptr<TlsFront> front;
    if (road.serving != Serving::Plain)
        front = ServeOverTls(server, road.serving, updater.update, authority);

    // A press while the update runs changes nothing: one download, one outcome.
    bool pressedAgain = false;
    const auto pressAgain = [&] {
        if (std::exchange(pressedAgain, true))
            return;
        const QString status = updater.view.status;
        const bool waitPanel = updater.view.waitPanel;
        updater.update.start();
        QCOMPARE(updater.view.status, status);
        QCOMPARE(updater.view.waitPanel, waitPanel);
    };
    QTimer pressDuringScript;
    if (road.press == Press::DuringPauses)
        QTimer::singleShot(50, pressAgain);
    if (road.press == Press::DuringTransfer)
        updater.update.http.OnWork = [&, work = updater.update.http.OnWork](qint64 count) {
            work(count);
            pressAgain();
        };
    if (road.press == Press::DuringExtractionScript) {
        QObject::connect(&pressDuringScript, &QTimer::timeout, [&] {
            if (updater.update.refreshTimer->Enabled() &&
                ScanChannelFolder(dir()).paths.size() > 100)
                pressAgain();
        });
        pressDuringScript.start(20);
    }
    updater.update.start();
    if (road.press == Press::AgainBeforeCountdownEnds) {
        QVERIFY(updater.update.extractionTimer->isCounting());
        QTest::qWait(kTestExtractionDelayMs - 200);
        pressAgain();
    }
    if (road.removeFolderAfterDownload) {
        QVERIFY(updater.update.extractionTimer->isCounting());
        QVERIFY(removeTree(dir()));
    }
    // A removed folder ends the update within seconds, not at the polling's bound.
    QVERIFY2(updater.runToEnd(road.removeFolderAfterDownload ? 10000 : 60000),
             "the update must end");
    QCOMPARE(pressedAgain, road.press != Press::Once);
    QVERIFY(server.listingRequests() <= 1);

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
        if (!road.gbkOldChannel)
            verifyOldChannels(dir(), view);
        QCOMPARE(view.list.paths.size(), before.size());
        QVERIFY2(channelFileSet(dir()) == before, "the old channel files are back, byte for byte");
    }
    QCOMPARE(leftovers(dir()), QStringList());
    QVERIFY2(!QFileInfo::exists(KeptChannelsFolder(dir())), "nothing stays kept");
    QVERIFY2(!QFileInfo::exists(UpdateJournalPath(dir())), "the update is over");
    QVERIFY2(view.error.startsWith(road.errorBox) &&
                 view.error.isEmpty() == road.errorBox.isEmpty(),
             qPrintable(view.error));
    if (!road.errorBox.isEmpty())
        QVERIFY2(view.error.contains("hostname mismatch"), qPrintable(view.error));
}

// Another program on another data folder ends only its own folder's helpers.
void TestUpdate::secondFolderBesideRunningExtraction() {
    DemoServerThread server(largeListing());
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
    // The timing below is the real pauses'.
    qunsetenv("TELMORA_TEST_PAUSE_DIVISOR");
    Updater updater(dir(), server);
    initTestCase();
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
    QCOMPARE(updater.view.status, QString("网络未连接! (连接被拒绝)"));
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

    // Kept and journaled, then ended while the scripts had replaced part of the set: the kept set
    // comes back whole, whatever the folder holds, GBK-named file included.
    removeTree(dir());
    writeOldChannels(dir(), true);
    WriteTestFile(dir() + kGuideChannelsFile, "19.txt\t频道19\n");
    const FileSet old = channelFileSet(dir());
    KeepChannelFiles(dir());
    QVERIFY(QFile::remove(dir() + kGuideChannelsFile));
    QVERIFY(QFile::remove(dir() + "19.txt"));
    WriteTestFile(dir() + "new.txt", "new");
    // As the archiver writes: a new file in place of the old one, never into it.
    QVERIFY(QFile::remove(dir() + "old/01.txt"));
    WriteTestFile(dir() + "old/01.txt", "new");
    next.update.recoverInterrupted();
    QVERIFY(channelFileSet(dir()) == old);
    QFile list(dir() + kGuideChannelsFile);
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), QByteArray("19.txt\t频道19\n"));
    QVERIFY(!QFileInfo::exists(KeptChannelsFolder(dir())));
    QVERIFY(!QFileInfo::exists(UpdateJournalPath(dir())));

    // Ended during the clean-up after the commit: the new set stays, the keep goes.
    KeepChannelFiles(dir());
    removeTree(dir());
    WriteTestFile(dir() + "new.txt", "new");
    WriteUpdateJournal(dir(), JournalPhase::Committed);
    QVERIFY(QFile::remove(KeptChannelsFolder(dir()) + "19.txt"));
    next.update.recoverInterrupted();
    QCOMPARE(channelFileSet(dir()), FileSet({{"new.txt", "new"}}));
    QVERIFY(!QFileInfo::exists(KeptChannelsFolder(dir())));
    QVERIFY(!QFileInfo::exists(UpdateJournalPath(dir())));
}

// Only the listing address set: the network check goes to the listing's own server, and a click
// on "更新列表" brings the listing.
void TestUpdate::listingAddressAlone() {
    DemoServerThread server(MakeListingZip({24, 3, 10}));
    writeOldChannels(dir());
    qputenv("TELMORA_LISTING_URL", server.listingUrl().toUtf8());
    qunsetenv("TELMORA_PROBE_URL");
    TForm1 form;
    form.show();
    QTest::mouseClick(form.ButtonDowndate, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.update->isRunning(), 60000);
    QCOMPARE(server.listingRequests(), 1);
    QCOMPARE(form.TVList->count(), 24);
}

void TestUpdate::onlyTheChosenChannels_data() {
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("channelsAfter"); // 0: the old channels are back
    const QByteArray guide = Gzip(MakeXmltvGuide({30, 2, 24}, QDate::currentDate()));
    // By id and by display name, as the guide gives them.
    QTest::newRow("a guide, two channels chosen")
        << guide << QStringList{"ch2.telmora.example", "ch3.telmora.example", "QVOX-404"} << 2;
    QTest::newRow("a guide, no choice") << guide << QStringList{} << 30;
    QTest::newRow("a guide without a chosen channel") << guide << QStringList{"QVOX-404"} << 0;
    QTest::newRow("a listing archive stays whole")
        << MakeListingZip({24, 3, 10}) << QStringList{"QVOX-404"} << 24;
}

// The choice in the settings reaches the archiver through the extraction script, whose lines
// stay as they are.
void TestUpdate::onlyTheChosenChannels() {
    QFETCH(QByteArray, listing);
    QFETCH(QStringList, chosen);
    QFETCH(int, channelsAfter);
    SaveChosenChannels(chosen);
    const auto forget = qScopeGuard([] { SaveChosenChannels({}); });
    DemoServerThread server(listing);
    writeOldChannels(dir());
    Updater updater(dir(), server);
    updater.update.start();
    QVERIFY(updater.runToEnd());
    const ChannelList list = ScanChannelFolder(dir());
    if (channelsAfter == 0) {
        QCOMPARE(updater.view.status, ListingUpdate::kExtractionFailed);
        verifyOldChannels(dir(), updater.view);
        return;
    }
    QCOMPARE(updater.view.status, ListingUpdate::kUpdateComplete);
    QCOMPARE(list.paths.size(), channelsAfter);
    QCOMPARE(updater.view.list.paths.size(), channelsAfter);
    if (chosen.size() > 1) {
        QList<GuideChannel> listed;
        QFile manifest(dir() + kGuideChannelsFile);
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        listed = ParseGuideChannels(manifest.readAll());
        QCOMPARE(listed.size(), 2);
        for (const QString& path : list.paths)
            QVERIFY2(ReadChannelFile(path).size() > 24, qPrintable(path));
    }
    QCOMPARE(QFile::exists(dir().chopped(1) + ".channels"), !chosen.isEmpty());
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

void TestUpdate::quitMidUpdate_data() {
    QTest::addColumn<Stage>("stage");
    QTest::newRow("during the extraction countdown") << Stage::Countdown;
    QTest::newRow("during the second pass") << Stage::SecondPass;
}

// "退出" while the update waits to unpack, or unpacks: the scripts end with all they started,
// the old set is back at once, nothing writes into the folder afterwards, and the next start
// finds it so.
void TestUpdate::quitMidUpdate() {
    QFETCH(Stage, stage);
    DemoServerThread server(largeListing());
    writeOldChannels(dir(), true);
    const FileSet old = channelFileSet(dir());
    qputenv("TELMORA_LISTING_URL", server.listingUrl().toUtf8());
    qputenv("TELMORA_PROBE_URL", server.probeUrl().toUtf8());
    TForm1 form;
    form.show();
    bool quit = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &form, [&] {
        const bool reached =
            stage == Stage::Countdown
                ? form.Timerjieyasuo->isCounting()
                : form.Timer_ChuShiHua->Enabled() && QDir(dir()).entryList({"*.txt"}).size() > 100;
        if (reached && !std::exchange(quit, true))
            form.Button3->click();
    });
    watch.start(5);
    form.ButtonDowndateClick();
    QTRY_VERIFY_WITH_TIMEOUT(quit, 20000);
    QVERIFY(!form.isVisible());
    QVERIFY2(channelFileSet(dir()) == old, "the old set is back as the window closes");
    QTest::qWait(1000);
    QVERIFY2(channelFileSet(dir()) == old, "nothing writes into the folder after the quit");
    QVERIFY(!QFileInfo::exists(UpdateJournalPath(dir())));
    RecordingView next(dir());
    ListingUpdate restarted(next, dir());
    restarted.recoverInterrupted();
    QVERIFY(channelFileSet(dir()) == old);
}

void TestUpdate::killMidUpdate_data() {
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("helpersToo");
    for (const bool helpersToo : {false, true}) {
        const char* whom = helpersToo ? "program and helpers" : "program alone";
        QTest::addRow("%s killed during the transfer", whom) << Stage::Transfer << helpersToo;
        QTest::addRow("%s killed during the countdown", whom) << Stage::Countdown << helpersToo;
        QTest::addRow("%s killed during the second pass", whom) << Stage::SecondPass << helpersToo;
    }
}

// SIGKILL of the program (and of its helpers) at each stage, then a start: the folder holds the
// complete old set or the complete new one, byte for byte, and nothing writes into it afterwards.
void TestUpdate::killMidUpdate() {
    QFETCH(Stage, stage);
    QFETCH(bool, helpersToo);
    const QByteArray listing = largeListing();
    DemoServerThread server(listing, "200 OK",
                            stage == Stage::Transfer ? ListingDelivery::Stall
                                                     : ListingDelivery::Whole);
    writeOldChannels(dir(), true);
    const FileSet old = channelFileSet(dir());

    QProcess runner;
    runner.start(QString::fromUtf8(UPDATE_RUNNER), {dir(), server.listingUrl(), server.probeUrl()});
    QVERIFY(runner.waitForStarted());
    const auto reached = [&] {
        switch (stage) {
        case Stage::Transfer:
            return server.listingRequests() == 1;
        case Stage::Countdown:
            return QFile::exists(dir() + "qvox.zip") && !QFile::exists(dir() + "J.bat");
        case Stage::SecondPass:
            return QDir(dir()).entryList({"*.txt"}).size() > 300;
        }
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (!reached() && waited.elapsed() < 20000)
        QTest::qSleep(2);
    QVERIFY2(reached(), "the stage must have come");
    ::kill(pid_t(runner.processId()), SIGKILL);
    if (helpersToo) {
        const OwnHelpers helpers = ProgramHelpers(dir());
        TerminateProcessesByName(QStringLiteral("cmd.exe"), helpers);
        TerminateProcessesByName(QStringLiteral("winrar.exe"), helpers);
    }
    QVERIFY(runner.waitForFinished());

    RecordingView next(dir());
    ListingUpdate restarted(next, dir());
    restarted.recoverInterrupted();
    const FileSet recovered = channelFileSet(dir());
    QTest::qWait(500);
    QVERIFY2(channelFileSet(dir()) == recovered, "nothing writes into the folder after the start");
    QVERIFY(!QFileInfo::exists(KeptChannelsFolder(dir())));
    QVERIFY(!QFileInfo::exists(UpdateJournalPath(dir())));
    if (recovered == old)
        return;
    // Else it must be the whole new set, as an update that ran to its end leaves it.
    const QString reference = QDir::temp().filePath("telmora-reference-%1/").arg(getpid());
    QDir(reference).removeRecursively();
    DemoServerThread whole(listing);
    Updater complete(reference, whole);
    complete.update.start();
    QVERIFY(complete.runToEnd());
    const FileSet expected = channelFileSet(reference);
    QDir(reference).removeRecursively();
    QDir(KeptChannelsFolder(reference)).removeRecursively();
    QCOMPARE(expected.size(), 3000);
    QVERIFY2(recovered == expected, qPrintable(QStringLiteral("neither the old nor the new set: "
                                                              "%1 files")
                                                   .arg(recovered.size())));
}

// A lock that can't be taken, for whatever reason, refuses the update and changes nothing.
void TestUpdate::lockThatCantBeTakenRefuses() {
    DemoServerThread server(MakeListingZip({24, 3, 10}));
    writeOldChannels(dir());
    const FileSet old = channelFileSet(dir());
    const QString lock = dir().chopped(1) + ".lock";
    QFile::remove(lock);
    QVERIFY(QDir().mkpath(lock));
    Updater updater(dir(), server);
    updater.update.start();
    QDir(lock).removeRecursively();
    QCOMPARE(updater.view.status, ListingUpdate::kAlreadyRunning);
    QVERIFY(!updater.update.isRunning());
    QVERIFY(!updater.view.waitPanel && updater.view.updateButton);
    QCOMPARE(server.listingRequests(), 0);
    QVERIFY(channelFileSet(dir()) == old);
}

// The archive may bring a file of any name into the working folder, the old lock's name
// included: a second window on the folder is still refused while the first one's update runs.
void TestUpdate::fileUnderTheLockNameInTheFolder() {
    DemoServerThread server(largeListing());
    Updater first(dir(), server);
    Updater second(dir(), server);
    first.update.start();
    QTRY_VERIFY_WITH_TIMEOUT(first.update.refreshTimer->Enabled(), 8000);
    // As the archiver writes an entry: a new file in place of what had the name.
    QFile::remove(dir() + "update.lock");
    WriteTestFile(dir() + "update.lock", "from the archive");
    second.update.start();
    QCOMPARE(second.view.status, ListingUpdate::kAlreadyRunning);
    QCOMPARE(server.listingRequests(), 1);
    QVERIFY(first.runToEnd());
    QCOMPARE(first.view.status, ListingUpdate::kUpdateComplete);
}

// A channel file that can't be kept (here its path in the keep folder would be too long) ends
// the update before anything is deleted, with the window usable and the reason shown.
void TestUpdate::keepThatFailsEndsTheUpdate() {
    DemoServerThread server(MakeListingZip({24, 3, 10}));
    writeOldChannels(dir());
    QString deep = dir();
    while (deep.size() < 3800)
        deep += QString(200, u'd') + u'/';
    deep += QString(4093 - QFile::encodeName(deep).size() - 4, u'f') + ".txt";
    WriteTestFile(deep, kOldSchedule);
    const FileSet old = channelFileSet(dir());
    QCOMPARE(old.size(), 3);

    Updater updater(dir(), server);
    updater.update.start();
    QVERIFY(updater.runToEnd(5000));
    QCOMPARE(updater.view.status, ListingUpdate::kKeepFailed);
    QVERIFY(!updater.view.waitPanel && updater.view.pageControl && updater.view.updateButton);
    QVERIFY2(updater.view.error.contains("Cannot keep"), qPrintable(updater.view.error));
    QCOMPARE(server.listingRequests(), 0);
    QVERIFY(channelFileSet(dir()) == old);
    QVERIFY(!QFileInfo::exists(KeptChannelsFolder(dir())));
    QVERIFY(!QFileInfo::exists(UpdateJournalPath(dir())));
    removeTree(dir());
}

// A listing that did not change: the next update asks with the validators of the one before,
// gets a 304 and ends there, with not one entry of the working folder written, created or
// removed; a listing that changed then replaces the channels as ever.
void TestUpdate::unchangedListing() {
    DemoServerThread server(MakeListingZip({24, 3, 10}));
    server.server().setValidators(true);
    writeOldChannels(dir());
    Updater updater(dir(), server);
    updater.update.start();
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, ListingUpdate::kUpdateComplete);
    QVERIFY2(!server.server().lastListingRequest().contains("\r\nIf-"),
             "the first fetch has nothing to ask with");
    const std::optional<ListingValidators> first =
        KeptListingValidators(dir(), server.listingUrl());
    QVERIFY2(first && !first->etag.isEmpty(), "a committed update keeps its validators");

    const FolderSnapshot before = SnapshotOf(dir());
    const QStringList listed = updater.view.list.paths;
    updater.view.status.clear();
    updater.update.start();
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, ListingUpdate::kListingUnchanged);
    QCOMPARE(server.server().notModifiedReplies(), 1);
    const QByteArray asked = server.server().lastListingRequest();
    QVERIFY2(asked.contains("\r\nIf-None-Match: " + first->etag + "\r\n") &&
                 asked.contains("\r\nIf-Modified-Since: " + first->lastModified + "\r\n"),
             asked.constData());
    QVERIFY2(SnapshotOf(dir()) == before, "nothing in the working folder was touched");
    QVERIFY(!QFileInfo::exists(KeptChannelsFolder(dir())));
    QVERIFY(!QFileInfo::exists(UpdateJournalPath(dir())));
    QCOMPARE(updater.view.list.paths, listed);
    QVERIFY(!updater.view.waitPanel);
    QVERIFY(updater.view.pageControl);
    QVERIFY(updater.view.updateButton);
    QVERIFY(!updater.update.extractionTimer->Enabled());
    // Asked first, a network that is down ends the update before anything is touched, too.
    const QString probe =
        std::exchange(updater.update.probeUrl, QStringLiteral("http://127.0.0.1:1/"));
    updater.update.start();
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, QStringLiteral("网络未连接! (连接被拒绝)"));
    QVERIFY2(SnapshotOf(dir()) == before, "nothing in the working folder was touched");
    QVERIFY(!updater.view.waitPanel);
    QVERIFY(updater.view.pageControl);
    updater.update.probeUrl = probe;

    server.server().setListing(MakeListingZip({30, 3, 10}));
    updater.update.start();
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, ListingUpdate::kUpdateComplete);
    QCOMPARE(server.server().notModifiedReplies(), 1);
    QCOMPARE(updater.view.list.paths.size(), 30);
    QCOMPARE(ScanChannelFolder(dir()).paths.size(), 30);
    QCOMPARE(leftovers(dir()), QStringList());
    const std::optional<ListingValidators> second =
        KeptListingValidators(dir(), server.listingUrl());
    QVERIFY2(second && second->etag != first->etag, "the new listing's validators are kept");
    // Schedules that are gone can't be current, whatever the server says.
    QVERIFY(removeTree(dir()));
    QVERIFY(QDir().mkpath(dir()));
    updater.update.start();
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, ListingUpdate::kUpdateComplete);
    QVERIFY(!server.server().lastListingRequest().contains("\r\nIf-"));
    QCOMPARE(updater.view.list.paths.size(), 30);
}

// Only a committed update keeps validators: a failed one leaves the record of the channels that
// are put back, or none.
void TestUpdate::failedUpdateKeepsNoValidators() {
    DemoServerThread server(kEmptyZip);
    server.server().setValidators(true);
    writeOldChannels(dir());
    Updater updater(dir(), server);
    updater.update.start();
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, ListingUpdate::kExtractionFailed);
    QVERIFY(!KeptListingValidators(dir(), server.listingUrl()));

    server.server().setListing(MakeListingZip({24, 3, 10}));
    updater.update.start();
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, ListingUpdate::kUpdateComplete);
    const std::optional<ListingValidators> good = KeptListingValidators(dir(), server.listingUrl());
    QVERIFY(good);

    server.server().setListing(kEmptyZip);
    updater.update.start();
    QVERIFY(updater.runToEnd());
    QCOMPARE(updater.view.status, ListingUpdate::kExtractionFailed);
    QVERIFY(server.server().lastListingRequest().contains("\r\nIf-None-Match: " + good->etag));
    QCOMPARE(updater.view.list.paths.size(), 24);
    const std::optional<ListingValidators> after =
        KeptListingValidators(dir(), server.listingUrl());
    QVERIFY(after && after->etag == good->etag);
}

void TestUpdate::severalSources_data() {
    QTest::addColumn<QList<SourceServing>>("serving");
    QTest::addColumn<QStringList>("corrections"); // after each address, "#..." or ""
    QTest::addColumn<QString>("endStatus");       // %1, %2: the addresses
    QTest::addColumn<QString>("sourcesFile");     // %1, %2: the addresses; %d: the downloads
    QTest::addColumn<int>("channelsAfter");       // 0: the old channels are back

    const QByteArray listing = MakeListingZip({24, 3, 10});
    const QByteArray guide = Gzip(MakeXmltvGuide({30, 2, 24}, QDate::currentDate()));
    const QByteArray smallerGuide = MakeXmltvGuide({12, 2, 24}, QDate::currentDate());
    const QString done = ListingUpdate::kUpdateComplete;
    QTest::newRow("both come, the second shifted: merged")
        << QList<SourceServing>{{smallerGuide}, {guide}} << QStringList{"", "#shift=+1h"} << done
        << "*\t\t%1\n%d2\tshift=+1h\t%2" << 30;
    // A listing's channels have no ids or guide times to merge by: the archiver refuses it.
    QTest::newRow("a listing archive beside a guide")
        << QList<SourceServing>{{listing}, {guide}} << QStringList{"", ""}
        << ListingUpdate::kExtractionFailed << "*\t\t%1\n%d2\t\t%2" << 0;
    QTest::newRow("the first fails: the second is the archive")
        << QList<SourceServing>{{listing, "404 Not Found"}, {guide}}
        << QStringList{"#zone=Europe/London", "#shift=-30m"} << done + " (2 个来源中 1 个失败：%1)"
        << "*\tshift=-30m\t%2" << 30;
    QTest::newRow("the second's server is down")
        << QList<SourceServing>{{listing}, {guide, "200 OK", true}} << QStringList{"", ""}
        << done + " (2 个来源中 1 个失败：%2)"
        << "*\t\t%1" << 24;
    QTest::newRow("both fail: the first one's cause, both named")
        << QList<SourceServing>{{listing, "404 Not Found"}, {guide, "200 OK", true}}
        << QStringList{"", ""}
        << ListingUpdate::kDownloadFailed + " (服务器返回 HTTP 404) (2 个来源中 2 个失败：%1、%2)"
        << QString() << 0;
    QTest::newRow("a web page where a listing should be")
        << QList<SourceServing>{{"<!DOCTYPE html><html><body>moved</body></html>"}, {guide}}
        << QStringList{"", ""} << done + " (2 个来源中 1 个失败：%1)"
        << "*\t\t%2" << 30;
    // A correction mistyped in the environment: nothing is fetched, nothing touched.
    QTest::newRow("a zone that does not exist")
        << QList<SourceServing>{{listing}, {guide}} << QStringList{"", "#zone=Mars/Base"}
        << ListingUpdate::kDownloadFailed + " (%2#zone=Mars/Base：“Mars/Base”不是时区名称，"
                                            "例如 zone=Asia/Shanghai。)"
        << QString() << 0;
    QTest::newRow("one source, with a zone")
        << QList<SourceServing>{{listing}} << QStringList{"#zone=Asia/Shanghai"} << done
        << "*\tzone=Asia/Shanghai\t%1" << 24;
}

// A listing address of several sources, as TELMORA_LISTING_URL gives them: each is fetched, a
// source that fails is named and the others go on, the first that came is unpacked as the
// archive and the sources file names them all to the archiver.
void TestUpdate::severalSources() {
    QFETCH(QList<SourceServing>, serving);
    QFETCH(QStringList, corrections);
    QFETCH(QString, endStatus);
    QFETCH(QString, sourcesFile);
    QFETCH(int, channelsAfter);
    qunsetenv("TELMORA_PROBE_URL"); // each source's own server is probed
    std::vector<std::unique_ptr<DemoServerThread>> servers;
    QStringList addresses;
    QStringList entries;
    for (qsizetype i = 0; i < serving.size(); ++i) {
        servers.push_back(
            std::make_unique<DemoServerThread>(serving[i].listing, serving[i].status));
        addresses << (serving[i].down ? "http://127.0.0.1:1/guide.xml"
                                      : servers.back()->listingUrl());
        entries << addresses.last() + corrections[i];
    }
    writeOldChannels(dir());
    const FolderSnapshot before = SnapshotOf(dir());
    SourcesView view(dir(), QStringLiteral(WINRAR_EXE));
    ListingUpdate update(view, dir());
    update.listingUrl = entries.join(' ');
    // What the window gives: the first source's server (several are probed each at its own).
    update.probeUrl = servers.front()->probeUrl();
    update.start();
    QVERIFY(QTest::qWaitFor([&update] { return !update.isRunning(); }, 60000));

    const auto named = [&](QString text) {
        return text.replace("%1", addresses.value(0)).replace("%2", addresses.value(1));
    };
    QCOMPARE(view.status, named(endStatus));
    const QString downloads = SourcesView::sourcesFile() + ".d/";
    QCOMPARE(QString::fromUtf8(view.sourcesText),
             sourcesFile.isNull() ? QString() : named(sourcesFile).replace("%d", downloads));
    // The downloads other than the archive wait beside the working folder, whole.
    for (const QString& line : QString::fromUtf8(view.sourcesText).split('\n')) {
        const QString path = line.section('\t', 0, 0);
        if (path.startsWith('/'))
            QCOMPARE(view.downloads.value(QFileInfo(path).fileName()),
                     serving[QFileInfo(path).fileName().toInt() - 1].listing);
    }
    if (channelsAfter == 0 && endStatus == ListingUpdate::kExtractionFailed) {
        verifyOldChannels(dir(), view);
    } else if (channelsAfter == 0) {
        QVERIFY2(SnapshotOf(dir()) == before, "nothing in the working folder was touched");
    } else {
        QCOMPARE(view.list.paths.size(), channelsAfter);
    }
    if (endStatus.contains("Mars"))
        for (const auto& server : servers)
            QCOMPARE(server->listingRequests(), 0);
    QCOMPARE(leftovers(dir()), QStringList());
    QVERIFY2(!QFileInfo::exists(SourcesView::sourcesFile()), "the sources file is gone");
    QVERIFY2(!QFileInfo::exists(downloads), "the downloads are gone");
    QVERIFY(!QFileInfo::exists(KeptChannelsFolder(dir())));
    QVERIFY(!QFileInfo::exists(UpdateJournalPath(dir())));
}

// Several sources that did not change: each is asked with its own validators and the update
// ends with nothing touched; when one changed, the others come again in full, for the merge.
void TestUpdate::severalSourcesUnchanged() {
    qunsetenv("TELMORA_PROBE_URL");
    const QDate today = QDate::currentDate();
    DemoServerThread first(Gzip(MakeXmltvGuide({24, 2, 24}, today)));
    DemoServerThread second(MakeXmltvGuide({12, 2, 24}, today));
    first.server().setValidators(true);
    second.server().setValidators(true);
    writeOldChannels(dir());
    RecordingView view(dir(), QStringLiteral(WINRAR_EXE));
    ListingUpdate update(view, dir());
    update.listingUrl = first.listingUrl() + "#shift=+2h " + second.listingUrl();
    const auto runToEnd = [&] {
        view.status.clear();
        update.start();
        QTRY_VERIFY_WITH_TIMEOUT(!update.isRunning(), 60000);
    };
    runToEnd();
    QCOMPARE(view.status, ListingUpdate::kUpdateComplete);
    QVERIFY(!first.server().lastListingRequest().contains("\r\nIf-"));

    const FolderSnapshot before = SnapshotOf(dir());
    runToEnd();
    QCOMPARE(view.status, ListingUpdate::kListingUnchanged);
    QCOMPARE(first.server().notModifiedReplies(), 1);
    QCOMPARE(second.server().notModifiedReplies(), 1);
    QVERIFY2(SnapshotOf(dir()) == before, "nothing in the working folder was touched");
    QVERIFY(!QFileInfo::exists(SourcesView::sourcesFile() + ".d"));

    second.server().setListing(MakeXmltvGuide({30, 2, 24}, today));
    const int firstAsked = first.listingRequests();
    runToEnd();
    QCOMPARE(view.status, ListingUpdate::kUpdateComplete);
    QCOMPARE(first.listingRequests(), firstAsked + 2);
    QCOMPARE(first.server().notModifiedReplies(), 2);
    QVERIFY2(!first.server().lastListingRequest().contains("\r\nIf-"), "asked again in full");
    QCOMPARE(view.list.paths.size(), 30); // the second's 30 merged with the first's 24

    // A source that failed leaves schedules without its channels: they are never taken for
    // current, and the next update fetches every source in full.
    runToEnd();
    QCOMPARE(view.status, ListingUpdate::kListingUnchanged);
    update.listingUrl = first.listingUrl() + "#shift=+2h http://127.0.0.1:1/guide.xml";
    runToEnd();
    QVERIFY(view.status.startsWith(ListingUpdate::kUpdateComplete));
    update.listingUrl = first.listingUrl() + "#shift=+2h " + second.listingUrl();
    runToEnd();
    QCOMPARE(view.status, ListingUpdate::kUpdateComplete);
}

// An update of several sources killed mid-way leaves its downloads beside the working folder:
// the next start removes them, and a link put in their folder's place goes without being
// followed.
void TestUpdate::sourceDownloadsGoOnRecovery() {
    writeOldChannels(dir());
    const QString sources = SourcesView::sourcesFile();
    WriteTestFile(sources, "*\t\thttp://a.example/a.zip");
    WriteTestFile(sources + ".d/2", "PK");
    RecordingView view(dir());
    ListingUpdate update(view, dir());
    update.recoverInterrupted();
    QVERIFY(!QFileInfo::exists(sources));
    QVERIFY(!QFileInfo::exists(sources + ".d"));

    QTemporaryDir elsewhere;
    WriteTestFile(elsewhere.filePath("keep.txt"), kOldSchedule);
    QVERIFY(QFile::link(elsewhere.path(), sources + ".d"));
    update.recoverInterrupted();
    QVERIFY(!QFileInfo::exists(sources + ".d") && !QFileInfo(sources + ".d").isSymLink());
    QVERIFY(QFileInfo::exists(elsewhere.filePath("keep.txt")));
    QCOMPARE(ScanChannelFolder(dir()).paths.size(), 2);
}

// Through the window: new schedules from the sources that came are new schedules all the same,
// with the one that failed named; the reminders are matched against them.
void TestUpdate::severalSourcesThroughTheWindow() {
    DemoServerThread server(MakeListingZip({24, 3, 10}));
    writeOldChannels(dir());
    SaveReminders({{"old/01.txt", "QVOX-1台", QDateTime::currentDateTimeUtc().addSecs(3600),
                    "yesterday's news"}});
    const QString down = "http://127.0.0.1:1/guide.xml";
    qputenv("TELMORA_LISTING_URL", (server.listingUrl() + " " + down).toUtf8());
    qunsetenv("TELMORA_PROBE_URL");
    const auto restore = qScopeGuard([] {
        qunsetenv("TELMORA_LISTING_URL");
        SaveReminders({});
    });
    TForm1 form;
    form.show();
    QTest::mouseClick(form.ButtonDowndate, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.update->isRunning(), 60000);
    QCOMPARE(form.TVList->count(), 24);
    const QString status = form.statusText();
    QVERIFY2(status.startsWith(ListingUpdate::kUpdateComplete + " (2 个来源中 1 个失败：" + down +
                               ")") &&
                 status.contains("1 个提醒的节目已不在新的节目表中"),
             qPrintable(status));
    QCOMPARE(SavedReminders().size(), 0);
}

// "退出" while the second source's server holds its transfer half done: the program ends within
// a second, and neither the first source's download nor anything else stays behind.
void TestUpdate::quitDuringSecondSource() {
    DemoServerThread first(MakeListingZip({24, 3, 10}));
    DemoServerThread second(MakeListingZip({12, 2, 10}), "200 OK", ListingDelivery::Stall);
    writeOldChannels(dir());
    qputenv("TELMORA_LISTING_URL", (first.listingUrl() + " " + second.listingUrl()).toUtf8());
    qunsetenv("TELMORA_PROBE_URL");
    const auto restore = qScopeGuard([] { qunsetenv("TELMORA_LISTING_URL"); });
    TForm1 form;
    form.show();
    QElapsedTimer sinceQuit;
    QTimer quit;
    QObject::connect(&quit, &QTimer::timeout, &form, [&] {
        if (second.listingRequests() == 0 || sinceQuit.isValid())
            return;
        sinceQuit.start();
        form.Button3->click();
    });
    quit.start(50);
    form.ButtonDowndateClick();
    QVERIFY2(sinceQuit.isValid(), "the second transfer must have started");
    verifyQuitWithinASecond(form, sinceQuit);
    QVERIFY(!QFileInfo::exists(SourcesView::sourcesFile() + ".d"));
}

struct AutoRefreshCase {
    AutoRefreshMode mode = AutoRefreshMode::AtStart;
    int dataAgeHours = 0; // how long ago the schedules were fetched
    bool addressSet = true;
    bool dialogOpen = false;       // a dialog is open when the refresh comes due, and closed later
    bool atDailyMoment = false;    // the clock reaches the daily moment a moment after the start
    bool shownBeforeStart = false; // the listing's age is shown before the start is told
    int updates = 0;
};
Q_DECLARE_METATYPE(AutoRefreshCase)

void TestUpdate::autoRefresh_data() {
    QTest::addColumn<AutoRefreshCase>("refresh");
    QTest::newRow("at start, schedules 13 hours old")
        << AutoRefreshCase{.dataAgeHours = 13, .updates = 1};
    QTest::newRow("at start, schedules 2 hours old") << AutoRefreshCase{.dataAgeHours = 2};
    QTest::newRow("off") << AutoRefreshCase{.mode = AutoRefreshMode::Off, .dataAgeHours = 48};
    QTest::newRow("no listing address set")
        << AutoRefreshCase{.dataAgeHours = 48, .addressSet = false};
    QTest::newRow("at start, the age known before the start")
        << AutoRefreshCase{.dataAgeHours = 13, .shownBeforeStart = true, .updates = 1};
    QTest::newRow("a dialog open: once it is closed")
        << AutoRefreshCase{.dataAgeHours = 13, .dialogOpen = true, .updates = 1};
    QTest::newRow("daily, at the set time")
        << AutoRefreshCase{.mode = AutoRefreshMode::Daily, .atDailyMoment = true, .updates = 1};
    QTest::newRow("daily, a moment missed while not running")
        << AutoRefreshCase{.mode = AutoRefreshMode::Daily, .dataAgeHours = 30, .updates = 1};
}

// The refresh that nobody asked for: one update down the button's road when it is due, none
// when it is not, none while a dialog is open.
void TestUpdate::autoRefresh() {
    QFETCH(AutoRefreshCase, refresh);
    DemoServerThread server(MakeListingZip({24, 3, 10}));
    writeOldChannels(dir());
    const QDateTime fetched = QDateTime::currentDateTime().addSecs(-3600 * refresh.dataAgeHours);
    for (const QString& path : ScanChannelFolder(dir()).paths) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(fetched, QFileDevice::FileModificationTime));
    }
    const QTime dailyAt(6, 0);
    SaveAutoRefreshSetting({refresh.mode, 12, dailyAt});
    const auto unsetAddress = qScopeGuard([] {
        qunsetenv("TELMORA_LISTING_URL");
        qunsetenv("TELMORA_PROBE_URL");
    });
    if (refresh.addressSet) {
        qputenv("TELMORA_LISTING_URL", server.listingUrl().toUtf8());
        qputenv("TELMORA_PROBE_URL", server.probeUrl().toUtf8());
    }
    TForm1 form;
    if (refresh.atDailyMoment) {
        // The clock stands 300 ms before today's daily moment, and runs.
        QElapsedTimer running;
        running.start();
        const QDateTime start = QDateTime(QDate::currentDate(), dailyAt).addMSecs(-300);
        form.clock = [start, running] { return start.addMSecs(running.elapsed()); };
    }
    form.autoRefresh->retryMs = 100;
    form.show();
    const QString countText = form.statusText();
    QDialog dialog(&form);
    if (refresh.dialogOpen)
        dialog.show();
    if (refresh.shownBeforeStart)
        QTRY_VERIFY(form.DataAgeLabel->isVisible());
    form.autoRefresh->start();
    if (refresh.dialogOpen) {
        QTest::qWait(700);
        QCOMPARE(server.listingRequests(), 0);
        dialog.close();
    }
    if (refresh.updates > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(server.listingRequests(), refresh.updates, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.update->isRunning(), 60000);
        QCOMPARE(form.statusText(), ListingUpdate::kUpdateComplete);
        QCOMPARE(form.TVList->count(), 24);
    } else {
        QTest::qWait(1500);
        QCOMPARE(server.listingRequests(), 0);
        QVERIFY(!form.update->isRunning());
        QCOMPARE(form.statusText(), countText);
    }
    SaveAutoRefreshSetting({});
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
