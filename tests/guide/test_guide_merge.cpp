// Several guides unpacked by the built winrar.exe into one set of channel files, as the
// extraction script runs it with the update's sources file named in its environment; each
// guide's time correction; a zip holding a guide; in the viewer's time zone Asia/Shanghai.
#include "archiver/archive_fixtures.h"
#include "common/test_files.h"
#include "common/test_main.h"
#include "guide/xmltv_guide.h"
#include "listing/xmltv_maker.h"
#include "platform/guide_channels.h"
#include "store/guide_details.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using Files = QMap<QString, QByteArray>;

namespace {

// Outcome of one winrar.exe run: exitCode stays -1 when the process did not finish or crashed, and
// errors holds its error stream.
struct Run {
    int exitCode = -1;
    QString errors;
};

// The channel files and the list of channels in FOLDER (the details store left out).
Files unpackedIn(const QString& folder) {
    // Keyed by file name in a QMap, so two results compare equal exactly when they hold the same
    // names with the same bytes, whatever order QDir lists them in.
    Files files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (info.fileName() == QLatin1String("guide-details.sqlite"))
            continue;
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            files.insert(info.fileName(), file.readAll());
    }
    return files;
}

// Turns a UTF-16 literal into UTF-8 bytes, since guides and channel files are compared as bytes.
QByteArray utf8(const char16_t* text) {
    return QString::fromUtf16(text).toUtf8();
}

const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";

QByteArray channel(const QByteArray& id, const QByteArray& name) {
    return "<channel id=\"" + id + "\"><display-name>" + name + "</display-name></channel>\n";
}

// A programme; STOP "" gives none.
QByteArray programme(const QByteArray& id, const QByteArray& start, const QByteArray& stop,
                     const QByteArray& title) {
    // The desc is the title followed by " desc", so no two programmes share their details.
    return "<programme channel=\"" + id + "\" start=\"" + start + "\"" +
           (stop.isEmpty() ? QByteArray() : " stop=\"" + stop + "\"") + "><title>" + title +
           "</title><desc>" + title + " desc</desc></programme>\n";
}

// The blocks of the maker's guide that the channel whose id is ID, "chN.telmora.example",
// keeps: its header and end, and the channels and programmes for which KEEP(N) holds.
QByteArray partOfGuide(const QByteArray& guide, const std::function<bool(int)>& keep) {
    // Works line by line on the maker's output, where each channel and programme starts on a line
    // indented by two spaces: such a line decides keeping, lines indented deeper follow the
    // element they belong to, and unindented lines are always kept.
    QByteArray part;
    bool keeping = true;
    for (const QByteArray& line : guide.split('\n')) {
        if (line.startsWith("  <channel ") || line.startsWith("  <programme ")) {
            // For id="ch7.telmora.example" the search lands just past "ch", and the digits up to
            // the next dot give 7.
            const qsizetype at = line.indexOf("\"ch") + 3;
            keeping = keep(line.mid(at, line.indexOf('.', at) - at).toInt());
        } else if (!line.startsWith("  ")) {
            keeping = true; // the header and the end
        }
        // Splitting on newline leaves an empty last piece; skipping empty lines keeps the part
        // from gaining a blank line.
        if (keeping && !line.isEmpty())
            part += line + '\n';
    }
    return part;
}

// One channel in both guides (by id), one by a display name that differs in case and width only,
// under another id; each guide's other channels as they are.
const QByteArray kFirst =
    kHead + channel("a.one", "QVOX-1") + channel("a.two", "Zeno Sports") +
    programme("a.one", "20261217190000 +0800", "20261217200000 +0800", "A-news") +
    programme("a.one", "20261217210000 +0800", "20261217220000 +0800", "A-film") +
    programme("a.two", "20261217080000 +0800", "", "A-match") + "</tv>\n";
