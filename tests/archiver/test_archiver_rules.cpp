// The archiver's rules without running it: the command line, how stored names decode, the walks
// over stored headers, where an entry lands, which archives a pattern names, and the archive
// writers of the tests read back by libarchive.
#include "archive_fixtures.h"
#include "common/test_main.h"
#include "listing/rar4_writer.h"
#include "platform/error.h"
#include "tools/archiver/archiver_core.h"
#include "tools/archiver/blake2sp.h"
#include "tools/archiver/crc32.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using fixtures::gbk;

// These declarations let QTest::addColumn and QFETCH carry these types in data rows.
Q_DECLARE_METATYPE(EntryKind)
Q_DECLARE_METATYPE(Placement::Action)
Q_DECLARE_METATYPE(NameEncoding)
Q_DECLARE_METATYPE(fixtures::Zip64Layout)

class TestArchiverRules : public QObject {
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
    void limitOptions();
    void badArguments_data();
    void badArguments();
    void placement_data();
    void placement();
    void entryNames_data();
    void entryNames();
    void headerWalks();
    void zipCentralDirectory();
    void zipStoredDataAndResume();
    void zip64Records_data();
    void zip64Records();
    void walksStayInsideDamagedArchives();
    void matchArchives();
    void crc32();
    void blake2sp();
    void writersReadBack();
    void rar4RejectsWhatDoesNotFit();
};

