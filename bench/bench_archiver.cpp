// winrar.exe e -y beside bsdtar -xf (Debian package libarchive-tools), each tool extracting into
// an empty folder, in turns, in the same run, after a warm-up round: zips of 2,000 and 20,000
// small channel files whose names are code page 936 bytes without the UTF-8 flag, as the
// broadcaster ships them; one 200 MiB file, deflated and stored, also with zip64 fields (sizes,
// offset and data descriptor); 20 and 200 rar archives named by a wildcard (bsdtar, which takes
// no wildcard, runs once per archive). Wall time and peak RSS (from /usr/bin/time, Debian package
// time) of each run; medians.
#include "archive_fixtures.h"
#include "bench_support.h"
#include "listing/rar4_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <cstdio>
#include <ftw.h>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr const char* kTime = "/usr/bin/time";

QByteArray schedule(int i) {
    static const QByteArray day = [] {
        QByteArray text;
        for (int hour = 0; hour < 24; ++hour)
            text += fixtures::gbk(QStringLiteral("%1:00 晚间新闻 天气预报 电视剧\r\n").arg(hour));
        return text;
    }();
    return day + QByteArray::number(i);
}

QString channelName(int i) {
    static const QStringList regions{
        "hunan澄湖卫视",   "zhejiang雾岭卫视", "乗务",          "guangdong南屿卫视",
        "jiangsu云泽卫视", "sichuan四川卫视",  "anhui松汀卫视", "QVOX-"};
    return QStringLiteral("%1频道%2.txt").arg(regions[i % regions.size()]).arg(i);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void writeChannelZip(const QString& path, int files) {
    QList<fixtures::ZipMember> members;
    for (int i = 0; i < files; ++i)
        members.append({fixtures::gbk(channelName(i)), schedule(i)});
    writeFile(path, fixtures::zip(members));
}

// SIZE bytes of text that deflates to about 60%, handed to WRITE in pieces so the benchmark
// never holds it whole.
void forEachBigPiece(qint64 size, const std::function<void(QByteArrayView)>& write) {
    QByteArray piece(1 << 20, Qt::Uninitialized);
    quint32 seed = 7;
    for (qint64 left = size; left > 0; left -= piece.size()) {
        for (char& c : piece)
            c = char('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
        write(QByteArrayView(piece).first(qsizetype(std::min<qint64>(left, piece.size()))));
    }
}

// One file of SIZE bytes of that text, written through libarchive.
void writeBigZip(const QString& path, qint64 size, bool stored) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (stored)
        archive_write_set_option(a, "zip", "compression", "store");
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK)
        qFatal("%s", archive_error_string(a));
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "big.txt");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, size);
    archive_write_header(a, entry);
    forEachBigPiece(size, [&](QByteArrayView piece) {
        archive_write_data(a, piece.data(), size_t(piece.size()));
    });
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
}

// The same with zip64 fields for its sizes and offset, and a zip64 data descriptor.
void writeBigZip64(const QString& path, qint64 size, bool stored) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    fixtures::Zip64Writer writer(file, {stored, true, true, true});
    writer.begin("big.txt");
    forEachBigPiece(size, [&](QByteArrayView piece) { writer.write(piece); });
    writer.end();
    writer.finish();
}

QStringList writeRars(const QString& folder, int archives) {
    QDir().mkpath(folder);
    QStringList paths;
    for (int r = 0; r < archives; ++r) {
        QList<Rar4File> files;
        for (int i = 0; i < 50; ++i)
            files.append({fixtures::gbk(channelName(r * 50 + i)), {}, schedule(i)});
        paths << QStringLiteral("%1/part%2.rar").arg(folder).arg(r, 3, 10, QChar('0'));
        writeFile(paths.last(), WriteStoredRar4(files));
    }
    return paths;
}

// Counted with nftw, through any folders: bsdtar keeps the code page 936 bytes as names, which
// Qt cannot decode, and turns the 0x5C inside a RAR 4 name such as 乗 (81 5C) into a folder.
qsizetype regularFiles(const QString& folder) {
    static qsizetype count;
    count = 0;
    ::nftw(
        QFile::encodeName(folder).constData(),
        [](const char*, const struct stat*, int type, FTW*) {
            count += type == FTW_F;
            return 0;
        },
        16, FTW_PHYS);
    return count;
}

// An empty FOLDER; rm, because Qt cannot name bsdtar's files to remove them.
void emptyFolder(const QString& folder) {
    QProcess::execute("rm", {"-rf", folder});
    QDir().mkpath(folder);
}

struct Measure {
    double ms = 0;
    double rssMiB = 0;
};

