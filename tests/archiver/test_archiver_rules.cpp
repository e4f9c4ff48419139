// The archiver's rules without running it: the command line, which names are legacy code page
// 936 bytes and how they decode, where an entry lands, which archives a pattern names, and the
// stored RAR 4 writer read back by libarchive.
#include "archive_fixtures.h"
#include "common/test_main.h"
#include "listing/rar4_writer.h"
#include "platform/error.h"
#include "tools/archiver/archiver_core.h"
#include "tools/archiver/crc32.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using fixtures::gbk;

namespace {

// The zip as a Windows tool makes it: every central directory record says "made on MS-DOS"
// (host 0, the high byte of "version made by").
QByteArray madeOnWindows(QByteArray zip) {
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        zip[at + 5] = 0;
    return zip;
}

} // namespace

Q_DECLARE_METATYPE(EntryKind)
Q_DECLARE_METATYPE(Placement::Action)
Q_DECLARE_METATYPE(LegacyNames::Format)

class TestArchiverRules : public QObject {
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
    void badArguments_data();
    void badArguments();
    void placement_data();
    void placement();
    void entryNames_data();
    void entryNames();
    void legacyNamesSurviveBrokenArchives();
    void matchArchives();
    void crc32();
    void rar4ReadBack();
    void rar4RejectsWhatDoesNotFit();
};

void TestArchiverRules::arguments_data() {
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("destination");
    QTest::newRow("script line") << QByteArrayList{"e", "-y", "/w/qvox.zip", "/w/"}
                                 << QByteArray("/w/qvox.zip") << QByteArray("/w/");
    QTest::newRow("upper case") << QByteArrayList{"E", "-Y", "/w/*.rar", "/w/"}
                                << QByteArray("/w/*.rar") << QByteArray("/w/");
    QTest::newRow("switch after the archive") << QByteArrayList{"e", "/w/a.zip", "-y", "/w/"}
                                              << QByteArray("/w/a.zip") << QByteArray("/w/");
    QTest::newRow("no switch") << QByteArrayList{"e", "a.zip", "out"} << QByteArray("a.zip")
                               << QByteArray("out");
    QTest::newRow("space in a path") << QByteArrayList{"e", "-y", "/my w/q.zip", "/my w/"}
                                     << QByteArray("/my w/q.zip") << QByteArray("/my w/");
}

void TestArchiverRules::arguments() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, destination);
    const ExtractCommand command = ParseArchiverArguments(arguments);
    QCOMPARE(command.archive, archive);
    QCOMPARE(command.destination, destination);
}

void TestArchiverRules::badArguments_data() {
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::newRow("nothing") << QByteArrayList{} << "usage";
    QTest::newRow("other command") << QByteArrayList{"x", "-y", "a.zip", "d/"} << "command";
    QTest::newRow("other switch") << QByteArrayList{"e", "-o+", "a.zip", "d/"} << "switch";
    QTest::newRow("no destination") << QByteArrayList{"e", "-y", "a.zip"} << "destination";
    QTest::newRow("extra operand")
        << QByteArrayList{"e", "-y", "a.zip", "b", "d/"} << "destination";
    QTest::newRow("empty archive") << QByteArrayList{"e", "-y", "", "d/"} << "destination";
}

void TestArchiverRules::badArguments() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(QString, said);
    try {
        ParseArchiverArguments(arguments);
        QFAIL("a bad command line was accepted");
    } catch (const TelmoraError& error) {
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
    }
}