void TestArchiverRules::arguments_data() {
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("destination");
    // Each row gives a command line, already split into arguments, and the archive and destination
    // it must yield; this row is the line the extraction script writes.
    QTest::newRow("script line") << QByteArrayList{"e", "-y", "/w/qvox.zip", "/w/"}
                                 << QByteArray("/w/qvox.zip") << QByteArray("/w/");
    // The command letter and the switch are matched without regard to case.
    QTest::newRow("upper case") << QByteArrayList{"E", "-Y", "/w/*.rar", "/w/"}
                                << QByteArray("/w/*.rar") << QByteArray("/w/");
    // The switch may stand after the archive; the two remaining operands are the archive and the
    // destination, in order.
    QTest::newRow("switch after the archive") << QByteArrayList{"e", "/w/a.zip", "-y", "/w/"}
                                              << QByteArray("/w/a.zip") << QByteArray("/w/");
    QTest::newRow("no switch") << QByteArrayList{"e", "a.zip", "out"} << QByteArray("a.zip")
                               << QByteArray("out");
    // A blank inside one argument stays part of the path, because the arguments arrive already
    // split.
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

void TestArchiverRules::limitOptions() {
    const ExtractCommand plain = ParseArchiverArguments({"e", "-y", "a.zip", "d/"});
    // Without limit options, the defaults are 1 << 30 bytes and 100000 entries.
    QCOMPARE(plain.limits.maxBytes, quint64(1) << 30);
    QCOMPARE(plain.limits.maxEntries, quint64(100000));
    // Limit options may stand anywhere, even between the operands. 5000000000 does not fit in 32
    // bits, so the value must be kept at 64 bits.
    const ExtractCommand limited = ParseArchiverArguments(
        {"e", "--max-entries=7", "-y", "a.zip", "--max-bytes=5000000000", "d/"});
    QCOMPARE(limited.limits.maxBytes, quint64(5000000000));
    QCOMPARE(limited.limits.maxEntries, quint64(7));
    // The options do not count as operands: the archive is still the first operand.
    QCOMPARE(limited.archive, QByteArray("a.zip"));
}

void TestArchiverRules::badArguments_data() {
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QString>("said");
    // Each row names a word the error message must contain.
    QTest::newRow("nothing") << QByteArrayList{} << "usage";
    QTest::newRow("other command") << QByteArrayList{"x", "-y", "a.zip", "d/"} << "command";
    QTest::newRow("other switch") << QByteArrayList{"e", "-o+", "a.zip", "d/"} << "switch";
    QTest::newRow("no destination") << QByteArrayList{"e", "-y", "a.zip"} << "destination";
    // Three operands are rejected just like a missing one, with a message naming the destination.
    QTest::newRow("extra operand")
        << QByteArrayList{"e", "-y", "a.zip", "b", "d/"} << "destination";
    // An empty archive operand counts as missing.
    QTest::newRow("empty archive") << QByteArrayList{"e", "-y", "", "d/"} << "destination";
    // A limit must be a positive decimal integer, so 0, "1e3" and -1 are all rejected.
    QTest::newRow("zero limit") << QByteArrayList{"e", "--max-bytes=0", "a", "d/"} << "positive";
    QTest::newRow("limit not a number")
        << QByteArrayList{"e", "--max-entries=1e3", "a", "d/"} << "positive";
    QTest::newRow("negative limit")
        << QByteArrayList{"e", "--max-bytes=-1", "a", "d/"} << "positive";
}

void TestArchiverRules::badArguments() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(QString, said);
    try {
        ParseArchiverArguments(arguments);
        QFAIL("a bad command line was accepted");
    } catch (const TelmoraError& error) {
        // The message is printed when the word is missing, so the failure shows what was said
        // instead.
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
    // An entry lands under its last name component alone; folder parts are dropped whichever
    // separator they use.
    QTest::newRow("plain") << "a.txt" << file << A::Write << "a.txt";
    QTest::newRow("slash folders") << "x/y/湖南台.txt" << file << A::Write << "湖南台.txt";
    QTest::newRow("backslash folders") << "x\\y\\乗.txt" << file << A::Write << "乗.txt";
    QTest::newRow("mixed separators") << "x/y\\z.txt" << file << A::Write << "z.txt";
    // Leading ".." parts and a leading "/" go with the folders, so the entry is written under its
    // base name in the destination.
    QTest::newRow("climbing out") << "../../x.txt" << file << A::Write << "x.txt";
    QTest::newRow("absolute") << "/tmp/x.txt" << file << A::Write << "x.txt";
    // An entry whose last component is empty, "." or ".." is skipped.
    QTest::newRow("empty") << "" << file << A::Skip << "";
    QTest::newRow("trailing separator") << "a\\" << file << A::Skip << "";
    QTest::newRow("dot") << "a/." << file << A::Skip << "";
    QTest::newRow("dot dot") << ".." << file << A::Skip << "";
    QTest::newRow("three dots are a name") << "..." << file << A::Write << "...";
    // The archiver and scripts or programs (.exe, .bat, .cmd, .com, in any case) are skipped.
    QTest::newRow("archiver") << "WinRAR.exe" << file << A::Skip << "";
    QTest::newRow("script") << "x/J.BAT" << file << A::Skip << "";
    QTest::newRow("cmd") << "run.Cmd" << file << A::Skip << "";
    QTest::newRow("com") << "a.cOM" << file << A::Skip << "";
    // Only the final extension counts, and a name without a dot has none.
    QTest::newRow("exe inside the name") << "a.exe.txt" << file << A::Write << "a.exe.txt";
    QTest::newRow("no dot") << "exe" << file << A::Write << "exe";
    // Folders are ignored without a reason; links, hard links and other kinds are skipped with
    // one.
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
    // A skip reason is present exactly when the action is Skip.
    QVERIFY2((action == Placement::Action::Skip) == !placement.skipReason.isEmpty(),
             "a skipped entry must say why, and only a skipped one");
}

void TestArchiverRules::entryNames_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<NameEncoding>("declared");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("escaped");
    const NameEncoding legacy = NameEncoding::Legacy, utf8 = NameEncoding::Utf8;
    // The row name says this character's second byte is 0x5C, the backslash; it must still decode
    // as one character.
    QTest::newRow("code page 936, 0x5C second byte")
        << gbk("乗.txt") << legacy << "乗.txt" << false;
    QTest::newRow("code page 936 with folders")
        << gbk("频道\\湖南台.txt") << legacy << "频道\\湖南台.txt" << false;
    // A legacy-declared name that is valid UTF-8 decodes as UTF-8.
    QTest::newRow("legacy name in UTF-8")
        << QString("テスト.txt").toUtf8() << legacy << "テスト.txt" << false;
    // C6 B5 is 频 in code page 936 and also valid UTF-8: UTF-8 is tried first.
    QTest::newRow("code page 936 that is valid UTF-8") << gbk("频") << legacy << "Ƶ" << false;
    QTest::newRow("plain") << QByteArray("a b.txt") << utf8 << "a b.txt" << false;
    // The literal is split because "\x80b" would be read as a single hex escape. Bytes that decode
    // in neither encoding become %XX in upper-case hex, and escaped is set.
    QTest::newRow("legacy, undecodable bytes") << QByteArray("a\x80"
                                                             "b\xff.txt")
                                               << legacy << "a%80b%FF.txt" << true;
    // The split keeps "\x81" from swallowing the following '0'. Each lone 0x81 is escaped, '0'
    // stays, and D6 D0 decode as the character shown.
    QTest::newRow("legacy, lone lead bytes") << QByteArray("\x81"
                                                           "0\xd6\xd0\x81")
                                             << legacy << "%810中%81" << true;
    // The UTF-8 rows cover an invalid byte, a cut sequence, an encoded surrogate, an overlong form
    // and NUL. Each bad byte is escaped, so the overlong C0 AF never becomes a '/'.
    QTest::newRow("utf-8, invalid bytes")
        << QByteArray("b\xff\xfe.txt") << utf8 << "b%FF%FE.txt" << true;
    QTest::newRow("utf-8, cut sequence")
        << QByteArray("\xe4\xb8.txt") << utf8 << "%E4%B8.txt" << true;
    QTest::newRow("utf-8, surrogate") << QByteArray("\xed\xa0\x80") << utf8 << "%ED%A0%80" << true;
    QTest::newRow("utf-8, overlong slash") << QByteArray("a\xc0\xaf"
                                                         "b")
                                           << utf8 << "a%C0%AFb" << true;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << utf8 << "a%00b" << true;
}

