// The whole update road with the real parts: the clean-up and extraction scripts run by the
// bundled interpreter, the bundled archiver, a listing served on 127.0.0.1, the refresh polling.
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/unit1.h"
#include "listing/demo_server.h"
#include "listing/listing_maker.h"
#include "platform/ttimer.h"
#include "store/workdir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kChannels = 24;
const QString kCountText = QStringLiteral("共%1个频道 欢迎加入OstrelQQ群86402317 ");

// The listing server runs on a thread of its own: the download blocks the window's thread.
class ServerThread : public DemoServerThread {
public:
    explicit ServerThread(QByteArray status = "200 OK")
        : DemoServerThread(MakeListingZip({kChannels, 3, 10}), std::move(status)) {}
};

// What the working folder holds besides channel files: archives, scripts, the archiver.
QStringList leftovers(const QString& dir) {
    return QDir(dir).entryList({"*.zip", "*.rar", "*.bat", "*.exe"}, QDir::Files);
}

int channelFiles(const QString& dir) {
    return QDir(dir).entryList({"*.txt"}, QDir::Files).size();
}

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void success();
    void probeFails();
    void errorReplyWithContent();
    void archiverBusy();
    void pressWhileExtractionArmed();
    void pressDuringStageOne();

private:
    QString dir() const { return workingFolderPath(); }
    void makeForm(const ServerThread& server);
    void makeForm(const QString& listingUrl, const QString& probeUrl);
    void waitForScripts();

    std::unique_ptr<TForm1> form;
    QStringList errorBoxes;
};

void TestUpdate::init() {
    errorBoxes.clear();
    SetErrorBoxHandler([this](const QString& message) { errorBoxes << message; });
    QDir(dir()).removeRecursively();
}

void TestUpdate::cleanup() {
    form.reset();
    SetErrorBoxHandler({});
    waitForScripts();
}

void TestUpdate::makeForm(const ServerThread& server) {
    makeForm(server.listingUrl(), server.probeUrl());
}

void TestUpdate::makeForm(const QString& listingUrl, const QString& probeUrl) {
    qputenv("TELMORA_LISTING_URL", listingUrl.toUtf8());
    qputenv("TELMORA_PROBE_URL", probeUrl.toUtf8());
    form = std::make_unique<TForm1>();
    QVERIFY2(errorBoxes.isEmpty(), qPrintable(errorBoxes.join('\n')));
}

// The scripts delete themselves as their last act.
void TestUpdate::waitForScripts() {
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir() + "Del.bat") && !QFile::exists(dir() + "J.bat"),
                             20000);
}

void TestUpdate::success() {
    ServerThread server;
    WriteTestFile(dir() + "old/19.txt", "yesterday's channel");
    makeForm(server);
    QCOMPARE(form->TVList->count(), 1);

    form->ButtonDowndate->click();
    // Awaiting extraction: the archive is saved, the extraction timer armed.
    QVERIFY(QFile::exists(dir() + "qvox.zip"));
    QVERIFY2(!QFile::exists(dir() + "old/19.txt"), "the clean-up script removed old channels");
    QVERIFY(form->Timerjieyasuo->Enabled());
    QCOMPARE(form->Timerjieyasuo->Interval(), 5000);
    QVERIFY(!form->PageControl1->isEnabled());
    QVERIFY(form->ButtonDowndate->isEnabled());
    QVERIFY(!form->GroupBox_ShengJITiShi->isHidden());
    QCOMPARE(form->ProgressBar1->value(), form->ProgressBar1->maximum());

    // Polling, then Ready once the first channel shows.
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer_ChuShiHua->Enabled(), 8000);
    QVERIFY(form->PageControl1->isEnabled());
    QVERIFY(!form->Timerjieyasuo->Enabled());
    QCOMPARE(form->Timerjieyasuo->Interval(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!form->Timer_ChuShiHua->Enabled(), 15000);
    QVERIFY(form->GroupBox_ShengJITiShi->isHidden());
    QVERIFY(form->TVList->count() > 0);
    QCOMPARE(form->statusText(), kCountText.arg(form->TVList->count()));

    waitForScripts();
    QCOMPARE(leftovers(dir()), QStringList());
    QCOMPARE(channelFiles(dir()), kChannels);
    QCOMPARE(server.listingRequests(), 1);
}

