// XMLTV guides unpacked by the built winrar.exe as the extraction script runs it (saved as
// qvox.zip, whatever they hold), in the viewer's time zone Asia/Shanghai; the export of the
// command line unpacked again; the sorting of a guide larger than its memory.
#include "common/test_files.h"
#include "common/test_main.h"
#include "guide/local_times.h"
#include "guide/xmltv_guide.h"
#include "listing/xmltv_maker.h"
#include "platform/guide_channels.h"
#include "store/guide_details.h"
#include "store/guide_details_schema.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <lzma.h>
#include <unistd.h>

using Files = QMap<QString, QByteArray>;

namespace {

// Outcome of one program run: exitCode -1 when the process did not finish or crashed.
struct Run {
    int exitCode = -1;
    QString errors;
};

// Runs PROGRAM with ENVIRONMENT, waits up to 60 seconds and collects its error stream; the
// environment's TZ decides the local times a run writes.
Run runProgram(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A timeout or a crash gives -1 and the process's own error text.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program + " did not finish: " + process.errorString()};
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // In a sanitizer build a report fails the test, also where a failed run is what is expected.
    if (errors.contains("Sanitizer") || errors.contains("runtime error:"))
        QTest::qFail(qPrintable(errors), __FILE__, __LINE__);
    return {process.exitCode(), errors};
}

// The files a run left in FOLDER but the details store, which detailsAreKept looks into.
Files filesIn(const QString& folder) {
    Files files;
    // AllEntries with Hidden lists folders, links and hidden files too, so anything a run leaves
    // that is not a plain readable file fails the test.
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.fileName() == QLatin1String(kGuideDetailsFileName))
            continue;
        QFile file(info.filePath());
        if (!info.isFile() || info.isSymLink() || !file.open(QIODevice::ReadOnly))
            QTest::qFail(qPrintable(info.fileName() + " is not a readable file"), __FILE__,
                         __LINE__);
        files.insert(info.fileName(), file.readAll());
    }
    return files;
}

// The channel files in FOLDER, the list of the guide's channels taken out of them into LISTED.
Files channelFilesIn(const QString& folder, QList<GuideChannel>* listed = nullptr) {
    Files files = filesIn(folder);
    // take removes the list of channels from the map, so the result holds channel files only;
    // LISTED, when given, gets the parsed list.
    const QByteArray text = files.take(QString::fromLatin1(kGuideChannelsFile));
    if (listed)
        *listed = ParseGuideChannels(text);
    return files;
}

// The header names an external DTD; guides built on it still unpack, as the kTwoChannels rows
// show.
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                         "<tv generator-info-name=\"test\">\n";

// Each channel gets a Chinese display name first and an English one second; the file takes the
// first, as kTwoChannelFiles shows.
QByteArray channel(const QByteArray& id, const QString& name) {
    return "<channel id=\"" + id + "\"><display-name lang=\"zh\">" + name.toUtf8() +
           "</display-name><display-name lang=\"en\">English</display-name></channel>\n";
}

QByteArray programme(const QByteArray& id, const QByteArray& start, const QString& title,
                     const QString& subTitle = {}) {
    QByteArray element = "<programme start=\"" + start + "\" channel=\"" + id + "\">\n  <title>" +
                         title.toUtf8() + "</title>\n";
    // A sub-title, when given, follows the title, and the channel file shows it after the title
    // with a blank, as in 电视剧 第12集.
    if (!subTitle.isEmpty())
        element += "  <sub-title>" + subTitle.toUtf8() + "</sub-title>\n";
    return element + "  <desc>简介</desc>\n</programme>\n";
}

QByteArray utf8(const char16_t* text) {
    return QString::fromUtf16(text).toUtf8();
}

// Two channels, their programmes out of order, over midnight, one with a sub-title.
const QByteArray kTwoChannels = kHead + channel("hn", "澄湖卫视") + channel("zj", "雾岭卫视") +
                                programme("hn", "20261218003000 +0800", "午夜剧场") +
                                programme("hn", "20261217190000 +0800", "新闻联播") +
                                programme("zj", "20261217200000 +0800", "中国好声音") +
                                programme("hn", "20261217193000 +0800", "电视剧", "第12集") +
                                "</tv>\n";
// hn's programmes sorted by start: 19:00 and 19:30 under the 17th, then 00:30 past midnight under
// a new heading for the 18th; zj has one at 20:00.
const Files kTwoChannelFiles{
    {"澄湖卫视.txt", utf8(u"2026-12-17 星期四\n19:00 新闻联播\n19:30 电视剧 第12集\n"
                          u"2026-12-18 星期五\n00:30 午夜剧场\n")},
    {"雾岭卫视.txt", utf8(u"2026-12-17 星期四\n20:00 中国好声音\n")},
};

// One row of guides: the bytes saved as qvox.zip, extra command-line options, the exit code, the
// channel files expected and the texts the error stream must hold.
struct GuideCase {
    QByteArray guide;
    QStringList options;
    int exitCode;
    Files files;
    QStringList said; // each stands in the error stream
};

// A guide of a shape met in real guides, as the format allows it, and what it unpacks to: the
// channel files in the guide's order with the names the guide gives them, and their contents.
struct RealGuide {
    QByteArray guide;
    QByteArray zone;                           // the viewer's
    QList<std::pair<QString, QString>> listed; // file name, name shown
    Files files;
    QStringList said;
    int exitCode = 0;
};

// BYTES as one xz stream, as "xz -PRESET" writes it.
QByteArray Xz(const QByteArray& bytes, uint32_t preset = 6) {
    // lzma_stream_buffer_bound gives the most one call of the encoder can write, so the whole
    // stream fits the buffer.
    QByteArray packed(qsizetype(lzma_stream_buffer_bound(size_t(bytes.size()))), Qt::Uninitialized);
    size_t size = 0;
    const lzma_ret r = lzma_easy_buffer_encode(
        preset, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(bytes.constData()),
        size_t(bytes.size()), reinterpret_cast<uint8_t*>(packed.data()), &size,
        size_t(packed.size()));
    // Any encoder error gives an empty array; otherwise the buffer is cut to the bytes written.
    return r == LZMA_OK ? packed.first(qsizetype(size)) : QByteArray();
}

// A guide of the given body with neither DOCTYPE nor generator.
QByteArray tv(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n" + body + "</tv>\n";
}

// ATTRIBUTES are appended right after the channel's closing quote, so they must begin with a
// blank.
QByteArray titled(const QByteArray& id, const QByteArray& start, const QByteArray& inner,
                  const QByteArray& attributes = {}) {
    return "<programme start=\"" + start + "\" channel=\"" + id + "\"" + attributes + ">" + inner +
           "</programme>\n";
}

// A programme of nothing but a title.
QByteArray simple(const QByteArray& id, const QByteArray& start, const QString& title) {
    return titled(id, start, "<title>" + title.toUtf8() + "</title>");
}

} // namespace

// Both row types travel through QTest columns, which needs them declared as metatypes.
Q_DECLARE_METATYPE(GuideCase)
Q_DECLARE_METATYPE(RealGuide)