void TestArchiverRules::entryNames() {
    QFETCH(QByteArray, stored);
    QFETCH(NameEncoding, declared);
    QFETCH(QString, text);
    QFETCH(bool, escaped);
    EntryNameDecoder decoder;
    const EntryNameDecoder::Name name = decoder.decode(stored, declared);
    QCOMPARE(name.text, text);
    QCOMPARE(name.escaped, escaped);
    // Undecodable bytes are always escaped, never replaced with U+FFFD.
    QVERIFY(!name.text.contains(QChar::ReplacementCharacter));
}

namespace {

// The reader clips a read at the end of the view, so 10 bytes read at offset 8 for 4 give 2 bytes;
// an offset at or past the end gives an empty array. It captures a non-owning view, so the bytes
// must outlive it.
ReadAt memoryReader(QByteArrayView bytes) {
    return [bytes](quint64 offset, qsizetype size) {
        if (offset >= quint64(bytes.size()))
            return QByteArray();
        return bytes.sliced(qsizetype(offset))
            .first(std::min(size, bytes.size() - qsizetype(offset)))
            .toByteArray();
    };
}

} // namespace

void TestArchiverRules::headerWalks() {
    // From where a reader begins each entry: the file header with the name as stored (0x5C
    // intact), the declared encoding, the data CRC and size; at the end, the end record.
    const QByteArray content = "节目表\r\n";
    // The second entry gives a second name, and its header is then reported as UTF-8.
    const QByteArray rar4 =
        WriteStoredRar4({{gbk("频道\\乗.txt"), {}, content}, {gbk("x"), "体育\\乗.txt", "b"}});
    const ReadAt read4 = memoryReader(rar4);
    HeaderWalk walk = WalkHeaders(ArchiveFormat::Rar4, read4, 0);
    QCOMPARE(walk.found, HeaderWalk::Found::FileHeader);
    QCOMPARE(walk.header.name, gbk("频道\\乗.txt"));
    QCOMPARE(walk.header.encoding, NameEncoding::Legacy);
    QCOMPARE(walk.header.crc, Crc32(content));
    QCOMPARE(walk.header.size, quint64(content.size()));
    // Stored data lies whole in the archive, so the second header begins right after the first
    // content.
    const qsizetype second = rar4.indexOf(content) + content.size();
    walk = WalkHeaders(ArchiveFormat::Rar4, read4, quint64(second));
    QCOMPARE(walk.header.encoding, NameEncoding::Utf8);
    QCOMPARE(walk.header.crc, Crc32("b"));
    // The last 7 bytes of the archive are its end header.
    QCOMPARE(WalkHeaders(ArchiveFormat::Rar4, read4, quint64(rar4.size() - 7)).found,
             HeaderWalk::Found::End);

    // The second file states CRC 0x1234, which the walk reports as stated, without checking it
    // against the data.
    const QByteArray rar5 = fixtures::rar5({{"a/乗.txt", content}, {"b", "x", 0x1234}});
    const ReadAt read5 = memoryReader(rar5);
    walk = WalkHeaders(ArchiveFormat::Rar5, read5, 0);
    QCOMPARE(walk.found, HeaderWalk::Found::FileHeader);
    QCOMPARE(walk.header.name, QByteArray("a/乗.txt"));
    QCOMPARE(walk.header.crc, Crc32(content));
    QCOMPARE(walk.header.size, quint64(content.size()));
    walk = WalkHeaders(ArchiveFormat::Rar5, read5, quint64(rar5.indexOf(content) + content.size()));
    QCOMPARE(walk.header.crc, 0x1234u);
    // A file header ends with its name, and its data follows directly, so "bx" is the name "b" and
    // the content "x"; after them comes the end header.
    QCOMPARE(WalkHeaders(ArchiveFormat::Rar5, read5, quint64(rar5.indexOf("bx") + 2)).found,
             HeaderWalk::Found::End);
    QCOMPARE(walk.header.blake2sp, std::nullopt);
    // A RAR 5 header that holds the BLAKE2sp hash in its extra area and no CRC-32.
    const QByteArray hashed =
        fixtures::rar5({{"h.txt", content, {}, fixtures::Rar5Check::Blake2spOnly}});
    walk = WalkHeaders(ArchiveFormat::Rar5, memoryReader(hashed), 0);
    QCOMPARE(walk.header.name, QByteArray("h.txt"));
    QCOMPARE(walk.header.crc, std::nullopt);
    QVERIFY(walk.header.blake2sp);
    QCOMPARE(walk.header.blake2sp->size(), Blake2sp::DigestSize);
    // The digest the walk returns appears verbatim in the archive's bytes.
    QVERIFY(hashed.contains(*walk.header.blake2sp));

    const QByteArray zip = fixtures::zip({{gbk("乗.txt"), "1"}, {"l", {}, "/etc"}});
    walk = WalkHeaders(ArchiveFormat::Zip, memoryReader(zip), 0);
    QCOMPARE(walk.header.name, gbk("乗.txt"));
    QCOMPARE(walk.header.encoding, NameEncoding::Legacy);
    // A walk that starts at the first central record reports the end of the entries.
    QCOMPARE(WalkHeaders(ArchiveFormat::Zip, memoryReader(zip), quint64(zip.indexOf("PK\x01\x02")))
                 .found,
             HeaderWalk::Found::End);
}

