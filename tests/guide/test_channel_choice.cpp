// The user's channel choice: the built winrar.exe unpacks only the chosen channels of a guide
// (files, their list and their details), and the reader passes the others' programmes over
// before they reach the sorter.
#include "common/test_files.h"
#include "common/test_main.h"
#include "guide/guide_reader.h"
#include "platform/guide_channels.h"
#include "store/guide_details.h"
#include "store/guide_details_schema.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Builds one programme line on 2026-12-17 at +0800, the hour padded to two digits: hour 9 gives
// the start "20261217090000 +0800".
QByteArray programme(const QByteArray& id, int hour, const QByteArray& title) {
    return "<programme start=\"20261217" + QByteArray::number(hour).rightJustified(2, '0') +
           "0000 +0800\" channel=\"" + id + "\"><title>" + title + "</title></programme>\n";
}

// Three channels; the third is declared by its id only, the second has a second name.
const QByteArray kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"qvox1.tv\"><display-name>QVOX-1</display-name></channel>\n"
    "<channel id=\"qvox2.tv\"><display-name>QVOX 二台</display-name>"
    "<display-name lang=\"en\">QVOX Two</display-name></channel>\n"
    "<channel id=\"zerp.tv\"/>\n" +
    programme("qvox1.tv", 19, "Q1 新闻") + programme("qvox2.tv", 20, "Q2 电影") +
    programme("zerp.tv", 21, "Zerp 体育") + programme("qvox1.tv", 22, "Q1 晚间") + "</tv>\n";

// One row of archiverWritesOnlyTheChosen: the choice file's bytes, the exit code winrar.exe must
// give, the channel files expected, and said, a piece of text its error stream must hold.
struct ChoiceCase {
    std::optional<QByteArray> choice; // the choice file's bytes; none: no file where it is named
    int exitCode;
    QStringList files; // the channel files written, sorted, and listed
    QString said;
};

} // namespace

// Lets QTest::addColumn and QFETCH carry a whole ChoiceCase as one column.
Q_DECLARE_METATYPE(ChoiceCase)

class TestChannelChoice : public QObject {
    Q_OBJECT

private slots:
    void init();
    void archiverWritesOnlyTheChosen_data();
    void archiverWritesOnlyTheChosen();
    void leftOutProgrammesNeverReachTheSorter();

private:
    std::unique_ptr<QTemporaryDir> scratch_;
    QString dest_;
};

// Runs before each row, so every row starts with an empty scratch folder and destination; TZ is
// set here because the child process takes its environment from
// QProcessEnvironment::systemEnvironment, which is read after this.
void TestChannelChoice::init() {
    qputenv("TZ", "Asia/Shanghai");
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    dest_ = scratch_->filePath("dest");
    QVERIFY(QDir().mkpath(dest_));
}

void TestChannelChoice::archiverWritesOnlyTheChosen_data() {
    QTest::addColumn<ChoiceCase>("c");
    const QStringList all{"QVOX 二台.txt", "QVOX-1.txt", "zerp.tv.txt"};
    // The first channel by its id, trailing newline and all; it has two programmes in kGuide, at
    // 19:00 and 22:00, hence the count in the message.
    QTest::newRow("by id") << ChoiceCase{"qvox1.tv\n", 0, {"QVOX-1.txt"}, "2 programmes of "};
    QTest::newRow("by first name") << ChoiceCase{"QVOX 二台", 0, {"QVOX 二台.txt"}, {}};
    QTest::newRow("by another name") << ChoiceCase{"QVOX Two\n", 0, {"QVOX 二台.txt"}, {}};
    // zerp.tv is chosen by its id, and its file takes the id as name since it has no display name;
    // QVOX-9 names no channel and is passed over without failing the run.
    QTest::newRow("CR LF, blank lines, an unknown name") << ChoiceCase{
        "\r\nzerp.tv\r\n\r\nQVOX-9\r\nQVOX-1\r\n", 0, {"QVOX-1.txt", "zerp.tv.txt"}, {}};
    // A choice that names nothing chooses all three channels.
    QTest::newRow("empty: everything") << ChoiceCase{"", 0, all, {}};
    QTest::newRow("blank lines only: everything") << ChoiceCase{"\n\r\n", 0, all, {}};
    // Names are compared as they stand: no pattern, no trimming, no case folding.
    QTest::newRow("names are no patterns")
        << ChoiceCase{"*\nQVOX-?\nqvox-1\n QVOX-1\n", 1, {}, "no programme of the chosen channels"};
    // The variable still names the file, but the test does not write it.
    QTest::newRow("missing choice file")
        << ChoiceCase{std::nullopt, 1, {}, "cannot read the channel choice"};
}

