// The local store's pure pieces: display names, the channel-file test, the text of a channel
// file (its encodings, its kind, its size), the walk of the channel folder, and writing a
// resource out.
#include "common/test_files.h"
#include "common/test_main.h"
#include "platform/error.h"
#include "platform/guide_channels.h"
#include "store/channel_file.h"
#include "store/channel_scan.h"
#include "store/display_names.h"
#include "store/res.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void displayName_data();
    void displayName();
    void everyRowIsApplied();
    void matchesRowByRowRule();
    void channelFileName_data();
    void channelFileName();
    void channelTextLines_data();
    void channelTextLines();
    void unreadableChannelFile();
    void channelFileKinds();
    void channelFilesReadInTurn();
    void largeChannelFileIsCut();
    void missingResource();
    void walkListsByName();
    void walkListsRegularFilesOnly();
    void walkDecodesNamesThatAreNotUtf8();
    void guideChannelsKeepTheirNamesAndOrder();
};

void TestStore::displayName_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    // The worked results of the whole table.
    QTest::newRow("01") << "01.txt"
                        << "QVOX-1台";
    QTest::newRow("10") << "10.txt"
                        << "QVOX-10台";
    QTest::newRow("18") << "18.txt"
                        << "QVOX-18台";
    QTest::newRow("19 untouched") << "19.txt"
                                  << "19";
    QTest::newRow("QVOX-2 upper ext") << "QVOX-2.TXT"
                                      << "QVOX-2台";
    QTest::newRow("pinyin removed") << "hunan卫视.txt"
                                    << "卫视";
    QTest::newRow("longest word first") << "tianjinweishi卫视.Txt"
                                        << "卫视";
    QTest::newRow("date rewritten") << "2010.txt"
                                    << "2QVOX-1台0";
    QTest::newRow("every extension") << "x.txt.txt"
                                     << "x";
    QTest::newRow("no dot") << "abctxt"
                            << "abctxt";
    QTest::newRow("empty result") << "dongfang.txt"
                                  << "";
    QTest::newRow("extension alone") << ".txt"
                                     << "";
    // Two-digit channel names keep their number and gain one mark.
    QTest::newRow("QVOX-10") << "QVOX-10.txt"
                             << "QVOX-10台";
    QTest::newRow("QVOX-11") << "QVOX-11.txt"
                             << "QVOX-11台";
    QTest::newRow("QVOX-12") << "QVOX-12.txt"
                             << "QVOX-12台";
    QTest::newRow("QVOX-1") << "QVOX-1.txt"
                            << "QVOX-1台";
    // A longer number is no channel of the table, and only 0-9 make one longer.
    QTest::newRow("QVOX-100") << "QVOX-100.txt"
                              << "QVOX-100";
    QTest::newRow("QVOX-120") << "QVOX-120.txt"
                              << "QVOX-120";
    QTest::newRow("QVOX-10 full-width digit after") << "QVOX-10１.txt"
                                                    << "QVOX-10台１";
    QTest::newRow("QVOX-1 full-width digit after") << "QVOX-1１.txt"
                                                   << "QVOX-1台１";
    // A row never searches what it just inserted; later rows do.
    QTest::newRow("insertions not rescanned") << "0101.txt"
                                              << "QVOX-1台QVOX-1台";
    QTest::newRow("later rows see insertions") << "0102.txt"
                                               << "QVOX-1台QVOX-2台";
    QTest::newRow("case-sensitive words") << "HUNAN卫视.txt"
                                          << "HUNAN卫视";
    QTest::newRow("mixed-case extension kept") << "a.tXt"
                                               << "a.tXt";
}

void TestStore::displayName() {
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    QCOMPARE(DisplayName(fileName), expected);
}