void TestUpdate::probeFails() {
    ServerThread server;
    WriteTestFile(dir() + "19.txt", "yesterday's channel");
    // A port nobody listens on: the probe can't connect.
    makeForm(server.listingUrl(), "http://127.0.0.1:1/?qq=qvox_InternetCheckConnection");
    form->ButtonDowndate->click();

    // Stalled: no download, no timer, the old channels already gone.
    QCOMPARE(form->statusText(), QStringLiteral("网络未连接!"));
    QVERIFY(!form->GroupBox_ShengJITiShi->isHidden());
    QVERIFY(!form->PageControl1->isEnabled());
    QVERIFY(form->ButtonDowndate->isEnabled());
    QVERIFY(!form->Timerjieyasuo->Enabled());
    QVERIFY(!form->Timer_ChuShiHua->Enabled());
    QCOMPARE(server.listingRequests(), 0);
    waitForScripts();
    QCOMPARE(channelFiles(dir()), 0);
    QCOMPARE(form->TVList->count(), 1); // the list still shows the last scan
}

void TestUpdate::errorReplyWithContent() {
    ServerThread server("404 Not Found");
    makeForm(server);
    form->ButtonDowndate->click();

    QVERIFY2(!QFile::exists(dir() + "qvox.zip"), "a failure reply is never saved");
    QVERIFY2(form->Timerjieyasuo->Enabled(), "its content armed the extraction timer");
    // The extraction stage still runs; polling then finds nothing and goes on.
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer_ChuShiHua->Enabled(), 8000);
    QCOMPARE(form->statusText(), QStringLiteral("全部数据更新完毕..."));
    QTRY_COMPARE_WITH_TIMEOUT(form->statusText(), kCountText.arg(0), 3000);
    waitForScripts();
    QVERIFY(form->Timer_ChuShiHua->Enabled());
    QVERIFY(!form->GroupBox_ShengJITiShi->isHidden());
    QCOMPARE(form->TVList->count(), 0);
}

void TestUpdate::archiverBusy() {
    ServerThread server;
    WriteTestFile(dir() + "19.txt", "yesterday's channel");
    makeForm(server);
    // An archiver still running from the working folder can't be replaced: it waits on a pipe.
    const QString fifo = dir() + "waiting.zip";
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess archiver;
    archiver.start(dir() + "winrar.exe", {"e", "-y", fifo, dir()});
    QVERIFY(archiver.waitForStarted());
    const QString status = form->statusText();

    form->ButtonDowndate->click();
    QVERIFY2(archiver.state() == QProcess::Running, "step 1 failed before any process was ended");
    QVERIFY(form->GroupBox_ShengJITiShi->isHidden());
    QVERIFY(form->PageControl1->isEnabled());
    QCOMPARE(form->statusText(), status);
    QVERIFY(!QFile::exists(dir() + "Del.bat"));
    QVERIFY(QFile::exists(dir() + "19.txt"));
    QCOMPARE(server.listingRequests(), 0);

    archiver.kill();
    archiver.waitForFinished();
}

void TestUpdate::pressWhileExtractionArmed() {
    ServerThread server;
    makeForm(server);
    form->ButtonDowndate->click();
    QVERIFY(form->Timerjieyasuo->Enabled());
    QElapsedTimer sinceFirstEnd;
    sinceFirstEnd.start();

    // A new run while the countdown runs: its end event does not restart the countdown.
    form->ButtonDowndate->click();
    const qint64 secondEnd = sinceFirstEnd.elapsed();
    QCOMPARE(server.listingRequests(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(form->Timer_ChuShiHua->Enabled(), 8000);
    const qint64 stageTwo = sinceFirstEnd.elapsed();
    QVERIFY2(
        stageTwo < 5000 + 400 && stageTwo - secondEnd < 4800,
        qPrintable(
            QString("stage two after %1 ms, second end at %2 ms").arg(stageTwo).arg(secondEnd)));
    QTRY_VERIFY_WITH_TIMEOUT(!form->Timer_ChuShiHua->Enabled(), 15000);
    QVERIFY(form->TVList->count() > 0);
}

void TestUpdate::pressDuringStageOne() {
    ServerThread server;
    makeForm(server);
    // Queued while stage 1 blocks; the download's dispatch of pending messages delivers it.
    QTimer::singleShot(0, form->ButtonDowndate, &QPushButton::click);
    form->ButtonDowndateClick();
    QCOMPARE(server.listingRequests(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!form->Timer_ChuShiHua->Enabled() && form->TVList->count() > 0, 20000);
}

TELMORA_TEST_MAIN_GUI(TestUpdate)
#include "test_update.moc"