class TestXmltv : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void guides_data();
    void guides();
    void realShapes_data();
    void realShapes();
    void times_data();
    void times();
    void localTimes_data();
    void localTimes();
    void detailsAreKept();
    void everyProgrammeKeepsItsOwnDetails();
    void failedRunKeepsTheFormerDetails();
    void exportedGuideUnpacksToTheSameFiles();
    void exportedDetailsRoundTrip();
    void exportedTimeTheClocksSkip();
    void sortingSpillsToDiskAlike();

private:
    std::unique_ptr<QTemporaryDir> scratch_;
    QString dest_;
};

// Set once for all tests: winrar.exe inherits TZ through QProcessEnvironment::systemEnvironment,
// and localTimes puts it back after each of its rows.
void TestXmltv::initTestCase() {
    qputenv("TZ", "Asia/Shanghai");
}

// A fresh scratch folder for every row, so no file of an earlier row stays in dest_.
void TestXmltv::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    dest_ = scratch_->filePath("dest");
    QVERIFY(QDir().mkpath(dest_));
}

void TestXmltv::guides_data() {
    QTest::addColumn<GuideCase>("c");
    QTest::newRow("plain: days in order, sub-title after the title")
        << GuideCase{kTwoChannels, {}, 0, kTwoChannelFiles, {}};
    QTest::newRow("gzip") << GuideCase{Gzip(kTwoChannels), {}, 0, kTwoChannelFiles, {}};
    // The second 澄湖卫视 gets " (2)", the slash in ZENO-5/体育 becomes an underscore, and .. is no
    // usable file name, so that channel is named after its id, d.
    QTest::newRow("two channels of one name, a name no file can carry") << GuideCase{
        kHead + channel("a", "澄湖卫视") + channel("b", "澄湖卫视") + channel("c", "ZENO-5/体育") +
            channel("d", "..") + programme("a", "20261217190000 +0800", "一") +
            programme("b", "20261217190000 +0800", "二") +
            programme("c", "20261217190000 +0800", "三") +
            programme("d", "20261217190000 +0800", "四") + "</tv>",
        {},
        0,
        {{"澄湖卫视.txt", utf8(u"2026-12-17 星期四\n19:00 一\n")},
         {"澄湖卫视 (2).txt", utf8(u"2026-12-17 星期四\n19:00 二\n")},
         {"ZENO-5_体育.txt", utf8(u"2026-12-17 星期四\n19:00 三\n")},
         {"d.txt", utf8(u"2026-12-17 星期四\n19:00 四\n")}},
        {}};
    // c's own name is 台 (3); d, the third 台, can't take 台 (3) and goes on to 台 (4), and e to 台
    // (5).
    QTest::newRow("namesakes numbered on past a name that is taken") << GuideCase{
        kHead + channel("a", "台") + channel("b", "台") + channel("c", "台 (3)") +
            channel("d", "台") + channel("e", "台") + programme("a", "20261217190000 +0800", "一") +
            programme("b", "20261217190000 +0800", "二") +
            programme("c", "20261217190000 +0800", "三") +
            programme("d", "20261217190000 +0800", "四") +
            programme("e", "20261217190000 +0800", "五") + "</tv>",
        {},
        0,
        {{"台.txt", utf8(u"2026-12-17 星期四\n19:00 一\n")},
         {"台 (2).txt", utf8(u"2026-12-17 星期四\n19:00 二\n")},
         {"台 (3).txt", utf8(u"2026-12-17 星期四\n19:00 三\n")},
         {"台 (4).txt", utf8(u"2026-12-17 星期四\n19:00 四\n")},
         {"台 (5).txt", utf8(u"2026-12-17 星期四\n19:00 五\n")}},
        {}};
    // The right-to-left override character U+202E becomes an underscore in the file name.
    QTest::newRow("a name that would reorder the text around it")
        << GuideCase{kHead + channel("a", QString("台\u202E1")) +
                         programme("a", "20261217190000 +0800", "一") + "</tv>",
                     {},
                     0,
                     {{"台_1.txt", utf8(u"2026-12-17 星期四\n19:00 一\n")}},
                     {}};
    // An id is kept to its first 1,000 bytes, in the declaration as in each programme, so that a
    // guide of long ids can't fill the memory; a title too, never in the middle of a character.
    const QByteArray longId(1500, 'i');
    // Each 汉 is three bytes in UTF-8: "ab" and 332 of them make 998 bytes, and a 333rd would reach
    // 1001, so the title stops at 332.
    const QString longTitle = "ab" + QString(600, u'汉');
    // The second channel's id, cut to 1,000 bytes, equals the first's and is refused as declared
    // again; the programme's long id, cut alike, finds the first channel.
    QTest::newRow("ids and titles cut at 1,000 bytes") << GuideCase{
        kHead + channel(longId, "长") + channel(longId.first(1000) + "x", "另") +
            programme(longId, "20261217190000 +0800", longTitle) + "</tv>",
        {},
        0,
        {{"长.txt", utf8(u"2026-12-17 星期四\n19:00 ab") + QString(332, u'汉').toUtf8() + "\n"}},
        {"is declared again"}};
    // The undeclared channel's file is named after its id; the declared channel without programmes
    // gets none and is named in the message.
    QTest::newRow("a programme of an undeclared channel, a channel without programmes")
        << GuideCase{kHead + channel("hn", "澄湖卫视") + channel("empty", "空频道") +
                         programme("hn", "20261217190000 +0800", "新闻联播") +
                         programme("nowhere", "20261217190000 +0800", "无处") + "</tv>",
                     {},
                     0,
                     {{"澄湖卫视.txt", utf8(u"2026-12-17 星期四\n19:00 新闻联播\n")},
                      {"nowhere.txt", utf8(u"2026-12-17 星期四\n19:00 无处\n")}},
                     {"1 channels have no programmes and get no file: \"empty\""}};
    // In Shanghai: 11:00 with no zone is UTC, 19:00; 12:00 +0900 is 03:00 UTC, 11:00; 13:00 Z is
    // 21:00; the fourth start is skipped and counted, and the run still succeeds.
    QTest::newRow("times with a zone, without one (UTC), and of no known form") << GuideCase{
        kHead + channel("hn", "澄湖卫视") + programme("hn", "20261217110000", "UTC") +
            programme("hn", "20261217120000 +0900", "东京") +
            programme("hn", "202612171300 Z", "Z") + programme("hn", "20261217 19:00", "坏") +
            "</tv>",
        {},
        0,
        {{"澄湖卫视.txt", utf8(u"2026-12-17 星期四\n11:00 东京\n19:00 UTC\n21:00 Z\n")}},
        {"its start \"20261217 19:00\" is not an XMLTV time", "1 of 4 programmes were skipped"}};
    // A guide that is not whole writes nothing: a part of the channels is no listing, and the
    // update keeps the schedules it has.
    QTest::newRow("malformed tail") << GuideCase{
        kHead + channel("hn", "澄湖卫视") + programme("hn", "20261217190000 +0800", "新闻联播") +
            "<programme start=\"20261217200000 +0800\" channel=\"hn\">"
            "<title>半截</titel></programme>",
        {},
        1,
        {},
        {"the guide is malformed at line", "no channel file was written"}};
    // Malformed before any programme still fails and still writes no channel file.
    QTest::newRow("malformed before any programme")
        << GuideCase{kHead + channel("hn", "澄湖卫视") + "<programme start=<<",
                     {},
                     1,
                     {},
                     {"no channel file was written"}};
    // Cut before </tv>: the error names a line.
    QTest::newRow("no closing </tv>")
        << GuideCase{kTwoChannels.first(kTwoChannels.lastIndexOf("</tv>")), {}, 1, {}, {"line"}};
    // Bytes after the root element make the guide malformed too.
    QTest::newRow("bytes after </tv>")
        << GuideCase{kTwoChannels + "<tv>", {}, 1, {}, {"no channel file was written"}};
    // Four hundred channels, each with one programme, make a longer guide to cut inside its
    // compressed stream.
    const QByteArray manyChannels = [] {
        QByteArray guide = kHead;
        for (int c = 0; c < 400; ++c)
            guide += channel("c" + QByteArray::number(c), QStringLiteral("频道%1").arg(c));
        for (int c = 0; c < 400; ++c)
            guide += programme("c" + QByteArray::number(c), "20261217190000 +0800", "新闻");
        return guide + "</tv>\n";
    }();
    // Half the gzip stream ends inside the compressed data.
    QTest::newRow("gzip cut in half") << GuideCase{
        Gzip(manyChannels).first(Gzip(manyChannels).size() / 2), {}, 1, {}, {"cut short"}};
    // Bytes after a whole gzip member that do not start another member are reported as damage.
    QTest::newRow("gzip followed by other bytes")
        << GuideCase{Gzip(kTwoChannels) + "PK\x03\x04", {}, 1, {}, {"the gzip data is damaged"}};
    // &secret; and &b; are dropped, not expanded, so neither the named file nor the hundred a's
    // reach the title; &amp; is a predefined entity and gives &.
    QTest::newRow("entities: never expanded, nothing outside read") << GuideCase{
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE tv SYSTEM \"http://127.0.0.1:1/xmltv.dtd\" [\n"
        "  <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n"
        "  <!ENTITY a \"aaaaaaaaaa\">\n"
        "  <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
        "]>\n<tv>" +
            channel("hn", "澄湖卫视") +
            programme("hn", "20261217190000 +0800", "新闻&secret;联播&b;&amp;") + "</tv>",
        {},
        0,
        {{"澄湖卫视.txt", utf8(u"2026-12-17 星期四\n19:00 新闻联播&\n")}},
        {"the entity &secret; is left out: entities are never expanded"}};
    // The bytes are GB18030 while the declaration says GB2312; the guide still unpacks to the same
    // UTF-8 text, 镕 included.
    QTest::newRow("a guide in code page 936") << GuideCase{
        QStringEncoder("GB18030").encode(
            // 镕 is in GBK and GB18030, not in GB2312, as such guides often have it.
            QStringLiteral("<?xml version=\"1.0\" encoding=\"GB2312\"?>"
                           "<tv><channel id=\"hn\"><display-name>澄湖卫视"
                           "</display-name></channel>") +
            QString::fromUtf8(programme("hn", "20261217190000 +0800", "新闻联播镕")) + "</tv>"),
        {},
        0,
        {{"澄湖卫视.txt", utf8(u"2026-12-17 星期四\n19:00 新闻联播镕\n")}},
        {}};
    // A page with an <html> root is no guide, and the message names the root element.
    QTest::newRow("not a guide: an error page")
        << GuideCase{"<html><body>502 Bad Gateway</body></html>",
                     {},
                     1,
                     {},
                     {"not an XMLTV guide: its root element is <html>"}};
    // A gzip member ends with an eight-byte trailer, its CRC-32 and size; chopping 8 bytes removes
    // exactly that.
    QTest::newRow("gzip without its trailer")
        << GuideCase{Gzip(kTwoChannels).chopped(8), {}, 1, {}, {"the gzip data is cut short"}};
    // Members split at byte 100, inside the XML, are read as one guide.
    QTest::newRow("two gzip members")
        << GuideCase{Gzip(kTwoChannels.first(100)) + Gzip(kTwoChannels.sliced(100)),
                     {},
                     0,
                     kTwoChannelFiles,
                     {}};
    QTest::newRow("xz") << GuideCase{Xz(kTwoChannels), {}, 0, kTwoChannelFiles, {}};
    // Two xz streams split alike are read as one guide too.
    QTest::newRow("two xz streams") << GuideCase{
        Xz(kTwoChannels.first(100)) + Xz(kTwoChannels.sliced(100)), {}, 0, kTwoChannelFiles, {}};
    // Twenty bytes off the end of the long guide's xz stream.
    QTest::newRow("xz cut short") << GuideCase{
        Xz(manyChannels).chopped(20), {}, 1, {}, {"the xz data is cut short"}};
    // Anything after an xz stream that is not another stream fails.
    QTest::newRow("xz followed by other bytes") << GuideCase{
        Xz(kTwoChannels) + "<html>not xz at all</html>", {}, 1, {}, {"the xz data is"}};
    // "xz -9" needs 64 MiB to unpack, above what the archiver may take.
    QTest::newRow("xz that needs too much memory")
        << GuideCase{Xz(kTwoChannels, 9), {}, 1, {}, {"the xz data needs more than 32 MiB"}};
    // The gzip is small but inflates past 100,000 bytes: the limit counts the guide's bytes after
    // unpacking.
    QTest::newRow("limit: input, inflated")
        << GuideCase{Gzip(kTwoChannels + QByteArray(100000, ' ')),
                     {"--max-input=65536"},
                     1,
                     {},
                     {"at most 65536 bytes of guides (--max-input)", "no channel file"}};
    // A limit equal to the guide's size is enough: it is a maximum, reached but not passed.
    QTest::newRow("limit: input, just enough")
        << GuideCase{kTwoChannels,
                     {"--max-input=" + QString::number(kTwoChannels.size())},
                     0,
                     kTwoChannelFiles,
                     {}};
    // Two channel files are more than one entry.
    QTest::newRow("limit: entries") << GuideCase{
        kTwoChannels, {"--max-entries=1"}, 1, {}, {"--max-entries", "no channel file"}};
    // Thirty bytes are far below what the two channel files take.
    QTest::newRow("limit: bytes") << GuideCase{
        kTwoChannels, {"--max-bytes=30"}, 1, {}, {"--max-bytes"}};
    // The programmes fit in 120 bytes, their day headings no more: the limit is met while the
    // second file is written, and the first, written whole, goes too.
    QTest::newRow("limit: bytes, met by the day headings") << GuideCase{
        kTwoChannels, {"--max-bytes=120"}, 1, {}, {"--max-bytes", "no channel file was kept"}};
}