void TestChannelChoice::archiverWritesOnlyTheChosen() {
    QFETCH(ChoiceCase, c);
    const QString archive = scratch_->filePath("qvox.zip");
    WriteTestFile(archive, kGuide);
    // The path is always put in the environment; only rows with choice bytes create the file.
    const QString choiceFile = scratch_->filePath("QVOXListTemp.channels");
    if (c.choice)
        WriteTestFile(choiceFile, *c.choice);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChannelChoiceVariable, choiceFile);
    process.setProcessEnvironment(environment);
    // The archive holds the plain XML guide though it is named qvox.zip; e extracts into dest_ and
    // -y answers yes to any question.
    process.start(WINRAR_EXE, {"e", "-y", archive, dest_ + '/'});
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    // A sanitizer report fails every row, even one that expects a failing exit code.
    QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error:"),
             qPrintable(errors));
    QCOMPARE(process.exitCode(), c.exitCode);
    QVERIFY2(errors.contains(c.said), qPrintable(errors));

    // Hidden is included so that a hidden channel file would also show up and break the
    // comparison.
    QStringList written = QDir(dest_).entryList({"*.txt"}, QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(written, c.files);
    QStringList listed;
    // When no list was written the open fails and listed stays empty, which is what the failing
    // rows expect.
    QFile list(dest_ + '/' + kGuideChannelsFile);
    if (list.open(QIODevice::ReadOnly))
        for (const GuideChannel& channel : ParseGuideChannels(list.readAll()))
            listed.append(channel.fileName);
    listed.sort();
    QCOMPARE(listed, c.files);
    // The details store knows the channels written and no other.
    for (const QString& file : c.files)
        QVERIFY2(ReadChannelDetails(dest_ + '/' + file), qPrintable(file));
    // With one channel written, a hand-made file for a channel that was left out must have no
    // details: the store holds only what this run wrote.
    if (c.files.size() == 1) {
        const QString other = c.files[0] == "QVOX-1.txt" ? "QVOX 二台.txt" : "QVOX-1.txt";
        WriteTestFile(dest_ + '/' + other, "2026-12-17 星期四\n20:00 QVOX\n");
        QVERIFY(!ReadChannelDetails(dest_ + '/' + other));
    }
}

// A large channel not chosen costs the sorter nothing: only the chosen channel's programmes
// are handed to it, and nothing of the others is kept.
void TestChannelChoice::leftOutProgrammesNeverReachTheSorter() {
    // big.tv is declared first, so it is channel 0 in reader.channels(); undeclared.tv has a
    // programme but no declaration.
    QByteArray guide =
        "<?xml version=\"1.0\"?>\n<tv>\n"
        "<channel id=\"big.tv\"><display-name>Zerp 大台</display-name></channel>\n"
        "<channel id=\"small.tv\"><display-name>QVOX 小台</display-name></channel>\n";
    // 5000 programmes of about 290 bytes each make nearly a megabyte and a half of big.tv, against
    // a sort budget of 4096 bytes.
    constexpr int kBig = 5000;
    for (int i = 0; i < kBig; ++i)
        guide += programme("big.tv", i % 24, "Zerp " + QByteArray(200, 'x'));
    guide +=
        programme("small.tv", 19, "小台新闻") + programme("undeclared.tv", 20, "?") + "</tv>\n";
    const QString path = scratch_->filePath("guide.xml");
    WriteTestFile(path, guide);

    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const int destination =
        ::open(QFile::encodeName(dest_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0 && destination >= 0);
    {
        ProblemLog log(QFile::encodeName(path));
        const RunLimits limits;
        RunUsage usage;
        // A budget the big channel would pass many times over, were it sorted.
        ProgrammeSorter sorter(destination, 4096);
        GuideDetailsWriter details(destination);
        QVERIFY(details.start());
        // One channel chosen by its display name, the other by its id, which works for a channel
        // that is never declared.
        const ChannelChoice choice({"QVOX 小台", "undeclared.tv"});
        GuideReader reader(log, limits, usage, sorter, details, choice);
        GuideSource source(fd);
        ReadAhead readAhead(source, limits.maxInput);
        reader.read(readAhead);
        QCOMPARE(reader.stop(), GuideReader::Stop::None);
        QCOMPARE(reader.fatal(), QString());
        // Two programmes pass, small.tv's and undeclared.tv's; all 5000 of big.tv are counted as
        // left out.
        QCOMPARE(reader.programmes(), quint64(2));
        QCOMPARE(reader.leftOut(), quint64(kBig));
        QCOMPARE(usage.bytes, quint64(0));
        QList<QByteArray> sorted;
        // Lines come in the order the sorter gives them, here small.tv's 19:00 before
        // undeclared.tv's 20:00; line.channel indexes reader.channels().
        QVERIFY(sorter.drain([&](const SortedLine& line) {
            sorted.append(reader.channels()[line.channel].id);
            return true;
        }));
        QCOMPARE(sorted, (QList<QByteArray>{"small.tv", "undeclared.tv"}));
        QVERIFY(reader.channels()[0].leftOut && !reader.channels()[0].hasProgrammes);
    }
    ::close(fd);
    ::close(destination);
}

TELMORA_TEST_MAIN_CORE(TestChannelChoice)
#include "test_channel_choice.moc"
