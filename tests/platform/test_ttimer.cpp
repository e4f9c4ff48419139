// The timer semantics the update's stages rely on.
#include "common/test_main.h"
#include "platform/ttimer.h"

#include <QElapsedTimer>

class TestTTimer : public QObject {
    Q_OBJECT
private slots:
    void intervalZeroNeverFires();
    void sameValueKeepsCountdown();
    void changeRestartsCountdown();
    void disabledNeverFires();
};

void TestTTimer::intervalZeroNeverFires() {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.setInterval(0);
    QVERIFY(timer.Enabled());
    QTest::qWait(50);
    QCOMPARE(ticks, 0);
}

void TestTTimer::sameValueKeepsCountdown() {
    // An armed timer armed again with the same values fires when first due, not later.
    TTimer timer;
    timer.setEnabled(false);
    timer.setInterval(300);
    QElapsedTimer clock;
    qint64 firedAt = -1;
    timer.OnTimer = [&] {
        firedAt = clock.elapsed();
        timer.setEnabled(false);
    };
    clock.start();
    timer.setEnabled(true);
    QTest::qWait(200);
    timer.setInterval(300);
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(firedAt >= 0, 2000);
    QVERIFY2(firedAt < 450, qPrintable(QString::number(firedAt)));
}

void TestTTimer::changeRestartsCountdown() {
    TTimer timer;
    timer.setInterval(300);
    QElapsedTimer clock;
    qint64 firedAt = -1;
    timer.OnTimer = [&] {
        firedAt = clock.elapsed();
        timer.setEnabled(false);
    };
    clock.start();
    QTest::qWait(200);
    timer.setInterval(301);
    QTRY_VERIFY_WITH_TIMEOUT(firedAt >= 0, 2000);
    QVERIFY2(firedAt >= 490, qPrintable(QString::number(firedAt)));
}

void TestTTimer::disabledNeverFires() {
    TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.setInterval(20);
    timer.setEnabled(false);
    QTest::qWait(80);
    QCOMPARE(ticks, 0);
    QVERIFY(!timer.isCounting());
}

TELMORA_TEST_MAIN_CORE(TestTTimer)
#include "test_ttimer.moc"
