// The built winrar.exe run as the extraction script runs it, in a scratch folder, on archives
// made here and on the sample RAR files of the peer corpus.
#include "archive_fixtures.h"
#include "common/test_files.h"
#include "common/test_main.h"
#include "listing/rar4_writer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>

using fixtures::gbk;
using Files = QMap<QString, QByteArray>;
using Z = fixtures::ZipMember;
// Registers the layout type with Qt's meta-type system, so zip64Archives_data can add it as a
// column and zip64Archives can read it back with QFETCH.
Q_DECLARE_METATYPE(fixtures::Zip64Layout)

namespace {

// The outcome of one winrar.exe run. exitCode is -1 when the process timed out or did not exit
// normally. errors holds its standard error, where tests look for the expected messages.
struct Run {
    int exitCode;
    QString errors;
};

// The regular files of FOLDER by name; any link or folder there fails the calling test.
Files filesIn(const QString& folder) {
    // Keyed by file name, and QMap keeps its keys sorted. A QCOMPARE against an expected Files
    // therefore checks names and bytes together, whatever order the directory lists them in.
    Files files;
    // Hidden and System are included so that dot files and special files such as FIFOs are listed
    // too. A run that left one behind then fails here instead of going unseen.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        // isSymLink is tested first because isFile follows links. A link to a regular file would
        // otherwise count as a file, and its target's bytes would be read.
        if (info.isSymLink() || !info.isFile()) {
            QTest::qFail(qPrintable(info.fileName() + " is not a regular file"), __FILE__,
                         __LINE__);
            // qFail only records the failure. continue keeps a link or folder out of the map, so
            // its contents are never read.
            continue;
        }
        QFile file(info.filePath());
        file.open(QIODevice::ReadOnly);
        files.insert(info.fileName(), file.readAll());
    }
    return files;
}

// toHex yields lowercase hex digits, which is the form of the literal hashes in peerCorpus_data.
QByteArray sha256Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// Qt calls init before every test function and before every data row of it. Each row therefore
// starts with an empty scratch folder, and files from one row never reach another row's filesIn.
class TestWinrar : public QObject {
    Q_OBJECT
private slots:
    void init();
    void gbkZip_data();
    void gbkZip();
    void utf8FlaggedZip();
    void zipHoldingRars();
    void storedRar4_data();
    void storedRar4();
    void peerCorpus_data();
    void peerCorpus();
    void laterEntryWins();
    void hostileEntries();
    void plantedSymlinkIsReplaced();
    void brokenArchives_data();
    void brokenArchives();
    void zipEntriesMatchTheirRecords_data();
    void zipEntriesMatchTheirRecords();
    void bigZipFiles_data();
    void bigZipFiles();
    void zip64Archives_data();
    void zip64Archives();
    void undecodableNames_data();
    void undecodableNames();
    void runLimits_data();
    void runLimits();
    void badCalls_data();
    void badCalls();

private:
    // Each entry of ENVIRONMENT is a NAME=VALUE setting, laid over the inherited environment for
    // this one run.
    Run winrar(const QStringList& arguments, const QStringList& environment = {});
    // This is the call the extraction script makes. The trailing '/' on dest_ names the
    // destination as a folder.
    Run extract(const QString& archive) { return winrar({"e", "-y", archive, dest_ + '/'}); }
    QString put(const QString& name, const QByteArray& bytes);

    // Held by unique_ptr so that init can swap in a fresh QTemporaryDir. The previous one is
    // destroyed on assignment and, by QTemporaryDir's default, removes its folder.
    std::unique_ptr<QTemporaryDir> scratch_;
    // scratch/dest, the folder every extraction targets and every test inspects.
    QString dest_;
};

void TestWinrar::init() {
    // A new temporary folder per test or row. Nothing left by an earlier run can satisfy or break
    // a later comparison.
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    dest_ = scratch_->filePath("dest");
    QVERIFY(QDir().mkpath(dest_));
    QVERIFY(QDir().mkpath(scratch_->filePath("in")));
}

Run TestWinrar::winrar(const QStringList& arguments, const QStringList& environment) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // section('=', 0, 0) takes the text before the first '=', and section('=', 1) takes everything
    // after it, so a value may itself contain '='. "LC_ALL=" inserts LC_ALL with an empty value,
    // which overrides an inherited one instead of leaving it.
    for (const QString& setting : environment)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    process.setProcessEnvironment(env);
    // With the scratch folder as working directory, any relative path the binary resolves lands
    // inside scratch. hostileEntries' check of scratch's exact contents can then see it.
    process.setWorkingDirectory(scratch_->path());
    process.start(QStringLiteral(WINRAR_EXE), arguments);
    // A 30-second timeout. A crash (CrashExit) also returns -1, with a message naming it, so the
    // message checks of tests that expect a failing exit code do not pass on a crash.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, "winrar.exe did not finish: " + process.errorString()};
    // Decoded as UTF-8 so that messages naming Chinese or Japanese entries match the QString
    // literals tests search for.
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // In a sanitizer build a report fails the test, also where a failed run is what is expected.
    if (errors.contains("Sanitizer") || errors.contains("runtime error:"))
        QTest::qFail(qPrintable(errors), __FILE__, __LINE__);
    return {process.exitCode(), errors};
}

// Writes an archive into the scratch folder's "in" and returns its path.
QString TestWinrar::put(const QString& name, const QByteArray& bytes) {
    // NAME is relative to "in"; the file is written there and its full path returned for use as a
    // winrar argument.
    const QString path = scratch_->filePath("in/" + name);
    WriteTestFile(path, bytes);
    return path;
}