void TestArchiverRules::zipCentralDirectory() {
    const QByteArray zip = fixtures::zip({{gbk("乗\\a.txt"), "1"}, {"l", {}, "/etc"}});
    // The directory is found from the archive's end, so the reader is given the total size.
    ZipCentralDirectory central(memoryReader(zip), quint64(zip.size()));
    QVERIFY(central.found());
    const std::optional<ZipCentralDirectory::Record> file = central.next();
    QVERIFY(file);
    QVERIFY(file->startsAt(0));
    QCOMPARE(file->header.name, gbk("乗\\a.txt"));
    QCOMPARE(file->kind, EntryKind::RegularFile);
    const std::optional<ZipCentralDirectory::Record> link = central.next();
    QVERIFY(link);
    QCOMPARE(link->kind, EntryKind::SymbolicLink);
    // The link's local header is the second local signature, found by searching after offset 4.
    QCOMPARE(quint64(zip.indexOf("PK\x03\x04", 4)), link->localHeaderOffset);
    QVERIFY(!central.next());
}

// A file stored whole is found by its central record: its CRC, size and data; the reader resumes
// after its data descriptor in each of the descriptor's three forms.
void TestArchiverRules::zipStoredDataAndResume() {
    const QByteArray data = "stored whole, not compressed";
    // The name has no UTF-8 flag and the data is stored rather than deflated.
    const QByteArray zip = fixtures::zip({{"s.txt", data}}, false, true);
    ZipCentralDirectory central(memoryReader(zip), quint64(zip.size()));
    const std::optional<ZipCentralDirectory::Record> file = central.next();
    QVERIFY(file);
    // libarchive writes a descriptor even for stored data, so the sizes come from the central
    // record.
    QVERIFY(file->sizesAfterData);
    QCOMPARE(file->header.size, quint64(data.size()));
    QCOMPARE(file->header.crc, Crc32(data));
    const std::optional<quint64> at = ZipDataOffset(memoryReader(zip), file->localHeaderOffset);
    QVERIFY(at);
    QCOMPARE(zip.mid(qsizetype(*at), data.size()), data);
    // No local header starts where the data begins, so no data offset is found there.
    QVERIFY(!ZipDataOffset(memoryReader(zip), *at));
    // A deflated file's sizes are not those of its data on disk: they are kept apart.
    const QByteArray deflated = fixtures::zip({{"d.txt", data.repeated(4)}});
    const std::optional<ZipCentralDirectory::Record> packed =
        ZipCentralDirectory(memoryReader(deflated), quint64(deflated.size())).next();
    // For a deflated entry, header.size stays empty and the unpacked size, CRC and packed size are
    // kept apart under deflated.
    QVERIFY(packed && !packed->header.size && packed->deflated);
    QCOMPARE(packed->deflated->size, quint64(data.size() * 4));
    QCOMPARE(packed->deflated->crc, Crc32(data.repeated(4)));
    const quint64 packedAt = *ZipDataOffset(memoryReader(deflated), packed->localHeaderOffset);
    // The descriptor's signature follows the packed data right away.
    QCOMPARE(deflated.mid(qsizetype(packedAt + packed->deflated->packedSize), 4), "PK\x07\x08");
    QVERIFY(!file->deflated);

    const QByteArray end = "data", next = "PK\x03\x04";
    // A descriptor without a signature is 12 bytes (CRC and 32-bit sizes) or 20 (64-bit sizes), so
    // the next local header is at 4 + 12 = 16 or 4 + 20 = 24.
    for (const auto& [descriptor, resume] :
         {std::pair{QByteArray("PK\x07\x08") + QByteArray(12, 'd'), 4},
          std::pair{QByteArray(12, 'd'), 16}, std::pair{QByteArray(20, 'd'), 24}})
        QCOMPARE(ZipResumeOffset(memoryReader(end + descriptor + next), 4), quint64(resume));
}

