// `del /f /s /q DIR/*.txt` run by the bundled interpreter over 10,000 channel files in 100
// folders, beside `find DIR -iname '*.txt' -delete` on a fresh copy of the same tree, in the
// same run. Prints the median of each and their ratio.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 7;

// Every tenth file has an upper-case extension; one file per folder does not match and stays.
void makeTree(const QString& root) {
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = QStringLiteral("%1/group%2/").arg(root).arg(f, 3, 10, QChar('0'));
        QDir().mkpath(folder);
        for (int i = 0; i <= kFilesPerFolder; ++i) {
            const QString name = i == kFilesPerFolder ? QStringLiteral("notes.dat")
                                 : i % 10 == 0        ? QStringLiteral("CCTV-%1.TXT").arg(i)
                                                      : QStringLiteral("CCTV-%1.txt").arg(i);
            QFile file(folder + name);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write the tree");
            file.write("19:00 news\r\n");
        }
    }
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

// Milliseconds from spawning ARGS to their end.
double timeCommand(const QStringList& args) {
    std::vector<QByteArray> bytes;
    for (const QString& arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
        del.push_back(timeCommand({interpreter, script}));
        if (filesLeft(tree) != kFolders)
            qFatal("del left channel files behind");
        QDir(tree).removeRecursively();

        makeTree(tree);
        find.push_back(timeCommand({"find", tree, "-iname", "*.txt", "-delete"}));
        if (filesLeft(tree) != kFolders)
            qFatal("find left channel files behind");
        QDir(tree).removeRecursively();
    }
    const double d = median(del), f = median(find);
    std::printf("del /f /s /q over %d files in %d folders, median of %d runs\n",
                kFolders * kFilesPerFolder, kFolders, kRuns);
    std::printf("  cmd.exe del : %8.2f ms\n", d);
    std::printf("  find -delete: %8.2f ms\n", f);
    std::printf("  ratio       : %8.2fx (target: within 1.5x)\n", d / f);
    return 0;
}
