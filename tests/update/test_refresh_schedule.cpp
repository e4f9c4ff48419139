// When the schedules are refreshed without being asked, and the setting that says so as it is
// kept across starts.
#include "common/test_main.h"
#include "settings/auto_refresh_setting.h"
#include "update/refresh_schedule.h"

#include <QSettings>

// Registers the mode enum with the meta-type system so QTest data columns can hold it and QFETCH
// can read it back.
Q_DECLARE_METATYPE(AutoRefreshMode)

class TestRefreshSchedule : public QObject {
    Q_OBJECT
private slots:
    void dueAtStart_data();
    void dueAtStart();
    void nextDaily_data();
    void nextDaily();
    void keptSetting();
};

namespace {

// Rows are measured from this fixed moment, not the real clock; 09:30 falls after the 06:00 daily
// time that dueAtStart passes.
const QDateTime kNow(QDate(2026, 12, 17), QTime(9, 30));

} // namespace

void TestRefreshSchedule::dueAtStart_data() {
    QTest::addColumn<AutoRefreshMode>("mode");
    QTest::addColumn<QDateTime>("fetched");
    QTest::addColumn<bool>("due");
    // Hours become whole seconds before now, so a negative count lands in the future: hoursAgo(-2)
    // is 11:30 on the same day.
    const auto hoursAgo = [](double hours) { return kNow.addSecs(qint64(-hours * 3600)); };
    // With a 12-hour limit, only an age strictly over 12 h is due: one second more is due, but the
    // exact limit is not.
    QTest::newRow("at start, 12 h 1 s old")
        << AutoRefreshMode::AtStart << hoursAgo(12).addSecs(-1) << true;
    QTest::newRow("at start, exactly 12 h old")
        << AutoRefreshMode::AtStart << hoursAgo(12) << false;
    // An invalid QDateTime means nothing has been fetched yet: that is due at start and daily, but
    // not when off.
    QTest::newRow("at start, no schedules") << AutoRefreshMode::AtStart << QDateTime() << true;
    QTest::newRow("at start, fetched 'later' than now (clock set back)")
        << AutoRefreshMode::AtStart << hoursAgo(-2) << false;
    QTest::newRow("off, a week old") << AutoRefreshMode::Off << hoursAgo(24 * 7) << false;
    QTest::newRow("off, no schedules") << AutoRefreshMode::Off << QDateTime() << false;
    // Daily at 06:00, starting at 09:30: today's 06:00 has passed.
    QTest::newRow("daily, fetched before today's moment")
        << AutoRefreshMode::Daily << QDateTime(kNow.date(), QTime(5, 59)) << true;
    QTest::newRow("daily, fetched after today's moment")
        << AutoRefreshMode::Daily << QDateTime(kNow.date(), QTime(6, 1)) << false;
    QTest::newRow("daily, no schedules") << AutoRefreshMode::Daily << QDateTime() << true;
}

void TestRefreshSchedule::dueAtStart() {
    QFETCH(AutoRefreshMode, mode);
    QFETCH(QDateTime, fetched);
    QFETCH(bool, due);
    // The setting is {mode, 12 h maximum age, daily at 06:00}; the rows vary only the mode and the
    // fetch time.
    QCOMPARE(RefreshDueAtStart({mode, 12, QTime(6, 0)}, fetched, kNow), due);
}

void TestRefreshSchedule::nextDaily_data() {
    QTest::addColumn<AutoRefreshMode>("mode");
    QTest::addColumn<QTime>("dailyAt");
    QTest::addColumn<QDateTime>("next");
    QTest::newRow("later today") << AutoRefreshMode::Daily << QTime(18, 0)
                                 << QDateTime(kNow.date(), QTime(18, 0));
    QTest::newRow("passed today: tomorrow")
        << AutoRefreshMode::Daily << QTime(6, 0) << QDateTime(kNow.date().addDays(1), QTime(6, 0));
    // A daily time equal to now counts as passed, so the next one is a day later.
    QTest::newRow("this very minute: tomorrow") << AutoRefreshMode::Daily << QTime(9, 30)
                                                << QDateTime(kNow.date().addDays(1), QTime(9, 30));
    QTest::newRow("at start: none") << AutoRefreshMode::AtStart << QTime(18, 0) << QDateTime();
    QTest::newRow("off: none") << AutoRefreshMode::Off << QTime(18, 0) << QDateTime();
}

void TestRefreshSchedule::nextDaily() {
    QFETCH(AutoRefreshMode, mode);
    QFETCH(QTime, dailyAt);
    QFETCH(QDateTime, next);
    QCOMPARE(NextDailyRefresh({mode, 12, dailyAt}, kNow), next);
}

// The defaults, a round trip, and a hand-edited file that can't be read back as it stands.
void TestRefreshSchedule::keptSetting() {
    // This holds only while the settings store has no auto-refresh values yet.
    QCOMPARE(LoadAutoRefreshSetting(), AutoRefreshSetting{});
    QCOMPARE(AutoRefreshSetting{}.mode, AutoRefreshMode::AtStart);
    QCOMPARE(AutoRefreshSetting{}.maxAgeHours, 12);
    // Every field differs from its default, so the round trip can't pass by reading the defaults
    // back.
    const AutoRefreshSetting daily{AutoRefreshMode::Daily, 30, QTime(21, 45)};
    SaveAutoRefreshSetting(daily);
    QCOMPARE(LoadAutoRefreshSetting(), daily);
    {
        // The block ends the QSettings object so its edits reach the store before the next load.
        QSettings edited(QSettings::NativeFormat, QSettings::UserScope, "Telmora", "Telmora");
        // The values are unusable: an unknown mode name, a very large hour count, and hour 25.
        edited.setValue("autoRefresh/mode", "hourly");
        edited.setValue("autoRefresh/maxAgeHours", 100000);
        edited.setValue("autoRefresh/dailyAt", "25:00");
    }
    // Each bad value falls back on its own: the mode to AtStart, the hours to kMaxAgeHours, and
    // the time to 06:00.
    QCOMPARE(LoadAutoRefreshSetting(),
             (AutoRefreshSetting{AutoRefreshMode::AtStart, AutoRefreshSetting::kMaxAgeHours,
                                 QTime(6, 0)}));
}

TELMORA_TEST_MAIN_CORE(TestRefreshSchedule)
#include "test_refresh_schedule.moc"