void TestArchiverRules::zip64Records_data() {
    QTest::addColumn<fixtures::Zip64Layout>("layout");
    // There is one row for each layout, named as zip64Layouts names it.
    for (const auto& [name, layout] : fixtures::zip64Layouts())
        QTest::newRow(qPrintable(name)) << layout;
}

// A record takes from its zip64 field exactly the values its own fields mark as held there, in
// their order; the local header, zip64 or not, matches it.
void TestArchiverRules::zip64Records() {
    QFETCH(fixtures::Zip64Layout, layout);
    // The second content is "second " seven bytes times 500, 3500 bytes in all, large enough to
    // shrink when deflated.
    const QByteArray first = "first", second = QByteArray("second ").repeated(500);
    const QByteArray zip = fixtures::zip64({{"1.txt", first}, {"2.txt", second}}, layout);
    const ReadAt readAt = memoryReader(zip);
    ZipCentralDirectory central(readAt, quint64(zip.size()));
    QVERIFY(central.found());
    // The first local header is at 0; each next one starts where the previous entry's bytes end.
    quint64 localAt = 0;
    for (const QByteArray& content : {first, second}) {
        const std::optional<ZipCentralDirectory::Record> record = central.next();
        QVERIFY(record);
        QVERIFY(record->sizesKnown);
        QCOMPARE(record->localHeaderOffset, localAt);
        // An empty string means the local header agrees with the central record.
        QCOMPARE(record->localHeaderMismatch(readAt), QString());
        QCOMPARE(record->size, quint64(content.size()));
        QCOMPARE(record->crc, Crc32(content));
        const quint64 dataAt = *ZipDataOffset(readAt, localAt);
        const quint64 dataEnd = dataAt + record->packedSize;
        if (layout.stored) {
            QCOMPARE(record->header.size, quint64(content.size()));
            QCOMPARE(zip.mid(qsizetype(dataAt), content.size()), content);
        } else {
            QVERIFY(record->deflated);
            QCOMPARE(record->deflated->size, quint64(content.size()));
            QCOMPARE(record->deflated->packedSize, record->packedSize);
        }
        // After the data: its descriptor, or the next local header or central record.
        const QByteArray after = layout.sizesAfterData ? "PK\x07\x08"
                                 : content == first    ? "PK\x03\x04"
                                                       : "PK\x01\x02";
        QCOMPARE(zip.mid(qsizetype(dataEnd), 4), after);
        // With a descriptor, the next header follows its 24-byte zip64 form or its 16-byte classic
        // form; without one, it follows the data directly.
        localAt = layout.sizesAfterData ? dataEnd + (layout.sizes ? 24 : 16) : dataEnd;
    }
    QVERIFY(!central.next());
}