// The same GBK zip is unpacked under several locales. In "LANG=C" the empty LC_ALL keeps an
// inherited LC_ALL from hiding LANG. In the last row, LC_ALL takes precedence over LC_CTYPE.
void TestWinrar::gbkZip_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("inherited locale") << QStringList{};
    QTest::newRow("LANG=C") << QStringList{"LANG=C", "LC_ALL="};
    QTest::newRow("LC_ALL=C") << QStringList{"LC_ALL=C"};
    QTest::newRow("LC_ALL=POSIX, LC_CTYPE=C") << QStringList{"LC_ALL=POSIX", "LC_CTYPE=C"};
}

void TestWinrar::gbkZip() {
    // Names as a Windows zip tool stores them: code page 936 bytes, no UTF-8 flag, folders
    // separated by '\' or '/'. They must land as UTF-8 names under any locale.
    QFETCH(QStringList, environment);
    // The folder entry 频道/ has no expected file: a folder entry produces nothing in DEST.
    const QString zip = put("qvox.zip", fixtures::zip({
                                            Z{gbk("乗.txt"), "0x5C as second byte"},
                                            Z{gbk("湖南台\\QVOX-1综合.txt"), "综合"},
                                            Z{gbk("卫视/澄湖卫视.TXT"), "湖南"},
                                            Z{gbk("频道/"), ""}, // a folder
                                            Z{"plain.txt", ""},
                                        }));
    // Calls winrar directly rather than extract, because only this form passes the row's
    // environment.
    const Run run = winrar({"e", "-y", zip, dest_ + '/'}, environment);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Folder parts are dropped after either separator, so 湖南台\QVOX-1综合.txt lands as QVOX-1综合.txt.
    // 乗.txt stays whole because its 0x5C byte is part of the character, not a separator.
    QCOMPARE(filesIn(dest_), (Files{{"乗.txt", "0x5C as second byte"},
                                    {"QVOX-1综合.txt", "综合"},
                                    {"澄湖卫视.TXT", "湖南"},
                                    {"plain.txt", ""}}));
    // The new file's permission bits must be 0644 less the process umask. For example, umask 022
    // gives 0644 and umask 077 gives 0600.
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(dest_ + "/乗.txt").constData(), &st) == 0);
    // umask can only be read by setting it. It is set to 0 and restored at once with the value it
    // returned.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(st.st_mode & 07777, mode_t(0644 & ~mask));
}

// The true argument makes fixtures::zip flag these names as UTF-8, as in undecodableNames' "UTF-8
// flag" rows.
void TestWinrar::utf8FlaggedZip() {
    // With bit 11 set the name is UTF-8 already; read as code page 936 it would be garbled.
    const QString zip = put("u.zip", fixtures::zip({Z{QString("目录/中文 名.txt").toUtf8(), "a"},
                                                    Z{QString("乗.txt").toUtf8(), "b"}},
                                                   true));
    // Upper-case "E" and "-Y", and a destination without a trailing '/', are accepted just as "e",
    // "-y" and "dest/" are.
    const Run run = winrar({"E", "-Y", zip, dest_}, {"LC_ALL=C"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), (Files{{"中文 名.txt", "a"}, {"乗.txt", "b"}}));
}

void TestWinrar::zipHoldingRars() {
    // The listing as the broadcaster ships it: a zip of rar archives of channel files. The
    // script's first pass unpacks the zip, the second every "*.rar" that now lies there.
    const QByteArray north =
        WriteStoredRar4({{gbk("华北\\燕屿卫视.txt"), {}, "北京"}, {gbk("乗务.txt"), {}, "乗务"}});
    // A Rar4File is a legacy name, a Unicode name and the data. The legacy name here is a bare
    // placeholder, and the Unicode name 广东\珠江.txt decides the output name 珠江.txt.
    const QByteArray south = WriteStoredRar4({{gbk("?.txt"), "广东\\珠江.txt", "珠江"}});
    const QString zip =
        put("qvox.zip", fixtures::zip({Z{gbk("华北.rar"), north}, Z{"SOUTH.RAR", south},
                                       Z{gbk("说明.txt"), "readme"}}));
    Run run = extract(zip);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // QProcess uses no shell, so winrar itself expands "*.rar". It must match SOUTH.RAR as well as
    // 华北.rar, since 珠江.txt from SOUTH.RAR is expected.
    run = winrar({"e", "-y", dest_ + "/*.rar", dest_ + '/'});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // The two rar archives remain in DEST after the second pass; unpacking does not remove them.
    QCOMPARE(filesIn(dest_), (Files{{"华北.rar", north},
                                    {"SOUTH.RAR", south},
                                    {"说明.txt", "readme"},
                                    {"燕屿卫视.txt", "北京"},
                                    {"乗务.txt", "乗务"},
                                    {"珠江.txt", "珠江"}}));
}

void TestWinrar::storedRar4_data() {
    QTest::addColumn<QList<Rar4File>>("entries");
    QTest::addColumn<Files>("expected");
    QTest::newRow("legacy name, 0x5C second byte")
        << QList<Rar4File>{{gbk("乗\\乗.txt"), {}, "x"}} << Files{{"乗.txt", "x"}};
    // Only the real separator after 乗 splits the name, so the result is 央.txt.
    QTest::newRow("legacy name, 0x5C then separator")
        << QList<Rar4File>{{gbk("表乗\\央.txt"), {}, "y"}} << Files{{"央.txt", "y"}};
    // The legacy name is only placeholders. Both the folder and the file name come from the
    // Unicode name, and the folder 日本 is then dropped.
    QTest::newRow("unicode name") << QList<Rar4File>{{"??\\?.txt", "日本\\表.txt", "z"}}
                                  << Files{{"表.txt", "z"}};
    // An emoji beyond the Basic Multilingual Plane in a Unicode name must survive next to a GBK
    // legacy entry in the same archive.
    QTest::newRow("both kinds") << QList<Rar4File>{{gbk("乗.txt"), {}, "1"},
                                                   {"?.txt", "😀.txt", "2"}}
                                << Files{{"乗.txt", "1"}, {"😀.txt", "2"}};
}

