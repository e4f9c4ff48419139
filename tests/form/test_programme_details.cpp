// The schedule of a channel unpacked from an XMLTV guide: the programmes end at the guide's
// stops, and the programme on the caret's line shows its details below the schedule, chosen by
// mouse or keyboard.
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/unit1.h"
#include "guide/xmltv_guide.h"
#include "store/workdir.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QDate kDay(2010, 10, 8);

// The XMLTV time of the local time TIME on DAY, in UTC.
QByteArray xmltvTime(QDate day, QTime time) {
    return QDateTime(day, time).toUTC().toString("yyyyMMddHHmmss").toLatin1() + " +0000";
}

// Unpacks GUIDES into FOLDER as the archiver does, merged where there are several, each from
// the address ADDRESSES gives at its place ("" where there is one guide).
void unpackGuides(const QByteArrayList& guides, const QString& folder,
                  const QByteArrayList& addresses = {""}) {
    QList<GuideToMerge> merged;
    QByteArrayList paths;
    for (qsizetype i = 0; i < guides.size(); ++i) {
        paths.append(QFile::encodeName(folder + QStringLiteral("guide%1.xml").arg(i)));
        WriteTestFile(QFile::decodeName(paths.back()), guides[i]);
        const int fd = ::open(paths.back().constData(), O_RDONLY | O_CLOEXEC);
        merged.append({paths.back(), fd, {}, {}, addresses[i]});
    }
    const int destination =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RunUsage usage;
    const ExtractResult result = ExtractXmltvGuides(merged, destination, RunLimits{}, usage);
    for (qsizetype i = 0; i < merged.size(); ++i) {
        ::close(merged[i].fd);
        QFile::remove(QFile::decodeName(paths[i]));
    }
    ::close(destination);
    QCOMPARE(result, ExtractResult::Done);
}

void unpackGuide(const QByteArray& guide, const QString& folder) {
    unpackGuides({guide}, folder);
}

QList<int> markedLines(const QPlainTextEdit* memo) {
    QList<int> lines;
    for (const QTextEdit::ExtraSelection& mark : memo->extraSelections())
        lines << mark.cursor.blockNumber();
    return lines;
}

// The middle of memo line LINE, in its viewport.
QPoint lineCentre(QPlainTextEdit* memo, int line) {
    return memo->cursorRect(QTextCursor(memo->document()->findBlockByNumber(line))).center();
}

} // namespace

class TestProgrammeDetails : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void programmesEndAtTheirStops_data();
    void programmesEndAtTheirStops();
    void selectedLineShowsItsDetails();
    void scheduleWithoutDetailsShowsNoPane();
    void mergedChannelNamesItsSources();
    void searchReadsDescriptionsAndStops_data();
    void searchReadsDescriptionsAndStops();

private:
    void openChannel(QTime now);
    QString workDir() const { return workingFolderPath(); }
    std::unique_ptr<TForm1> form;
};

// Memo lines: 0 the heading, 1 the day, 2 news 12:00–12:45, 3 film 14:00 (no stop), 4 a
// twelve-hour marathon 15:00–03:00, 5 the next day, 6 the morning show 06:00.
const QByteArray kGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"qvox1.tv\"><display-name>QVOX一台</display-name></channel>\n"
    "<programme channel=\"qvox1.tv\" start=\"" +
    xmltvTime(kDay, {12, 0}) + "\" stop=\"" + xmltvTime(kDay, {12, 45}) +
    "\"><title lang=\"zh\">晚间新闻</title><sub-title lang=\"zh\">特别报道</sub-title>"
    "<desc lang=\"zh\">今天的要闻。</desc><category lang=\"zh\">新闻</category>"
    "<episode-num system=\"xmltv_ns\">1.11.</episode-num></programme>\n"
    "<programme channel=\"qvox1.tv\" start=\"" +
    xmltvTime(kDay, {14, 0}) +
    "\"><title>电影</title></programme>\n"
    "<programme channel=\"qvox1.tv\" start=\"" +
    xmltvTime(kDay, {15, 0}) + "\" stop=\"" + xmltvTime(kDay.addDays(1), {3, 0}) +
    "\"><title>马拉松</title></programme>\n"
    "<programme channel=\"qvox1.tv\" start=\"" +
    xmltvTime(kDay.addDays(1), {6, 0}) + "\"><title>早间节目</title></programme>\n</tv>\n";