// Every guide is saved as qvox.zip, whatever it holds.
void TestXmltv::guides() {
    QFETCH(GuideCase, c);
    const QString archive = scratch_->filePath("qvox.zip");
    WriteTestFile(archive, c.guide);
    const Run run = runProgram(QStringLiteral(WINRAR_EXE), QStringList{"e", "-y"} + c.options +
                                                               QStringList{archive, dest_ + '/'});
    QVERIFY2(run.exitCode == c.exitCode, qPrintable(run.errors));
    for (const QString& said : c.said)
        QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    QList<GuideChannel> listed;
    QCOMPARE(channelFilesIn(dest_, &listed), c.files);
    // A guide that unpacks lists each of its files once; one that fails lists nothing.
    QStringList listedFiles;
    for (const GuideChannel& channel : listed)
        listedFiles.append(channel.fileName);
    listedFiles.sort();
    QStringList files = c.files.keys();
    files.sort();
    QCOMPARE(listedFiles, files);
}

void TestXmltv::realShapes_data() {
    QTest::addColumn<RealGuide>("c");
    const QByteArray shanghai = "Asia/Shanghai", london = "Europe/London";
    // With no declarations each channel is named after its id and listed where it first appears;
    // 频道00001's 18:00 programme, later in the guide, sorts before its 19:00.
    QTest::newRow("no channel declared: named after their ids, in the guide's order")
        << RealGuide{tv(simple("频道00001", "20261217190000 +0800", "新闻") +
                        simple("qvox2.example.org", "20261217180000 +0800", "早") +
                        simple("频道00001", "20261217180000 +0800", "先") +
                        simple("Sport 2010 hunan", "20261217200000 +0800", "球赛")),
                     shanghai,
                     {{"频道00001.txt", "频道00001"},
                      {"qvox2.example.org.txt", "qvox2.example.org"},
                      {"Sport 2010 hunan.txt", "Sport 2010 hunan"}},
                     {{"频道00001.txt", utf8(u"2026-12-17 星期四\n18:00 先\n19:00 新闻\n")},
                      {"qvox2.example.org.txt", utf8(u"2026-12-17 星期四\n18:00 早\n")},
                      {"Sport 2010 hunan.txt", utf8(u"2026-12-17 星期四\n20:00 球赛\n")}},
                     {}};
    // a is declared after its programmes and still gets its display name; c, never declared, is
    // named after its id; the icon in a's declaration changes nothing in the files.
    QTest::newRow("some declared, one after its programmes, one never") << RealGuide{
        tv("<channel id=\"b\"><display-name>晨岬卫视</display-name></channel>\n" +
           simple("a", "20261217190000 +0800", "一") + simple("b", "20261217190000 +0800", "二") +
           simple("c", "20261217190000 +0800", "三") +
           "<channel id=\"a\"><display-name>晨岬卫视 2</display-name>"
           "<icon src=\"http://qvox.example/a.png\"/></channel>\n"),
        shanghai,
        {{"晨岬卫视.txt", "晨岬卫视"}, {"晨岬卫视 2.txt", "晨岬卫视 2"}, {"c.txt", "c"}},
        {{"晨岬卫视.txt", utf8(u"2026-12-17 星期四\n19:00 二\n")},
         {"晨岬卫视 2.txt", utf8(u"2026-12-17 星期四\n19:00 一\n")},
         {"c.txt", utf8(u"2026-12-17 星期四\n19:00 三\n")}},
        {}};
    // In London: 17:33 BST is 16:33 UTC, London's 17:33 in July; 20001225 is the date alone, 00:00
    // GMT; 2000122618 has no zone, so 18:00 UTC, also 18:00 in London's winter; 18:00 EST is 23:00
    // UTC and in London.
    QTest::newRow("named zones and short times") << RealGuide{
        tv(simple("bbc", "200007281733 BST", "Summer") +
           simple("bbc", "20001225 GMT", "Christmas") + simple("bbc", "2000122618", "Boxing Day") +
           simple("bbc", "20001227180000 EST", "Eastern")),
        london,
        {{"bbc.txt", "bbc"}},
        {{"bbc.txt", utf8(u"2000-07-28 星期五\n17:33 Summer\n"
                          u"2000-12-25 星期一\n00:00 Christmas\n"
                          u"2000-12-26 星期二\n18:00 Boxing Day\n"
                          u"2000-12-27 星期三\n23:00 Eastern\n")}},
        {}};
    // Both programmes of the clump stay, in the guide's order.
    QTest::newRow("a clump: two programmes sharing one slot, in the guide's order") << RealGuide{
        tv(titled("q", "20261217190000 +0800", "<title>新闻</title>", " clumpidx=\"0/2\"") +
           titled("q", "20261217190000 +0800", "<title>天气</title>", " clumpidx=\"1/2\"")),
        shanghai,
        {{"q.txt", "q"}},
        {{"q.txt", utf8(u"2026-12-17 星期四\n19:00 新闻\n19:00 天气\n")}},
        {}};
    // The first title and the first sub-title are shown, joined by a blank; the first display name
    // names the file.
    QTest::newRow("several titles and display names in several languages: the first counts")
        << RealGuide{tv("<channel id=\"q\"><display-name lang=\"zh\">QVOX-9 频道</display-name>"
                        "<display-name lang=\"en\">QVOX Nine</display-name></channel>\n" +
                        titled("q", "20261217190000 +0800",
                               "<title lang=\"zh\">新闻</title><title lang=\"en\">News</title>"
                               "<sub-title lang=\"zh\">晚间</sub-title>"
                               "<sub-title lang=\"en\">Evening</sub-title>")),
                     shanghai,
                     {{"QVOX-9 频道.txt", "QVOX-9 频道"}},
                     {{"QVOX-9 频道.txt", utf8(u"2026-12-17 星期四\n19:00 新闻 晚间\n")}},
                     {}};
    // CDATA text is kept as it stands, < and & included; &#x5267;&#22330; are character references
    // and give 剧场.
    QTest::newRow("CDATA and character references") << RealGuide{
        tv(titled("q", "20261217190000 +0800", "<title><![CDATA[<新闻> & 天气]]></title>") +
           titled("q", "20261217200000 +0800", "<title>&#x5267;&#22330; &lt;1&gt;</title>")),
        shanghai,
        {{"q.txt", "q"}},
        {{"q.txt", utf8(u"2026-12-17 星期四\n19:00 <新闻> & 天气\n20:00 剧场 <1>\n")}},
        {}};
    QTest::newRow("an entity of the guide's own subset: refused, and said so truthfully")
        << RealGuide{"<?xml version=\"1.0\"?>\n<!DOCTYPE tv [ <!ENTITY qvox \"QVOX\"> ]>\n<tv>" +
                         simple("q", "20261217190000 +0800", "&qvox; 新闻") + "</tv>",
                     shanghai,
                     {},
                     {},
                     {"the guide is refused at line 3, column",
                      "it uses the entity &qvox;, and "
                      "entities are never expanded; no channel file was written"},
                     1};
    // In London the clocks go forward at 01:00 UTC on 29 March 2026 and back at 01:00 UTC on
    // 25 October: the hour after 01:00 is skipped in spring and shown twice in autumn.
    QTest::newRow("the clocks go forward")
        << RealGuide{tv(simple("q", "20260329003000 +0000", "before") +
                        simple("q", "20260329013000 +0000", "after")),
                     london,
                     {{"q.txt", "q"}},
                     {{"q.txt", utf8(u"2026-03-29 星期日\n00:30 before\n02:30 after\n")}},
                     {}};
    // 00:30 UTC is 01:30 BST; 01:30 UTC is 01:30 GMT once the clocks have gone back, so the file
    // shows 01:30 twice.
    QTest::newRow("the clocks go back")
        << RealGuide{tv(simple("q", "20261025003000 +0000", "summer") +
                        simple("q", "20261025013000 +0000", "winter")),
                     london,
                     {{"q.txt", "q"}},
                     {{"q.txt", utf8(u"2026-10-25 星期日\n01:30 summer\n01:30 winter\n")}},
                     {}};
    // The 18th has no programme and gets no heading; the bad start is the third of three
    // programmes and the only one skipped.
    QTest::newRow("a programme of 12 hours, then a gap of a day, a bad start said and counted")
        << RealGuide{tv(titled("q", "20261217060000 +0800", "<title>长节目</title>",
                               " stop=\"20261217180000 +0800\"") +
                        simple("q", "20261219200000 +0800", "两天后") +
                        simple("q", "2026-12-19 21:00", "坏时间")),
                     shanghai,
                     {{"q.txt", "q"}},
                     {{"q.txt", utf8(u"2026-12-17 星期四\n06:00 长节目\n"
                                     u"2026-12-19 星期六\n20:00 两天后\n")}},
                     {"programme \"坏时间\" of channel \"q\" is skipped: its start "
                      "\"2026-12-19 21:00\" is not an XMLTV time",
                      "1 of 3 programmes were skipped"}};
}