void TestWinrar::storedRar4() {
    QFETCH(QList<Rar4File>, entries);
    QFETCH(Files, expected);
    const Run run = extract(put("a.rar", WriteStoredRar4(entries)));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), expected);
}

// Each row names a sample archive, the SHA-256 of every file it must leave, and messages that must
// appear on standard error for entries it skips.
void TestWinrar::peerCorpus_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<Files>("sha256"); // base name -> sha256 of its bytes
    QTest::addColumn<QStringList>("skipped");
    // One hash is shared by test.txt in the two rar4 rows because both samples hold the same
    // test.txt bytes.
    const QByteArray testTxt = "5a5f16e01faf8adf92eb4499a2d3e93010c4b41dbb7f698f4a8466d9f58e6dd2";
    const QByteArray html = "ee16390e87152d7dec632ae2b37566da6135966e46b5166e6f40a1c827fa61ad";
    QTest::newRow("rar4 stored") << "test_read_format_rar.rar" << Files{{"test.txt", testTxt}}
                                 << QStringList{"testlink: skipped, symbolic link"};
    QTest::newRow("rar4 compressed")
        << "test_read_format_rar_compress_normal.rar"
        << Files{{"LibarchiveAddingTest.html", html}, {"test.txt", testTxt}}
        << QStringList{"testlink: skipped, symbolic link"};
    // The .lnk shortcut is extracted as an ordinary file. Only links stored as links are skipped.
    QTest::newRow("rar4 windows")
        << "test_read_format_rar_windows.rar"
        << Files{{"test.txt", "2d45c5f87d1b6cef59a1d67a0ddeea9c75a7df81e5b64d30ecff39199b411bd9"},
                 {"testshortcut.lnk",
                  "08b633f146f22534956b11bbc92e85f3f975e2820ecb892f958db5ae7bd7cf1f"}}
        << QStringList{};
    // The CP932 names carry Unicode names, which win; 表 (95 5C) stays whole. The one Unix entry
    // has a UTF-8 legacy name without the Unicode flag: valid UTF-8, so it is read as UTF-8.
    QTest::newRow("rar4 unicode")
        << "test_read_format_rar_unicode.rar"
        << Files{{"新規テキスト ドキュメント.txt",
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                 {"漢字長いファイル名long-filename-in-漢字.txt",
                  "7faabe854be71defacd1fd3b0403f2c54f446dd60a46db60b7d823cf988a6deb"},
                 {"abcdefghijklmnopqrsテスト.txt",
                  "84674f2bcd7325f909505e1532c6a07fdd33d441168618f5aa24f8346f6bec6e"}}
        << QStringList{"表だよ/ファイル: skipped, symbolic link"};
    QTest::newRow("rar5 win32")
        << "test_read_format_rar5_win32.rar"
        << Files{{"test.bin", "588870a2dade35c2650fbb7898c9a9c7f21fce7c281198604e8d0c9737f2c375"},
                 {"test1.bin", "7d89f86f9f69d744ffff3fc043e15bf89fc3ffc134ffcbb31d164a99bb8b67b0"},
                 {"test2.bin", "f81e6fceeeab366306b23466bf6bb3aac2875e0906dc20a8652be0696ceb15a2"},
                 {"test3.bin", "5e621f2b6ce8fed758c3df8221f994eda55d1e432c7cc4349c34a30ec2e1c43d"},
                 {"test4.bin", "2627f40180217252956edb9a426e8d3e344adaf89019d3bccbe04f6c3416dcdd"},
                 {"test5.bin", "b0622b648b174abd9c5f3965155bbcc82c642f997ab8949add0a8632bf94e636"},
                 {"test6.bin", "0b79ce23670b7c2e5a0d4b62f0de7b0c745522be9ed6a9ec70da6991c2f010f2"}}
        << QStringList{};
    QTest::newRow("rar5 unicode")
        << "test_read_format_rar5_unicode.rar"
        << Files{{"👋🌎.txt", "315f5bdb76d078c43b8ac0064e4a0164612b1fce77c869345bfc94c75894edd3"}}
        << QStringList{"Ⓗⓐⓡⓓ Ⓛⓘⓝⓚ.txt: skipped, hard link",
                       "𝒮𝓎𝓂𝒷𝑜𝓁𝒾𝒸 𝐿𝒾𝓃𝓀.txt: skipped, symbolic link"};
}

void TestWinrar::peerCorpus() {
    QFETCH(QString, archive);
    QFETCH(Files, sha256);
    QFETCH(QStringList, skipped);
    // PEER_RAR_DIR is a path set at build time. Without the corpus each row is skipped, not
    // failed.
    const QString corpus = QStringLiteral(PEER_RAR_DIR);
    if (!QFileInfo(corpus).isDir())
        QSKIP("the peer corpus of RAR samples is not beside the repository");
    // Twice into the same folder: the second run replaces every file, read-only ones included
    // (test2.bin of the RAR 5 sample is -r--r--r--).
    for (int pass = 0; pass < 2; ++pass) {
        // The archive is read where it lies in the corpus; it is not copied into "in".
        const Run run = extract(corpus + '/' + archive);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // Each skip message must appear on both passes, not only on the first.
        for (const QString& skip : skipped)
            QVERIFY2(run.errors.contains(skip), qPrintable(run.errors));
        // Hashes keep the expected rows short. Each file's bytes are reduced to hex SHA-256 under
        // the same name, then compared as a whole map.
        Files hashes;
        const Files files = filesIn(dest_);
        for (auto it = files.begin(); it != files.end(); ++it)
            hashes.insert(it.key(), sha256Of(it.value()));
        QCOMPARE(hashes, sha256);
    }
}

