// Reading a schedule: which lines are programmes, on which day, which one is on at a given
// clock; and the search across channels with its order.
#include "common/test_files.h"
#include "common/test_main.h"
#include "store/programme_search.h"
#include "store/schedule.h"

#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

// Friday 8 October 2010: the day the search and the labels take as today.
const QDate kToday(2010, 10, 8);

QDateTime at(int day, int hour, int minute) {
    return QDateTime(QDate(2010, 10, day), QTime(hour, minute));
}

QList<qsizetype> programmeLines(const QList<Programme>& programmes) {
    QList<qsizetype> lines;
    for (const Programme& programme : programmes)
        lines << programme.line;
    return lines;
}

} // namespace

class TestSchedule : public QObject {
    Q_OBJECT
private slots:
    void listingShapes_data();
    void listingShapes();
    void nextProgrammeWhenNothingIsOn();
    void searchOrder();
    void searchIsCaseInsensitiveOverFoldedText();
    void searchFindsTheSameInFilesReadOrKept_data();
    void searchFindsTheSameInFilesReadOrKept();
    void searchTellsFirstHitsAndStops();
};

void TestSchedule::listingShapes_data() {
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QList<qsizetype>>("programmes");
    QTest::addColumn<qsizetype>("onNow"); // the line marked, -1 for none

    using L = QList<qsizetype>;
    QTest::newRow("HH:MM title, no headings: today")
        << "06:00 早间新闻\n12:00 午间新闻\n19:00 晚间新闻" << at(8, 12, 30) << L{0, 1, 2}
        << qsizetype(1);
    QTest::newRow("H:MM and a tab")
        << "6:00\t早间\n7:05\t晨光" << at(8, 7, 10) << L{0, 1} << qsizetype(1);
    QTest::newRow("full-width colon and seconds")
        << "19：00 晚间新闻\n19:30:00 天气预报" << at(8, 19, 29) << L{0, 1} << qsizetype(0);
    QTest::newRow("not times") << "123:45 a\n19:60 b\n19:001 c\n1900 d\n:30 e\n08:00 f"
                               << at(8, 8, 0) << L{5} << qsizetype(5);
    QTest::newRow("weekday headings") << "星期四\n08:00 A\n20:00 B\n星期五\n08:00 C\n20:00 D"
                                      << at(8, 9, 0) << L{1, 2, 4, 5} << qsizetype(4);
    // A listing fetched on a Saturday runs into the next week.
    QTest::newRow("week from Saturday") << "周六\n10:00 X\n周日\n10:00 Y\n周一\n10:00 Z"
                                        << at(11, 10, 30) << L{1, 3, 5} << qsizetype(5);
    QTest::newRow("dated headings") << "2010-10-07\n21:00 A\n2010年10月8日\n21:00 B"
                                    << at(8, 21, 10) << L{1, 3} << qsizetype(3);
    QTest::newRow("dates without year, weekday beside")
        << "10/7\n21:00 A\n星期五 10月8日\n21:00 B" << at(8, 21, 10) << L{1, 3} << qsizetype(3);
    QTest::newRow("days out of order")
        << "10月8日\n21:00 B\n10月7日\n21:00 A" << at(7, 21, 10) << L{1, 3} << qsizetype(3);
    QTest::newRow("small hours belong to the next day")
        << "星期四\n23:30 晚间\n00:30 午夜\n星期五\n06:00 早间" << at(8, 0, 45) << L{1, 2, 4}
        << qsizetype(2);
    QTest::newRow("a long line naming a day is no heading")
        << "星期四\n23:00 A\n本台星期五起调整节目时间，敬请留意，欢迎收看，谢谢大家的支持与厚爱！\n"
           "23:30 B"
        << at(8, 23, 40) << L{1, 3} << qsizetype(-1);
    QTest::newRow("last programme ends after its longest span")
        << "08:00 A" << at(8, 13, 0) << L{0} << qsizetype(-1);
    QTest::newRow("old data") << "2010-10-01\n08:00 A\n09:00 B" << at(8, 8, 30) << L{1, 2}
                              << qsizetype(-1);
    QTest::newRow("no times") << "欢迎收看\n本周节目" << at(8, 8, 0) << L{} << qsizetype(-1);
}