// Without stops: each runs to its guide's next start.
const QByteArray kSecond =
    kHead + channel("a.one", "QVOX-1 other name") +
    channel("b.zeno", utf8(u"ＺＥＮＯ ｓｐｏｒｔｓ")) + channel("b.new", "Lumen 9") +
    programme("a.one", "20261217190000 +0800", "", "B-news") +        // the same time: dropped
    programme("a.one", "20261217200000 +0800", "", "B-documentary") + // the gap: kept
    programme("a.one", "20261217204500 +0800", "", "B-sports") +      // runs into A-film: dropped
    programme("a.one", "20261217220000 +0800", "", "B-show") +        // after A: kept
    programme("b.zeno", "20261217080000 +0800", "", "B-match") +      // A has it
    programme("b.zeno", "20261217120000 +0800", "", "B-replay") +     // past 4 h of A-match
    programme("b.new", "20261217090000 +0800", "", "B-new") + "</tv>\n";

// Trace for a.one: B-news starts with A-news at 19:00 and is dropped; B-documentary runs from
// 20:00 to B-sports at 20:45, inside the gap before A-film at 21:00; B-sports runs to 22:00 over
// A-film and is dropped; B-show starts as A-film ends.
const QByteArray kMergedQvox1 = QString::fromUtf16(u"2026-12-17 星期四\n").toUtf8() +
                                "19:00 A-news\n20:00 B-documentary\n21:00 A-film\n22:00 B-show\n";

} // namespace

class TestGuideMerge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void halvesMergeIntoTheSingleGuide();
    void firstGuideWinsAndLaterOnesFillGaps();
    void sortedRunsOnDiskKeepGuidesAndStops();
    void corrections_data();
    void corrections();
    void zippedGuides_data();
    void zippedGuides();
    void malformedSources_data();
    void malformedSources();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // winrar.exe e -y GUIDE DEST/, with a sources file of SOURCES when it is not empty.
    Run unpack(const QString& guide, const QByteArray& sources = {},
               const QStringList& options = {});

    std::unique_ptr<QTemporaryDir> scratch_;
    QString dest_;
};

void TestGuideMerge::initTestCase() {
    qputenv("TZ", "Asia/Shanghai");
}

void TestGuideMerge::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    dest_ = scratch_->filePath("dest");
    QVERIFY(QDir().mkpath(dest_));
}

QString TestGuideMerge::write(const QString& name, const QByteArray& bytes) {
    const QString path = scratch_->filePath(name);
    WriteTestFile(path, bytes);
    return path;
}

// The sources file is written only when sources is given, so an empty array runs winrar.exe with
// one guide and no variable set.
Run TestGuideMerge::unpack(const QString& guide, const QByteArray& sources,
                           const QStringList& options) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!sources.isEmpty())
        environment.insert(kGuideSourcesVariable, write("QVOXListTemp.sources", sources));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Extra options go between -y and the archive.
    process.start(WINRAR_EXE, QStringList{"e", "-y"} + options + QStringList{guide, dest_ + '/'});
    // A crash counts as not finished, with exitCode -1.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, "winrar.exe did not finish"};
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // A sanitizer report fails the test, but the run's result is still returned to the caller.
    if (errors.contains("Sanitizer") || errors.contains("runtime error:"))
        QTest::qFail(qPrintable(errors), __FILE__, __LINE__);
    return {process.exitCode(), errors};
}

