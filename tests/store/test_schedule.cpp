// Reading a schedule: which lines are programmes, on which day, which one is on at a given
// clock; and the search across channels with its order.
#include "common/test_files.h"
#include "common/test_main.h"
#include "store/channel_file.h"
#include "store/programme_search.h"
#include "store/schedule.h"

#include <QRandomGenerator>
#include <QScopeGuard>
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
    void repeatedHourWhenClocksGoBack();
    void searchOrder();
    void searchIsCaseInsensitiveOverFoldedText();
    void undatedNightAtEachReading();
    void searchFindsWhatThePlainReadingFinds_data();
    void searchFindsWhatThePlainReadingFinds();
    void searchOverRandomBytesFindsWhatThePlainReadingFinds();
    void searchDatesTimeShapesAsThePlainReadingDoes();
    void searchTellsFirstHitsAndStops();
    void searchLeavesTheChannelListShared();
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
    QTest::newRow("礼拜天, a day word before the weekday")
        << "礼拜四\n10:00 X\n下周 周末 礼拜天\n10:00 Y" << at(10, 10, 30) << L{1, 3}
        << qsizetype(3);
    QTest::newRow("dated headings") << "2010-10-07\n21:00 A\n2010年10月8日\n21:00 B"
                                    << at(8, 21, 10) << L{1, 3} << qsizetype(3);
    QTest::newRow("dates without year, weekday beside")
        << "10/7\n21:00 A\n星期五 10月8日\n21:00 B" << at(8, 21, 10) << L{1, 3} << qsizetype(3);
    QTest::newRow("days out of order")
        << "10月8日\n21:00 B\n10月7日\n21:00 A" << at(7, 21, 10) << L{1, 3} << qsizetype(3);
    QTest::newRow("small hours belong to the next day")
        << "星期四\n23:30 晚间\n00:30 午夜\n星期五\n06:00 早间" << at(8, 0, 45) << L{1, 2, 4}
        << qsizetype(2);
    // A listing without dates whose day runs past midnight is one broadcast day: in its small
    // hours it is still yesterday's, until its night is over.
    const QString night = "06:00 早间\n20:00 晚间\n00:30 午夜\n01:30 深夜";
    QTest::newRow("undated day past midnight, in its small hours")
        << night << at(8, 0, 45) << L{0, 1, 2, 3} << qsizetype(2);
    QTest::newRow("undated day past midnight, its last programme still on")
        << night << at(8, 5, 0) << L{0, 1, 2, 3} << qsizetype(3);
    QTest::newRow("undated day past midnight, its night over")
        << night << at(8, 5, 45) << L{0, 1, 2, 3} << qsizetype(-1);
    QTest::newRow("undated day past midnight, read in its day")
        << night << at(8, 20, 30) << L{0, 1, 2, 3} << qsizetype(1);
    QTest::newRow("undated day ending before midnight borrows no night")
        << "06:00 早间\n23:30 晚间" << at(8, 0, 45) << L{0, 1} << qsizetype(-1);
    QTest::newRow("a long line naming a day is no heading")
        << "星期四\n23:00 A\n本台星期五起调整节目时间，敬请留意，欢迎收看，谢谢大家的支持与厚爱！\n"
           "23:30 B"
        << at(8, 23, 40) << L{1, 3} << qsizetype(-1);
    QTest::newRow("last programme ends after its longest span")
        << "08:00 A" << at(8, 13, 0) << L{0} << qsizetype(-1);
    QTest::newRow("old data") << "2010-10-01\n08:00 A\n09:00 B" << at(8, 8, 30) << L{1, 2}
                              << qsizetype(-1);
    QTest::newRow("no times") << "欢迎收看\n本周节目" << at(8, 8, 0) << L{} << qsizetype(-1);
    // Its minutes from today would overflow: a date in the text, not a day of the listing.
    QTest::newRow("a heading thousands of years away")
        << "08:00 A\n6093-10-30\n09:00 B" << at(8, 9, 30) << L{0, 2} << qsizetype(2);
}