// A guide of a real shape unpacks as the format says: every programme with an XMLTV start is
// kept, each channel gets its file, and the files are listed in the guide's order under the
// guide's names.
void TestXmltv::realShapes() {
    // Saved as guide.xml here rather than qvox.zip.
    QFETCH(RealGuide, c);
    const QString archive = scratch_->filePath("guide.xml");
    WriteTestFile(archive, c.guide);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each row runs in its own viewer's zone.
    environment.insert("TZ", c.zone);
    const Run run =
        runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", archive, dest_ + '/'}, environment);
    QVERIFY2(run.exitCode == c.exitCode, qPrintable(run.errors));
    for (const QString& said : c.said)
        QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    // Rows that expect no message expect an empty error stream.
    if (c.said.isEmpty())
        QCOMPARE(run.errors, QString());
    QList<GuideChannel> listed;
    QCOMPARE(channelFilesIn(dest_, &listed), c.files);
    QList<std::pair<QString, QString>> got;
    for (const GuideChannel& channel : listed)
        got.append({channel.fileName, channel.name});
    // The list must name the files in the guide's order, with the names the guide gives.
    QCOMPARE(got, c.listed);
}

// A channel in two languages, a programme with every detail and its title in two languages (the
// reader's second), one with nothing but a title; a stop in another zone than the start.
const QByteArray kDetailedGuide =
    kHead + utf8(u"<channel id=\"qvox1.tv\"><display-name lang=\"en\">QVOX One</display-name>"
                 u"<display-name lang=\"zh\">QVOX一台</display-name><icon src=\"http://i/q.png\"/>"
                 u"</channel>\n"
                 u"<programme channel=\"qvox1.tv\" start=\"20261217190000 +0800\""
                 u" stop=\"20261217114500 +0000\">\n"
                 u"  <title lang=\"en\">Evening News</title><title lang=\"zh\">晚间新闻</title>\n"
                 u"  <sub-title lang=\"zh\">特别  报道</sub-title>\n"
                 u"  <desc lang=\"zh\">今天的要闻。\n第二段。</desc>\n"
                 u"  <category lang=\"zh\">新闻</category><category lang=\"en\">News</category>\n"
                 u"  <episode-num system=\"xmltv_ns\">1.11.0/1</episode-num>\n"
                 u"  <episode-num system=\"onscreen\">S2E12</episode-num>\n"
                 u"  <icon src=\"http://i/n.png\"/>\n"
                 u"  <rating system=\"CN\"><value>G</value></rating>\n"
                 u"</programme>\n"
                 u"<programme channel=\"qvox1.tv\" start=\"20261217210000 +0800\">"
                 u"<title>电影</title></programme>\n</tv>\n");

