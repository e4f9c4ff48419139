// Writes the seed archives of the extraction fuzz target into the folder given: archives made by
// the tests' own writers, covering each format, name kind and entry kind the archiver meets.
#include "archive_fixtures.h"
#include "listing/listing_maker.h"
#include "listing/rar4_writer.h"
#include "listing/xmltv_maker.h"

#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_archive_seeds FOLDER\n");
        return 2;
    }
    using fixtures::gbk;
    using Z = fixtures::ZipMember;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // One bit flipped in the second local header's signature: the reader finds the third.
    QByteArray resynced =
        fixtures::zip({Z{"1.txt", "one"}, Z{"2.txt", "two"}, Z{"big.txt", QByteArray(500, 'b')}});
    resynced[resynced.indexOf("PK\x03\x04", 1) + 2] = '\x02';
    const QByteArray guide = Gzip(MakeXmltvGuide({4, 1, 3}, QDate(2026, 12, 17)));
    const QByteArray longId(3000, 'i');
    const QList<std::pair<QString, QByteArray>> seeds{
        {"legacy.zip",
         fixtures::zip({Z{gbk("乗.txt"), "0x5C"}, Z{gbk("频道\\湖南台.txt"), "19:00 晚间新闻"},
                        Z{gbk("目录/"), ""}, Z{"link", {}, "/etc/passwd"}})},
        {"utf8.zip",
         fixtures::zip({Z{QString("中文.txt").toUtf8(), "a"}, Z{"b\xff.txt", "b"}}, true)},
        {"stored.rar", WriteStoredRar4({{gbk("乗\\乗.txt"), {}, "x"},
                                        {"?.txt", "体育\\QVOX-5.txt", "y"},
                                        {"big.txt", {}, QByteArray(3000, 'z')}})},
        {"stored5.rar", fixtures::rar5({{"a/乗.txt", "x"}, {"c\xff.txt", "y"}, {"bad", "z", 0}})},
        {"hashed5.rar",
         fixtures::rar5({{"h.txt", QByteArray(1500, 'h'), {}, fixtures::Rar5Check::Blake2spOnly},
                         {"c.txt", "c"}})},
        // A file of 1 MiB and more is inflated straight from the archive, past the reader.
        {"big_deflated.zip",
         fixtures::zip(
             {Z{"a.txt", "a"}, Z{"big.txt", QByteArray(1100 * 1024, 'b')}, Z{"c.txt", "c"}})},
        // Sizes and offsets in zip64 fields, a zip64 data descriptor and end record.
        {"zip64.zip", fixtures::zip64({Z{"a.txt", "a"}, Z{"big.txt", QByteArray(1100 * 1024, 'b')}},
                                      {false, true, true, true})},
        {"listing.zip", MakeListingZip({6, 2, 5})},
        {"guide.xml", MakeXmltvGuide({3, 2, 4}, QDate(2026, 12, 17))},
        {"guide.xml.gz", Gzip(MakeXmltvGuide({2, 1, 3}, QDate(2026, 12, 17)))},
        {"resynced.zip", resynced},
        {"control_names.zip", fixtures::zip({Z{"\x1b]0;pwned\a\x1b[2Jfake.txt", "1"},
                                             Z{QString("a\u202Eb\u0085.txt").toUtf8(), "2"}},
                                            true)},
        {"cut_guide.xml.gz", guide.first(guide.size() / 2)},
        {"long_ids.xml", "<tv><channel id=\"" + longId +
                             "\"><display-name>台</display-name></channel>"
                             "<channel id=\"" +
                             longId +
                             "x\"><display-name>台</display-name></channel>"
                             "<programme start=\"20261217190000 +0800\" channel=\"" +
                             longId +
                             "\">"
                             "<title>" +
                             QByteArray(1500, 't') + "</title></programme></tv>"},
    };
    for (const auto& [name, bytes] : seeds) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    return 0;
}