// Two guides of half the channels each are the one guide: the same files, the same list, the
// same programmes in the details, each channel naming the guide it came from.
void TestGuideMerge::halvesMergeIntoTheSingleGuide() {
    const GuideShape shape{12, 2, 24};
    const QByteArray whole = MakeXmltvGuide(shape, QDate(2026, 12, 17));
    const QString wholePath = write("whole.xml", whole);
    QCOMPARE(unpack(wholePath).exitCode, 0);
    const Files single = unpackedIn(dest_);
    // One file per channel plus the list of channels; unpackedIn leaves the details store out.
    QCOMPARE(single.size(), shape.channels + 1);
    const QList<GuideChannel> listed = ParseGuideChannels(single.value(kGuideChannelsFile));
    // Kept for the comparison of programme details with the merged run.
    const auto singleDetails = ReadChannelDetails(dest_ + "/" + listed.last().fileName);

    // The destination is emptied so that the merged run's files stand alone.
    QDir(dest_).removeRecursively();
    QDir().mkpath(dest_);
    // Channels 1 to 6 go in the first guide as plain XML, the rest in a second guide, gzipped and
    // saved under the bare name 2.
    const QString first = write("first.xml", partOfGuide(whole, [](int n) { return n <= 6; }));
    const QString second = write("2", Gzip(partOfGuide(whole, [](int n) { return n > 6; })));
    // Each sources line is PATH, correction and address separated by tabs: "*" stands for the
    // guide given on the command line, and later lines name other guides by absolute path; both
    // corrections are empty here.
    const Run run = unpack(first, "*\t\thttp://epg.example/a.xml\n" + second.toUtf8() +
                                      "\t\thttp://epg.example/b.xml.gz\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const Files merged = unpackedIn(dest_);
    // Same names and bytes: neither the list nor the channel files show that the channels came
    // from two guides.
    QCOMPARE(merged, single);

    const auto firstDetails = ReadChannelDetails(dest_ + "/" + listed.first().fileName);
    const auto lastDetails = ReadChannelDetails(dest_ + "/" + listed.last().fileName);
    QVERIFY(firstDetails && lastDetails && singleDetails);
    // Each channel's details carry the address of the one guide it came from.
    QCOMPARE(firstDetails->sources, QStringList{"http://epg.example/a.xml"});
    QCOMPARE(lastDetails->sources, QStringList{"http://epg.example/b.xml.gz"});
    QCOMPARE(lastDetails->programmes, singleDetails->programmes);
}

void TestGuideMerge::firstGuideWinsAndLaterOnesFillGaps() {
    // The first guide, named qvox.zip though it holds plain XML.
    const QString firstPath = write("qvox.zip", kFirst);
    const QString secondPath = write("2", kSecond);
    const Run run = unpack(firstPath, "*\t\thttp://a.example/\n" + secondPath.toUtf8() +
                                          "\t\thttp://b.example/\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    const Files files = unpackedIn(dest_);
    const QByteArray day = utf8(u"2026-12-17 星期四\n");
    QCOMPARE(files.value("QVOX-1.txt"), kMergedQvox1);
    // Zeno Sports keeps its first guide's name and file; B-match repeats A-match at 08:00, and
    // only B-replay is added.
    QCOMPARE(files.value("Zeno Sports.txt"), day + "08:00 A-match\n12:00 B-replay\n");
    QCOMPARE(files.value("Lumen 9.txt"), day + "09:00 B-new\n");
    QCOMPARE(files.size(), 4); // with the list of channels
    // Three channels: ＺＥＮＯ ｓｐｏｒｔｓ merged into Zeno Sports, and Lumen 9 new from the second guide.
    QCOMPARE(ParseGuideChannels(files.value(kGuideChannelsFile)).size(), 3);

    const auto details = ReadChannelDetails(dest_ + "/QVOX-1.txt");
    QVERIFY(details);
    // The merged channel keeps the first guide's id, with its first name first.
    QCOMPARE(details->guideId, "a.one");
    QCOMPARE(details->names.first().text, "QVOX-1");
    // Both addresses, in the sources file's order, since both guides gave QVOX-1 programmes; Lumen
    // 9 came from the second only.
    QCOMPARE(details->sources, (QStringList{"http://a.example/", "http://b.example/"}));
    QStringList titles;
    for (const ProgrammeDetails& programme : details->programmes)
        titles.append(programme.title.text);
    QCOMPARE(titles, (QStringList{"A-news", "B-documentary", "A-film", "B-show"}));
    QCOMPARE(ReadChannelDetails(dest_ + "/Lumen 9.txt")->sources, QStringList{"http://b.example/"});
    // SourceLine puts 来源： before the addresses and joins them with 、.
    QCOMPARE(SourceLine(*details),
             QString::fromUtf16(u"来源：http://a.example/、http://b.example/"));
}

// Programmes sorted through runs spilled to disk keep their guide and stop: the overlaps come out
// as they do in memory.
void TestGuideMerge::sortedRunsOnDiskKeepGuidesAndStops() {
    // ExtractXmltvGuides runs in this process, without winrar.exe; 256 stands where
    // sortingSpillsToDiskAlike passes its sorting memory.
    const QByteArray firstPath = QFile::encodeName(write("first.xml", kFirst));
    const QByteArray secondPath = QFile::encodeName(write("second.xml", kSecond));
    const int first = ::open(firstPath.constData(), O_RDONLY | O_CLOEXEC);
    const int second = ::open(secondPath.constData(), O_RDONLY | O_CLOEXEC);
    const int destination =
        ::open(QFile::encodeName(dest_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RunUsage usage;
    const ExtractResult result =
        ExtractXmltvGuides({{firstPath, first, {}, {}, "a"}, {secondPath, second, {}, {}, "b"}},
                           destination, RunLimits{}, usage, 256);
    // The descriptors are closed before the comparisons, which return from the test function when
    // they fail.
    for (const int fd : {first, second, destination})
        ::close(fd);
    QCOMPARE(result, ExtractResult::Done);
    // The result must be the in-memory one that firstGuideWinsAndLaterOnesFillGaps checks through
    // winrar.exe.
    QCOMPARE(unpackedIn(dest_).value("QVOX-1.txt"), kMergedQvox1);
}

// Each row gives a correction and the starts of programmes p0, p1 and so on, on one channel;
// expected is the channel file in Shanghai time, UTC+8.
void TestGuideMerge::corrections_data() {
    QTest::addColumn<QByteArray>("correction");
    QTest::addColumn<QByteArrayList>("starts");
    QTest::addColumn<QByteArray>("expected"); // the channel file, after its day heading
    const QByteArray winter = utf8(u"2026-12-17 星期四\n");
    // 19:00 +0800 plus an hour is 20:00.
    QTest::newRow("an hour later")
        << QByteArray("shift=+1h") << QByteArrayList{"20261217190000 +0800"}
        << winter + "20:00 p0\n";
    QTest::newRow("half an hour earlier")
        << QByteArray("shift=-30m") << QByteArrayList{"20261217190000 +0800"}
        << winter + "18:30 p0\n";
    // The zone-less 11:00 is UTC, 19:00 in Shanghai, and the shift makes it 20:30.
    QTest::newRow("hours and minutes, a zone-less time")
        << QByteArray("shift=+1h30m") << QByteArrayList{"20261217110000"} << winter + "20:30 p0\n";
    // With a zone, a zone-less time is that zone's own: 11:00 GMT in December is 11:00 UTC, 19:00
    // in Shanghai.
    QTest::newRow("zone, winter, zone-less")
        << QByteArray("zone=Europe/London") << QByteArrayList{"20261217110000"}
        << winter + "19:00 p0\n";
    // London's clocks go forward at 01:00 on 29 March 2026: 00:30 and 02:30 are an hour apart.
    QTest::newRow("zone, clocks go forward")
        << QByteArray("zone=Europe/London") << QByteArrayList{"20260329003000", "20260329023000"}
        << utf8(u"2026-03-29 星期日\n08:30 p0\n09:30 p1\n");
    // They go back at 02:00 on 25 October 2026: 01:30 comes twice, told apart by its offset.
    QTest::newRow("zone, clocks go back")
        << QByteArray("zone=Europe/London")
        << QByteArrayList{"20261025003000", "20261025013000 +0100", "20261025013000 +0000",
                          "20261025023000"}
        << utf8(u"2026-10-25 星期日\n07:30 p0\n08:30 p1\n09:30 p2\n10:30 p3\n");
    // The zone overrides an offset that does not fit it: 19:00 in July is 19:00 BST, 18:00 UTC,
    // 02:00 the next day in Shanghai, as with the right +0100 below.
    QTest::newRow("zone, a summer time given as +0000")
        << QByteArray("zone=Europe/London") << QByteArrayList{"20260701190000 +0000"}
        << utf8(u"2026-07-02 星期四\n02:00 p0\n");
    QTest::newRow("zone, a right offset kept")
        << QByteArray("zone=Europe/London") << QByteArrayList{"20260701190000 +0100"}
        << utf8(u"2026-07-02 星期四\n02:00 p0\n");
    // 01:30 EST is 06:30 UTC, 14:30 in Shanghai; 03:30 EDT, after the change, is 07:30 UTC, 15:30
    // in Shanghai.
    QTest::newRow("zone west of UTC, clocks go forward")
        << QByteArray("zone=America/New_York") << QByteArrayList{"20260308013000", "20260308033000"}
        << utf8(u"2026-03-08 星期日\n14:30 p0\n15:30 p1\n");
}

// A single guide with a correction: the update writes a sources file of one line.
void TestGuideMerge::corrections() {
    QFETCH(QByteArray, correction);
    QFETCH(QByteArrayList, starts);
    QFETCH(QByteArray, expected);
    // One channel with a programme for each start, named p0, p1 and so on in order.
    QByteArray guide = kHead + channel("c", "QVOX-2");
    for (qsizetype i = 0; i < starts.size(); ++i)
        guide += programme("c", starts[i], "", "p" + QByteArray::number(i));
    // A sources file of the star line alone, with the correction in its middle field.
    const Run run =
        unpack(write("qvox.zip", guide + "</tv>\n"), "*\t" + correction + "\thttp://c.example/\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(unpackedIn(dest_).value("QVOX-2.txt"), expected);
}

// Each row: the zip's bytes, extra options, the exit code, and the file names left in the
// destination, in the sorted order QMap::keys gives.
void TestGuideMerge::zippedGuides_data() {
    using fixtures::zip;
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("files"); // left in the destination
    const QByteArray guide = kHead + channel("c", "QVOX-3") +
                             programme("c", "20261217190000 +0800", "", "news") + "</tv>\n";
    // A guide in the zip unpacks to its channel file and the list of channels.
    const QStringList unpacked{"QVOX-3.txt", kGuideChannelsFile};
    QTest::newRow("deflated") << zip({{"guide.xml", guide}}) << QStringList() << 0 << unpacked;
    QTest::newRow("stored") << zip({{"epg", guide}}, false, true) << QStringList() << 0 << unpacked;
    // A folder entry beside the guide does not count as a second file.
    QTest::newRow("beside a folder")
        << zip({{"epg/", {}}, {"epg/guide.xml", guide}}) << QStringList() << 0 << unpacked;
    QTest::newRow("a gzip guide stored")
        << zip({{"guide.xml.gz", Gzip(guide)}}, false, true) << QStringList() << 0 << unpacked;
    // Two files are a listing: each lands as it is.
    QTest::newRow("two guides are a listing")
        << zip({{"a.xml", guide}, {"b.xml", guide}}) << QStringList() << 0
        << QStringList{"a.xml", "b.xml"};
    // 4096 trailing spaces carry the guide past --max-input=1000.
    QTest::newRow("the run's input limit") << zip({{"guide.xml", guide + QByteArray(4096, ' ')}})
                                           << QStringList{"--max-input=1000"} << 1 << QStringList();
    QByteArray damaged = zip({{"guide.xml", guide}}, false, true);
    damaged[damaged.indexOf("news") + 1] = 'X'; // stored: the CRC no longer fits
    QTest::newRow("damaged") << damaged << QStringList() << 1 << QStringList();
}

void TestGuideMerge::zippedGuides() {
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, files);
    const Run run = unpack(write("qvox.zip", archive), {}, options);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
    QCOMPARE(unpackedIn(dest_).keys(), files);
    // Contents are checked only for rows that unpack the guide; the listing row leaves other files
    // and failing rows none.
    if (exitCode == 0 && files.first() == "QVOX-3.txt")
        QCOMPARE(unpackedIn(dest_).value("QVOX-3.txt"), utf8(u"2026-12-17 星期四\n19:00 news\n"));
}

// Each row holds a sources file to be refused and a piece of the refusal message; {other} is
// replaced by the absolute path of a real second guide.
void TestGuideMerge::malformedSources_data() {
    QTest::addColumn<QByteArray>("sources"); // {other}: a guide's absolute path
    QTest::addColumn<QString>("said");
    // The first line must be the star, standing for the guide on the command line, and no later
    // line may be.
    QTest::newRow("no star first") << QByteArray("{other}\t\thttp://x.example/\n") << "\"*\"";
    QTest::newRow("a star later") << QByteArray("*\t\thttp://x.example/\n*\t\thttp://y.example/\n")
                                  << "\"*\"";
    QTest::newRow("a relative path")
        << QByteArray("*\t\thttp://x.example/\n2\t\thttp://y.example/\n") << "absolute";
    QTest::newRow("a folder") << QByteArray("*\t\thttp://x.example/\n/tmp\t\thttp://y.example/\n")
                              << "regular file";
    QTest::newRow("no such file")
        << QByteArray("*\t\thttp://x.example/\n/nonexistent/2\t\thttp://y.example/\n")
        << "regular file";
    // Two fields instead of three.
    QTest::newRow("two fields") << QByteArray("*\thttp://x.example/\n") << "PATH<TAB>";
    // A shift needs its sign and a unit of h or m; a zone must be a known zone name, not a path.
    QTest::newRow("a shift without its sign")
        << QByteArray("*\tshift=1h\thttp://x.example/\n") << "no time correction";
    QTest::newRow("a shift of another unit")
        << QByteArray("*\tshift=+1d\thttp://x.example/\n") << "no time correction";
    QTest::newRow("a zone that is a path")
        << QByteArray("*\tzone=../../etc/passwd\thttp://x.example/\n") << "no time correction";
    QTest::newRow("an unknown zone")
        << QByteArray("*\tzone=Nowhere/Place\thttp://x.example/\n") << "no time correction";
    // The address field must not be empty.
    QTest::newRow("no address") << QByteArray("*\t\t\n") << "no address";
    QTest::newRow("not UTF-8") << QByteArray("*\t\thttp://x.example/\xff\n") << "UTF-8";
    QTest::newRow("empty") << QByteArray("\n") << "PATH<TAB>";
    // One star line and 64 other guides make 65 sources, one over the limit.
    QByteArray many = "*\t\thttp://x.example/\n";
    for (int i = 0; i < 64; ++i)
        many += "{other}\t\thttp://y.example/\n";
    QTest::newRow("65 sources") << many << "more than 64";
    QTest::newRow("a listing archive with other guides")
        << QByteArray("*\t\thttp://x.example/\n{other}\t\thttp://y.example/\n")
        << "listing archive";
}

// Refused with its reason, nothing unpacked.
void TestGuideMerge::malformedSources() {
    QFETCH(QByteArray, sources);
    QFETCH(QString, said);
    const QByteArray guide = kHead + channel("c", "QVOX-4") +
                             programme("c", "20261217190000 +0800", "", "news") + "</tv>\n";
    const QString other = write("other.xml", guide);
    // The listing row gets a zip of a channel text file in place of a guide; every other row gets
    // the guide itself.
    const bool listing = QByteArray(QTest::currentDataTag()).contains("listing");
    const QString given =
        write("qvox.zip", listing ? fixtures::zip({{"01.txt", "19:00 news\n"}}) : guide);
    // replace changes sources in place, after which it holds the real path.
    const Run run = unpack(given, sources.replace("{other}", other.toUtf8()));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    // A refused sources file leaves the destination empty.
    QCOMPARE(unpackedIn(dest_), Files());
}

TELMORA_TEST_MAIN_CORE(TestGuideMerge)
#include "test_guide_merge.moc"
