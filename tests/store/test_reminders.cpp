// The reminder set as logic: when each falls due, which are too late, toggling, matching them to
// the schedules again after an update, and what the settings keep.
#include "common/test_main.h"
#include "settings/reminder_settings.h"
#include "store/reminders.h"

#include <QSettings>

namespace {

// 20:00 local time, turned into UTC so that it compares directly with the UTC start times that the
// reminder and schedule code produce.
const QDateTime kEight = QDateTime(QDate(2026, 12, 17), QTime(20, 0)).toUTC();

// Fills the fields in the order channel, channel name, start, title. The name is derived as the
// channel plus "台", so the rematch test can see it replaced.
Reminder At(const QString& channel, const QDateTime& start, const QString& title = "节目") {
    return {channel, channel + "台", start, title};
}

// Keeps the reminders' order, so comparing the list checks both which reminders landed there and
// where.
QStringList Titles(const QList<Reminder>& reminders) {
    QStringList titles;
    for (const Reminder& reminder : reminders)
        titles << reminder.title;
    return titles;
}

} // namespace

// QtTest runs each private slot as one test. A slot with a _data twin, here due, is run once per
// row of its table.
class TestReminders : public QObject {
    Q_OBJECT
private slots:
    void due_data();
    void due();
    void nextDueAndOrder();
    void toggle();
    void rematch();
    void scheduledProgrammes();
    void keptInSettings();
};

void TestReminders::due_data() {
    QTest::addColumn<int>("lead");
    QTest::addColumn<QDateTime>("now");
    // Titles joined by commas in each part, parts joined by "|". For example, a reminder that is
    // only pending gives "|20:00|".
    QTest::addColumn<QString>("split"); // due|pending|missed
    QTest::newRow("well before") << 5 << kEight.addSecs(-3600) << "|20:00|";
    // A lead of 5 minutes is 300 seconds, so at 301 seconds before the start the reminder is not
    // yet due.
    QTest::newRow("a second before the lead") << 5 << kEight.addSecs(-301) << "|20:00|";
    QTest::newRow("at the lead") << 5 << kEight.addSecs(-300) << "20:00||";
    QTest::newRow("no lead, at the start") << 0 << kEight << "20:00||";
    // With a 5-minute lead, nine minutes after the start the reminder still counts as due, while
    // ten minutes after it is missed.
    QTest::newRow("started a little ago") << 5 << kEight.addSecs(9 * 60) << "20:00||";
    QTest::newRow("started too long ago") << 5 << kEight.addSecs(10 * 60) << "||20:00";
    // 120 minutes is 7200 seconds, and 7000 seconds before the start falls inside that lead.
    QTest::newRow("a long lead") << 120 << kEight.addSecs(-7000) << "20:00||";
}

void TestReminders::due() {
    QFETCH(int, lead);
    QFETCH(QDateTime, now);
    QFETCH(QString, split);
    // The single reminder is titled with its time, so the split string shows which list it fell
    // into.
    const DueSplit result = SplitDueReminders({At("a", kEight, "20:00")}, lead, now);
    QCOMPARE(QStringList({Titles(result.due).join(','), Titles(result.pending).join(','),
                          Titles(result.missed).join(',')})
                 .join('|'),
             split);
}

void TestReminders::nextDueAndOrder() {
    // An empty list has no next due time.
    QVERIFY(!NextReminderDue({}, 5));
    const QList<Reminder> reminders{At("a", kEight.addSecs(3600), "21:00"),
                                    At("b", kEight, "20:00"),
                                    At("c", kEight.addSecs(1800), "20:30")};
    // The earliest start is 20:00 even though it is listed second. Minus the 5-minute lead, that
    // gives 19:55.
    QCOMPARE(NextReminderDue(reminders, 5), kEight.addSecs(-300));
    QCOMPARE(Titles(SortedReminders(reminders)), QStringList({"20:00", "20:30", "21:00"}));
}

void TestReminders::toggle() {
    QList<Reminder> reminders;
    // Returns true when it adds the reminder, and false when it removes an existing one.
    QVERIFY(ToggleReminder(reminders, At("a", kEight)));
    // Another channel at the same start, and the same channel at another start, are others.
    QVERIFY(ToggleReminder(reminders, At("b", kEight)));
    QVERIFY(ToggleReminder(reminders, At("a", kEight.addSecs(60))));
    QCOMPARE(reminders.size(), 3);
    // The title plays no part: the schedule may have renamed the programme.
    QVERIFY(!ToggleReminder(reminders, At("a", kEight, "改名")));
    QCOMPARE(reminders.size(), 2);
    // The removed entry is the one for channel a at 20:00, found by channel and start alone.
    QVERIFY(!reminders[0].isFor("a", kEight) && !reminders[1].isFor("a", kEight));
}