void TestSchedule::listingShapes() {
    QFETCH(QString, listing);
    QFETCH(QDateTime, now);
    QFETCH(QList<qsizetype>, programmes);
    QFETCH(qsizetype, onNow);
    const ScheduleMinute minute = MinuteOf(now, now.date());
    const QList<Programme> found = ParseSchedule(listing.split(u'\n'), now.date(), minute);
    QCOMPARE(programmeLines(found), programmes);
    const qsizetype current = ProgrammeOnNow(found, minute);
    QCOMPARE(current < 0 ? -1 : found[current].line, onNow);
}

// Europe/London puts its clocks back at 02:00 on 25 October 2026: 01:00 to 01:59 comes twice. A
// listing in wall-clock time steps back into that hour on the same day; the next step back, at
// midnight, is still the next day.
void TestSchedule::repeatedHourWhenClocksGoBack() {
    const QByteArray zone = qgetenv("TZ");
    const auto restore = qScopeGuard([&] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
    });
    qputenv("TZ", "Europe/London");
    const QDate sunday(2026, 10, 25);
    const QStringList listing{"2026-10-25", "00:30 A", "01:30 B", "01:00 C",
                              "01:30 D",    "02:00 E", "23:00 F", "00:30 G"};
    const QList<Programme> found = ParseSchedule(listing, sunday);
    const qsizetype onNow =
        ProgrammeOnNow(found, MinuteOf(QDateTime(sunday, QTime(2, 15)), sunday));
    QVERIFY(onNow >= 0);
    QCOMPARE(listing[found[onNow].line], "02:00 E");
    QCOMPARE(ScheduleDayLabel(found.last().start, sunday), QStringLiteral("2026-10-26 星期一"));
    // On another day the same step back is the next day's small hours, as before.
    const QDate nextSunday = sunday.addDays(7);
    const QList<Programme> otherDay = ParseSchedule(listing.mid(1), nextSunday);
    QCOMPARE(ScheduleDayLabel(otherDay[2].start, nextSunday), QStringLiteral("2026-11-02 星期一"));
}

void TestSchedule::nextProgrammeWhenNothingIsOn() {
    const QList<Programme> found =
        ParseSchedule({"星期五", "06:00 A", "星期六", "08:00 B"}, kToday);
    const ScheduleMinute now = MinuteOf(at(8, 20, 0), kToday);
    QCOMPARE(ProgrammeOnNow(found, now), -1);
    QCOMPARE(NextProgramme(found, now), 1);
    QCOMPARE(ScheduleDayLabel(found[1].start, kToday), QStringLiteral("2010-10-09 星期六"));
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

void TestSchedule::undatedNightAtEachReading() {
    // 00:45: the 00:30 programme of the day begun yesterday at 06:00 is on, 01:30 is next.
    const QStringList night{"06:00 早间新闻", "20:00 晚间新闻", "00:30 午夜新闻", "01:30 深夜"};
    const ScheduleMinute smallHours = MinuteOf(at(8, 0, 45), kToday);
    const QList<Programme> read = ParseSchedule(night, kToday, smallHours);
    QCOMPARE(ProgrammeOnNow(read, smallHours), 2);
    QCOMPARE(NextProgramme(read, smallHours), 3);
    QCOMPARE(ScheduleDateTime(read[2].start, kToday), at(8, 0, 30));
    QCOMPARE(ScheduleDateTime(read[0].start, kToday), at(7, 6, 0));

    // The search keeps what it read and reads the night anew at each search.
    QTemporaryDir dir;
    WriteTestFile(dir.filePath("a.txt"), night.join(u'\n').toUtf8());
    ProgrammeSearchIndex index({{"A", dir.filePath("a.txt"), {}}}, kToday);
    const SearchResult atNight = index.find(u"新闻", smallHours, 10);
    QCOMPARE(atNight.hits.size(), 3);
    QCOMPARE(atNight.hits[0].text, night[2]);
    QVERIFY(atNight.hits[0].onNow);
    QCOMPARE(atNight.hits[0].start, 30);
    const SearchResult inTheDay = index.find(u"新闻", MinuteOf(at(8, 12, 0), kToday), 10);
    QCOMPARE(inTheDay.hits[0].text, night[1]);
    QCOMPARE(inTheDay.hits[1].start, kMinutesPerDay + 30);
    QVERIFY(!inTheDay.hits[1].onNow);
    QCOMPARE(inTheDay.hits[2].start, 6 * 60);
}

namespace {

// Every hit of RESULT as "channel:line start on-now text", in channel and line order.
QStringList described(const SearchResult& result) {
    QList<SearchHit> hits = result.hits;
    std::sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
        return std::tie(a.channel, a.line) < std::tie(b.channel, b.line);
    });
    QStringList found;
    for (const SearchHit& hit : hits)
        found << QStringLiteral("%1:%2 %3 %4 %5")
                     .arg(hit.channel)
                     .arg(hit.line)
                     .arg(hit.hasTime ? QString::number(hit.start) : QStringLiteral("-"))
                     .arg(hit.onNow)
                     .arg(hit.text);
    return found;
}

