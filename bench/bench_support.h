#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <vector>

// The middle value: what the benchmarks print, so one slow run can't sway a figure.
double Median(std::vector<double> values);

// The calling thread's processor time in milliseconds: on a busy machine the wall time of a few
// milliseconds mostly measures the other processes.
double ThreadCpuMs();

// Wall time in milliseconds of one run of PROGRAM with ARGUMENTS, from spawning it to its end.
// Ends the benchmark when the program can't be started or fails.
double TimeCommandMs(const QString& program, const QStringList& arguments);

// As TimeCommandMs, with the program's standard output going to /dev/null, as a peer's listing
// would when nobody reads it.
double TimeQuietCommandMs(const QString& program, const QStringList& arguments);

// The channel file names of the benchmarks: station words, numbers and both extension forms.
QString BenchChannelName(int i);

// Writes FOLDERS folders below ROOT with FILES small schedule files each, named by NAMEOF(i).
void WriteChannelTree(const QString& root, int folders, int files,
                      const std::function<QString(int)>& nameOf);

// A schedule of DAYS days (weekday headings from 星期一) of LINES programmes each, 12 minutes
// apart from 06:00, titled by TITLEOF(day, line), as GB18030 text with CR LF line ends.
QByteArray WeekSchedule(int days, int lines, const std::function<QString(int, int)>& titleOf);

// The window's benchmarks keep their working folder in a temporary data folder, headless unless
// a display platform is asked for. Make one before the application.
class BenchDataFolder {
public:
    BenchDataFolder();

private:
    QTemporaryDir data_;
};
