// Reminders told as desktop notifications, against a notification server of the test's own on
// the private session bus that dbus-run-session gives the test: the notification carries the
// channel, time and title, its action opens the channel at the programme, and a desktop without
// the service is told once in the status line.
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/now_page.h"
#include "form/unit1.h"
#include "notify/reminder_keeper.h"
#include "settings/reminder_settings.h"
#include "store/workdir.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTextBlock>
#include <memory>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server as the desktops run one: it records what it is asked to show and can
// report an action the user chose. It speaks on a bus connection of its own, so its calls go
// through the bus daemon as another program's would.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName, summary, body;
        QStringList actions;
    };
    QList<Shown> shown;
    QStringList capabilities{"actions", "body"};

    NotificationServer()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification-server")) {}
    ~NotificationServer() override { stop(); }

    bool start() {
        return bus_.registerObject(kPath, this,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals) &&
               bus_.registerService(kService);
    }
    void stop() {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
    }

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&, int) {
        shown.append({appName, summary, body, actions});
        return uint(shown.size());
    }
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = "test";
        version = "1";
        specVersion = "1.2";
        return "test-notifications";
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection bus_;
};

} // namespace

class TestReminderNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void toldAndOpened_data();
    void toldAndOpened();
    void noServiceSaidOnce();

private:
    std::unique_ptr<TForm1> form;
    std::unique_ptr<NotificationServer> server;
    // The test's wall clock runs from a moment it sets.
    QDateTime base;
    QElapsedTimer running;
    void runClockFrom(QTime time) {
        base = QDateTime(QDate(2099, 12, 17), time);
        running.start();
    }
    // Ctrl+R on the line of CHANNEL's schedule that starts with TIME.
    void remind(int channel, const QString& time);
};

void TestReminderNotifications::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "no session bus: run the test under dbus-run-session");
    SetErrorBoxHandler([](const QString& message) { QFAIL(qPrintable(message)); });
}

void TestReminderNotifications::init() {
    QDir(workingFolderPath()).removeRecursively();
    WriteTestFile(workingFolderPath() + "01.txt", "19:00 晚间新闻\n20:00 电视剧\n21:00 天气\n");
    WriteTestFile(workingFolderPath() + "02.txt", "19:00 早间\n");
    WriteTestFile(workingFolderPath() + "Q&A.txt", "19:00 <问答> & 访谈\n");
    runClockFrom(QTime(18, 0));
    server = std::make_unique<NotificationServer>();
    form = std::make_unique<TForm1>();
    form->clock = [this] { return base.addMSecs(running.elapsed()); };
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void TestReminderNotifications::cleanup() {
    form.reset();
    server.reset();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Telmora", "Telmora").clear();
}

void TestReminderNotifications::remind(int channel, const QString& time) {
    form->PageControl1->setCurrentWidget(form->TabSheet1);
    form->TVList->setCurrentRow(channel);
    form->TVList->setFocus();
    QPlainTextEdit* memo = form->TVListBox;
    QTextBlock block = memo->document()->firstBlock();
    while (block.isValid() && !block.text().startsWith(time))
        block = block.next();
    QVERIFY(block.isValid());
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {},
                      memo->cursorRect(QTextCursor(block)).center() + QPoint(20, 0));
    QTest::keyClick(memo, Qt::Key_R, Qt::ControlModifier);
    QVERIFY2(form->statusText().startsWith("已设置提醒"), qPrintable(form->statusText()));
}

void TestReminderNotifications::toldAndOpened_data() {
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("action");
    QTest::newRow("a plain server, 打开") << false << "open";
    QTest::newRow("a server that reads markup, a click") << true << "default";
}

void TestReminderNotifications::toldAndOpened() {
    QFETCH(bool, markup);
    QFETCH(QString, action);
    if (markup)
        server->capabilities << "body-markup";
    QVERIFY(server->start());
    const QStringList names = form->channelsInDisplayOrder().names;
    const int channelRow = int(names.indexOf("Q&A"));
    const int otherRow = int(names.indexOf("QVOX-1台"));
    // 19:00 falls due five minutes ahead, a few seconds from now; the timer is aimed at it.
    runClockFrom(QTime(18, 54, 55));
    remind(channelRow, "19:00");
    remind(otherRow, "20:00");
    QVERIFY(server->shown.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(server->shown.size(), 1, 20000);
    QVERIFY(form->clock() >= QDateTime(QDate(2099, 12, 17), QTime(18, 55)));
    const NotificationServer::Shown& told = server->shown[0];
    QCOMPARE(told.appName, "Telmora");
    QCOMPARE(told.summary, "19:00 <问答> & 访谈");
    QVERIFY2(told.body.startsWith(markup ? "Q&amp;A · 19:00" : "Q&A · 19:00"),
             qPrintable(told.body));
    QCOMPARE(told.actions, (QStringList{"default", "打开", "open", "打开"}));
    // Told once; the other waits for its own time.
    QTest::qWait(300);
    QCOMPARE(server->shown.size(), 1);
    QCOMPARE(form->reminders->reminders().size(), 1);
    QCOMPARE(SavedReminders().size(), 1);

    // The user is elsewhere when they choose the notification's action.
    form->TVList->setCurrentRow(otherRow);
    form->PageControl1->setCurrentWidget(form->TabSheetNow);
    form->showMinimized();
    emit server->ActionInvoked(1, action);
    QTRY_COMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
    QVERIFY(!form->isMinimized());
    QCOMPARE(form->TVList->currentRow(), channelRow);
    QCOMPARE(form->TVListBox->textCursor().block().text(), "19:00 <问答> & 访谈");
    QVERIFY(form->TVListBox->hasFocus());
    // Another program's notification, or an action of ours not offered, opens nothing.
    form->PageControl1->setCurrentWidget(form->TabSheetNow);
    emit server->ActionInvoked(7, "open");
    emit server->ActionInvoked(1, "delete");
    QTest::qWait(300);
    QCOMPARE(form->PageControl1->currentWidget(), form->TabSheetNow);
}

void TestReminderNotifications::noServiceSaidOnce() {
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService));
    const QStringList names = form->channelsInDisplayOrder().names;
    // Each reminder set falls due at once.
    runClockFrom(QTime(18, 56));
    remind(int(names.indexOf("Q&A")), "19:00");
    QTRY_VERIFY(form->statusText().startsWith("无法显示提醒"));
    // Said once: the next failure leaves what the status line says since alone.
    remind(int(names.indexOf("QVOX-2台")), "19:00");
    form->setStatusText("其他");
    QTRY_VERIFY(form->reminders->reminders().isEmpty());
    QTest::qWait(300);
    QCOMPARE(form->statusText(), "其他");
    // A service that has come up since is asked again.
    QVERIFY(server->start());
    remind(int(names.indexOf("QVOX-1台")), "19:00");
    QTRY_COMPARE(server->shown.size(), 1);
    QCOMPARE(server->shown[0].summary, "19:00 晚间新闻");
}

TELMORA_TEST_MAIN_GUI(TestReminderNotifications)
#include "test_reminder_notifications.moc"