// All three entries are named a.txt once their folders ("x/", "y\", a GBK folder) are dropped.
// With the pre-existing a.txt, four writers target one name and only "third" must remain.
void TestWinrar::laterEntryWins() {
    // Folders are dropped, so two entries can share a base name: the later one in the archive
    // stands, and a file left by an earlier archive is replaced without a question.
    WriteTestFile(dest_ + "/a.txt", "from before");
    const Run run =
        extract(put("dup.zip", fixtures::zip({Z{"x/a.txt", "first"}, Z{"y\\a.txt", "second"},
                                              Z{gbk("乗/a.txt"), "third"}})));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), (Files{{"a.txt", "third"}}));
}

void TestWinrar::hostileEntries() {
    // Nothing lands outside DEST: paths lose their folders, links and programs are skipped.
    const QString outside = scratch_->filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    // The third field of Z is a link target: link.txt and dir/uplink are symbolic links, one
    // absolute and one climbing out of DEST.
    const QString zip = put("bad.zip", fixtures::zip({
                                           Z{"../up.txt", "up"},
                                           Z{QFile::encodeName(outside) + "/abs.txt", "abs"},
                                           Z{"link.txt", {}, "/etc/passwd"},
                                           Z{"dir/uplink", {}, "../../outside"},
                                           Z{"WinRAR.exe", "MZ"},
                                           Z{"x\\J.BAT", "del *"},
                                           Z{"run.Cmd", "x"},
                                           Z{"c.com", "x"},
                                           Z{"..", "dots"},
                                           Z{"ok.txt", "fine"},
                                       }));
    // ".." as a whole entry name is skipped, while "../up.txt" only loses its folder and lands in
    // DEST as up.txt.
    const Run run = extract(zip);
    // Skipped entries do not make the run fail; exit 0 is required.
    QVERIFY2(run.exitCode == 0, qPrintable("skipping is no failure: " + run.errors));
    QCOMPARE(filesIn(dest_), (Files{{"up.txt", "up"}, {"abs.txt", "abs"}, {"ok.txt", "fine"}}));
    QCOMPARE(filesIn(outside), Files{});
    // Scratch must hold exactly the three folders. A file written relative to dest with "../"
    // would appear here, and Hidden catches dot-named leftovers.
    QCOMPARE(
        QDir(scratch_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{"dest", "in", "outside"}));
    // Program extensions are matched without regard to case (.exe, .BAT, .Cmd, .com). The message
    // shows the entry name as stored, backslash included.
    for (const char* said :
         {"link.txt: skipped, symbolic link", "dir/uplink: skipped, symbolic link",
          "WinRAR.exe: skipped, program or script", "x\\J.BAT: skipped, program or script",
          "run.Cmd: skipped", "c.com: skipped", "..: skipped"})
        QVERIFY2(run.errors.contains(QLatin1String(said)), qPrintable(run.errors));
}

void TestWinrar::plantedSymlinkIsReplaced() {
    // A link planted at a file's name is removed, never written through: its target keeps its
    // bytes and the name becomes a regular file.
    const QString target = scratch_->filePath("target.txt");
    WriteTestFile(target, "keep");
    // On Unix QFile::link makes a symbolic link. ch.txt points at target.txt, whose content must
    // stay "keep".
    QVERIFY(QFile::link(target, dest_ + "/ch.txt"));
    // A dangling link whose target does not exist. Writing through it would create "nowhere",
    // which the last check rules out.
    QVERIFY(QFile::link(scratch_->filePath("nowhere"), dest_ + "/dangling.txt"));
    const Run run =
        extract(put("a.zip", fixtures::zip({Z{"ch.txt", "new"}, Z{"sub/dangling.txt", "made"}})));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), (Files{{"ch.txt", "new"}, {"dangling.txt", "made"}}));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    QVERIFY2(!QFileInfo::exists(scratch_->filePath("nowhere")), "written through a link");
}