void TestProgrammeDetails::init() {
    SetErrorBoxHandler([](const QString& message) { QFAIL(qPrintable(message)); });
    QDir(workDir()).removeRecursively();
    QDir().mkpath(workDir());
}

void TestProgrammeDetails::cleanup() {
    form.reset();
    SetErrorBoxHandler({});
}

void TestProgrammeDetails::openChannel(QTime now) {
    form = std::make_unique<TForm1>();
    form->clock = [now] { return QDateTime(kDay, now); };
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->TVList->count(), 1);
    // The first arrow key in the list selects its first channel.
    QTest::keyClick(form->TVList, Qt::Key_Down);
}

void TestProgrammeDetails::programmesEndAtTheirStops_data() {
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QList<int>>("marked");
    QTest::newRow("news, before its stop") << QTime(12, 44) << QList<int>{2};
    QTest::newRow("the gap after the news shows nothing on") << QTime(12, 45) << QList<int>{};
    QTest::newRow("no stop: until the next start") << QTime(14, 59) << QList<int>{3};
    QTest::newRow("a long programme stays on to its stop") << QTime(23, 30) << QList<int>{4};
}

void TestProgrammeDetails::programmesEndAtTheirStops() {
    QFETCH(QTime, now);
    QFETCH(QList<int>, marked);
    unpackGuide(kGuide, workDir());
    openChannel(now);
    QCOMPARE(form->TVListBox->document()->findBlockByNumber(4).text(),
             QStringLiteral("15:00 马拉松"));
    QCOMPARE(markedLines(form->TVListBox), marked);
}

void TestProgrammeDetails::selectedLineShowsItsDetails() {
    unpackGuide(kGuide, workDir());
    openChannel(QTime(9, 0));
    QVERIFY(form->ProgrammeDetailsBox->isVisible());

    QTest::mouseClick(form->TVListBox->viewport(), Qt::LeftButton, {},
                      lineCentre(form->TVListBox, 2));
    QCOMPARE(
        form->ProgrammeDetailsBox->toPlainText(),
        QStringLiteral("12:00–12:45  晚间新闻\n特别报道\n第2季 第12集\n类别：新闻\n今天的要闻。"));
    QTest::keyClick(form->TVListBox, Qt::Key_Down);
    QCOMPARE(form->ProgrammeDetailsBox->toPlainText(), QStringLiteral("14:00  电影"));
    QTest::keyClick(form->TVListBox, Qt::Key_Down);
    QCOMPARE(form->ProgrammeDetailsBox->toPlainText(), QStringLiteral("15:00–03:00  马拉松"));
    // A day heading is no programme.
    QTest::keyClick(form->TVListBox, Qt::Key_Down);
    QCOMPARE(form->ProgrammeDetailsBox->toPlainText(), QString());
}

void TestProgrammeDetails::scheduleWithoutDetailsShowsNoPane() {
    WriteTestFile(workDir() + "01.txt", "19:00 晚间新闻\n20:00 电视剧\n");
    openChannel(QTime(19, 30));
    QVERIFY(!form->ProgrammeDetailsBox->isVisible());
    QCOMPARE(markedLines(form->TVListBox), QList<int>{1});
}

// A channel of two guides merged says where it came from, after the details of the programme
// picked.
void TestProgrammeDetails::mergedChannelNamesItsSources() {
    const QByteArray later = "<?xml version=\"1.0\"?>\n<tv>\n<programme channel=\"qvox1.tv\" "
                             "start=\"" +
                             xmltvTime(kDay, {13, 0}) + "\" stop=\"" + xmltvTime(kDay, {13, 45}) +
                             "\"><title>午间剧场</title></programme>\n</tv>\n";
    unpackGuides({kGuide, later}, workDir(), {"http://a.example/guide.xml", "http://b.example/"});
    openChannel(QTime(9, 0));
    const QString source = QStringLiteral("来源：http://a.example/guide.xml、http://b.example/");
    // The caret stands on the next programme, 12:00.
    QVERIFY(form->ProgrammeDetailsBox->toPlainText().endsWith(QStringLiteral("今天的要闻。\n") +
                                                              source));
    QCOMPARE(form->TVListBox->document()->findBlockByNumber(3).text(),
             QStringLiteral("13:00 午间剧场"));
    QTest::mouseClick(form->TVListBox->viewport(), Qt::LeftButton, {},
                      lineCentre(form->TVListBox, 3));
    QCOMPARE(form->ProgrammeDetailsBox->toPlainText(), "13:00–13:45  午间剧场\n" + source);
    QTest::keyClick(form->TVListBox, Qt::Key_Down);
    QCOMPARE(form->ProgrammeDetailsBox->toPlainText(), "14:00  电影\n" + source);
}