void TestArchiverRules::placement_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<EntryKind>("kind");
    QTest::addColumn<Placement::Action>("action");
    QTest::addColumn<QString>("baseName");
    using A = Placement::Action;
    const EntryKind file = EntryKind::RegularFile;
    QTest::newRow("plain") << "a.txt" << file << A::Write << "a.txt";
    QTest::newRow("slash folders") << "x/y/湖南台.txt" << file << A::Write << "湖南台.txt";
    QTest::newRow("backslash folders") << "x\\y\\乗.txt" << file << A::Write << "乗.txt";
    QTest::newRow("mixed separators") << "x/y\\z.txt" << file << A::Write << "z.txt";
    QTest::newRow("climbing out") << "../../x.txt" << file << A::Write << "x.txt";
    QTest::newRow("absolute") << "/tmp/x.txt" << file << A::Write << "x.txt";
    QTest::newRow("empty") << "" << file << A::Skip << "";
    QTest::newRow("trailing separator") << "a\\" << file << A::Skip << "";
    QTest::newRow("dot") << "a/." << file << A::Skip << "";
    QTest::newRow("dot dot") << ".." << file << A::Skip << "";
    QTest::newRow("three dots are a name") << "..." << file << A::Write << "...";
    QTest::newRow("archiver") << "WinRAR.exe" << file << A::Skip << "";
    QTest::newRow("script") << "x/J.BAT" << file << A::Skip << "";
    QTest::newRow("cmd") << "run.Cmd" << file << A::Skip << "";
    QTest::newRow("com") << "a.cOM" << file << A::Skip << "";
    QTest::newRow("exe inside the name") << "a.exe.txt" << file << A::Write << "a.exe.txt";
    QTest::newRow("no dot") << "exe" << file << A::Write << "exe";
    QTest::newRow("folder") << "x/" << EntryKind::Folder << A::Ignore << "";
    QTest::newRow("symlink") << "l.txt" << EntryKind::SymbolicLink << A::Skip << "";
    QTest::newRow("hard link") << "h.txt" << EntryKind::HardLink << A::Skip << "";
    QTest::newRow("device") << "dev" << EntryKind::Other << A::Skip << "";
}

void TestArchiverRules::placement() {
    QFETCH(QString, name);
    QFETCH(EntryKind, kind);
    QFETCH(Placement::Action, action);
    QFETCH(QString, baseName);
    const Placement placement = PlaceEntry(name, kind);
    QCOMPARE(placement.action, action);
    QCOMPARE(placement.baseName, baseName);
    QVERIFY2((action == Placement::Action::Skip) == !placement.skipReason.isEmpty(),
             "a skipped entry must say why, and only a skipped one");
}

// Each archive is read by libarchive as the archiver reads it; every reported name must decode
// to the expected text. 乗 is 81 5C in code page 936: its second byte is the RAR 4 separator.
void TestArchiverRules::entryNames_data() {
    QTest::addColumn<LegacyNames::Format>("format");
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("names");
    using Z = fixtures::ZipMember;
    QTest::newRow("zip legacy") << LegacyNames::Format::Zip
                                << fixtures::zip(
                                       {Z{gbk("乗.txt"), "1"}, Z{gbk("频道\\湖南台.txt"), "2"},
                                        Z{gbk("目录/湖南卫视.txt"), "3"}, Z{"plain.txt", "4"}})
                                << QStringList{"乗.txt", "频道\\湖南台.txt", "目录/湖南卫视.txt",
                                               "plain.txt"};
    QTest::newRow("zip utf-8 flag")
        << LegacyNames::Format::Zip
        << fixtures::zip({Z{QString("乗.txt").toUtf8(), "1"}, Z{QString("中文.txt").toUtf8(), "2"}},
                         true)
        << QStringList{"乗.txt", "中文.txt"};
    // For these libarchive turns '\' into '/' where the stored bytes happen to be valid UTF-8, as
    // 频 (C6 B5) is and 乗 (81 5C) is not.
    QTest::newRow("zip made on windows")
        << LegacyNames::Format::Zip
        << madeOnWindows(fixtures::zip({Z{gbk("频\\x.txt"), "1"}, Z{gbk("乗\\y.txt"), "2"}}))
        << QStringList{"频\\x.txt", "乗\\y.txt"};
    QTest::newRow("rar4 legacy") << LegacyNames::Format::Rar4
                                 << WriteStoredRar4({{gbk("乗.txt"), {}, "1"},
                                                     {gbk("频道\\乗务员.txt"), {}, "2"}})
                                 << QStringList{"乗.txt", "频道\\乗务员.txt"};
    QTest::newRow("rar4 unicode") << LegacyNames::Format::Rar4
                                  << WriteStoredRar4({{"?.txt", "乗.txt", "1"},
                                                      {gbk("x\\乗"), "x\\乗 😀.txt", "2"}})
                                  << QStringList{"乗.txt", "x/乗 😀.txt"};
}

