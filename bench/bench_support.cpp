/*
 * Shared helpers for the benchmarks: medians, thread processor time, timed runs of outside
 * programs (optionally with standard output silenced), and writers of channel trees and GB18030
 * week schedules.
 */
#include "bench_support.h"

#include "platform/spawn.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

double Median(std::vector<double> values) {
    // The vector must not be empty; with an even count the upper middle is taken, e.g. {4, 1, 3,
    // 2} sorts to {1, 2, 3, 4} and index 2 gives 3.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ThreadCpuMs() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double TimeCommandMs(const QString& program, const QStringList& arguments) {
    // A name without a slash is looked up on PATH.
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = SpawnProgram(path, arguments);
    int status = 0;
    if (child > 0)
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s failed", qPrintable(program));
    return elapsed;
}

double TimeQuietCommandMs(const QString& program, const QStringList& arguments) {
    // Flushed first, so output buffered before the redirect still reaches the real standard
    // output.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0)
        qFatal("cannot silence %s", qPrintable(program));
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    // The child inherits descriptor 1 while it points at /dev/null; the saved descriptor is
    // restored afterwards.
    const double elapsed = TimeCommandMs(program, arguments);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return elapsed;
}

QString BenchChannelName(int i) {
    // Cycles through three forms, e.g. 4 gives QVOX-4.txt and 5 gives 澄湖卫视5.TXT with the
    // upper-case extension.
    switch (i % 3) {
    case 0:
        return QStringLiteral("hunan卫视%1.txt").arg(i);
    case 1:
        return QStringLiteral("QVOX-%1.txt").arg(i);
    default:
        return QStringLiteral("澄湖卫视%1.TXT").arg(i);
    }
}

void WriteChannelTree(const QString& root, int folders, int files,
                      const std::function<QString(int)>& nameOf) {
    for (int f = 0; f < folders; ++f) {
        // Folder numbers are padded to three digits, e.g. 7 gives group007/.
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
    // An offscreen platform is set only when none is already chosen, so bench_start's xcb choice
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QByteArray WeekSchedule(int days, int lines, const std::function<QString(int, int)>& titleOf) {
    static const char16_t* const weekdays[] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                               u"星期五", u"星期六", u"星期日"};
    QString text;
    for (int day = 0; day < days; ++day) {
        text += QString::fromUtf16(weekdays[day % 7]) + QStringLiteral("\r\n");
        for (int line = 0; line < lines; ++line) {
            const int minute = 6 * 60 + line * 12;
            text += QStringLiteral("%1:%2 %3\r\n")
                        .arg(minute / 60 % 24, 2, 10, QChar(u'0'))
                        .arg(minute % 60, 2, 10, QChar(u'0'))
                        .arg(titleOf(day, line));
        }
    }
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}
