// `del /f /s /q DIR/*.txt` run by the bundled interpreter over 10,000 channel files in 100
// folders, beside `find DIR -iname '*.txt' -delete` on a fresh copy of the same tree, in the
// same run. Prints the median of each and their ratio.
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 7;

// Every tenth file has an upper-case extension; one file per folder does not match and stays.
void makeTree(const QString& root) {
    WriteChannelTree(root, kFolders, kFilesPerFolder + 1, [](int i) {
        return i == kFilesPerFolder ? QStringLiteral("notes.dat")
               : i % 10 == 0        ? QStringLiteral("QVOX-%1.TXT").arg(i)
                                    : QStringLiteral("QVOX-%1.txt").arg(i);
    });
}

// Files left below ROOT: the non-matching ones only, when the deletion was complete.
int filesLeft(const QString& root) {
    int count = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString interpreter = QCoreApplication::applicationDirPath() + "/cmd.exe";
    QTemporaryDir scratch;
    const QString tree = scratch.filePath("tree");
    const QString script = scratch.filePath("del.bat");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the script");
    file.write("@ECHO OFF\r\ndel /f /s /q " + QFile::encodeName(tree) + "/*.txt\r\n");
    file.close();

    std::vector<double> del, find;
    for (int run = 0; run < kRuns; ++run) {
        makeTree(tree);
        del.push_back(TimeCommandMs(interpreter, {script}));
        if (filesLeft(tree) != kFolders)
            qFatal("del left channel files behind");
        QDir(tree).removeRecursively();

        makeTree(tree);
        find.push_back(TimeCommandMs("find", {tree, "-iname", "*.txt", "-delete"}));
        if (filesLeft(tree) != kFolders)
            qFatal("find left channel files behind");
        QDir(tree).removeRecursively();
    }
    const double d = Median(del), f = Median(find);
    std::printf("del /f /s /q over %d files in %d folders, median of %d runs\n",
                kFolders * kFilesPerFolder, kFolders, kRuns);
    std::printf("  cmd.exe del : %8.2f ms\n", d);
    std::printf("  find -delete: %8.2f ms\n", f);
    std::printf("  ratio       : %8.2fx (target: within 1.5x)\n", d / f);
    return 0;
}
