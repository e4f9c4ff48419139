// The timer semantics the update's stages rely on.
#include "common/test_main.h"
#include "platform/ttimer.h"

#include <QElapsedTimer>

class TestTTimer : public QObject {
    Q_OBJECT
private slots:
    void intervalZeroNeverFires();
    void countdown_data();
    void countdown();
    void disabledNeverFires();
};

void TestTTimer::intervalZeroNeverFires() {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    // An interval of zero leaves the timer enabled, yet OnTimer is never called.
    timer.setInterval(0);
    QVERIFY(timer.Enabled());
    QTest::qWait(50);
    QCOMPARE(ticks, 0);
}

void TestTTimer::countdown_data() {
    QTest::addColumn<int>("newInterval");
    QTest::addColumn<int>("earliest");
    QTest::addColumn<int>("latest");
    // 200 ms into a 300 ms countdown, the interval is set again.
    QTest::newRow("same value keeps the countdown") << 300 << 250 << 480;
    QTest::newRow("a change restarts it") << 301 << 490 << 2000;
}

void TestTTimer::countdown() {
    QFETCH(int, newInterval);
    QFETCH(int, earliest);
    QFETCH(int, latest);
    TTimer timer;
    // Disabled before the interval is set, so the countdown starts only at setEnabled(true), right
    // after clock.start().
    timer.setEnabled(false);
    timer.setInterval(300);
    QElapsedTimer clock;
    qint64 firedAt = -1;
    timer.OnTimer = [&] {
        firedAt = clock.elapsed();
        // Disabling inside the handler keeps firedAt at the first firing.
        timer.setEnabled(false);
    };
    clock.start();
    timer.setEnabled(true);
    QTest::qWait(200);
    timer.setInterval(newInterval);
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(firedAt >= 0, 3000);
    QVERIFY2(firedAt >= earliest && firedAt <= latest, qPrintable(QString::number(firedAt)));
}

void TestTTimer::disabledNeverFires() {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.setInterval(20);
    timer.setEnabled(false);
    QTest::qWait(80);
    QCOMPARE(ticks, 0);
    // A disabled timer also reports that it is not counting.
    QVERIFY(!timer.isCounting());
}

TELMORA_TEST_MAIN_CORE(TestTTimer)
#include "test_ttimer.moc"