// The plain reading of CHANNELS: every line decoded and searched case-folded for TEXT, and
// dated by the whole file's programmes.
QStringList plainHits(const QList<SearchChannel>& channels, const QString& text,
                      ScheduleMinute now) {
    SearchResult result;
    const QString folded = text.toCaseFolded();
    for (qsizetype c = 0; c < channels.size(); ++c) {
        ChannelLines lines;
        try {
            lines = ReadChannelLines(channels[c].path);
        } catch (...) {
        }
        const QList<Programme> programmes = ParseSchedule(lines.views(), kToday);
        for (qsizetype i = 0; i < lines.count(); ++i) {
            if (!lines.line(i).toString().toCaseFolded().contains(folded))
                continue;
            SearchHit hit{c, i, false, false, 0, lines.line(i).toString(), {}};
            for (const Programme& programme : programmes)
                if (programme.line == i)
                    hit = {c, i, true, programme.isOnAt(now), programme.start, hit.text, {}};
            result.hits << hit;
        }
    }
    return described(result);
}

// A character whose GB18030 form ends in the ASCII byte TRAIL.
QString gb18030EndingIn(char trail) {
    QStringEncoder gb18030("GB18030");
    for (char16_t c = 0x4E00; c <= 0x9FA5; ++c) {
        const QString character(QChar{c});
        if (QByteArray(gb18030.encode(character)).endsWith(trail))
            return character;
    }
    return {};
}

constexpr ScheduleMinute kNow = 19 * 60 + 30;

} // namespace

void TestSchedule::searchFindsWhatThePlainReadingFinds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("total");
    // The files: GB18030 whose characters' second bytes spell ASCII letters; UTF-8 with
    // characters that fold into ASCII letters, full-width and Greek letters; UTF-8 with a
    // byte-order mark, lone CRs and a NUL; GB18030 with bytes that are no characters; and one cut
    // for its size, whose last line is a note its bytes don't hold.
    // Not in the GB18030 lines whose bytes spell "NBA" and "nba" with a character's second byte.
    QTest::newRow("ascii, any case") << "nba" << qsizetype(4);
    QTest::newRow("ascii and chinese") << "NBA 直播" << qsizetype(2);
    QTest::newRow("chinese") << "直播" << qsizetype(3);
    QTest::newRow("behind a character whose second byte is a letter") << "ba" << qsizetype(6);
    QTest::newRow("kelvin sign folds to k") << "k" << qsizetype(2);
    QTest::newRow("long s folds to s") << "S台" << qsizetype(1);
    QTest::newRow("sharp s") << "STRAßE" << qsizetype(1);
    QTest::newRow("full-width letters, any case") << "ｎｂａ" << qsizetype(1);
    QTest::newRow("greek, any case") << "σας" << qsizetype(1);
    QTest::newRow("digits") << "21:" << qsizetype(1);
    QTest::newRow("full-width time") << "２０：" << qsizetype(1);
    QTest::newRow("behind a lone CR") << "午夜" << qsizetype(1);
    QTest::newRow("behind a NUL") << "隐藏" << qsizetype(0);
    QTest::newRow("among bytes that are no characters") << "坏" << qsizetype(2);
    QTest::newRow("note of a cut file") << "未显示" << qsizetype(1);
    QTest::newRow("nowhere") << "足球" << qsizetype(0);
}