void TestSchedule::listingShapes() {
    QFETCH(QString, listing);
    QFETCH(QDateTime, now);
    QFETCH(QList<qsizetype>, programmes);
    QFETCH(qsizetype, onNow);
    const QList<Programme> found = ParseSchedule(listing.split(u'\n'), now.date());
    QCOMPARE(programmeLines(found), programmes);
    const qsizetype current = ProgrammeOnNow(found, MinuteOf(now, now.date()));
    QCOMPARE(current < 0 ? -1 : found[current].line, onNow);
}

void TestSchedule::nextProgrammeWhenNothingIsOn() {
    const QList<Programme> found =
        ParseSchedule({"星期五", "06:00 A", "星期六", "08:00 B"}, kToday);
    const ScheduleMinute now = MinuteOf(at(8, 20, 0), kToday);
    QCOMPARE(ProgrammeOnNow(found, now), -1);
    QCOMPARE(NextProgramme(found, now), 1);
    QCOMPARE(ScheduleDayLabel(found[1].start, kToday), QStringLiteral("10月9日 周六"));
    QCOMPARE(ScheduleTimeLabel(found[1].start), QStringLiteral("08:00"));
    QCOMPARE(ScheduleTimeLabel(-30), QStringLiteral("23:30"));
}

void TestSchedule::searchOrder() {
    QTemporaryDir dir;
    // Three channels; "新闻" is on now in B, to come in A and B, earlier in C, and stands in a
    // line without a time in C.
    WriteTestFile(dir.filePath("a.txt"), "星期五\n08:00 早间新闻\n19:00 晚间新闻\n");
    WriteTestFile(dir.filePath("b.txt"), "12:00 午间新闻\n13:00 电视剧\n18:00 晚间新闻\n");
    WriteTestFile(dir.filePath("c.txt"), "本台新闻频道\n星期四\n19:00 晚间新闻\n");
    ProgrammeSearchIndex index({{"A", dir.filePath("a.txt"), {}},
                                {"B", dir.filePath("b.txt"), {}},
                                {"C", dir.filePath("c.txt"), {}},
                                {"gone", dir.filePath("gone.txt"), {}}},
                               kToday);
    const ScheduleMinute now = MinuteOf(at(8, 12, 30), kToday);

    const SearchResult result = index.find(u"新闻", now, 100);
    QCOMPARE(result.total, 6);
    QVERIFY(result.complete);
    QStringList order;
    for (const SearchHit& hit : result.hits)
        order << index.channel(hit.channel).name + ": " + hit.text;
    QCOMPARE(order, (QStringList{"B: 12:00 午间新闻", "B: 18:00 晚间新闻", "A: 19:00 晚间新闻",
                                 "C: 19:00 晚间新闻", "A: 08:00 早间新闻", "C: 本台新闻频道"}));
    QVERIFY(result.hits[0].onNow);
    QVERIFY(!result.hits[5].hasTime);

    // A limit keeps the best ones and still counts them all.
    const SearchResult firstTwo = index.find(u"新闻", now, 2);
    QCOMPARE(firstTwo.total, 6);
    QCOMPARE(firstTwo.hits.size(), 2);
    QCOMPARE(firstTwo.hits[1].text, QStringLiteral("18:00 晚间新闻"));
    QCOMPARE(index.find(u"", now, 100).total, 0);
    QCOMPARE(index.find(u"无此节目", now, 100).total, 0);
}

void TestSchedule::searchIsCaseInsensitiveOverFoldedText() {
    QTemporaryDir dir;
    WriteTestFile(dir.filePath("a.txt"), "08:00 Straße\n09:00 NBA 直播\n10:00 nba 重播");
    ProgrammeSearchIndex index({{"A", dir.filePath("a.txt"), {}}}, kToday);
    const SearchResult result = index.find(u"Nba", MinuteOf(at(8, 9, 30), kToday), 10);
    QCOMPARE(result.total, 2);
    QCOMPARE(result.hits[0].text, QStringLiteral("09:00 NBA 直播"));
    QCOMPARE(result.hits[1].text, QStringLiteral("10:00 nba 重播"));
}