// Unpacks kDetailedGuide and reads back everything the store kept for its one channel, then
// changes the channel file to see the store let go of it.
void TestXmltv::detailsAreKept() {
    const QString archive = scratch_->filePath("qvox.zip");
    WriteTestFile(archive, kDetailedGuide);
    const Run run = runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", archive, dest_ + '/'});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The file's line takes the reader's title.
    QCOMPARE(channelFilesIn(dest_),
             (Files{{"QVOX One.txt", utf8(u"2026-12-17 星期四\n19:00 晚间新闻 特别 "
                                          u"报道\n21:00 电影\n")}}));
    // Besides the title choice, the double blank in the sub-title comes out as one in the file.
    const std::optional<ChannelDetails> details = ReadChannelDetails(dest_ + "/QVOX One.txt");
    QVERIFY(details);
    QCOMPARE(details->guideId, QStringLiteral("qvox1.tv"));
    // Both display names are kept, in the guide's order, with their languages.
    QCOMPARE(details->names,
             (QList<LangText>{{QStringLiteral("QVOX One"), QStringLiteral("en")},
                              {QString::fromUtf16(u"QVOX一台"), QStringLiteral("zh")}}));
    QCOMPARE(details->icon, QStringLiteral("http://i/q.png"));
    QCOMPARE(details->programmes.size(), 2);
    ProgrammeDetails news;
    // 19:00 +0800 on 17 December 2026, as at19Beijing in times_data; the stop, 11:45 UTC, is 45
    // minutes, 2700 seconds, later.
    news.start = 1797505200;
    news.stop = 1797507900;
    news.title = {QString::fromUtf16(u"晚间新闻"), QStringLiteral("zh")};
    // The sub-title's two blanks become one in the details too.
    news.subTitle = {QString::fromUtf16(u"特别 报道"), QStringLiteral("zh")};
    // The description keeps its line break.
    news.description = {QString::fromUtf16(u"今天的要闻。\n第二段。"), QStringLiteral("zh")};
    news.categories = {{QString::fromUtf16(u"新闻"), QStringLiteral("zh")},
                       {QStringLiteral("News"), QStringLiteral("en")}};
    news.episodeNumbers = {{QStringLiteral("1.11.0/1"), QStringLiteral("xmltv_ns")},
                           {QStringLiteral("S2E12"), QStringLiteral("onscreen")}};
    news.rating = QStringLiteral("G");
    news.ratingSystem = QStringLiteral("CN");
    news.icon = QStringLiteral("http://i/n.png");
    QCOMPARE(details->programmes[0], news);
    ProgrammeDetails film;
    // 21:00 +0800 is 7200 seconds after the news's start; with no stop attribute the film's stop
    // stays as a default ProgrammeDetails has it.
    film.start = 1797512400;
    // No lang attribute gives an empty language.
    film.title = {QString::fromUtf16(u"电影"), {}};
    QCOMPARE(details->programmes[1], film);

    // A channel file changed since is no longer described by the store.
    QFile changed(dest_ + "/QVOX One.txt");
    QVERIFY(changed.open(QIODevice::Append));
    changed.write("22:00 QVOX\n");
    changed.close();
    QVERIFY(!ReadChannelDetails(dest_ + "/QVOX One.txt"));
}