void TestStore::everyRowIsApplied() {
    // Each row's pattern, standing alone, is replaced by that row (or by what the earlier rows
    // leave of it), so no row of the table can silently drop out.
    QCOMPARE(DisplayNameRules.size(), size_t(68));
    for (const DisplayNameRule& rule : DisplayNameRules) {
        const QString pattern = QString::fromUtf16(rule.pattern.data(), rule.pattern.size());
        QVERIFY2(DisplayName(pattern) != pattern, qPrintable(pattern + " is never replaced"));
    }
}

namespace {

// The plain rule: every row in order, each searched for over the whole text.
QString RowByRowDisplayName(const QString& fileName) {
    QString name = fileName;
    for (const DisplayNameRule& rule : DisplayNameRules) {
        const QString pattern = QString::fromUtf16(rule.pattern.data(), rule.pattern.size());
        const QString replacement =
            QString::fromUtf16(rule.replacement.data(), rule.replacement.size());
        qsizetype from = 0;
        while ((from = name.indexOf(pattern, from)) >= 0) {
            const qsizetype end = from + pattern.size();
            // The guards as the table means them, read from the pattern, not from the row's
            // own guard: a channel number takes no further digit 0-9, and a two-digit number
            // directly behind "QVOX-" is already a channel's.
            const bool digitAfter =
                end < name.size() && name.at(end) >= u'0' && name.at(end) <= u'9';
            const bool afterQvoxDash = from >= 5 && name.mid(from - 5, 5) == u"QVOX-";
            const bool channelNumber = pattern.startsWith(u"QVOX-");
            const bool twoDigits = pattern.size() == 2 && pattern.at(0).isDigit();
            if ((channelNumber && digitAfter) || (twoDigits && afterQvoxDash)) {
                ++from;
                continue;
            }
            name.replace(from, pattern.size(), replacement);
            from += replacement.size();
        }
    }
    return name;
}

// Names built from pieces of the patterns, so rows meet, overlap and form new occurrences of
// later rows' patterns once an earlier row has removed what stood between.
QString RandomChannelName(QRandomGenerator& random) {
    static const QStringList pieces = {
        "QVOX-", "QVOX-1",  "0",     "1",      "2",           "8",    "9",         "01",
        "10",    "18",      "٣",     "１",     ".txt",        ".TXT", ".Txt",      "txt",
        "台",    "卫视",    "hunan", "hu",     "nan",         "an",   "hui",       "dong",
        "fang",  "tianjin", "1",     "weishi", "shanxi",      "tai",  "neimenggu", "mei",
        "gu",    "x",       "Q",     "-",      "heilongjiang"};
    QString name;
    for (int n = random.bounded(1, 9); n > 0; --n)
        name += pieces.at(random.bounded(int(pieces.size())));
    return name;
}

} // namespace

void TestStore::matchesRowByRowRule() {
    QRandomGenerator random(20101008);
    for (int i = 0; i < 50000; ++i) {
        const QString name = RandomChannelName(random);
        QCOMPARE(DisplayName(name), RowByRowDisplayName(name));
    }
}

void TestStore::channelFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isChannel");
    QTest::newRow("lower") << "a.txt" << true;
    QTest::newRow("upper") << "A.TXT" << true;
    QTest::newRow("capitalised") << "a.Txt" << true;
    QTest::newRow("other mixture") << "a.tXt" << false;
    QTest::newRow("no dot") << "abctxt" << true;
    QTest::newRow("exactly txt") << "txt" << true;
    QTest::newRow("too short") << "xt" << false;
    QTest::newRow("chinese name") << "湖南台.txt" << true;
    QTest::newRow("other extension") << "a.rar" << false;
    QTest::newRow("txt inside") << "a.txt.bak" << false;
}

void TestStore::channelFileName() {
    QFETCH(QString, name);
    QFETCH(bool, isChannel);
    QCOMPARE(IsChannelFileName(name), isChannel);
}