void TestSchedule::searchFindsTheSameInFilesReadOrKept_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("total");
    // The files: GB18030, UTF-8 with characters that fold into ASCII letters, and one cut for
    // its size, whose last line is a note its bytes don't hold.
    QTest::newRow("ascii, any case") << "nba" << qsizetype(3);
    QTest::newRow("ascii and chinese") << "NBA 直播" << qsizetype(2);
    QTest::newRow("chinese") << "直播" << qsizetype(2);
    QTest::newRow("kelvin sign folds to k") << "k" << qsizetype(1);
    QTest::newRow("long s folds to s") << "S台" << qsizetype(1);
    QTest::newRow("sharp s") << "STRAßE" << qsizetype(1);
    QTest::newRow("digits") << "21:" << qsizetype(1);
    QTest::newRow("note of a cut file") << "未显示" << qsizetype(1);
    QTest::newRow("nowhere") << "足球" << qsizetype(0);
}

void TestSchedule::searchFindsTheSameInFilesReadOrKept() {
    QFETCH(QString, text);
    QFETCH(qsizetype, total);
    QTemporaryDir dir;
    QStringEncoder gb18030("GB18030");
    WriteTestFile(dir.filePath("gb.txt"), gb18030.encode(u"星期五\r\n19:00 NBA 直播\r\n"
                                                         u"20:00 电视剧\r\n21:00 nba 重播\r\n"));
    WriteTestFile(dir.filePath("utf8.txt"), QStringLiteral("08:00 \u212A歌\n09:00 \u017F台\n"
                                                           "10:00 Straße\n"
                                                           "12:00 NBA 直播\n")
                                                .toUtf8());
    QByteArray large;
    while (large.size() <= kLargestShownChannelFile)
        large += "06:00 电视剧\n";
    WriteTestFile(dir.filePath("large.txt"), large);
    const QList<SearchChannel> channels{{"GB", dir.filePath("gb.txt"), {}},
                                        {"UTF-8", dir.filePath("utf8.txt"), {}},
                                        {"large", dir.filePath("large.txt"), {}}};
    // Nothing kept: every search reads the files and passes over those that can't hold the
    // text before decoding them; all kept: every search looks at every line.
    ProgrammeSearchIndex read(channels, kToday, 0);
    ProgrammeSearchIndex kept(channels, kToday);
    kept.fillCache([] { return false; });

    const auto lines = [](const SearchResult& result) {
        QStringList found;
        for (const SearchHit& hit : result.hits)
            found << QString::number(hit.channel) + ": " + hit.text;
        return found;
    };
    const SearchResult fromFiles = read.find(text, 0, 100);
    QCOMPARE(fromFiles.total, total);
    QCOMPARE(lines(fromFiles), lines(kept.find(text, 0, 100)));
}

void TestSchedule::searchTellsFirstHitsAndStops() {
    QTemporaryDir dir;
    QList<SearchChannel> channels;
    for (int i = 0; i < 4; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(i));
        WriteTestFile(path, "19:00 晚间新闻\n");
        channels.append({QString::number(i), path, {}});
    }
    ProgrammeSearchIndex index(channels, kToday);
    QList<qsizetype> told;
    SearchFeedback feedback{[] { return false; },
                            [&told](const SearchResult& partial) {
                                QVERIFY(!partial.complete);
                                told << partial.total;
                            },
                            0};
    const SearchResult whole = index.find(u"新闻", 0, 100, feedback);
    QVERIFY(whole.complete);
    QCOMPARE(whole.total, 4);
    // The first hit is told as soon as the first channel is searched.
    QCOMPARE(told.first(), 1);

    // Stopped after the second channel: what was found so far, not complete.
    feedback.cancelled = [&told] { return told.size() >= 2; };
    told.clear();
    const SearchResult stopped = index.find(u"新闻", 0, 100, feedback);
    QVERIFY(!stopped.complete);
    QCOMPARE(stopped.total, 2);
}

TELMORA_TEST_MAIN_CORE(TestSchedule)
#include "test_schedule.moc"