// Many programmes of two channels, the channel changing now and then, each with a number of
// categories and episode numbers of its own, some with a language or system and some without:
// each programme's details are its own, wherever the store's batches and statements begin and
// end, and a programme with fewer details than the one before keeps none of the other's.
void TestXmltv::everyProgrammeKeepsItsOwnDetails() {
    // 1100 programmes a minute apart from midnight on, so no two starts coincide.
    constexpr int kProgrammes = 1100;
    constexpr qint64 kMidnight = 1797436800; // 2026-12-17 00:00 +0800
    QByteArray body = channel("a", "QVOX一台") + channel("b", "QVOX二台");
    QList<ProgrammeDetails> expected[2];
    for (int i = 0; i < kProgrammes; ++i) {
        // Programmes go to a for i from 0 to 2, to b for 3 to 5, and so on: the channel changes
        // every three.
        const int which = (i / 3) % 2;
        ProgrammeDetails p;
        p.start = kMidnight + 60 * i;
        const QString number = QString::number(i);
        p.title = {"节目" + number, QStringLiteral("zh")};
        QByteArray inner = "<title lang=\"zh\">" + p.title.text.toUtf8() + "</title>";
        // (i * 7) % 5 categories: 0 for i = 0, 2 for i = 1, 4 for i = 2, 1 for i = 3, so a
        // programme often has fewer than the one before; odd k carries no language.
        for (int k = 0; k < (i * 7) % 5; ++k) {
            const LangText category{"类" + number + '-' + QString::number(k),
                                    k % 2 ? QString() : QStringLiteral("zh")};
            inner += (k % 2 ? "<category>" : "<category lang=\"zh\">") + category.text.toUtf8() +
                     "</category>";
            p.categories.append(category);
        }
        // Every third programme has an episode number, with its system only when i is even.
        if (i % 3 == 0) {
            const LangText episode{"0." + number + '.', i % 2 ? QString() : "xmltv_ns"};
            inner += (i % 2 ? "<episode-num>" : "<episode-num system=\"xmltv_ns\">") +
                     episode.text.toUtf8() + "</episode-num>";
            p.episodeNumbers.append(episode);
        }
        // The start is written as its +0800 wall time, to match the offset appended below.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(p.start, Qt::OffsetFromUTC, 8 * 3600);
        body += titled(which ? "b" : "a", start.toString("yyyyMMddHHmmss").toLatin1() + " +0800",
                       inner);
        expected[which].append(p);
    }
    const QString archive = scratch_->filePath("many.xml");
    WriteTestFile(archive, tv(body));
    const Run run = runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", archive, dest_ + '/'});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Each channel's programmes must come back in start order, each with exactly the details built
    // for it.
    for (const int which : {0, 1}) {
        const std::optional<ChannelDetails> details =
            ReadChannelDetails(dest_ + (which ? "/QVOX二台.txt" : "/QVOX一台.txt"));
        QVERIFY(details);
        QCOMPARE(details->programmes.size(), expected[which].size());
        for (qsizetype i = 0; i < expected[which].size(); ++i)
            QCOMPARE(details->programmes[i], expected[which][i]);
    }
}