void TestStore::channelTextLines_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("gbk") << QByteArray("19:00 \xcd\xed\xbc\xe4\xd0\xc2\xce\xc5\r\n") // 晚间新闻
                         << QStringList{"19:00 晚间新闻"};
    QTest::newRow("gbk second byte 0x5c") << QByteArray("\x81\x5c") << QStringList{"乗"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("line ends") << QByteArray("a\r\nb\rc\nd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("no empty last line") << QByteArray("a\n") << QStringList{"a"};
    QTest::newRow("blank lines kept")
        << QByteArray("\n\na\r\n\r\n") << QStringList{"", "", "a", ""};
    QTest::newRow("cut at nul") << QByteArray("a\nb\0c\nd", 7) << QStringList{"a", "b"};
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF新闻\n") << QStringList{"新闻"};
    // Without a valid UTF-8 text behind it, a BOM is three bytes of code page 936.
    QTest::newRow("bom, not utf-8") << QByteArray("\xEF\xBB\xBF\xD0") << QStringList{"锘啃"};
    // Valid UTF-8 is UTF-8 with or without a mark; anything else is code page 936 / GB18030.
    QTest::newRow("utf-8 without bom")
        << QByteArray("19:00 \xe6\x96\xb0\xe9\x97\xbb\n") << QStringList{"19:00 新闻"};
    QTest::newRow("utf-8 without bom, last line")
        << QByteArray("\xe5\x8f\xb0") << QStringList{"台"};
    QTest::newRow("gb18030 four-byte") << QByteArray("\x81\x30\x81\x30") << QStringList{"\u0080"};
    QTest::newRow("ascii") << QByteArray("QVOX-1\r\n") << QStringList{"QVOX-1"};
}

void TestStore::channelTextLines() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QCOMPARE(ChannelTextLines(bytes), lines);
}

void TestStore::unreadableChannelFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("gone.txt");
    try {
        ReadChannelFile(path);
        QFAIL("a missing file must raise");
    } catch (const TelmoraError& error) {
        QVERIFY2(error.message().contains("\"" + path + "\""), qPrintable(error.message()));
    }
}

void TestStore::channelFileKinds() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.txt");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // Nobody writes to the pipe: reading it must be refused at once, never wait for a writer.
    QElapsedTimer clock;
    clock.start();
    QVERIFY_THROWS_EXCEPTION(TelmoraError, ReadChannelFile(fifo));
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY_THROWS_EXCEPTION(TelmoraError, ReadChannelFile(dir.path()));

    // A name on disk that is no UTF-8 is opened by its bytes.
    const QByteArray gbkName = QFile::encodeName(dir.path()) + "/\xba\xfe\xc4\xcf.txt"; // 湖南
    const int fd = ::open(gbkName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "08:00 a\n", 8), ssize_t(8));
    ::close(fd);
    QCOMPARE(ReadChannelFile(dir.filePath("湖南.txt"), gbkName), QStringList{"08:00 a"});
}

// One reader and one buffer for many files, as --now reads them: each read gives that file's
// bytes alone, whichever folder it is in and whatever the read before it met.
void TestStore::channelFilesReadInTurn() {
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    WriteTestFile(dir.filePath("a/same.txt"), "08:00 long first file\n");
    WriteTestFile(dir.filePath("b/same.txt"), "09:00 b\n");
    WriteTestFile(dir.filePath("a/short.txt"), "10:00\n");
    QVERIFY(::mkfifo((root + "/a/pipe.txt").constData(), 0600) == 0);
    const QByteArray gbkName = root + "/b/\xba\xfe\xc4\xcf.txt"; // 湖南
    const int fd = ::open(gbkName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "11:00 gbk\n", 10), ssize_t(10));
    ::close(fd);

    struct Read {
        const char* path; // below the folder
        QByteArray bytes; // what is read; "!" for an error naming the file
    };
    const Read reads[] = {{"a/same.txt", "08:00 long first file\n"},
                          {"a/short.txt", "10:00\n"},
                          {"a/pipe.txt", "!"},
                          {"b/same.txt", "09:00 b\n"},
                          {"b/\xba\xfe\xc4\xcf.txt", "11:00 gbk\n"},
                          {"b/gone.txt", "!"},
                          {"a/same.txt", "08:00 long first file\n"}};
    ChannelFileReader reader;
    ChannelFileBytes file;
    for (const Read& read : reads) {
        const QByteArray native = root + '/' + read.path;
        const QString path = QFile::decodeName(native);
        try {
            reader.read(path, native, file);
            QCOMPARE(file.bytes, read.bytes);
            QCOMPARE(file.fileSize, qint64(read.bytes.size()));
        } catch (const TelmoraError& error) {
            QVERIFY2(read.bytes == "!", qPrintable(error.message()));
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            QVERIFY(file.bytes.isEmpty());
        }
    }
}