void TestWinrar::brokenArchives_data() {
    // Each archive breaks in or before its third file; the first two arrive, the third leaves no
    // partial file behind, and the run says so and fails.
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("said");
    // A fixed seed gives the same 20000 letters on every run. Every byte is overwritten, so the
    // uninitialized allocation is never read. Random letters deflate little, so the raw bytes can
    // still be found in the RAR archives, and zip offsets inside the data stay predictable.
    QByteArray third(20000, Qt::Uninitialized); // little to compress, so the zip holds it whole
    quint32 seed = 1;
    for (char& c : third)
        c = char('a' + (seed = seed * 1103515245u + 12345u) % 26);
    const QList<Rar4File> rarFiles{
        {"1.txt", {}, "one"}, {"2.txt", {}, "two"}, {"3.txt", {}, third}};
    const QByteArray rar = WriteStoredRar4(rarFiles);
    const QByteArray rar5 = fixtures::rar5({{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", third}});
    const QByteArray zip = fixtures::zip({Z{"1.txt", "one"}, Z{"2.txt", "two"}, Z{"3.txt", third}});
    // Complementing a byte always changes it, whatever its value.
    const auto damaged = [](QByteArray archive, qsizetype at) {
        archive[at] = char(~archive[at]);
        return archive;
    };
    // 1000 bytes past the third entry's name in its local header, inside its deflated data.
    const qsizetype zipData = zip.indexOf("3.txt") + 1000;

    // The RAR4 archive is stored, so indexOf finds the third file's raw bytes. The cut keeps the
    // first 1000 of its 20000.
    QTest::newRow("rar4 cut in the data") << rar.first(rar.indexOf(third) + 1000) << "3.txt";
    QTest::newRow("rar4 content damaged") << damaged(rar, rar.indexOf(third) + 100) << "3.txt";
    // Ending 32 bytes before the third name cuts the archive inside or before the third entry's
    // header, so the run reports "cut short" rather than a file error.
    QTest::newRow("rar4 cut between entries")
        << rar.first(rar.indexOf("3.txt") - 32) << "cut short";
    // An archive of just the first two files, minus its final 7 bytes (its end block), so that
    // both files are whole and only the end is missing.
    const QByteArray firstTwo = WriteStoredRar4(rarFiles.first(2));
    QTest::newRow("rar4 without its end block")
        << firstTwo.first(firstTwo.size() - 7) << "cut short";
    QTest::newRow("rar5 cut in the data") << rar5.first(rar5.indexOf(third) + 1000) << "3.txt";
    QTest::newRow("rar5 content damaged") << damaged(rar5, rar5.indexOf(third) + 100) << "3.txt";
    // The third entry carries a stated CRC of 0, which does not match its data.
    QTest::newRow("rar5 wrong CRC")
        << fixtures::rar5({{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", third, 0}}) << "3.txt";
    // The archive ends right after the second file's content "two", so both files are whole and
    // nothing of the third remains.
    QTest::newRow("rar5 cut between entries") << rar5.first(rar5.indexOf("two") + 3) << "cut short";
    constexpr auto hashOnly = fixtures::Rar5Check::Blake2spOnly;
    // Every entry carries only a BLAKE2sp hash, so damage to the third file must be caught by the
    // hash; the message names the hash error.
    const QByteArray hashed = fixtures::rar5({{"1.txt", "one", {}, hashOnly},
                                              {"2.txt", "two", {}, hashOnly},
                                              {"3.txt", third, {}, hashOnly}});
    QTest::newRow("rar5 BLAKE2sp only, content damaged")
        << damaged(hashed, hashed.indexOf(third) + 100) << "3.txt: file BLAKE2sp hash error";
    // Cut 60 bytes after the third name, so the third local header ends and little or none of its
    // data is left.
    QTest::newRow("zip cut in the data") << zip.first(zip.indexOf("3.txt") + 60) << "3.txt";
    QTest::newRow("zip content damaged") << damaged(zip, zipData) << "3.txt";
    // Everything from the first central directory record on is removed. The first two files must
    // still arrive, and the third must be reported.
    QTest::newRow("zip without its central directory")
        << zip.first(zip.indexOf("PK\x01\x02")) << "3.txt";
    // A big stored file is copied straight from the archive, past libarchive: checked alike.
    const QByteArray bigStored = fixtures::zip(
        {Z{"1.txt", "one"}, Z{"2.txt", "two"}, Z{"3.txt", third.repeated(80)}}, false, true);
    const qsizetype bigData = bigStored.indexOf(third);
    QTest::newRow("zip big stored, content damaged")
        << damaged(bigStored, bigData + 900000) << "3.txt: file CRC error";
    QTest::newRow("zip big stored, cut in the data")
        << bigStored.first(bigData + 900000) << "3.txt";
    // A big deflated file is inflated straight from the archive: checked alike.
    const QByteArray bigDeflated =
        fixtures::zip({Z{"1.txt", "one"}, Z{"2.txt", "two"}, Z{"3.txt", third.repeated(80)}});
    // Halfway between the third local header's name and the central directory, inside the third
    // file's deflated data.
    const qsizetype deflatedMiddle =
        (bigDeflated.indexOf("3.txt") + bigDeflated.indexOf("PK\x01\x02")) / 2;
    QTest::newRow("zip big deflated, content damaged")
        << damaged(bigDeflated, deflatedMiddle) << "3.txt: ";
    QTest::newRow("zip big deflated, cut in the data")
        << bigDeflated.first(deflatedMiddle) << "3.txt";
}

// The ".arc" extension carries no format; the same name is used for zip, RAR4 and RAR5 data alike.
void TestWinrar::brokenArchives() {
    QFETCH(QByteArray, archive);
    QFETCH(QString, said);
    const Run run = extract(put("broken.arc", archive));
    QVERIFY2(run.exitCode != 0, "a broken archive was reported as a success");
    QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), (Files{{"1.txt", "one"}, {"2.txt", "two"}}));
    // Only dest and in may exist: no temporary file for the third entry is left beside them.
    QCOMPARE(QDir(scratch_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"dest", "in"}));
}

void TestWinrar::zipEntriesMatchTheirRecords_data() {
    // One flipped bit in a zip's headers. A reader that loses its way in a local header finds the
    // next one: that entry is not the one the central directory lists next, and the archive
    // fails there. A record that states another CRC or size fails its file.
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Files>("expected");
    QTest::addColumn<QString>("said");
    // XOR with one bit changes exactly that bit, so each row alters one bit of the archive.
    const auto flipped = [](QByteArray archive, qsizetype at, char bit) {
        archive[at] = char(archive[at] ^ bit);
        return archive;
    };
    for (const bool stored : {false, true}) {
        const QByteArray zip =
            fixtures::zip({Z{"1.txt", "one"}, Z{"2.txt", "two"}, Z{"3.txt", QByteArray(5000, 'x')}},
                          false, stored);
        const QString kind = stored ? "stored: " : "deflated: ";
        // Searching from offset 1 skips the first local header at offset 0 and finds the second
        // entry's.
        const qsizetype secondLocal = zip.indexOf("PK\x03\x04", 1);
        // The second central directory record is found by searching past the first one.
        const qsizetype secondRecord = zip.indexOf("PK\x01\x02", zip.indexOf("PK\x01\x02") + 1);
        QTest::newRow(qPrintable(kind + "second local header's signature"))
            << flipped(zip, secondLocal + 2, 0x01) << Files{{"1.txt", "one"}}
            << "does not match the central directory";
        // "2.txt" becomes "3.txt" in the local header only.
        QTest::newRow(qPrintable(kind + "second local header's name"))
            << flipped(zip, secondLocal + 30, 0x01) << Files{{"1.txt", "one"}}
            << "its local header holds another name";
        // Offset 16 of a central directory record is the CRC-32. Only 2.txt fails; 3.txt is still
        // extracted.
        QTest::newRow(qPrintable(kind + "second record's CRC"))
            << flipped(zip, secondRecord + 16, 0x01)
            << Files{{"1.txt", "one"}, {"3.txt", QByteArray(5000, 'x')}} << "2.txt: file CRC error";
        // Offset 24 is the uncompressed size. 3 XOR 4 gives 7, hence "3 of 7 bytes".
        QTest::newRow(qPrintable(kind + "second record's size"))
            << flipped(zip, secondRecord + 24, 0x04)
            << Files{{"1.txt", "one"}, {"3.txt", QByteArray(5000, 'x')}}
            << "2.txt: the data is cut short: 3 of 7 bytes";
    }
    // A zip64 field that states another size or offset than the archive holds.
    const QByteArray big = QByteArray("QVOX-3 20:00 big file\n").repeated(70000);
    const QList<Z> members{Z{"a.txt", "abc"}, Z{"big.txt", big}, Z{"c.txt", "c"}};
    // The central record's zip64 value at INDEX (size, packed size, offset) of the entry NAME.
    const auto lying = [](QByteArray zip, const QByteArray& name, int index, quint64 value) {
        const qsizetype nameAt = zip.indexOf(name, zip.indexOf("PK\x01\x02"));
        const qsizetype at = nameAt + name.size() + 4 + 8 * index;
        for (int i = 0; i < 8; ++i)
            zip[at + i] = char(value >> (8 * i));
        return zip;
    };
    for (const bool stored : {true, false}) {
        const QByteArray zip = fixtures::zip64(members, {stored, true, true, true});
        const QString method = stored ? "zip64 stored: " : "zip64 deflated: ";
        // The second local header is big.txt's, so this is its offset.
        const quint64 bigAt = quint64(zip.indexOf("PK\x03\x04", 1));
        // a.txt's stated size goes from 3 to 4, hence "3 of 4 bytes".
        QTest::newRow(qPrintable(method + "small file one byte longer"))
            << lying(zip, "a.txt", 0, 4) << Files{{"big.txt", big}, {"c.txt", "c"}}
            << "a.txt: the data is cut short: 3 of 4 bytes";
        QTest::newRow(qPrintable(method + "big file one byte longer"))
            << lying(zip, "big.txt", 0, quint64(big.size()) + 1)
            << Files{{"a.txt", "abc"}, {"c.txt", "c"}}
            << QString("big.txt: the data is cut short: %1 of %2 bytes")
                   .arg(big.size())
                   .arg(big.size() + 1);
        // Both size fields become 2^40 bytes, far beyond the archive. A stored read names no
        // counts, a deflated one names both.
        QTest::newRow(qPrintable(method + "big file past the archive's end"))
            << lying(lying(zip, "big.txt", 0, quint64(1) << 40), "big.txt", 1, quint64(1) << 40)
            << Files{{"a.txt", "abc"}}
            << (stored ? QString("big.txt: the data is cut short")
                       : QString("big.txt: the data is cut short: %1 of %2 bytes")
                             .arg(big.size())
                             .arg(quint64(1) << 40));
        // c.txt's central record points at big.txt's local header, whose name differs.
        QTest::newRow(qPrintable(method + "offset of another entry"))
            << lying(zip, "c.txt", 2, bigAt) << Files{{"a.txt", "abc"}, {"big.txt", big}}
            << "does not match the central directory";
    }
}

void TestWinrar::zipEntriesMatchTheirRecords() {
    QFETCH(QByteArray, archive);
    QFETCH(Files, expected);
    QFETCH(QString, said);
    const Run run = extract(put("damaged.zip", archive));
    // Exactly 1, not merely nonzero: damaged records are a failed extraction.
    QVERIFY2(run.exitCode == 1, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), expected);
}

void TestWinrar::bigZipFiles_data() {
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored whole") << true;
    QTest::newRow("deflated") << false;
}

void TestWinrar::bigZipFiles() {
    // Files of 1 MiB and more, stored whole or deflated, are read straight from the archive; the
    // entries after them, their kinds and names come out as from any other zip.
    QFETCH(bool, stored);
    // 1.5 MiB and exactly 1 MiB, so both a clearly big file and the 1 MiB boundary take the direct
    // path.
    const QByteArray big(1536 * 1024, 'b'), justBig(1024 * 1024, 'j');
    const QByteArray zip =
        fixtures::zip({Z{"a.txt", "a"}, Z{gbk("乗\\big.txt"), big}, Z{"b.txt", "b"},
                       Z{"just.txt", justBig}, Z{"l", {}, "/etc/passwd"}, Z{"c.txt", "c"}},
                      false, stored);
    const Run run = extract(put("big.zip", zip));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), (Files{{"a.txt", "a"},
                                    {"big.txt", big},
                                    {"b.txt", "b"},
                                    {"just.txt", justBig},
                                    {"c.txt", "c"}}));
    QVERIFY2(run.errors.contains("l: skipped, symbolic link"), qPrintable(run.errors));

    // A big program is passed over by the reader as any entry; a big file last is followed by
    // the end record.
    const QString second = scratch_->filePath("second");
    QVERIFY(QDir().mkpath(second));
    // A big program first must be skipped and passed over correctly. A big file last must still be
    // followed by a readable end record.
    const QByteArray lastBig =
        fixtures::zip({Z{"setup.exe", big}, Z{"c.txt", "c"}, Z{"big.txt", big}}, false, stored);
    const Run last = winrar({"e", "-y", put("last.zip", lastBig), second + '/'});
    QVERIFY2(last.exitCode == 0, qPrintable(last.errors));
    QCOMPARE(filesIn(second), (Files{{"c.txt", "c"}, {"big.txt", big}}));
    QVERIFY2(last.errors.contains("setup.exe: skipped"), qPrintable(last.errors));
}