void TestSchedule::searchFindsWhatThePlainReadingFinds() {
    QFETCH(QString, text);
    QFETCH(qsizetype, total);
    QTemporaryDir dir;
    QStringEncoder gb18030("GB18030");
    const QString n = gb18030EndingIn('N'), lowerN = gb18030EndingIn('n');
    WriteTestFile(
        dir.filePath("gb.txt"),
        gb18030.encode(
            QStringLiteral("星期五\r\n19:00 NBA 直播\r\n20:00 电视剧\r\n21:00 nba 重播\r\n") + n +
            QStringLiteral("BA\r\n22:00 ") + lowerN +
            QStringLiteral("ba 直播\r\n２０：００ 夜间")));
    WriteTestFile(dir.filePath("utf8.txt"), QStringLiteral("08:00 \u212A歌\n09:00 \u017F台\n"
                                                           "10:00 Straße\n19:20 ＮＢＡ\n"
                                                           "12:00 NBA 直播\n13:00 ΣΑΣ\n")
                                                .toUtf8());
    static constexpr char withBom[] = "\xEF\xBB\xBF\xEF\xBB\xBF"
                                      "19:00 kino\r23:00 午夜\r\n07:00 nba\n\0 隐藏\n";
    WriteTestFile(dir.filePath("bom.txt"), QByteArray(withBom, sizeof(withBom) - 1));
    WriteTestFile(dir.filePath("bad.txt"), QByteArray(gb18030.encode(u"周五\n19:00 坏")) +
                                               "\x81\n" + gb18030.encode(u"20:00 坏") +
                                               "\x80\xFF\x84");
    QByteArray large;
    while (large.size() <= kLargestShownChannelFile)
        large += "06:00 电视剧\n";
    WriteTestFile(dir.filePath("large.txt"), large);
    QList<SearchChannel> channels;
    for (const char* name : {"gb", "utf8", "bom", "bad", "large", "gone"})
        channels.append({name, dir.filePath(QString::fromLatin1(name) + ".txt"), {}});
    // Nothing kept: every search reads the files and passes over those that can't hold the
    // text; all kept: every search looks at every file in memory.
    ProgrammeSearchIndex read(channels, kToday, 0);
    ProgrammeSearchIndex kept(channels, kToday);
    kept.fillCache([] { return false; });

    const SearchResult fromFiles = read.find(text, kNow, 100);
    const QStringList expected = plainHits(channels, text, kNow);
    QCOMPARE(described(fromFiles), expected);
    QCOMPARE(described(kept.find(text, kNow, 100)), expected);
    QCOMPARE(fromFiles.total, total);
}