void TestReminders::rematch() {
    // "moved" has no programme at its start, because its schedule shifted it by 5 minutes. "gone"
    // has no schedule at all.
    const QList<Reminder> reminders{At("kept", kEight, "旧名"), At("moved", kEight),
                                    At("gone", kEight), At("kept", kEight.addSecs(3600), "夜间")};
    const auto programmesOf =
        [&](const QString& channel) -> std::optional<QList<ScheduledProgramme>> {
        if (channel == "kept")
            return QList<ScheduledProgramme>{
                {kEight.addSecs(-1800), "之前"}, {kEight, "新名"}, {kEight.addSecs(3600), "夜间"}};
        if (channel == "moved")
            return QList<ScheduledProgramme>{{kEight.addSecs(300), "节目"}};
        // No schedule for this channel, as for "gone".
        return std::nullopt;
    };
    // Starts at -1 so the test proves that RematchReminders writes the count.
    qsizetype dropped = -1;
    const QList<Reminder> matched = RematchReminders(
        reminders, programmesOf, [](const QString& channel) { return "新" + channel; }, &dropped);
    // Both "moved" and "gone" are dropped. The two kept reminders keep their start but take their
    // title from the schedule and their name from the callback.
    QCOMPARE(dropped, 2);
    QCOMPARE(Titles(matched), QStringList({"新名", "夜间"}));
    QCOMPARE(matched[0].channelName, "新kept");
    QCOMPARE(matched[0].start, kEight);
}

void TestReminders::scheduledProgrammes() {
    const QDateTime now(QDate(2026, 12, 17), QTime(18, 0));
    // The date heading and the text line give no programme. Trailing blanks are trimmed, and 00:30
    // after 23:30 rolls into the next day.
    const QList<ScheduledProgramme> programmes = ScheduledProgrammes(
        {"2026-12-17 星期四", "19:00 新闻  ", "23:30 夜谈", "00:30 重播", "不是节目"}, now);
    QCOMPARE(programmes.size(), 3);
    QCOMPARE(programmes[0].start, QDateTime(QDate(2026, 12, 17), QTime(19, 0)).toUTC());
    QCOMPARE(programmes[0].title, "新闻");
    QCOMPARE(programmes[0].start.timeSpec(), Qt::UTC);
    // After midnight is the next day.
    QCOMPARE(programmes[2].start, QDateTime(QDate(2026, 12, 18), QTime(0, 30)).toUTC());
}

void TestReminders::keptInSettings() {
    // With nothing saved, the readers give no reminders, the default lead and the tray off.
    QCOMPARE(SavedReminders().size(), 0);
    QCOMPARE(SavedLeadMinutes(), kDefaultLeadMinutes);
    QVERIFY(!SavedKeepInTray());
    // A channel path with a slash, a blank and Chinese characters checks that keys and values
    // survive the round trip.
    const QList<Reminder> reminders{At("a/频道 1.txt", kEight, "新闻"),
                                    At("b.txt", kEight.addDays(3), "电影")};
    SaveReminders(reminders);
    SaveLeadMinutes(15);
    SaveKeepInTray(true);
    const QList<Reminder> read = SavedReminders();
    QCOMPARE(read.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(read[i].channel, reminders[i].channel);
        QCOMPARE(read[i].channelName, reminders[i].channelName);
        QCOMPARE(read[i].start, reminders[i].start);
        QCOMPARE(read[i].title, reminders[i].title);
    }
    QCOMPARE(SavedLeadMinutes(), 15);
    QVERIFY(SavedKeepInTray());

    // Entries mended by hand into nonsense are passed over; an unreadable lead is the default.
    {
        // QSettings arrays number their stored entries from 1, so entry 3 with size 3 adds a third
        // reminder whose start cannot be read.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Telmora", "Telmora");
        settings.setValue("reminders/programmes/3/start", "not a time");
        settings.setValue("reminders/programmes/3/channel", "c.txt");
        settings.setValue("reminders/programmes/size", 2 + 1);
        settings.setValue("reminders/leadMinutes", "soon");
    }
    QCOMPARE(SavedReminders().size(), 2);
    QCOMPARE(SavedLeadMinutes(), kDefaultLeadMinutes);
    // A lead past the longest allowed is read back clamped to kLongestLeadMinutes.
    SaveLeadMinutes(100000);
    QCOMPARE(SavedLeadMinutes(), kLongestLeadMinutes);

    // Saving an empty list must leave no entries behind.
    SaveReminders({});
    QCOMPARE(SavedReminders().size(), 0);
}

TELMORA_TEST_MAIN_CORE(TestReminders)
#include "test_reminders.moc"
