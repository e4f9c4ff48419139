// Selecting a programme line and showing its details, beside selecting the channel, in a working
// folder unpacked by the archiver from a guide of 1,000 channels x 14 days x 40 programmes with
// their details (a details store of about 150 MB), driven with mouse clicks as a user does: on a
// channel in the list (the memo filled, the mark set, the channel's details read), and on a line
// of the memo (its details shown below it), each until painted. The channel is selected once
// more with the details store moved away, to show what reading it costs.
// Target: a line's details at most 5 ms more than selecting the channel.
#include "bench_support.h"
#include "form/tlistbox.h"
#include "form/unit1.h"
#include "listing/xmltv_maker.h"
#include "store/guide_details_schema.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTextBlock>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr GuideShape kGuide{1000, 14, 40};
constexpr int kRuns = 41;
constexpr double kTargetMs = 5;

struct Figures {
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Times ACT, which ends with the window painted, into FIGURES.
template <typename Act> void timed(Figures& figures, Act act) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = ThreadCpuMs();
    act();
    figures.cpu.push_back(ThreadCpuMs() - cpu);
    figures.wall.push_back(timer.nsecsElapsed() / 1e6);
}

void unpackGuide(const QString& guide) {
    QProcess winrar;
    winrar.start(QStringLiteral(WINRAR_EXE), {"e", "-y", guide, workingFolderPath()});
    if (!winrar.waitForFinished(-1) || winrar.exitCode() != 0)
        qFatal("winrar.exe failed: %s", winrar.readAllStandardError().constData());
}

// Clicks channel ROW of the list, as a user does, and waits for the paint.
void clickChannel(TForm1& form, int row) {
    TListBox* list = form.TVList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(row, 0)).center());
    if (list->currentRow() != row)
        qFatal("the click did not select channel %d", row);
    form.TVListBox->viewport()->repaint();
    form.ProgrammeDetailsBox->viewport()->repaint();
}

// Clicks line LINE of the memo, as a user does, and waits for the details' paint.
void clickLine(TForm1& form, int line) {
    QPlainTextEdit* memo = form.TVListBox;
    const QTextCursor at(memo->document()->findBlockByNumber(line));
    QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, memo->cursorRect(at).center());
    if (memo->textCursor().blockNumber() != line)
        qFatal("the click did not reach line %d", line);
    form.TVListBox->viewport()->repaint();
    form.ProgrammeDetailsBox->viewport()->repaint();
}

// The first line of the memo from FROM on that holds a programme (not a day's heading).
int programmeLineFrom(const QPlainTextEdit* memo, int from) {
    for (QTextBlock block = memo->document()->findBlockByNumber(from); block.isValid();
         block = block.next())
        if (block.text().size() > 5 && block.text()[2] == u':')
            return block.blockNumber();
    qFatal("no programme line in the memo");
}

void print(const char* what, const Figures& figures) {
    std::printf("%-40s %8.2f  %8.2f\n", what, Median(figures.wall), Median(figures.cpu));
}

} // namespace

int main(int argc, char** argv) {
    const BenchDataFolder data;
    QApplication app(argc, argv);
    QDir().mkpath(workingFolderPath());
    const QString guide = QDir::temp().filePath(QStringLiteral("telmora-details-bench.xml"));
    WriteXmltvGuideFile(guide, kGuide, QDate::currentDate(), false);
    unpackGuide(guide);
    QFile::remove(guide);
    const QString store = workingFolderPath() + QLatin1String(kGuideDetailsFileName);
    std::printf("guide: %d channels x %d days x %d programmes, details store %lld MB; %d runs "
                "(median)\n",
                kGuide.channels, kGuide.days, kGuide.programmesPerDay,
                QFileInfo(store).size() / 1000000, kRuns);

    TForm1 form;
    form.resize(1024, 700);
    form.show();
    QApplication::processEvents();
    // Two channels from the middle of the list, selected in turn.
    const int rows[2] = {kGuide.channels / 2, kGuide.channels / 2 + 1};
    form.TVList->scrollTo(form.TVList->model()->index(rows[0], 0));
    QApplication::processEvents();

    Figures channel, line, plainChannel;
    for (int run = 0; run < kRuns; ++run) {
        timed(channel, [&] { clickChannel(form, rows[run % 2]); });
        if (!form.ProgrammeDetailsBox->isVisible())
            qFatal("the channel's details were not read");
        // Two programme lines in view, below the one on now, in turn.
        const int first = form.TVListBox->cursorForPosition({0, 0}).blockNumber();
        const int shown = programmeLineFrom(form.TVListBox, first + 2 + run % 2 * 2);
        timed(line, [&] { clickLine(form, shown); });
        if (form.ProgrammeDetailsBox->toPlainText().isEmpty())
            qFatal("the line's details are not shown");
    }
    QFile::rename(store, store + QStringLiteral(".away"));
    for (int run = 0; run < kRuns; ++run)
        timed(plainChannel, [&] { clickChannel(form, rows[run % 2]); });
    QFile::rename(store + QStringLiteral(".away"), store);

    std::printf("%-40s %8s  %8s\n", "", "wall ms", "cpu ms");
    print("select the channel", channel);
    print("select a line, its details shown", line);
    print("select the channel, no details store", plainChannel);
    const double more = Median(line.cpu) - Median(channel.cpu);
    std::printf("a line's details beside the channel: %+.2f ms (processor time; target: at most "
                "%+.0f ms, %s)\n",
                more, kTargetMs, more <= kTargetMs ? "met" : "NOT MET");
    return more <= kTargetMs ? 0 : 1;
}
