// The local store's pure pieces: display names, the channel-file test, the text of a channel
// file, and writing a resource out.
#include "common/test_main.h"
#include "platform/error.h"
#include "store/channel_file.h"
#include "store/display_names.h"
#include "store/res.h"

#include <QFile>
#include <QTemporaryDir>

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void displayName_data();
    void displayName();
    void everyRowIsApplied();
    void channelFileName_data();
    void channelFileName();
    void channelTextLines_data();
    void channelTextLines();
    void unreadableChannelFile();
    void missingResource();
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
    QTest::newRow("chinese name") << "中央台.txt" << true;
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
    QTest::newRow("gbk") << QByteArray("19:00 \xd0\xc2\xce\xc5\xc1\xaa\xb2\xa5\r\n") // 新闻联播
                         << QStringList{"19:00 新闻联播"};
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

TELMORA_TEST_MAIN_CORE(TestStore)
#include "test_store.moc"