void TestWinrar::zip64Archives_data() {
    QTest::addColumn<fixtures::Zip64Layout>("layout");
    for (const auto& [name, layout] : fixtures::zip64Layouts())
        QTest::newRow(qPrintable(name)) << layout;
}

void TestWinrar::zip64Archives() {
    // Entries whose sizes and offsets are in zip64 fields, small ones through the reader and big
    // ones straight from the archive, come out whole.
    QFETCH(fixtures::Zip64Layout, layout);
    const QByteArray big = QByteArray("QVOX-3 20:00 big file\n").repeated(70000);
    const QByteArray zip = fixtures::zip64(
        {Z{"a.txt", "a"}, Z{gbk("乗\\big.txt"), big}, Z{"b.txt", "b"}, Z{"last.txt", big}}, layout);
    const Run run = extract(put("zip64.zip", zip));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(filesIn(dest_),
             (Files{{"a.txt", "a"}, {"big.txt", big}, {"b.txt", "b"}, {"last.txt", big}}));
}

void TestWinrar::undecodableNames_data() {
    // Bytes that are not valid in a name's declared encoding are written as %XX: no entry is
    // dropped, no U+FFFD, and names that differ only there stay apart.
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Files>("expected");
    // Each invalid byte becomes %XX in upper-case hex. The two names differ only in byte order and
    // stay two files.
    QTest::newRow("zip UTF-8 flag, invalid UTF-8")
        << fixtures::zip({Z{"b\xff\xfe.txt", "1"}, Z{"b\xfe\xff.txt", "2"}}, true)
        << Files{{"b%FF%FE.txt", "1"}, {"b%FE%FF.txt", "2"}};
    // 乗 followed by a lone 0x81 keeps the decodable character and escapes only the stray byte.
    QTest::newRow("zip legacy, neither UTF-8 nor code page 936")
        << fixtures::zip({Z{"\x80.txt", "1"}, Z{"\xff.txt", "2"}, Z{gbk("乗") + "\x81.txt", "3"}})
        << Files{{"%80.txt", "1"}, {"%FF.txt", "2"}, {"乗%81.txt", "3"}};
    // Without the flag, a name that is valid UTF-8 is read as UTF-8, not as code page 936.
    QTest::newRow("zip legacy UTF-8")
        << fixtures::zip({Z{QString("テスト.txt").toUtf8(), "1"}}) << Files{{"テスト.txt", "1"}};
    QTest::newRow("rar5, invalid UTF-8") << fixtures::rar5({{"c\xff.txt", "1"}, {"d\xc0.txt", "2"}})
                                         << Files{{"c%FF.txt", "1"}, {"d%C0.txt", "2"}};
    QTest::newRow("rar4 legacy UTF-8")
        << WriteStoredRar4({{QString("新闻\\テスト.txt").toUtf8(), {}, "1"}})
        << Files{{"テスト.txt", "1"}};
    QTest::newRow("rar4 legacy, undecodable")
        << WriteStoredRar4({{"x\\\xff\x80.txt", {}, "1"}}) << Files{{"%FF%80.txt", "1"}};
    // Characters a terminal obeys or that reorder a listing are written as %XX, byte by byte.
    QTest::newRow("zip, terminal escapes in a name")
        << fixtures::zip({Z{"\x1b]0;pwned\a\x1b[2Jfake.txt", "1"}})
        << Files{{"%1B]0;pwned%07%1B[2Jfake.txt", "1"}};
    // Each UTF-8 byte of the escaped characters is written separately: U+202E is E2 80 AE and
    // U+0085 is C2 85.
    QTest::newRow("zip UTF-8 flag, bidirectional override, C1 and DEL")
        << fixtures::zip({Z{QString("a\u202Eb\u2066c.txt").toUtf8(), "1"},
                          Z{QString("c\u0085d\x7f.txt").toUtf8(), "2"}},
                         true)
        << Files{{"a%E2%80%AEb%E2%81%A6c.txt", "1"}, {"c%C2%85d%7F.txt", "2"}};
    QTest::newRow("zip legacy, control character after a double-byte one")
        << fixtures::zip({Z{gbk("乗") + "\x01.txt", "1"}}) << Files{{"乗%01.txt", "1"}};
    QTest::newRow("rar5, tab") << fixtures::rar5({{"t\tab.txt", "1"}})
                               << Files{{"t%09ab.txt", "1"}};
}

