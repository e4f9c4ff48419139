// winrar.exe e -y on XMLTV guides built to take memory or time, each run once under
// /usr/bin/time (Debian package time): its wall and CPU time, peak RSS, exit status and the
// channel files it left. The guides are gzip-compressed and written as a stream, never held:
//   - 20,000 channels with 50 KB ids, each id again in a programme (about 4 MB of gzip, 2 GB of
//     XML);
//   - blanks inflating to 4 GiB, as 64 gzip members of 64 MiB each, read with --max-input of
//     512 MiB so that the run ends in seconds (the default cap, 4 GiB, stops it alike, eight
//     times later);
//   - 100,000 channels of one name, one programme each.
// Targets: peak RSS at most 64 MiB in every row; 100,000 namesakes in under 10 s.
//   bench_hostile_guides [SCRATCH_FOLDER]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <zlib.h>

namespace {

constexpr const char* kTime = "/usr/bin/time";
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";

// Writes a gzip file piece by piece: WRITE is handed a function that takes the next bytes.
void writeGzip(const QString& path,
               const std::function<void(const std::function<void(const QByteArray&)>&)>& write) {
    gzFile file = gzopen(QFile::encodeName(path).constData(), "wb6");
    if (!file)
        qFatal("cannot write %s", qPrintable(path));
    write([&](const QByteArray& bytes) {
        if (gzwrite(file, bytes.constData(), unsigned(bytes.size())) != int(bytes.size()))
            qFatal("cannot write %s", qPrintable(path));
    });
    gzclose(file);
}

QByteArray programme(const QByteArray& channel, int hour) {
    return "<programme start=\"20261217" + QByteArray::number(hour).rightJustified(2, '0') +
           "0000 +0800\" channel=\"" + channel + "\"><title>新闻</title></programme>\n";
}

void writeLongIds(const QString& path) {
    writeGzip(path, [](const auto& put) {
        put(kHead);
        const QByteArray tail(50 * 1000, 'x');
        for (int c = 0; c < 20000; ++c)
            put("<channel id=\"" + QByteArray::number(c) + tail + "\"><display-name>QVOX " +
                QByteArray::number(c) + "</display-name></channel>\n");
        for (int c = 0; c < 20000; ++c)
            put(programme(QByteArray::number(c) + tail, 19));
        put("</tv>\n");
    });
}

void writeNamesakes(const QString& path) {
    writeGzip(path, [](const auto& put) {
        put(kHead);
        for (int c = 0; c < 100000; ++c)
            put("<channel id=\"c" + QByteArray::number(c) +
                "\"><display-name>QVOX 新闻</display-name></channel>\n");
        for (int c = 0; c < 100000; ++c)
            put(programme("c" + QByteArray::number(c), 19));
        put("</tv>\n");
    });
}

// 64 gzip members of 64 MiB of blanks each, the first opening the guide: one member deflated,
// then copied, as a guide may hold members in a row.
void writeBlanks(const QString& path) {
    const QString member = path + ".member";
    writeGzip(member, [](const auto& put) {
        const QByteArray blanks(1 << 20, ' ');
        for (int i = 0; i < 64; ++i)
            put(blanks);
    });
    QFile in(member);
    in.open(QIODevice::ReadOnly);
    const QByteArray blanksMember = in.readAll();
    in.remove();
    QByteArray head;
    writeGzip(member, [&](const auto& put) {
        put(kHead + QByteArray("<channel id=\"a\"><display-name>QVOX</display-name></channel>\n") +
            programme("a", 19));
    });
    in.open(QIODevice::ReadOnly);
    head = in.readAll();
    in.remove();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(head) != head.size())
        qFatal("cannot write %s", qPrintable(path));
    for (int i = 0; i < 64; ++i)
        out.write(blanksMember);
}

struct Measure {
    int exitCode = -1;
    double wallS = 0;
    double cpuS = 0;
    double rssMiB = 0;
    qsizetype files = 0;
    QString lastError;
};

Measure run(const QString& winrar, const QStringList& options, const QString& guide,
            const QString& scratch) {
    const QString out = scratch + "/out";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString figures = scratch + "/figures";
    QProcess process;
    process.start(kTime, QStringList{"-f", "%e %U %S %M", "-o", figures, winrar, "e", "-y"} +
                             options + QStringList{guide, out + '/'});
    if (!process.waitForFinished(-1))
        qFatal("winrar.exe did not run");
    Measure m;
    m.exitCode = process.exitCode();
    QFile file(figures);
    file.open(QIODevice::ReadOnly);
    // /usr/bin/time says "Command exited with non-zero status N" on a line of its own first.
    const QList<QByteArray> values = file.readAll().trimmed().split('\n').last().split(' ');
    if (values.size() == 4) {
        m.wallS = values[0].toDouble();
        m.cpuS = values[1].toDouble() + values[2].toDouble();
        m.rssMiB = values[3].toDouble() / 1024;
    }
    m.files = QDir(out).entryList(QDir::Files).size();
    const QStringList errors =
        QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    m.lastError = errors.isEmpty() ? QString() : errors.last();
    QDir(out).removeRecursively();
    return m;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!QFile::exists(kTime)) {
        std::fprintf(stderr, "apt-get install -y time\n");
        return 2;
    }
    QTemporaryDir ownScratch;
    const QString scratch = argc > 1 ? QString::fromLocal8Bit(argv[1]) : ownScratch.path();
    QDir().mkpath(scratch);
    const QString winrar = QStringLiteral(WINRAR_EXE);

    struct Row {
        const char* what;
        QString guide;
        QStringList options;
        int exitCode;
        qsizetype files;
        double mostSeconds; // 0: no time target
    };
    const QList<Row> rows{
        {"20,000 channels, 50 KB ids", scratch + "/long-ids.xml.gz", {}, 0, 20000, 0},
        {"4 GiB of blanks, --max-input=512 MiB",
         scratch + "/blanks.xml.gz",
         {"--max-input=536870912"},
         1,
         0,
         0},
        {"100,000 channels of one name", scratch + "/namesakes.xml.gz", {}, 0, 100000, 10},
    };
    writeLongIds(rows[0].guide);
    writeBlanks(rows[1].guide);
    writeNamesakes(rows[2].guide);

    std::printf("%-38s %9s %7s %7s %8s %5s %7s\n", "guide", "gzip MB", "wall s", "cpu s",
                "peak MiB", "exit", "files");
    bool met = true;
    for (const Row& row : rows) {
        const Measure m = run(winrar, row.options, row.guide, scratch);
        const bool ok = m.exitCode == row.exitCode && m.files == row.files && m.rssMiB <= 64 &&
                        (row.mostSeconds == 0 || m.wallS < row.mostSeconds);
        met = met && ok;
        std::printf("%-38s %9.1f %7.2f %7.2f %8.1f %5d %7lld%s\n", row.what,
                    double(QFileInfo(row.guide).size()) / 1e6, m.wallS, m.cpuS, m.rssMiB,
                    m.exitCode, qlonglong(m.files), ok ? "" : "  <- MISSED");
        if (m.exitCode != 0)
            std::printf("%-38s said: %s\n", "", qPrintable(m.lastError));
        QFile::remove(row.guide);
    }
    std::printf("targets (peak RSS at most 64 MiB in every row, 100,000 namesakes under 10 s, "
                "exit status and files as expected): %s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
