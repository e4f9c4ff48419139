// The overview of what is on at a moment: the programme on and the next per channel, how far it
// has run, and the order of the rows.
#include "common/test_main.h"
#include "store/now_overview.h"

class TestNowOverview : public QObject {
    Q_OBJECT
private slots:
    void rowAtMoment_data();
    void rowAtMoment();
    void order_data();
    void order();
    void presetMoments();
    void smallHoursAndStops();
};

void TestNowOverview::rowAtMoment_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("sees"); // "now|start|percent|next|next start"

    // 2010-10-08 is a Friday, and it is also the reference date given to NowOverviewRowOf.
    const QDateTime friday2015(QDate(2010, 10, 8), QTime(20, 15));
    const QStringList evening{"19:00 晚间新闻", "20:00 电视剧", "21:00 天气"};
    // 15 of 60 minutes run gives 25.
    QTest::newRow("in the middle") << evening << friday2015 << "电视剧|20:00|25|天气|21:00";
    QTest::newRow("at the start") << evening << QDateTime(QDate(2010, 10, 8), QTime(20, 0))
                                  << "电视剧|20:00|0|天气|21:00";
    // Before the first programme nothing is on and the percentage is 0.
    QTest::newRow("before the first")
        << evening << QDateTime(QDate(2010, 10, 8), QTime(6, 0)) << "||0|晚间新闻|19:00";
    // 120 of the last programme's at most 240 minutes gives 50.
    QTest::newRow("after the last")
        << evening << QDateTime(QDate(2010, 10, 8), QTime(23, 0)) << "天气|21:00|50||";
    // The last of a day runs at most four hours: 15 of 240 minutes.
    QTest::newRow("next on the next day")
        << QStringList{"周五", "22:00 夜谈", "周六", "07:00 早间"} << friday2015.addSecs(7200)
        << "夜谈|22:00|6|早间|2010-10-09 星期六 07:00";
    // A listing without untimed day lines covers only the reference date, so a day later it shows
    // nothing.
    QTest::newRow("tomorrow, of a listing without days")
        << evening << friday2015.addDays(1) << "||0||";
    // The untimed lines split the listing into days, so Saturday 20:15 falls in the second day's
    // 20:00 programme.
    QTest::newRow("tomorrow's evening, from today's listing")
        << QStringList{"周五", "20:00 今晚", "周六", "20:00 明晚", "21:00 夜间"}
        << friday2015.addDays(1) << "明晚|20:00|25|夜间|21:00";
    QTest::newRow("no programmes") << QStringList{"没有节目"} << friday2015 << "||0||";
}

void TestNowOverview::rowAtMoment() {
    QFETCH(QStringList, lines);
    QFETCH(QDateTime, moment);
    QFETCH(QString, sees);
    // The views point into lines, which lives until the function ends.
    QList<QStringView> views(lines.cbegin(), lines.cend());
    const NowOverviewRow row = NowOverviewRowOf(views, moment, QDate(2010, 10, 8));
    const QString seen = QStringList{row.nowTitle, row.nowStart, QString::number(row.percentRun),
                                     row.nextTitle, row.nextStart}
                             .join(u'|');
    QCOMPARE(seen, sees);
    QCOMPARE(row.hasNow, !row.nowTitle.isEmpty());
    if (row.hasNow)
        QCOMPARE(views[row.nowLine].mid(6), row.nowTitle);
}

void TestNowOverview::order_data() {
    QTest::addColumn<qsizetype>("channels");
    QTest::addColumn<QList<qsizetype>>("favourites");
    QTest::addColumn<QList<qsizetype>>("order");
    QTest::newRow("no favourites")
        << qsizetype(3) << QList<qsizetype>{} << QList<qsizetype>{0, 1, 2};
    QTest::newRow("favourites first, in their order")
        << qsizetype(4) << QList<qsizetype>{3, 1} << QList<qsizetype>{3, 1, 0, 2};
    // Repeated favourites and indices outside 0 to channels-1 are passed over; the other channels
    // follow in listing order.
    QTest::newRow("repeated and gone favourites passed over")
        << qsizetype(3) << QList<qsizetype>{2, 2, 7, -1} << QList<qsizetype>{2, 0, 1};
    // An empty listing gives no rows, whatever the favourites.
    QTest::newRow("empty listing") << qsizetype(0) << QList<qsizetype>{1} << QList<qsizetype>{};
}

void TestNowOverview::order() {
    QFETCH(qsizetype, channels);
    QFETCH(QList<qsizetype>, favourites);
    QFETCH(QList<qsizetype>, order);
    QCOMPARE(NowOverviewOrder(channels, favourites), order);
}

void TestNowOverview::presetMoments() {
    const QDateTime lateNight(QDate(2010, 10, 8), QTime(23, 30));
    // Tonight's 20:00 is given even when the moment is already past it.
    QCOMPARE(TonightAt20(lateNight), QDateTime(QDate(2010, 10, 8), QTime(20, 0)));
    QCOMPARE(TomorrowAt20(lateNight), QDateTime(QDate(2010, 10, 9), QTime(20, 0)));
}

// In its small hours a listing whose day runs past midnight is still the day begun yesterday,
// and a programme ends at the stop the guide gives: a gap shows nothing on.
void TestNowOverview::smallHoursAndStops() {
    const QStringList night{"06:00 早间", "20:00 电视剧", "00:30 午夜剧场", "01:30 重播"};
    const QList<QStringView> views(night.cbegin(), night.cend());
    const QDate saturday(2010, 10, 9);
    // 00:30 follows 20:00 in the listing, so it is read as after midnight.
    const NowOverviewRow late =
        NowOverviewRowOf(views, QDateTime(saturday, QTime(0, 45)), saturday);
    QCOMPARE(late.nowTitle, QString("午夜剧场"));
    QCOMPARE(late.nextTitle, QString("重播"));

    const QDate friday(2010, 10, 8);
    ChannelDetails details;
    ProgrammeDetails drama;
    drama.start = QDateTime(friday, QTime(20, 0)).toSecsSinceEpoch();
    drama.stop = QDateTime(friday, QTime(21, 0)).toSecsSinceEpoch();
    drama.title = {"电视剧", "zh"};
    details.programmes = {drama};
    const QDateTime ten(friday, QTime(22, 0));
    // Without details, a programme runs until the next line's start, so 22:00 still falls in the
    // drama.
    QCOMPARE(NowOverviewRowOf(views, ten, friday).nowTitle, QString("电视剧"));
    // With details, the guide's stop at 21:00 ends the drama, and the next programme is the one on
    // the following line.
    const NowOverviewRow gap = NowOverviewRowOf(views, ten, friday, details);
    QVERIFY2(!gap.hasNow, qPrintable(gap.nowTitle));
    QCOMPARE(gap.nextTitle, QString("午夜剧场"));
}

TELMORA_TEST_MAIN_CORE(TestNowOverview)
#include "test_now_overview.moc"
