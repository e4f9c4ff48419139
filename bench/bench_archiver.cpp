// winrar.exe e -y beside bsdtar -xf (Debian package libarchive-tools) on one zip of 2,000 small
// channel files whose names are code page 936 bytes without the UTF-8 flag, as the broadcaster
// ships them: each tool extracts into an empty folder, in turns, in the same run.
#include "archive_fixtures.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <vector>

namespace {

constexpr int kFiles = 2000;
constexpr int kRuns = 9;

QByteArray channelZip() {
    const QStringList regions{
        "hunan湖南卫视",   "zhejiang浙江卫视", "乗务",          "guangdong广东卫视",
        "jiangsu江苏卫视", "sichuan四川卫视",  "anhui安徽卫视", "QVOX-"};
    QByteArray schedule;
    for (int hour = 0; hour < 24; ++hour)
        schedule += fixtures::gbk(QStringLiteral("%1:00 晚间新闻 天气预报 电视剧\r\n").arg(hour));
    QList<fixtures::ZipMember> members;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("%1频道%2.txt").arg(regions[i % regions.size()]).arg(i);
        members.append({fixtures::gbk(name), schedule + QByteArray::number(i)});
    }
    return fixtures::zip(members);
}

// Counted with readdir: bsdtar keeps the code page 936 bytes as names, which Qt cannot decode.
qsizetype regularFiles(const QString& folder) {
    qsizetype count = 0;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr)
        count += entry->d_type == DT_REG;
    if (dir)
        ::closedir(dir);
    return count;
}

// An empty FOLDER; rm, because Qt cannot name bsdtar's files to remove them.
void emptyFolder(const QString& folder) {
    QProcess::execute("rm", {"-rf", folder});
    QDir().mkpath(folder);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString bsdtar = QStandardPaths::findExecutable("bsdtar");
    if (bsdtar.isEmpty()) {
        std::fprintf(stderr, "bsdtar is missing: apt-get install -y libarchive-tools\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString zip = dir.filePath("channels.zip");
    QFile file(zip);
    if (!file.open(QIODevice::WriteOnly) || file.write(channelZip()) < 0)
        return 1;
    file.close();

    std::vector<double> ours, peer;
    const QString out = dir.filePath("out");
    for (int run = 0; run < kRuns; ++run) {
        // Alternate which tool goes first, so neither always meets a colder cache.
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (run + turn) % 2 == 0;
            emptyFolder(out);
            if (oursNow)
                ours.push_back(
                    TimeCommandMs(QStringLiteral(WINRAR_EXE), {"e", "-y", zip, out + '/'}));
            else
                peer.push_back(TimeCommandMs(bsdtar, {"-xf", zip, "-C", out}));
            const qsizetype files = regularFiles(out);
            if (files != kFiles) {
                std::fprintf(stderr, "%s left %lld files\n", oursNow ? "winrar.exe" : "bsdtar",
                             qlonglong(files));
                return 1;
            }
        }
    }
    emptyFolder(out);
    const double a = Median(ours), b = Median(peer);
    std::printf("zip of %d channel files, %lld bytes, %d runs each (median / best, ms)\n", kFiles,
                qlonglong(QFile(zip).size()), kRuns);
    std::printf("winrar.exe e -y : %8.1f / %8.1f\n", a,
                *std::min_element(ours.begin(), ours.end()));
    std::printf("bsdtar -xf      : %8.1f / %8.1f\n", b,
                *std::min_element(peer.begin(), peer.end()));
    std::printf("ratio winrar.exe / bsdtar (medians): %.2f (target at most 1.10)\n", a / b);
    return 0;
}