void TestArchiverRules::walksStayInsideDamagedArchives() {
    // However an archive is cut or garbled, a walk looks only at the bytes it is given and a cut
    // archive has no end record.
    const QByteArray rar4 = WriteStoredRar4({{gbk("乗.txt"), {}, "abc"}, {gbk("二.txt"), {}, "d"}});
    const QByteArray rar5 = fixtures::rar5(
        {{"a", "abc"}, {"b", "d", {}, fixtures::Rar5Check::Blake2spOnly}, {"c", "e"}});
    const QByteArray zip = fixtures::zip({{gbk("乗.txt"), "abc"}, {gbk("二.txt"), "d"}});
    const QList<std::pair<ArchiveFormat, QByteArray>> archives{
        {ArchiveFormat::Rar4, rar4}, {ArchiveFormat::Rar5, rar5}, {ArchiveFormat::Zip, zip}};
    for (const auto& [format, archive] : archives) {
        // Every prefix of the archive is tried, and every start offset inside it, so no walk may
        // read past the bytes it is given.
        for (qsizetype cut = 0; cut < archive.size(); ++cut) {
            const QByteArrayView bytes = QByteArrayView(archive).first(cut);
            for (qsizetype from = 0; from <= cut; ++from)
                WalkHeaders(format, memoryReader(bytes), quint64(from));
            // A walk that starts at the end of a cut archive must never report the end header.
            QVERIFY(WalkHeaders(format, memoryReader(bytes), quint64(cut)).found !=
                    HeaderWalk::Found::End);
            ZipCentralDirectory central(memoryReader(bytes), quint64(cut));
            // All records are drained, so the reader must stop on a cut directory as well.
            while (central.next()) {
            }
        }
        QByteArray garbled = archive;
        for (qsizetype at = 0; at < garbled.size(); ++at) {
            // Each byte is inverted in turn and then restored, so each walk sees exactly one
            // damaged byte.
            garbled[at] = char(~garbled[at]);
            WalkHeaders(format, memoryReader(garbled), 0);
            garbled[at] = archive[at];
        }
    }
}