void TestStore::largeChannelFileIsCut() {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.txt");
    const QByteArray line = QByteArray(63, 'x') + '\n';
    const qint64 lineCount = kLargestShownChannelFile / line.size() + 1000;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block = line.repeated(1000);
        for (qint64 i = 0; i < lineCount / 1000; ++i)
            QVERIFY(file.write(block) == block.size());
        // A last line without its end, so the cut can't fall on a line end by chance.
        QVERIFY(file.write("tail") == 4);
    }
    const QStringList lines = ReadChannelFile(path);
    QCOMPARE(lines.size(), kLargestShownChannelFile / line.size() + 1);
    QCOMPARE(lines[lines.size() - 2], QString(63, u'x'));
    QVERIFY2(lines.last().contains("未显示"), qPrintable(lines.last()));
}

void TestStore::missingResource() {
    QTemporaryDir dir;
    const QString target = dir.filePath("x.exe");
    try {
        ExtractResourceToFile("nosuch", "exe", target);
        QFAIL("a missing resource must raise");
    } catch (const TelmoraError& error) {
        QCOMPARE(error.message(), QStringLiteral("Resource nosuch not found"));
    }
    QVERIFY2(!QFile::exists(target), "nothing is created without the resource");
}

void TestStore::walkListsByName() {
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    // Created in an order unlike the listing's, so neither creation nor hash order passes.
    // Ａ (U+FF21) comes before 𝐀 (U+1D400) by code point, after it by UTF-16 code unit; a.txt
    // and A.txt share their upper-cased name and go by their bytes.
    for (const char* name :
         {"b.txt", "_x.txt", "𝐀.txt", "湖南.txt", "a.txt", "A.txt", "Z.txt", "9.txt", "a2.txt",
          "Ａ.txt", "10.txt", "Sub/b.txt", "Sub/A.txt", "aaa/x.txt", "aaa/deep/1.txt"})
        WriteTestFile(root + name, "x");
    const ChannelList list = ScanChannelFolder(root);
    QStringList relative;
    for (const QString& path : list.paths)
        relative << path.mid(root.size());
    // Upper-cased and compared by code point; breadth-first across folders met in that order.
    QCOMPARE(relative, (QStringList{"10.txt", "9.txt", "A.txt", "a.txt", "a2.txt", "b.txt", "Z.txt",
                                    "_x.txt", "湖南.txt", "Ａ.txt", "𝐀.txt", "aaa/x.txt",
                                    "Sub/A.txt", "Sub/b.txt", "aaa/deep/1.txt"}));
    QCOMPARE(list.folders, (QStringList{root + "aaa/", root + "Sub/", root + "aaa/deep/"}));
}

void TestStore::walkListsRegularFilesOnly() {
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    WriteTestFile(root + "plain.txt", "x");
    WriteTestFile(root + "folder/inner.txt", "x");
    QVERIFY(::mkfifo(QFile::encodeName(root + "pipe.txt").constData(), 0600) == 0);
    QVERIFY(QFile::link(root + "folder", root + "folderlink.txt"));
    QVERIFY(QFile::link(root + "plain.txt", root + "filelink.txt"));
    QVERIFY(QFile::link(root + "nowhere", root + "dangling.txt"));
    const ChannelList list = ScanChannelFolder(root);
    QCOMPARE(list.paths,
             (QStringList{root + "filelink.txt", root + "plain.txt", root + "folder/inner.txt"}));
    QCOMPARE(list.folders, QStringList{root + "folder/"});
}