void TestWinrar::undecodableNames() {
    QFETCH(QByteArray, archive);
    QFETCH(Files, expected);
    const Run run = extract(put("names.arc", archive));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), expected);
    // No entry may lose its whole name; each must keep a usable file name.
    QVERIFY2(!run.errors.contains("no file name"), qPrintable(run.errors));
}

namespace {

// One runLimits row: extra options, the archives to place, the expected exit code and files, and
// text that must appear on standard error. An empty said matches any output.
struct LimitCase {
    QStringList options;
    QList<QByteArray> archives; // put as a.rar, b.rar, ...; the run names them by "*.rar"
    int exitCode;
    Files files;
    QString said;
};

} // namespace

Q_DECLARE_METATYPE(LimitCase)

void TestWinrar::runLimits_data() {
    // A run stops at its limit with a message and a failure; only whole files stay.
    QTest::addColumn<LimitCase>("limitCase");
    const QByteArray big(20000, 'c');
    const QByteArray zip = fixtures::zip({Z{"1.txt", "one"}, Z{"2.txt", "two"}, Z{"3.txt", big}});
    const QByteArray rarA = WriteStoredRar4({{"1.txt", {}, "one"}, {"2.txt", {}, "two"}});
    // 4.txt is the fourth entry across both archives and 444 would bring the byte total from 9 to
    // 12, so the two-archive rows stop before it.
    const QByteArray rarB = fixtures::rar5({{"3.txt", "333"}, {"4.txt", "444"}});
    const Files all{{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", big}};
    QTest::newRow("bytes, inside a file") << LimitCase{{"--max-bytes=1000"},
                                                       {zip},
                                                       1,
                                                       Files{{"1.txt", "one"}, {"2.txt", "two"}},
                                                       "at most 1000 bytes"};
    // 3 + 3 + 20000 = 20006, the exact total, so a limit equal to the total still succeeds.
    QTest::newRow("bytes, just enough") << LimitCase{{"--max-bytes=20006"}, {zip}, 0, all, ""};
    QTest::newRow("entries") << LimitCase{{"--max-entries=2"},
                                          {zip},
                                          1,
                                          Files{{"1.txt", "one"}, {"2.txt", "two"}},
                                          "at most 2 entries"};
    // The entry limit counts across the whole run: a.rar's two entries plus 3.txt from b.rar make
    // 3, so 4.txt is not written.
    QTest::newRow("entries, over two archives")
        << LimitCase{{"--max-entries=3"},
                     {rarA, rarB},
                     1,
                     Files{{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "333"}},
                     "--max-entries"};
    // one + two + 333 makes 9 bytes. 444 would reach 12, over 10, so the run stops after 3.txt.
    QTest::newRow("bytes, over two archives")
        << LimitCase{{"--max-bytes=10"},
                     {rarA, rarB},
                     1,
                     Files{{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "333"}},
                     "--max-bytes"};
}

void TestWinrar::runLimits() {
    QFETCH(LimitCase, limitCase);
    // Archives are named a.rar, b.rar and so on in list order. A zip written as a.rar is still
    // read by its content.
    char name = 'a';
    for (const QByteArray& archive : limitCase.archives)
        put(QStringLiteral("%1.rar").arg(name++), archive);
    const Run run = winrar(QStringList{"e", "-y"} + limitCase.options +
                           QStringList{scratch_->filePath("in/*.rar"), dest_ + '/'});
    QCOMPARE(run.exitCode, limitCase.exitCode);
    QVERIFY2(run.errors.contains(limitCase.said), qPrintable(run.errors));
    QCOMPARE(filesIn(dest_), limitCase.files);
}

void TestWinrar::badCalls_data() {
    QTest::addColumn<QStringList>("arguments"); // "DEST" and "IN" stand for the scratch folders
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    // Calls it cannot understand exit with 2. A missing or unreadable archive exits with 1, and a
    // pattern matching nothing succeeds with 0.
    QTest::newRow("no arguments") << QStringList{} << 2 << "usage";
    QTest::newRow("unknown command")
        << QStringList{"x", "-y", "IN/a.zip", "DEST/"} << 2 << "unknown command";
    QTest::newRow("pattern matches nothing")
        << QStringList{"e", "-y", "IN/*.rar", "DEST/"} << 0 << "nothing to unpack";
    QTest::newRow("archive missing")
        << QStringList{"e", "-y", "IN/none.zip", "DEST/"} << 1 << "cannot open";
    QTest::newRow("not an archive")
        << QStringList{"e", "-y", "IN/text.zip", "DEST/"} << 1 << "text.zip";
    QTest::newRow("archive is a folder")
        << QStringList{"e", "-y", "IN", "DEST/"} << 1 << "cannot open";
    QTest::newRow("archive is a FIFO")
        << QStringList{"e", "-y", "IN/fifo.zip", "DEST/"} << 1 << "not a regular file";
    QTest::newRow("archive is empty")
        << QStringList{"e", "-y", "IN/empty.zip", "DEST/"} << 1 << "empty.zip: ";
    QTest::newRow("destination missing")
        << QStringList{"e", "-y", "IN/good.zip", "DEST/none/"} << 1 << "none";
}

void TestWinrar::badCalls() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    // The fixtures are rebuilt in every row. init gives each row a fresh scratch folder, so mkfifo
    // never meets an existing fifo.zip.
    WriteTestFile(scratch_->filePath("in/text.zip"), "just some text, not an archive");
    WriteTestFile(scratch_->filePath("in/good.zip"), fixtures::zip({Z{"a.txt", "a"}}));
    WriteTestFile(scratch_->filePath("in/empty.zip"), "");
    QCOMPARE(::mkfifo(QFile::encodeName(scratch_->filePath("in/fifo.zip")).constData(), 0600), 0);
    // "IN" and "DEST" in each argument become the scratch folders; for example "IN/a.zip" becomes
    // the path of a.zip under scratch/in.
    for (QString& argument : arguments)
        argument.replace("IN", scratch_->filePath("in")).replace("DEST", dest_);
    const Run run = winrar(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    // No bad call may create anything in DEST, not even the missing "none" folder, which filesIn
    // would report as not a regular file.
    QCOMPARE(filesIn(dest_), Files{});
}

TELMORA_TEST_MAIN_CORE(TestWinrar)
#include "test_winrar.moc"
