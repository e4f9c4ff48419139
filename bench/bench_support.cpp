#include "bench_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeCommandMs(const QString& program, const QStringList& arguments) {
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s failed", argv[0]);
    return elapsed;
}

void WriteChannelTree(const QString& root, int folders, int files,
                      const std::function<QString(int)>& nameOf) {
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("%1/group%2/").arg(root).arg(f, 3, 10, QChar('0'));
        QDir().mkpath(folder);
        for (int i = 0; i < files; ++i) {
            QFile file(folder + nameOf(i));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write the tree");
            file.write("19:00 news\r\n");
        }
    }
}

BenchDataFolder::BenchDataFolder() {
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