void TestArchiverRules::matchArchives() {
    QTemporaryDir dir;
    // The files are created empty. "c.Rar.zip" does not end in .rar, and the folder and the
    // dangling link below are left out of the match.
    for (const char* name : {"b.rar", "A.RAR", "c.Rar.zip", "d.rar"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir("folder.rar"));
    QVERIFY(QFile::link(dir.filePath("missing"), dir.filePath("dangling.rar")));
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    QCOMPARE(MatchArchives(folder + "*.rar"),
             (QByteArrayList{folder + "A.RAR", folder + "b.rar", folder + "d.rar"}));
    // A wildcard that matches nothing gives an empty list, as does a folder that does not exist.
    QCOMPARE(MatchArchives(folder + "?.zip"), QByteArrayList{});
    // A name without wildcards comes back as given, even when no such file exists.
    QCOMPARE(MatchArchives(folder + "none.rar"), QByteArrayList{folder + "none.rar"});
    QCOMPARE(MatchArchives(folder + "nothere/*.rar"), QByteArrayList{});
}

void TestArchiverRules::crc32() {
    QCOMPARE(Crc32("123456789"), 0xCBF43926u);
    QCOMPARE(Crc32(""), 0u);
    // Passing a previous CRC continues it, so "12345" followed by "6789" gives the CRC of the
    // whole string.
    QCOMPARE(Crc32("6789", Crc32("12345")), 0xCBF43926u);
}

void TestArchiverRules::blake2sp() {
    // The unkeyed BLAKE2sp vectors of the BLAKE2 reference set: the input is the bytes 00 01 02
    // ... of the given length. Fed in pieces of 7 bytes too, so that pieces cross the leaves.
    const QList<std::pair<int, QByteArray>> vectors{
        {0, "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
        {3, "ed14413b40da689f1f7fed2b08dff45b8092db5ec2c3610e02724d202f423c46"},
        {255, "25059f10605e67adfe681350666e15ae976a5a571c13cf5bc8053f430e120a52"},
    };
    for (const auto& [length, expected] : vectors) {
        // The input is the bytes 0, 1, 2 and so on; for length 255, the last byte is 254.
        QByteArray input(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            input[i] = char(i);
        Blake2sp whole;
        whole.update(input);
        QCOMPARE(whole.digest().toHex(), expected);
        Blake2sp pieces;
        // For length 255, the pieces end with 3 bytes at 252; for length 0, no update is made at
        // all.
        for (qsizetype at = 0; at < input.size(); at += 7)
            pieces.update(
                QByteArrayView(input).sliced(at).first(std::min<qsizetype>(7, length - at)));
        QCOMPARE(pieces.digest().toHex(), expected);
    }
}

void TestArchiverRules::writersReadBack() {
    // libarchive checks every header CRC and each file's CRC while reading; a fault in either
    // fails readBack.
    const QByteArray big(70000, 'x');
    // The third entry gives a second name with a backslash, which libarchive reports as UTF-8 with
    // '/'.
    const QByteArray rar = WriteStoredRar4({{gbk("湖南台.txt"), {}, "节目表\r\n"},
                                            {"empty.txt", {}, ""},
                                            {gbk("体育"), "体育\\QVOX-5 乗.txt", big}});
    // The 7-byte RAR 4 signature ends in 00, unlike RAR 5's eight bytes.
    QVERIFY(rar.startsWith(QByteArray("Rar!\x1a\x07\x00", 7)));
    const QList<fixtures::ReadEntry> entries = fixtures::readBack(rar);
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].reportedName, gbk("湖南台.txt"));
    QCOMPARE(entries[0].content, QByteArray("节目表\r\n"));
    QCOMPARE(entries[1].reportedName, QByteArray("empty.txt"));
    QCOMPARE(entries[1].content, QByteArray());
    QCOMPARE(entries[2].reportedName, QString("体育/QVOX-5 乗.txt").toUtf8());
    QCOMPARE(entries[2].content, big);
    // The writer depends only on its input, so the same entries give the same bytes.
    QCOMPARE(WriteStoredRar4({{"a", {}, "b"}}), WriteStoredRar4({{"a", {}, "b"}}));

    const QList<fixtures::ReadEntry> rar5 =
        fixtures::readBack(fixtures::rar5({{"体育/乗.txt", big}, {"e", ""}}));
    QCOMPARE(rar5.size(), 2);
    QCOMPARE(rar5[0].reportedName, QByteArray("体育/乗.txt"));
    QCOMPARE(rar5[0].content, big);
    QCOMPARE(rar5[1].content, QByteArray());
    const QList<fixtures::ReadEntry> hashed = fixtures::readBack(
        fixtures::rar5({{"h.txt", big, {}, fixtures::Rar5Check::Blake2spOnly}, {"e", ""}}));
    QCOMPARE(hashed.size(), 2);
    QCOMPARE(hashed[0].content, big);
}

void TestArchiverRules::rar4RejectsWhatDoesNotFit() {
    // A name too long for the header and a name holding a NUL byte must raise TelmoraError rather
    // than produce an archive.
    QVERIFY_THROWS_EXCEPTION(TelmoraError, WriteStoredRar4({{QByteArray(70000, 'n'), {}, ""}}));
    QVERIFY_THROWS_EXCEPTION(TelmoraError, WriteStoredRar4({{QByteArray("a\0b", 3), {}, ""}}));
}

TELMORA_TEST_MAIN_CORE(TestArchiverRules)
#include "test_archiver_rules.moc"