void TestArchiverRules::entryNames() {
    QFETCH(LegacyNames::Format, format);
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, names);
    const LegacyNames legacy = LegacyNames::scan(format, archive);
    QStringList decoded;
    for (const fixtures::ReadEntry& entry : fixtures::readBack(archive))
        decoded << EntryName(legacy, entry.reportedName);
    QCOMPARE(decoded, names);
}

void TestArchiverRules::legacyNamesSurviveBrokenArchives() {
    // A scan must stay inside the bytes it is given, however the archive is cut or garbled, and
    // keep the names of the headers that are whole.
    const QByteArray rar = WriteStoredRar4({{gbk("乗.txt"), {}, "abc"}, {gbk("二.txt"), {}, "d"}});
    const QByteArray zip = fixtures::zip({{gbk("乗.txt"), "abc"}, {gbk("二.txt"), "d"}});
    for (qsizetype cut = 0; cut <= rar.size(); ++cut)
        LegacyNames::scan(LegacyNames::Format::Rar4, QByteArrayView(rar).first(cut));
    for (qsizetype cut = 0; cut <= zip.size(); ++cut)
        LegacyNames::scan(LegacyNames::Format::Zip, QByteArrayView(zip).first(cut));
    const qsizetype secondHeader = rar.indexOf(gbk("二.txt")) - 32;
    const LegacyNames cutRar =
        LegacyNames::scan(LegacyNames::Format::Rar4, QByteArrayView(rar).first(secondHeader + 5));
    QCOMPARE(cutRar.storedName(QByteArray("\x81/.txt")), gbk("乗.txt"));
    QVERIFY(!cutRar.storedName(gbk("二.txt")));
}

void TestArchiverRules::matchArchives() {
    QTemporaryDir dir;
    for (const char* name : {"b.rar", "A.RAR", "c.Rar.zip", "d.rar"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir("folder.rar"));
    QVERIFY(QFile::link(dir.filePath("missing"), dir.filePath("dangling.rar")));
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    QCOMPARE(MatchArchives(folder + "*.rar"),
             (QByteArrayList{folder + "A.RAR", folder + "b.rar", folder + "d.rar"}));
    QCOMPARE(MatchArchives(folder + "?.zip"), QByteArrayList{});
    QCOMPARE(MatchArchives(folder + "none.rar"), QByteArrayList{folder + "none.rar"});
    QCOMPARE(MatchArchives(folder + "nothere/*.rar"), QByteArrayList{});
}

void TestArchiverRules::crc32() {
    QCOMPARE(Crc32("123456789"), 0xCBF43926u);
    QCOMPARE(Crc32(""), 0u);
    QCOMPARE(Crc32("6789", Crc32("12345")), 0xCBF43926u);
}

void TestArchiverRules::rar4ReadBack() {
    // libarchive checks every header CRC and each file's CRC while reading; a fault in either
    // fails readBack.
    const QByteArray big(70000, 'x');
    const QByteArray rar = WriteStoredRar4({{gbk("湖南台.txt"), {}, "节目表\r\n"},
                                            {"empty.txt", {}, ""},
                                            {gbk("体育"), "体育\\CCTV-5 乗.txt", big}});
    QVERIFY(rar.startsWith(QByteArray("Rar!\x1a\x07\x00", 7)));
    const QList<fixtures::ReadEntry> entries = fixtures::readBack(rar);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].reportedName, gbk("湖南台.txt"));
    QCOMPARE(entries[0].content, QByteArray("节目表\r\n"));
    QCOMPARE(entries[1].reportedName, QByteArray("empty.txt"));
    QCOMPARE(entries[1].content, QByteArray());
    QCOMPARE(entries[2].reportedName, QString("体育/CCTV-5 乗.txt").toUtf8());
    QCOMPARE(entries[2].content, big);
    QCOMPARE(WriteStoredRar4({{"a", {}, "b"}}), WriteStoredRar4({{"a", {}, "b"}}));
}

void TestArchiverRules::rar4RejectsWhatDoesNotFit() {
    QVERIFY_THROWS_EXCEPTION(TelmoraError, WriteStoredRar4({{QByteArray(70000, 'n'), {}, ""}}));
    QVERIFY_THROWS_EXCEPTION(TelmoraError, WriteStoredRar4({{QByteArray("a\0b", 3), {}, ""}}));
}

TELMORA_TEST_MAIN_CORE(TestArchiverRules)
#include "test_archiver_rules.moc"