void TestSchedule::searchOverRandomBytesFindsWhatThePlainReadingFinds() {
    // Lines made of pieces of listings, in either encoding, with stray bytes and every kind of
    // line break: the search finds what decoding every line finds, dated alike.
    const QStringList pieces{"06:00",  "7:05",   "１９：３０", "19:30:00", "19:005",  " ",
                             "\t",     "\u3000", "星期五",     "周六",     "10月9日", "2010-10-07",
                             "NBA",    "nba",    "新闻",       "\u212A",   "\u017F",  "ß",
                             "ＮＢＡ", "k",      "s",          "直播",     "：",      "a"};
    const QList<QByteArray> stray{"\x81",         "\x80", "\xFF", "\x81\x30",
                                  "\xEF\xBB\xBF", "\r",   "\n",   "\r\n"};
    const QStringList texts{"nba", "新闻", "k", "s", "ｎｂａ", "19:3", "直播 nba", "a\u017F"};
    QStringEncoder gb18030("GB18030");
    QRandomGenerator random(12);
    QTemporaryDir dir;
    QList<SearchChannel> channels;
    for (int file = 0; file < 60; ++file) {
        const bool utf8 = file % 2 == 0;
        QByteArray bytes;
        for (int line = 0; line < 12; ++line) {
            QString text;
            for (int k = random.bounded(1, 5); k > 0; --k)
                text += pieces[random.bounded(pieces.size())];
            bytes += utf8 ? text.toUtf8() : QByteArray(gb18030.encode(text));
            // Stray bytes in a third of the GB18030 files; the UTF-8 ones stay valid.
            if (!utf8 && file % 3 == 1 && random.bounded(3) == 0)
                bytes += stray[random.bounded(stray.size())];
            bytes += stray[5 + random.bounded(3)];
        }
        if (random.bounded(2))
            bytes.chop(1);
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(file));
        WriteTestFile(path, bytes);
        channels.append({QString::number(file), path, {}});
    }
    ProgrammeSearchIndex read(channels, kToday, 0);
    for (const QString& text : texts)
        QCOMPARE(described(read.find(text, kNow, 10000)), plainHits(channels, text, kNow));
}

void TestSchedule::searchDatesTimeShapesAsThePlainReadingDoes() {
    // Times at a line's start near the edges of what counts as one, each followed by a blank, a
    // tab, a character other than ASCII or nothing, in either encoding.
    const QStringList times{"19:00",  "7:05",  "0:00",     "24:30",  "29:59",  "30:00",
                            "19:60",  "9:5",   "19:00:30", "19:001", "119:00", "１９:００",
                            "19：00", " 8:00", "23:59",    "1:00"};
    const QStringList behind{" 节目", "\t节目", "节目", ":节目", "", "0节目"};
    QString text;
    for (const QString& time : times)
        for (const QString& after : behind)
            text += time + after + QStringLiteral("\r\n");
    QTemporaryDir dir;
    QStringEncoder gb18030("GB18030");
    WriteTestFile(dir.filePath("utf8.txt"), text.toUtf8());
    WriteTestFile(dir.filePath("gb.txt"), gb18030.encode(QStringLiteral("周四\n") + text));
    const QList<SearchChannel> channels{{"utf8", dir.filePath("utf8.txt"), {}},
                                        {"gb", dir.filePath("gb.txt"), {}}};
    ProgrammeSearchIndex read(channels, kToday, 0);
    for (const QString& searched : QStringList{"节目", ":", "0"})
        QCOMPARE(described(read.find(searched, kNow, 10000)), plainHits(channels, searched, kNow));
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

void TestSchedule::searchLeavesTheChannelListShared() {
    // Both search threads read the list of channels. A list still shared with the caller's (as
    // the one given here is) copied by a non-const access on both threads at once would have
    // each free the other's copy: the search must read it as it was given.
    QTemporaryDir dir;
    QList<SearchChannel> channels;
    for (int i = 0; i < 200; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.txt").arg(i));
        WriteTestFile(path, "19:00 晚间新闻\n");
        channels.append({QString::number(i), path, {}});
    }
    ProgrammeSearchIndex index(channels, kToday, 0);
    QCOMPARE(index.find(u"新闻", kNow, 10).total, 200);
    QCOMPARE(&index.channel(0), std::as_const(channels).constData());
}

TELMORA_TEST_MAIN_CORE(TestSchedule)
#include "test_schedule.moc"
