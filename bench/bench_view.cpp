// Selecting a channel whose file holds 7 days of 100 programmes: the time to a painted memo with
// the programme on now marked and in view, beside the same selection loading the same file the
// plain way (read as code page 936, heading, lines, paint) in the same run. Then the time to show a
// channel file far larger than the view reads.
#include "bench_support.h"
#include "form/unit1.h"
#include "platform/gbk_text.h"
#include "store/channel_file.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kDays = 7;
constexpr int kLinesPerDay = 100;
constexpr int kRuns = 41;

constexpr qint64 kLargeFileBytes = 64LL * 1024 * 1024;

QByteArray weekOfSchedules() {
    return WeekSchedule(kDays, kLinesPerDay, [](int, int line) {
        return QStringLiteral("第%1集 电视剧 晚间新闻").arg(line);
    });
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The plain way: the whole file as code page 936, the heading, the lines, one paint.
void plainLoad(QPlainTextEdit* memo, const QString& path, const QString& name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QStringList lines = SplitChannelLines(decodeCodePage936(file.readAll()));
    memo->setPlainText(QStringLiteral("【%1】").arg(name));
    memo->appendPlainText(lines.join(u'\n'));
    memo->viewport()->repaint();
}

} // namespace

int main(int argc, char** argv) {
    const BenchDataFolder data;
    QApplication app(argc, argv);
    QDir().mkpath(workingFolderPath());
    const QByteArray week = weekOfSchedules();
    writeFile(workingFolderPath() + "01.txt", week);
    writeFile(workingFolderPath() + "02.txt", week);

    TForm1 form;
    form.show();
    QApplication::processEvents();

    form.TVList->blockSignals(true);
    form.TVList->setCurrentRow(0);
    form.TVList->blockSignals(false);
    std::vector<double> selected, plain, selectedCpu, plainCpu;
    for (int run = 0; run < kRuns; ++run) {
        // Each selection moves to the other channel (both hold the same week).
        QElapsedTimer timer;
        timer.start();
        double cpu = ThreadCpuMs();
        form.TVList->setCurrentRow(1 - form.TVList->currentRow());
        form.TVListBox->viewport()->repaint();
        selectedCpu.push_back(ThreadCpuMs() - cpu);
        selected.push_back(timer.nsecsElapsed() / 1e6);
        if (form.TVListBox->extraSelections().size() != 1)
            qFatal("the programme on now is not marked");

        // The same selection in the list, its handler replaced by the plain load.
        timer.restart();
        cpu = ThreadCpuMs();
        form.TVList->blockSignals(true);
        const int row = 1 - form.TVList->currentRow();
        form.TVList->setCurrentRow(row);
        form.TVList->blockSignals(false);
        plainLoad(form.TVListBox, form.TVFilepathList->items().at(row),
                  form.TVList->items().at(row));
        plainCpu.push_back(ThreadCpuMs() - cpu);
        plain.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("channel file: %d days x %d lines, %lld bytes, %d runs (median)\n", kDays,
                kLinesPerDay, qint64(week.size()), kRuns);
    std::printf("                              wall ms    cpu ms\n");
    std::printf("select, mark, scroll, paint: %8.2f  %8.2f\n", Median(selected),
                Median(selectedCpu));
    std::printf("plain load and paint:        %8.2f  %8.2f\n", Median(plain), Median(plainCpu));
    const double cpuRatio = Median(selectedCpu) / Median(plainCpu);
    std::printf("ratio:                       %8.2f  %8.2f x (target: at most 1.2)\n",
                Median(selected) / Median(plain), cpuRatio);
    std::printf("verdict (processor time):    %s\n", cpuRatio <= 1.2 ? "met" : "NOT MET");

    // A file far beyond what the view reads: only its beginning is read and shown.
    {
        QFile large(workingFolderPath() + "03.txt");
        if (!large.open(QIODevice::WriteOnly))
            qFatal("cannot write the large file");
        for (qint64 written = 0; written < kLargeFileBytes; written += week.size())
            large.write(week);
    }
    form.LoadDataClick();
    QElapsedTimer timer;
    timer.start();
    form.TVList->setCurrentRow(2);
    form.TVListBox->viewport()->repaint();
    const double largeMs = timer.nsecsElapsed() / 1e6;
    std::printf("select a %lld MiB file:      %8.2f ms (shows its first %lld MiB; target: under "
                "1000 ms, %s)\n",
                kLargeFileBytes >> 20, largeMs, kLargestShownChannelFile >> 20,
                largeMs < 1000 ? "met" : "NOT MET");
    return 0;
}