// Runs PROGRAM under /usr/bin/time: its wall time (the time process costs both tools alike) and
// its peak resident set.
Measure measured(const QString& program, const QStringList& arguments, const QString& scratch) {
    const QString rssFile = scratch + "/rss";
    Measure m;
    m.ms = TimeCommandMs(kTime, QStringList{"-f", "%M", "-o", rssFile, program} + arguments);
    QFile file(rssFile);
    file.open(QIODevice::ReadOnly);
    m.rssMiB = file.readAll().trimmed().toDouble() / 1024;
    return m;
}

struct Row {
    QString what;
    qsizetype files;
    std::function<Measure(const QString& out)> ours;
    std::function<Measure(const QString& out)> peer;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString bsdtar = QStandardPaths::findExecutable("bsdtar");
    if (bsdtar.isEmpty() || !QFile::exists(kTime)) {
        std::fprintf(stderr, "apt-get install -y libarchive-tools time\n");
        return 2;
    }
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QTemporaryDir dir;
    const QString scratch = dir.path();
    const QString winrar = QStringLiteral(WINRAR_EXE);
    const auto zipRow = [&](const QString& what, const QString& zip, qsizetype files) {
        return Row{what, files,
                   [=](const QString& out) {
                       return measured(winrar, {"e", "-y", zip, out + '/'}, scratch);
                   },
                   [=](const QString& out) {
                       return measured(bsdtar, {"-xf", zip, "-C", out}, scratch);
                   }};
    };
    const auto rarRow = [&](int archives) {
        const QString folder = QStringLiteral("%1/rars%2").arg(scratch).arg(archives);
        const QStringList rars = writeRars(folder, archives);
        return Row{QStringLiteral("%1 rars of 50 files, by wildcard").arg(archives),
                   qsizetype(archives) * 50,
                   [=](const QString& out) {
                       return measured(winrar, {"e", "-y", folder + "/*.rar", out + '/'}, scratch);
                   },
                   [=](const QString& out) {
                       Measure sum;
                       for (const QString& rar : rars) {
                           const Measure one = measured(bsdtar, {"-xf", rar, "-C", out}, scratch);
                           sum.ms += one.ms;
                           sum.rssMiB = std::max(sum.rssMiB, one.rssMiB);
                       }
                       return sum;
                   }};
    };

    writeChannelZip(scratch + "/2k.zip", 2000);
    writeChannelZip(scratch + "/20k.zip", 20000);
    constexpr qint64 big = qint64(200) << 20;
    writeBigZip(scratch + "/deflated.zip", big, false);
    writeBigZip(scratch + "/stored.zip", big, true);
    writeBigZip64(scratch + "/deflated64.zip", big, false);
    writeBigZip64(scratch + "/stored64.zip", big, true);
    const QList<Row> rows{
        zipRow("zip, 2,000 small files", scratch + "/2k.zip", 2000),
        zipRow("zip, 20,000 small files", scratch + "/20k.zip", 20000),
        zipRow("zip, one 200 MiB file deflated", scratch + "/deflated.zip", 1),
        zipRow("zip, one 200 MiB file stored", scratch + "/stored.zip", 1),
        zipRow("zip64, one 200 MiB file deflated", scratch + "/deflated64.zip", 1),
        zipRow("zip64, one 200 MiB file stored", scratch + "/stored64.zip", 1),
        rarRow(20),
        rarRow(200),
    };

    std::printf("%-34s %10s %10s %7s %9s %9s\n", "archive (median of runs)", "ours ms", "bsdtar ms",
                "ratio", "ours MiB", "bsdtar MiB");
    bool met = true;
    const QString out = scratch + "/out";
    for (const Row& row : rows) {
        std::vector<double> oursMs, peerMs, oursRss, peerRss;
        // Round 0 warms the caches and is not counted; then the tools take turns going first.
        for (int run = 0; run <= kRuns; ++run) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (run + turn) % 2 == 0;
                emptyFolder(out);
                const Measure m = oursNow ? row.ours(out) : row.peer(out);
                if (regularFiles(out) != row.files)
                    qFatal("%s left %lld files", oursNow ? "winrar.exe" : "bsdtar",
                           qlonglong(regularFiles(out)));
                if (run == 0)
                    continue;
                (oursNow ? oursMs : peerMs).push_back(m.ms);
                (oursNow ? oursRss : peerRss).push_back(m.rssMiB);
            }
        }
        const double ratio = Median(oursMs) / Median(peerMs);
        const double rss = *std::max_element(oursRss.begin(), oursRss.end());
        met = met && ratio <= 1.0 && rss <= 16;
        std::printf("%-34s %10.1f %10.1f %7.2f %9.1f %9.1f\n", qPrintable(row.what), Median(oursMs),
                    Median(peerMs), ratio, rss, *std::max_element(peerRss.begin(), peerRss.end()));
    }
    emptyFolder(out);
    std::printf("targets (ratio at most 1.00, peak RSS at most 16 MiB in every row): %s\n",
                met ? "met" : "MISSED");
    return 0;
}