void TestStore::walkDecodesNamesThatAreNotUtf8() {
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    // 澄湖卫视 in code page 936, a folder 节目 in code page 936, and a UTF-8 name beside them.
    const QByteArray gbkFolder = root + "\xbd\xda\xc4\xbf/";
    QVERIFY(::mkdir(gbkFolder.constData(), 0755) == 0);
    for (const QByteArray& path : {root + "hunan\xb3\xce\xba\xfe\xce\xc0\xca\xd3.txt",
                                   gbkFolder + "02.txt", root + "湖北.txt"}) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "08:00 a\n", 8), ssize_t(8));
        ::close(fd);
    }
    const QString shownRoot = dir.path() + '/';
    const ChannelList list = ScanChannelFolder(shownRoot);
    QCOMPARE(list.paths, (QStringList{shownRoot + "hunan澄湖卫视.txt", shownRoot + "湖北.txt",
                                      shownRoot + "节目/02.txt"}));
    QCOMPARE(list.names, (QStringList{"澄湖卫视", "湖北", "QVOX-2台"}));
    QCOMPARE(list.folders, QStringList{shownRoot + "节目/"});
    // Each opens by its bytes on disk.
    for (qsizetype i = 0; i < list.paths.size(); ++i)
        QCOMPARE(ReadChannelFile(list.paths[i], list.nativePath(i)), QStringList{"08:00 a"});
}

// The files a guide gave keep the guide's names, never passed through the display-name table,
// and come first in the guide's order; any other file is named and ordered as a listing's.
void TestStore::guideChannelsKeepTheirNamesAndOrder() {
    QTemporaryDir dir;
    const QString root = dir.path() + '/';
    const QStringList guideFiles{"频道00001.txt", "晨岬卫视.txt", "晨岬卫视 2.txt",
                                 "Sport 2010 hunan.txt", "QVOX_HD.txt"};
    for (const QString& name : guideFiles + QStringList{"01.txt", "sub/晨岬卫视.txt"})
        WriteTestFile(root + name, "x");
    WriteTestFile(root + kGuideChannelsFile,
                  GuideChannelsText({{"频道00001.txt", "频道00001"},
                                     {"晨岬卫视.txt", "晨岬卫视"},
                                     {"gone.txt", "不在了"},
                                     {"晨岬卫视 2.txt", "晨岬卫视 2"},
                                     {"Sport 2010 hunan.txt", "Sport 2010 hunan"},
                                     {"QVOX_HD.txt", "QVOX/HD"}}) +
                      "a line without a tab\n\tno file\n");
    const ChannelList list = ScanChannelFolder(root);
    QStringList relative;
    for (const QString& path : list.paths)
        relative << path.mid(root.size());
    QCOMPARE(relative, (guideFiles + QStringList{"01.txt", "sub/晨岬卫视.txt"}));
    QCOMPARE(list.names, (QStringList{"频道00001", "晨岬卫视", "晨岬卫视 2", "Sport 2010 hunan",
                                      "QVOX/HD", "QVOX-1台", DisplayName("晨岬卫视.txt")}));

    // A list that is no regular file is not read, and never waited on.
    QVERIFY(QFile::remove(root + kGuideChannelsFile));
    QVERIFY(::mkfifo(QFile::encodeName(root + kGuideChannelsFile).constData(), 0600) == 0);
    const ChannelList withoutList = ScanChannelFolder(root);
    QCOMPARE(withoutList.names.first(), DisplayName("01.txt"));
    QVERIFY(withoutList.names.contains(DisplayName("频道00001.txt")));
}

TELMORA_TEST_MAIN_CORE(TestStore)
#include "test_store.moc"