void TestXmltv::failedRunKeepsTheFormerDetails() {
    const QString archive = scratch_->filePath("qvox.zip");
    WriteTestFile(archive, kDetailedGuide);
    QCOMPARE(runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", archive, dest_ + '/'}).exitCode, 0);
    // The store's bytes, or an empty array when it can't be opened.
    const auto storeBytes = [&] {
        QFile file(dest_ + '/' + kGuideDetailsFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray store = storeBytes();
    // The first run must have left a store to compare against.
    QVERIFY(!store.isEmpty());
    WriteTestFile(archive, kTwoChannels);
    // kTwoChannels has two channel files, so --max-entries=1 fails the second run.
    QCOMPARE(
        runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", "--max-entries=1", archive, dest_ + '/'})
            .exitCode,
        1);
    QCOMPARE(storeBytes(), store);
    // No other file whose name starts with guide-details is left beside the store.
    QCOMPARE(QDir(dest_).entryList({"guide-details*"}, QDir::Files | QDir::Hidden),
             QStringList{kGuideDetailsFileName});
}

void TestXmltv::times_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("epoch");     // -1: no XMLTV time
    const qint64 at19Beijing = 1797505200; // 2026-12-17 19:00 +0800
    QTest::newRow("seconds and zone") << QByteArray("20261217190000 +0800") << at19Beijing;
    QTest::newRow("minutes only, zone with colon")
        << QByteArray("202612171900 +08:00") << at19Beijing;
    // 11:00 UTC is 19:00 in Beijing, at19Beijing.
    QTest::newRow("no zone is UTC") << QByteArray("20261217110000") << at19Beijing;
    QTest::newRow("GMT") << QByteArray("20261217110000 GMT") << at19Beijing;
    // 06:00 -0500 is 11:00 UTC too.
    QTest::newRow("west of UTC") << QByteArray("20261217060000 -0500") << at19Beijing;
    QTest::newRow("west, with colon") << QByteArray("20261217030000 -08:00") << at19Beijing;
    // 16:30 +0530 is 11:00 UTC.
    QTest::newRow("half an hour east") << QByteArray("20261217163000 +0530") << at19Beijing;
    QTest::newRow("Z in lower case") << QByteArray("20261217110000 z") << at19Beijing;
    QTest::newRow("no blank before the zone") << QByteArray("20261217190000+0800") << at19Beijing;
    // Blanks, a tab and a line end around the zone are allowed.
    QTest::newRow("blanks around the zone")
        << QByteArray("20261217190000\t+0800 \r\n") << at19Beijing;
    QTest::newRow("leap day") << QByteArray("20240229120000") << qint64(1709208000);
    QTest::newRow("leap day of a 400th year")
        << QByteArray("200002290000 +0000") << qint64(951782400);
    // One minute before 1970 is -60.
    QTest::newRow("before 1970") << QByteArray("19691231235900") << qint64(-60);
    QTest::newRow("first day of year 1") << QByteArray("00010101000000") << qint64(-62135596800);
    // 9999-12-31 23:59:59 UTC is 253402300799, and 23 hours 59 minutes west adds 86340.
    QTest::newRow("last second of year 9999, furthest west")
        << QByteArray("99991231235959 -2359") << qint64(253402387139);
    // Any leading part of the date stands for its first moment.
    QTest::newRow("date only") << QByteArray("20261217") << qint64(1797465600);
    // 20261217 alone is midnight UTC, 1797465600; 2026121715 is 15 hours, 54000 seconds, later.
    QTest::newRow("to the hour") << QByteArray("2026121715") << qint64(1797519600);
    QTest::newRow("month only") << QByteArray("202612") << qint64(1796083200);
    QTest::newRow("year only") << QByteArray("2026 +0000") << qint64(1767225600);
    QTest::newRow("to the hour, west of UTC") << QByteArray("2026121706 -0500") << at19Beijing;
    // Odd lengths are refused: 3, 7, 13 and 15 digits here.
    QTest::newRow("3 digits") << QByteArray("202") << qint64(-1);
    QTest::newRow("odd digits") << QByteArray("2026121") << qint64(-1);
    // A short form is checked as a date too, so day 00 is refused.
    QTest::newRow("day 0 of a short form") << QByteArray("20261200") << qint64(-1);
    QTest::newRow("13 digits") << QByteArray("2026121719000 +0800") << qint64(-1);
    QTest::newRow("15 digits") << QByteArray("202612171900000 +0800") << qint64(-1);
    QTest::newRow("no such day") << QByteArray("20260230190000 +0800") << qint64(-1);
    // 2100 is divisible by 100 and not by 400, so it has no 29 February, while 2000 has one.
    QTest::newRow("no leap day in 2100") << QByteArray("21000229000000") << qint64(-1);
    QTest::newRow("year 0") << QByteArray("00000101000000") << qint64(-1);
    QTest::newRow("month 13") << QByteArray("20261317190000") << qint64(-1);
    QTest::newRow("hour 24") << QByteArray("20261217240000 +0800") << qint64(-1);
    QTest::newRow("second 60") << QByteArray("20261217235960") << qint64(-1);
    // Zone names as the XMLTV tools read them, each a fixed offset.
    QTest::newRow("CST") << QByteArray("20261217190000 CST") << qint64(1797555600);
    QTest::newRow("BST, minutes only") << QByteArray("200007281733 BST") << qint64(964801980);
    QTest::newRow("MST") << QByteArray("20010829000500 MST") << qint64(999068700);
    // NZDT is thirteen hours east: five hours before at19Beijing.
    QTest::newRow("NZDT") << QByteArray("20261217190000 NZDT") << qint64(1797487200);
    // Zone names match in either case; 13:00 CEST, two hours east, is 11:00 UTC.
    QTest::newRow("CEST in lower case") << QByteArray("20261217130000 cest") << at19Beijing;
    // The name may follow the time with no blank; HKT is +0800.
    QTest::newRow("HKT, no blank") << QByteArray("20261217190000HKT") << at19Beijing;
    QTest::newRow("unknown zone name") << QByteArray("20261217190000 XYZ") << qint64(-1);
    QTest::newRow("zone name with a sign") << QByteArray("20261217190000 +CET") << qint64(-1);
    // A numeric zone is a sign and four digits, with at most a colon between hours and minutes.
    QTest::newRow("zone too long") << QByteArray("20261217190000 +08000") << qint64(-1);
    QTest::newRow("zone cut short") << QByteArray("20261217190000 +08") << qint64(-1);
    QTest::newRow("zone without sign") << QByteArray("20261217190000 0800") << qint64(-1);
    // Zone hours run to 23 and minutes to 59.
    QTest::newRow("zone hour 24") << QByteArray("20261217190000 +2400") << qint64(-1);
    QTest::newRow("zone minute 60") << QByteArray("20261217190000 +0860") << qint64(-1);
    QTest::newRow("colon out of place") << QByteArray("20261217190000 +0:800") << qint64(-1);
    QTest::newRow("colon at the end") << QByteArray("20261217190000 +0800:") << qint64(-1);
    QTest::newRow("two zones") << QByteArray("20261217190000 +0800 +0800") << qint64(-1);
    QTest::newRow("nothing") << QByteArray() << qint64(-1);
}

void TestXmltv::times() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, epoch);
    // XmltvTimeToEpoch is called in this process; no time comes back as -1.
    QCOMPARE(XmltvTimeToEpoch(text).value_or(-1), epoch);
}

// Zones whose clocks change in different ways, and one whose clocks never change.
void TestXmltv::localTimes_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("summer time of an hour, at 02:00") << QByteArray("Europe/Berlin");
    QTest::newRow("summer time, west of UTC") << QByteArray("America/New_York");
    QTest::newRow("summer time of half an hour") << QByteArray("Australia/Lord_Howe");
    QTest::newRow("the clocks change at midnight") << QByteArray("America/Santiago");
    QTest::newRow("no summer time") << QByteArray("Asia/Shanghai");
}

// The local times counted through by hand are the C library's, on the days the clocks change
// too, whether the moments come forward or backward through the year.
void TestXmltv::localTimes() {
    // TZ and tzset change the zone of this process, so localtime_r and LocalTimes both use the
    // row's zone.
    QFETCH(QByteArray, zone);
    qputenv("TZ", zone);
    tzset();
    // Puts Shanghai back on every way out of the function, failed comparisons included, for the
    // tests that follow.
    const auto restoreZone = qScopeGuard([] {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
    });
    // Both results go through one format, so a mismatch shows date, weekday and time together.
    const auto shown = [](int year, int month, int day, int weekday, int hour, int minute) {
        return QString::asprintf("%04d-%02d-%02d (%d) %02d:%02d", year, month, day, weekday, hour,
                                 minute);
    };
    const qint64 from = 1767225600; // 2026-01-01 00:00 UTC
    // 366 days from the start of 2026 reach 2 January 2027, so every change of the year lies
    // inside.
    const qint64 to = from + 366 * 86400;
    const qint64 step = 1237; // seconds: every minute of the hour comes round
    // Forward, then backward, each with a new LocalTimes, so both orders of asking are checked
    // from a fresh object.
    for (const qint64 direction : {1, -1}) {
        LocalTimes localTimes;
        // The loop stops as soon as utc leaves the span from from to to, in either direction.
        for (qint64 utc = direction > 0 ? from : to; utc >= from && utc <= to;
             utc += direction * step) {
            const time_t moment = time_t(utc);
            struct tm expected {};
            localtime_r(&moment, &expected);
            const LocalTime got = localTimes.at(utc);
            // tm_year counts from 1900 and tm_mon from 0, so both are shifted before the
            // comparison.
            QCOMPARE(shown(got.year, got.month, got.day, got.weekday, got.hour, got.minute),
                     shown(expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday,
                           expected.tm_wday, expected.tm_hour, expected.tm_min));
        }
    }
}

// Channel files as the archiver writes them go out through --export-xmltv and come back whole.
void TestXmltv::exportedGuideUnpacksToTheSameFiles() {
    // Channel files as winrar.exe writes them, including a numbered namesake and a name with a
    // blank.
    const Files originals{
        {"澄湖卫视.txt", utf8(u"2026-12-17 星期四\n19:00 新闻联播\n19:30 电视剧 第12集\n"
                              u"2026-12-18 星期五\n00:30 午夜剧场\n")},
        {"澄湖卫视 (2).txt", utf8(u"2026-12-16 星期三\n23:00 晚间新闻\n")},
        {"ZENO-5 体育.txt", utf8(u"2026-12-17 星期四\n08:00 体育晨报\n2026-12-19 星期六\n"
                                 u"20:00 足球之夜\n")},
    };
    const QString data = scratch_->filePath("data");
    for (auto file = originals.begin(); file != originals.end(); ++file)
        WriteTestFile(data + "/QVOXListTemp/" + file.key(), file.value());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data);
    const QString guide = scratch_->filePath("guide.xml");
    const Run exported =
        runProgram(QStringLiteral(TELMORA_EXE),
                   {"--export-xmltv", guide, "--at", "2026-12-17T12:00"}, environment);
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.errors));

    // Both runs keep this process's TZ, Asia/Shanghai, the zone the originals' times are in.
    const Run unpacked = runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", guide, dest_ + '/'});
    QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.errors));
    QCOMPARE(unpacked.errors, QString());
    // The round trip must give the same names and bytes, with the list of channels left aside.
    QCOMPARE(channelFilesIn(dest_), originals);
}