// A quiz that ends at 14:05 and nothing after it until 20:00, descriptions that name other
// programmes' titles, and one that repeats its own.
const QByteArray kSearchGuide =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
    "<channel id=\"qvox1.tv\"><display-name>QVOX一台</display-name></channel>\n"
    "<programme channel=\"qvox1.tv\" start=\"" +
    xmltvTime(kDay, {12, 0}) + "\" stop=\"" + xmltvTime(kDay, {12, 45}) +
    "\"><title>NBA Live</title><desc>Lakers vs Celtics, the season opener of this year's "
    "league.</desc></programme>\n"
    "<programme channel=\"qvox1.tv\" start=\"" +
    xmltvTime(kDay, {13, 0}) + "\" stop=\"" + xmltvTime(kDay, {14, 0}) +
    "\"><title>Sports Roundup</title><desc>Today's NBA highlights.</desc></programme>\n"
    "<programme channel=\"qvox1.tv\" start=\"" +
    xmltvTime(kDay, {14, 0}) + "\" stop=\"" + xmltvTime(kDay, {14, 5}) +
    "\"><title>Quiz</title></programme>\n"
    "<programme channel=\"qvox1.tv\" start=\"" +
    xmltvTime(kDay, {20, 0}) + "\" stop=\"" + xmltvTime(kDay, {21, 0}) +
    "\"><title>Quiz Night</title><desc>The QUIZ of the week, 100% live_</desc></programme>\n"
    "</tv>\n";

void TestProgrammeDetails::searchReadsDescriptionsAndStops_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QStringList>("rows"); // time and what the result shows, in order
    QTest::newRow("only in a description")
        << "celtics" << QTime(12, 30)
        << QStringList{"12:00 NBA Live（简介：Lakers vs Celtics, the season opener…）"};
    // The programme on now is found by its description only: it comes after the title hit.
    QTest::newRow("title hits first")
        << "nba" << QTime(13, 30)
        << QStringList{"12:00 NBA Live", "13:00 Sports Roundup（简介：Today's NBA highlights.）"};
    // Over at 14:05 as the guide says, the quiz is an earlier programme at 14:10, not one on now;
    // the night's quiz is found once, though its description holds the text too.
    QTest::newRow("ended at its stop")
        << "quiz" << QTime(14, 10) << QStringList{"20:00 Quiz Night", "14:00 Quiz"};
    // The pattern's wildcards are only themselves.
    QTest::newRow("underscore") << "k_r" << QTime(12, 0) << QStringList{};
    QTest::newRow("percent sign") << "s%o" << QTime(12, 0) << QStringList{};
    QTest::newRow("both as text") << "0% live_" << QTime(12, 0)
                                  << QStringList{"20:00 Quiz Night（简介：…e week, 100% live_）"};
}

void TestProgrammeDetails::searchReadsDescriptionsAndStops() {
    QFETCH(QString, text);
    QFETCH(QTime, now);
    QFETCH(QStringList, rows);
    unpackGuide(kSearchGuide, workDir());
    form = std::make_unique<TForm1>();
    form->clock = [now] { return QDateTime(kDay, now); };
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form->ProgrammeSearchEdit->hasFocus());
    QTest::keyClicks(form->ProgrammeSearchEdit, text);
    QTRY_COMPARE(form->ProgrammeSearchSummary->text(),
                 QStringLiteral("找到 %1 条").arg(rows.size()));
    QStringList shown;
    for (int row = 0; row < form->ProgrammeSearchResults->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = form->ProgrammeSearchResults->topLevelItem(row);
        shown << item->text(2) + u' ' + item->text(3);
    }
    QCOMPARE(shown, rows);
}

TELMORA_TEST_MAIN_GUI(TestProgrammeDetails)
#include "test_programme_details.moc"