// A listed time in the hour the clocks skip when summer time begins is exported as the moment
// the clock before the change would show, and unpacks as the time the clocks show then.
void TestXmltv::exportedTimeTheClocksSkip() {
    // In Berlin the clocks go from 02:00 to 03:00 on 29 March 2026, so no clock shows 02:30 that
    // day.
    const QString data = scratch_->filePath("data");
    WriteTestFile(data + "/QVOXListTemp/台.txt",
                  utf8(u"2026-03-29 星期日\n01:30 早\n02:30 跳过的\n04:00 晚\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data);
    environment.insert("TZ", "Europe/Berlin");
    const QString guide = scratch_->filePath("guide.xml");
    const Run exported =
        runProgram(QStringLiteral(TELMORA_EXE),
                   {"--export-xmltv", guide, "--at", "2026-03-29T12:00"}, environment);
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.errors));
    QFile file(guide);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    // 01:30 is at +0100; 02:30 read with that same offset is 01:30 UTC, written as 03:30 +0200,
    // and 早 ends there.
    QVERIFY2(xml.contains("start=\"20260329013000 +0100\" stop=\"20260329033000 +0200\""), xml);
    // 跳过的 runs from that moment to 晚 at 04:00 +0200.
    QVERIFY2(xml.contains("start=\"20260329033000 +0200\" stop=\"20260329040000 +0200\""), xml);

    // Unpacked in Berlin, 01:30 UTC shows as 03:30.
    const Run unpacked =
        runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", guide, dest_ + '/'}, environment);
    QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.errors));
    QCOMPARE(channelFilesIn(dest_),
             (Files{{"台.txt", utf8(u"2026-03-29 星期日\n01:30 早\n03:30 跳过的\n04:00 晚\n")}}));
}

// A guide larger than the sorting memory is sorted in runs on disk and merged: the files are
// those of a sort in memory, and nothing of the runs stays behind.
// Whether the document at PATH is valid by the document type at DTDPATH; libxml2's errors go to
// the test's output.
bool validByDtd(const QString& path, const QString& dtdPath) {
    xmlDtdPtr dtd = xmlParseDTD(
        nullptr, reinterpret_cast<const xmlChar*>(QFile::encodeName(dtdPath).constData()));
    xmlDocPtr document = xmlReadFile(QFile::encodeName(path).constData(), nullptr, XML_PARSE_NONET);
    xmlValidCtxtPtr context = xmlNewValidCtxt();
    // Valid only if all three objects were made and xmlValidateDtd returns 1.
    const bool valid = dtd && document && context && xmlValidateDtd(context, document, dtd) == 1;
    xmlFreeValidCtxt(context);
    xmlFreeDoc(document);
    xmlFreeDtd(dtd);
    return valid;
}

// A guide unpacked, exported and unpacked again gives the same files and the same details, and
// the export is valid XMLTV.
void TestXmltv::exportedDetailsRoundTrip() {
    const QString data = scratch_->filePath("data");
    const QString folder = data + "/QVOXListTemp/";
    // The folder the export reads channel files from once XDG_DATA_HOME points at data.
    QDir().mkpath(folder);
    const QString original = scratch_->filePath("original.xml");
    WriteTestFile(original, kDetailedGuide + QByteArray());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data);
    environment.insert("TZ", "Asia/Shanghai");
    // The original guide is unpacked straight into that folder, details store included.
    Run run = runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", original, folder}, environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    const QString guide = scratch_->filePath("guide.xml");
    run = runProgram(QStringLiteral(TELMORA_EXE), {"--export-xmltv", guide}, environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // XMLTV_SUBSET_DTD is the document type the export must meet.
    QVERIFY(validByDtd(guide, QStringLiteral(XMLTV_SUBSET_DTD)));
    QFile exported(guide);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray text = exported.readAll();
    QVERIFY2(text.contains("<channel id=\"qvox1.tv\">"), text.constData());
    // The export writes no empty zh title element.
    QVERIFY2(!text.contains("<title lang=\"zh\"></title>"), text.constData());

    run = runProgram(QStringLiteral(WINRAR_EXE), {"e", "-y", guide, dest_ + '/'}, environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The same files apart from the details store, which filesIn leaves out; the details are
    // compared field by field below.
    QCOMPARE(filesIn(dest_), filesIn(folder));
    const std::optional<ChannelDetails> before = ReadChannelDetails(folder + "QVOX One.txt");
    const std::optional<ChannelDetails> after = ReadChannelDetails(dest_ + "/QVOX One.txt");
    QVERIFY(before && after);
    QCOMPARE(after->guideId, before->guideId);
    QCOMPARE(after->icon, before->icon);
    QCOMPARE(after->names, before->names);
    QCOMPARE(after->programmes, before->programmes);
}

// The first round, with kGuideSortMemory, fills inMemory; the second, with 4096 bytes, must give
// the same files.
void TestXmltv::sortingSpillsToDiskAlike() {
    const QString path = scratch_->filePath("guide.xml");
    // A generated guide of 40 channels, saved as guide.xml.
    WriteXmltvGuideFile(path, {40, 3, 24}, QDate(2026, 12, 17), false);
    Files inMemory;
    for (const qsizetype memory : {kGuideSortMemory, qsizetype(4096)}) {
        // Each round starts from an empty destination.
        QDir(dest_).removeRecursively();
        QDir().mkpath(dest_);
        const int guide = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const int destination =
            ::open(QFile::encodeName(dest_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        RunUsage usage;
        const ExtractResult result = ExtractXmltvGuide(QFile::encodeName(path), guide, destination,
                                                       RunLimits{}, usage, memory);
        ::close(guide);
        ::close(destination);
        QCOMPARE(result, ExtractResult::Done);
        const Files files = channelFilesIn(dest_);
        // Exactly 40 channel files, and filesIn fails on anything that is not a plain file, so
        // nothing of the sort's runs stays in dest_.
        QCOMPARE(files.size(), 40);
        if (memory == kGuideSortMemory)
            inMemory = files;
        else
            QCOMPARE(files, inMemory);
    }
    // Checks that the first round gave real files, not two empty results that happen to match.
    QVERIFY(inMemory.value("澜川卫视.txt").startsWith(utf8(u"2026-12-17 星期四\n00:00 ")));
}

TELMORA_TEST_MAIN_CORE(TestXmltv)
#include "test_xmltv.moc"
