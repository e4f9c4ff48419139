// The window as it starts, the working folder with its archiver, the channel scan, the schedule
// view and the refresh polling, on a real TForm1 over a temporary data folder.
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/clickable_label.h"
#include "form/error_box.h"
#include "form/now_page.h"
#include "form/title_bar.h"
#include "form/unit1.h"
#include "form/window_placement.h"
#include "platform/error.h"
#include "platform/ttimer.h"
#include "platform/whole_file.h"
#include "store/channel_file.h"
#include "store/display_names.h"
#include "store/workdir.h"
#include "update/scripts.h"

#include <QAccessible>
#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResource>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a label already held its picture when it was first painted.
class FirstPaintProbe : public QObject {
public:
    // Parents itself to the label, so it is destroyed with the label, and it filters that label's
    // events only.
    explicit FirstPaintProbe(QLabel* label) : QObject(label) { label->installEventFilter(this); }
    // Set on the first paint event and never cleared, so later paints leave hadPicture as it was
    // at the first one.
    bool painted = false;
    bool hadPicture = false;

protected:
    // Returns false in every case, so the label still paints; the probe only looks at the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            hadPicture = !static_cast<QLabel*>(watched)->pixmap().isNull();
        }
        return false;
    }
};

// Status bar text with %1 for the channel count, compared whole, trailing space included.
const QString kCountText = QStringLiteral("共%1个频道 欢迎加入OstrelQQ群86402317 ");
// The same text without the count: what the status bar holds while no scan has run, as after a
// failed deployment.
const QString kWelcomeText = QStringLiteral("欢迎加入OstrelQQ群86402317 ");

// A day's schedule from 00:00 to 23:30, one programme every half hour.
QByteArray halfHourly() {
    QByteArray text;
    for (int minute = 0; minute < 24 * 60; minute += 30)
        text += QStringLiteral("%1:%2 节目%3\r\n")
                    .arg(minute / 60, 2, 10, QLatin1Char('0'))
                    .arg(minute % 60, 2, 10, QLatin1Char('0'))
                    .arg(minute / 30)
                    .toUtf8();
    return text;
}

// Two days of one channel under their headings, 200 programmes a day 7 minutes apart, each one
// "NBA #N;" (N from 0 to 399).
QByteArray twoDaysOfGames() {
    QByteArray text;
    for (int day = 0; day < 2; ++day) {
        text += day == 0 ? "2010-10-08 星期五\n" : "2010-10-09 星期六\n";
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("%1:%2 NBA #%3;\n")
                        .arg(i * 7 / 60, 2, 10, QLatin1Char('0'))
                        .arg(i * 7 % 60, 2, 10, QLatin1Char('0'))
                        .arg(day * 200 + i)
                        .toUtf8();
    }
    return text;
}

// The memo line at the top of the view, and the lines with the background mark.
int firstVisibleLine(const QPlainTextEdit* memo) {
    // cursorForPosition takes viewport coordinates; (2, 2) lies just inside the top-left corner,
    // so the block found there is the top line on view.
    return memo->cursorForPosition(QPoint(2, 2)).blockNumber();
}
QList<int> markedLines(const QPlainTextEdit* memo) {
    // Each extra selection is one mark; the result is an empty list when nothing is marked.
    QList<int> lines;
    for (const QTextEdit::ExtraSelection& mark : memo->extraSelections())
        lines << mark.cursor.blockNumber();
    return lines;
}

// The control that holds the keyboard focus, by its described name: the tab bar stands for its
// page control.
QString focusedControl() {
    // "(none)" turns a lost focus into a readable mismatch in the comparisons instead of a null
    // dereference.
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return QStringLiteral("(none)");
    // The tab bar is a child of the QTabWidget, so the name returned is the page control's,
    // PageControl1 in the walks.
    if (qobject_cast<QTabBar*>(focused))
        focused = focused->parentWidget();
    return focused->objectName();
}

// Swallows the addresses that links and buttons hand to the desktop.
class QuietBrowser : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices::setUrlHandler calls this slot by its name, which needs a Q_OBJECT class;
    // the slot does nothing, so no browser starts.
    void open(const QUrl&) {}
};

} // namespace

// Each slot builds its own TForm1 over a working folder that init has emptied; form and errorBoxes
// last for one slot and are reset between slots.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    // init and cleanup run around every slot and every data row, so no row sees the previous row's
    // form, files or error boxes.
    void init();
    void cleanup();

    void deploymentIntoUnwritableFolder();
    void deploymentReplacesOtherFile();
    void startUpWaitsForWindow_data();
    void startUpWaitsForWindow();
    void firstStartWithoutDataFolder();
    void unsafeFolderRefused_data();
    void unsafeFolderRefused();
    void fixedFilesReplaceLinks_data();
    void fixedFilesReplaceLinks();
    void describedTexts();
    void controlPlaces_data();
    void controlPlaces();
    void windowGrows_data();
    void windowGrows();
    void placementInsideAvailableArea_data();
    void placementInsideAvailableArea();
    void smallScreenScrolls();
    void nothingCutOffAtLargeFont_data();
    void nothingCutOffAtLargeFont();
    void exitButtonCloses();
    void tabWalk_data();
    void tabWalk();
    void focusArrivingInListShowsNothing();
    void listingAddressMenuFromKeyboard();
    void accessibleRolesAndNames_data();
    void accessibleRolesAndNames();
    void progressBarExposesValue();
    void screenReadersSeeWhatShows();
    void unknownLengthShowsAnEmptyStillBar();
    void scanOrderAndChannelTest();
    void scanOfMissingFolderCountsZero();
    void refreshTickReplacesListsAtOnce();
    void viewShowsSchedule();
    void viewOfEmptyFile();
    void viewOfUnreadableFileKeepsMemo();
    void viewOpensAtProgrammeOnNow_data();
    void viewOpensAtProgrammeOnNow();
    void markMovesAtNextMinute();
    void searchPageFindsAndOpens();
    void searchListsEveryResult_data();
    void searchListsEveryResult();
    void openedResultShowsItsDayHeading_data();
    void openedResultShowsItsDayHeading();
    void dataAgeInStatusBar();

private:
    // The working folder's path, ending in '/'; chopped(1) in the slots is the same path without
    // the slash, where a plain file blocks the folder.
    QString workDir() const { return workingFolderPath(); }
    // The window under test; destroyed in cleanup so each slot starts with a fresh form.
    std::unique_ptr<TForm1> form;
    // Every message the window would have put in an error box, in order, collected by the handler
    // installed in init.
    QStringList errorBoxes;
};

// The handler is installed before any form exists, so errors raised inside the constructor are
// caught too.
void TestWindow::init() {
    errorBoxes.clear();
    SetErrorBoxHandler([this](const QString& message) { errorBoxes << message; });
    // Both the folder and a plain file at its slash-less path are removed, since some slots leave
    // such a file to block the folder.
    QDir(workDir()).removeRecursively();
    QFile::remove(workDir().chopped(1));
}

// The form is destroyed before the handler is cleared, so anything reported during destruction
// still lands in errorBoxes.
void TestWindow::cleanup() {
    form.reset();
    SetErrorBoxHandler({});
}

void TestWindow::deploymentIntoUnwritableFolder() {
    // A file where the folder should be: the folder can't be made, the archiver can't be written.
    WriteTestFile(workDir().chopped(1), "not a folder");
    // The constructor runs start-up at once here, so the error box has been raised by the time
    // make_unique returns.
    form = std::make_unique<TForm1>();
    QCOMPARE(errorBoxes.size(), 1);
    const QString archiver = workDir() + "winrar.exe";
    QVERIFY2(errorBoxes.first().startsWith("Cannot create file \"" + archiver + "\". "),
             qPrintable(errorBoxes.first()));
    // The fixed text around the path, 'Cannot create file "' and '". ', takes 23 characters, so
    // this asks for at least two characters of the system's reason after it.
    QVERIFY2(errorBoxes.first().size() > archiver.size() + 24, "the system's reason follows");
    // The remaining start-up steps are skipped, the caption already carries the version.
    QCOMPARE(form->windowTitle(), QStringLiteral("TelmoraV1.12.20101008"));
    // The count-less welcome text shows that the scan never ran.
    QCOMPARE(form->statusText(), kWelcomeText);
    QCOMPARE(form->TVList->count(), 0);
}

void TestWindow::deploymentReplacesOtherFile() {
    const QString archiver = workDir() + "winrar.exe";
    // A 3 MiB file of filler with mode 0600, so it lacks the run bit; the deployed file must match
    // the resource byte for byte and be executable, so neither the old content nor the old mode
    // may survive.
    WriteTestFile(archiver, QByteArray(3 * 1024 * 1024, 'x'));
    QFile::setPermissions(archiver, QFile::ReadOwner | QFile::WriteOwner);
    form = std::make_unique<TForm1>();
    QVERIFY2(errorBoxes.isEmpty(), qPrintable(errorBoxes.join('\n')));

    QFile deployed(archiver);
    QVERIFY(deployed.open(QIODevice::ReadOnly));
    // uncompressedData returns the resource's bytes however it was stored in the binary.
    QCOMPARE(deployed.readAll(), QResource(":/exe/winrar").uncompressedData());
    QVERIFY2(QFileInfo(archiver).isExecutable(), "the archiver is written with its run bit");
    // WorkDir is the form's working-folder path; it must equal the helper's path and end in the
    // fixed folder name.
    QCOMPARE(WorkDir, workDir());
    QVERIFY(WorkDir.endsWith("/QVOXListTemp/"));
}

void TestWindow::firstStartWithoutDataFolder() {
    // A fresh account: neither the data folder nor its parent exists yet.
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Built from the saved value, two levels below a folder that does not exist, so start-up must
    // create every missing parent; the saved value is put back right after the constructor so
    // later slots see the usual data folder.
    const QString dataHome = QString::fromLocal8Bit(savedDataHome) + "/fresh/.local/share";
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
    form = std::make_unique<TForm1>();
    qputenv("XDG_DATA_HOME", savedDataHome);

    QVERIFY2(errorBoxes.isEmpty(), qPrintable(errorBoxes.join('\n')));
    QCOMPARE(WorkDir, dataHome + "/QVOXListTemp/");
    QVERIFY(QFileInfo(WorkDir + "winrar.exe").isExecutable());
    // In Qt's permission flags 0x0077 covers the group and other read, write and run bits; zero
    // means only the owner has any access.
    QCOMPARE(QFileInfo(dataHome).permissions().toInt() & 0x0077, 0); // private to the user
    // Count 0: the scan did run, over the new and empty folder.
    QCOMPARE(form->statusText(), kCountText.arg(0));
}

void TestWindow::startUpWaitsForWindow_data() {
    // folderBlocked chooses between a start-up that succeeds with one channel file present and one
    // whose archiver can't be written.
    QTest::addColumn<bool>("folderBlocked");
    QTest::newRow("channels left by an update") << false;
    QTest::newRow("archiver can't be written") << true;
}

void TestWindow::startUpWaitsForWindow() {
    QFETCH(bool, folderBlocked);
    if (folderBlocked)
        WriteTestFile(workDir().chopped(1), "not a folder");
    else
        WriteTestFile(workDir() + "01.txt", "a");
    // StartUp::AfterFirstShown defers the start-up steps until the window is first shown;
    // everything checked before show() proves that nothing but the caption ran early.
    form = std::make_unique<TForm1>(nullptr, TForm1::StartUp::AfterFirstShown);
    // Until the window is on the screen, only the caption has changed, and the pages behind the
    // first are still empty.
    QCOMPARE(form->windowTitle(), QStringLiteral("TelmoraV1.12.20101008"));
    // No count yet, no archiver on disk, and no error box even in the blocked row, since
    // deployment has not been tried.
    QCOMPARE(form->statusText(), kWelcomeText);
    QVERIFY(!QFile::exists(workDir() + "winrar.exe"));
    QVERIFY(errorBoxes.isEmpty());
    // All five tabs already exist, but TabSheet3 has no children and the now page has no view yet.
    QCOMPARE(form->PageControl1->count(), 5);
    QVERIFY(form->TabSheet3->children().isEmpty());
    QVERIFY(!form->TabSheetNow->NowView);
    // The header picture is read as the window is first painted, and is in that first picture.
    QVERIFY(form->Image1->pixmap().isNull());
    // Attached before show() so its filter sees the very first paint; the label owns and later
    // deletes it.
    const auto* header = new FirstPaintProbe(form->Image1);

    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // QTRY_ waits for the event loop to deliver the paint; hadPicture then tells whether the
    // picture was set before that paint rather than on a later one.
    QTRY_VERIFY(header->painted);
    QVERIFY(header->hadPicture);
    QVERIFY(form->windowIcon().availableSizes().contains(QSize(128, 128)));
    // Then they are filled, with their handlers: the version, and Ctrl+F to the search field.
    QTRY_VERIFY(form->Edit_Ver);
    // Edit_Ver stays a null pointer until the deferred set-up builds the about page, which is what
    // the QTRY_ before this waits for.
    QCOMPARE(form->Edit_Ver->text(), QStringLiteral("V1.12.20101008"));
    // Ctrl+F from the list lands in the search field; Ctrl+2 from there switches to the second
    // tab, the now page, whose view must then exist and be visible.
    QTest::keyClick(form->TVList, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), form->ProgrammeSearchEdit);
    QTest::keyClick(form->ProgrammeSearchEdit, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(form->PageControl1->currentWidget(), form->TabSheetNow);
    QVERIFY(form->TabSheetNow->NowView->isVisible());
    form->PageControl1->setCurrentIndex(0);
    // The channel filter's clear button comes with the rest: typing shows it, a click empties
    // the field.
    QTest::keyClicks(form->ChannelFilterEdit, "QVOX");
    // The clear button is the QToolButton the line edit holds as a child; it is found only after
    // the deferred set-up has enabled it.
    auto* clear = form->ChannelFilterEdit->findChild<QToolButton*>();
    QVERIFY(clear);
    QTRY_VERIFY(clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(form->ChannelFilterEdit->text(), QString());
    form->TVList->setFocus();
    if (folderBlocked) {
        // QTRY_ because the error rises only when the deferred deployment runs, some time after
        // the window shows.
        QTRY_COMPARE(errorBoxes.size(), 1);
        QVERIFY2(errorBoxes.first().startsWith("Cannot create file \"" + workDir() + "winrar.exe"),
                 qPrintable(errorBoxes.first()));
        // The scan is skipped after the failed deployment.
        QCOMPARE(form->statusText(), kWelcomeText);
        // The list stays empty: a failed deployment skips the scan even when it is deferred.
        QCOMPARE(form->TVList->count(), 0);
    } else {
        // One file, 01.txt, gives one channel, shown as "QVOX-1台".
        QTRY_COMPARE(form->statusText(), kCountText.arg(1));
        QCOMPARE(form->TVList->items(), QStringList{QStringLiteral("QVOX-1台")});
        QVERIFY(QFileInfo(workDir() + "winrar.exe").isExecutable());
        QVERIFY(errorBoxes.isEmpty());
    }
}

void TestWindow::unsafeFolderRefused_data() {
    // Each row puts into the data folder's path one character the window must refuse: a double
    // quote, a percent sign, a line feed or a carriage return.
    QTest::addColumn<QString>("folder");
    QTest::newRow("double quote") << R"(a" "b)";
    QTest::newRow("percent sign") << "a%0";
    QTest::newRow("line feed") << "a\nb";
    QTest::newRow("carriage return") << "a\rb";
}

void TestWindow::unsafeFolderRefused() {
    QFETCH(QString, folder);
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // The scope guard restores the environment even when a failed QCOMPARE returns early from the
    // slot.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", savedDataHome); });
    const QString dataHome = QString::fromLocal8Bit(savedDataHome) + u'/' + folder;
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());

    form = std::make_unique<TForm1>();
    QCOMPARE(errorBoxes.size(), 1);
    // The message starts with the full refused path, the data folder plus "/QVOXListTemp/".
    QVERIFY2(errorBoxes.first().startsWith("The working folder \"" + dataHome + "/QVOXListTemp/\""),
             qPrintable(errorBoxes.first()));
    QCOMPARE(form->TVList->count(), 0);
    // The update stops at its first step: no wait panel, no script.
    form->ButtonDowndate->click();
    // With a refused folder the update stops before the wait panel shows, and not even the data
    // folder is created.
    QVERIFY(form->GroupBox_ShengJITiShi->isHidden());
    QVERIFY2(!QFileInfo::exists(dataHome), "nothing is written into a refused folder");
}

void TestWindow::fixedFilesReplaceLinks_data() {
    // name is the fixed file name the link is planted at, hardLink chooses link() over symlink(),
    // and mode is the permission bits the new file must carry: 0755 for the archiver, 0644 for the
    // rest.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hardLink");
    QTest::addColumn<int>("mode");
    QTest::newRow("archiver, symbolic link") << "winrar.exe" << false << 0755;
    QTest::newRow("archiver, hard link") << "winrar.exe" << true << 0755;
    QTest::newRow("clean-up script") << "Del.bat" << false << 0644;
    QTest::newRow("extraction script") << "J.bat" << false << 0644;
    QTest::newRow("downloaded archive") << "qvox.zip" << false << 0644;
    QTest::newRow("downloaded archive, hard link") << "qvox.zip" << true << 0644;
}

// A link planted at one of the working folder's fixed names: the file it points to keeps its
// content and mode, and a new file of ours takes the name.
void TestWindow::fixedFilesReplaceLinks() {
    QFETCH(QString, name);
    QFETCH(bool, hardLink);
    QFETCH(int, mode);
    // The target lies in the working folder's parent, outside the folder the window writes into.
    const QString target = workDir() + "../target";
    WriteTestFile(target, "keep me");
    // Mode 0600 is set here and checked again at the end, proving the write did not change the
    // target's permissions through the link.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    const QString path = workDir() + name;
    QVERIFY(QDir().mkpath(workDir()));
    const QByteArray from = QFile::encodeName(target), to = QFile::encodeName(path);
    // link() and symlink() both return 0 on success; the link must exist before the window starts.
    QCOMPARE(hardLink ? ::link(from, to) : ::symlink(from, to), 0);

    form = std::make_unique<TForm1>(); // writes the archiver
    QVERIFY2(errorBoxes.isEmpty(), qPrintable(errorBoxes.join('\n')));
    // Only the archiver is written by the constructor; the two scripts and the archive are written
    // here through the same functions and texts the window uses.
    if (name == u"Del.bat")
        WriteScriptFile(path, CleanupScriptText(WorkDir));
    else if (name == u"J.bat")
        WriteScriptFile(path, ExtractionScriptText(WorkDir));
    else if (name == u"qvox.zip")
        WriteWholeFile(path, "PK", 0644); // the download's save

    // lstat looks at the name itself without following links, so a symbolic link left in place
    // fails S_ISREG, and a hard link left in place shows st_nlink 2.
    struct stat st;
    QCOMPARE(::lstat(to, &st), 0);
    QVERIFY2(S_ISREG(st.st_mode) && st.st_nlink == 1, "a new file of its own took the name");
    // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
    QCOMPARE(int(st.st_mode & 07777), mode);
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    // stat on the target's own path: its mode must still be 0600.
    QCOMPARE(::stat(from, &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    // The target lies outside the working folder, so init's removal would not reach it.
    QFile::remove(target);
}

void TestWindow::describedTexts() {
    form = std::make_unique<TForm1>();
    // The caption is "Telmora" plus the version, with no space between.
    QCOMPARE(form->windowTitle(), QStringLiteral("TelmoraV1.12.20101008"));
    QCOMPARE(form->statusText(), kCountText.arg(0));
    QCOMPARE(
        form->Memo1->toPlainText(),
        QStringLiteral("更新说明\n1.兼容支持 Win7系统\n2.修正了QVOX更改了文件包不能正常升级的问题\n"
                       "3.优化了升级引擎\n4.美化了程序皮肤\n5.优化了数据展示"));
    QCOMPARE(form->Memo2->toPlainText(), QStringLiteral("用最简单，最少的代码实现最实用的功能。\n"
                                                        "Telmora，快速实现电视节目更新查询任务。"));
    QCOMPARE(form->Label5->text(), QStringLiteral("Telmora"));
    QCOMPARE(form->Edit_Ver->text(), QStringLiteral("V1.12.20101008"));
    QCOMPARE(form->Edit2->text(), QStringLiteral("qvox.zip"));
    // Only the ending of the download address is fixed.
    QVERIFY(form->Edit1->text().endsWith("/download/showtime.zip"));
    QCOMPARE(form->PageControl1->tabText(0), QStringLiteral("中国电视节目列表"));
    QCOMPARE(form->PageControl1->tabText(1), QStringLiteral("正在播出"));
    QCOMPARE(form->PageControl1->tabText(2), QStringLiteral("更新说明"));
    QCOMPARE(form->PageControl1->tabText(3), QStringLiteral("关于我们"));
    QCOMPARE(form->PageControl1->currentIndex(), 0);
    QCOMPARE(form->GroupBox_ShengJITiShi->text(), QStringLiteral("请稍候正在更新数据..."));
    QVERIFY(form->GroupBox_ShengJITiShi->isHidden());
    QCOMPARE(form->ProgressBar1->minimum(), 0);
    QCOMPARE(form->ProgressBar1->maximum(), 100);
    QCOMPARE(form->ProgressBar1->value(), 0);
    // Timerjieyasuo starts disabled with interval 0, Timer_ChuShiHua disabled with 1000 ms.
    QVERIFY(!form->Timerjieyasuo->Enabled());
    QCOMPARE(form->Timerjieyasuo->Interval(), 0);
    QVERIFY(!form->Timer_ChuShiHua->Enabled());
    QCOMPARE(form->Timer_ChuShiHua->Interval(), 1000);
    // Editing the version later leaves the caption alone.
    form->Edit_Ver->setText("V9");
    // The caption is set once from the version at start-up and does not follow later edits of the
    // box.
    QCOMPARE(form->windowTitle(), QStringLiteral("TelmoraV1.12.20101008"));
}

void TestWindow::controlPlaces_data() {
    // name finds the widget by objectName, parent is its parent's objectName ("client" for the
    // client area), place its geometry in that parent, text the caption to compare, hidden whether
    // isHidden() holds.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hidden");
    // Places are relative to the parent's client area; "client" is the window's 625 x 548.
    QTest::newRow("Label2") << "Label2"
                            << "client" << QRect(656, 340, 54, 12) << "下载地址:" << true;
    // Label2 and Label3 sit at x 656, beyond the 625-wide client area, and are hidden as well.
    QTest::newRow("Label3") << "Label3"
                            << "client" << QRect(656, 371, 54, 12) << "保存地址:" << true;
    QTest::newRow("Image1") << "Image1"
                            << "client" << QRect(0, 0, 625, 84) << "" << false;
    // "*" skips the text check; Edit1's address is checked elsewhere only by its ending.
    QTest::newRow("Edit1") << "Edit1"
                           << "client" << QRect(712, 336, 273, 20) << "*" << true;
    QTest::newRow("Edit2") << "Edit2"
                           << "client" << QRect(712, 368, 273, 20) << "qvox.zip" << true;
    QTest::newRow("Button3") << "Button3"
                             << "client" << QRect(533, 488, 87, 29) << "退出" << false;
    QTest::newRow("SB") << "SB"
                        << "client" << QRect(0, 521, 625, 27) << "" << false;
    QTest::newRow("PageControl1") << "PageControl1"
                                  << "client" << QRect(0, 84, 625, 375) << "" << false;
    QTest::newRow("GroupBox_ShengJITiShi")
        << "GroupBox_ShengJITiShi"
        << "TabSheet1" << QRect(96, 128, 409, 41) << "请稍候正在更新数据..." << true;
    QTest::newRow("GroupBox1") << "GroupBox1"
                               << "TabSheet3" << QRect(0, 0, 617, 345) << "" << false;
    QTest::newRow("Label5") << "Label5"
                            << "GroupBox1" << QRect(40, 48, 120, 12) << "Telmora" << false;
    QTest::newRow("Edit_Ver") << "Edit_Ver"
                              << "GroupBox1" << QRect(168, 44, 121, 20) << "V1.12.20101008"
                              << false;
    QTest::newRow("Memo2") << "Memo2"
                           << "GroupBox1" << QRect(40, 80, 545, 121) << "" << false;
    // LoadData, filepathList, TVFilepathList and Button_ChuShiHua lie beyond the 625 x 548 client
    // area yet are not hidden; their place alone keeps them from showing.
    QTest::newRow("LoadData") << "LoadData"
                              << "client" << QRect(664, 160, 75, 25) << "初始化" << false;
    QTest::newRow("filepathList") << "filepathList"
                                  << "client" << QRect(664, 8, 177, 57) << "" << false;
    QTest::newRow("TVFilepathList") << "TVFilepathList"
                                    << "client" << QRect(664, 72, 409, 73) << "" << false;
    QTest::newRow("Button1") << "Button1"
                             << "client" << QRect(439, 488, 87, 29) << "软件升级" << false;
    QTest::newRow("ButtonDowndate") << "ButtonDowndate"
                                    << "client" << QRect(345, 488, 87, 29) << "更新列表" << false;
    QTest::newRow("ProgressBar1") << "ProgressBar1"
                                  << "client" << QRect(5, 459, 616, 24) << "" << false;
    QTest::newRow("Button_DelFile")
        << "Button_DelFile"
        << "client" << QRect(664, 408, 97, 25) << "Button_DelFile" << false;
    QTest::newRow("Button_ChuShiHua") << "Button_ChuShiHua"
                                      << "client" << QRect(24, 552, 75, 25) << "初始化" << false;
}

void TestWindow::controlPlaces() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(bool, hidden);
    form = std::make_unique<TForm1>();
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name + " exists under its described name"));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), place);
    QCOMPARE(widget->isHidden(), hidden);
    // An empty text or "*" ends the row after the place and visibility checks.
    if (text == "*" || text.isEmpty())
        return;
    // Text is compared only for push buttons, labels and line edits; a widget of any other type
    // passes on place and visibility alone.
    if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        QCOMPARE(edit->text(), text);
}

// The window opens at the described size and grows: the extra room goes to the pages, the lists
// and memos on them, the progress bar and the status bar; the buttons and links keep to the
// bottom, the buttons to the right edge; the controls outside the client area stay outside.
void TestWindow::windowGrows_data() {
    // page is the page made current before the resize, so a control on it has been laid out.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    QTest::addColumn<QRect>("place"); // in its parent, the client area grown by 569 x 160
    // Worked example of the 569 x 160 growth: Button3 moves from 533,488 to 1102,648; PageControl1
    // grows from 375 to 535 tall; the wait panel moves by half the growth, 96 + 284 = 380 and 128
    // + 80 = 208, staying centred on its page.
    QTest::newRow("Image1") << "Image1" << 0 << QRect(0, 0, 1194, 84);
    QTest::newRow("PageControl1") << "PageControl1" << 0 << QRect(0, 84, 1194, 535);
    QTest::newRow("Splitter1") << "Splitter1" << 0 << QRect(0, 0, 1186, 505);
    QTest::newRow("GroupBox_ShengJITiShi")
        << "GroupBox_ShengJITiShi" << 0 << QRect(380, 208, 409, 41);
    QTest::newRow("ProgressBar1") << "ProgressBar1" << 0 << QRect(5, 619, 1185, 24);
    QTest::newRow("ButtonListingAddress")
        << "ButtonListingAddress" << 0 << QRect(805, 648, 102, 29);
    QTest::newRow("ButtonDowndate") << "ButtonDowndate" << 0 << QRect(914, 648, 87, 29);
    QTest::newRow("Button1") << "Button1" << 0 << QRect(1008, 648, 87, 29);
    QTest::newRow("Button3") << "Button3" << 0 << QRect(1102, 648, 87, 29);
    QTest::newRow("SB") << "SB" << 0 << QRect(0, 681, 1194, 27);
    QTest::newRow("Memo1") << "Memo1" << 2 << QRect(0, 0, 1186, 505);
    QTest::newRow("GroupBox1") << "GroupBox1" << 3 << QRect(0, 0, 1186, 505);
    QTest::newRow("Edit_Ver") << "Edit_Ver" << 3 << QRect(168, 44, 121, 20);
    QTest::newRow("Memo2") << "Memo2" << 3 << QRect(40, 80, 1114, 281);
    QTest::newRow("ProgrammeSearchEdit") << "ProgrammeSearchEdit" << 4 << QRect(8, 8, 1170, 22);
    QTest::newRow("ProgrammeSearchResults")
        << "ProgrammeSearchResults" << 4 << QRect(0, 54, 1186, 451);
    // LoadData and Edit1 move right by 569 and Button_ChuShiHua down by 160, so all three stay
    // past the grown client area's edges.
    QTest::newRow("LoadData") << "LoadData" << 0 << QRect(1233, 160, 75, 25);
    QTest::newRow("Edit1") << "Edit1" << 0 << QRect(1281, 336, 273, 20);
    QTest::newRow("Button_ChuShiHua") << "Button_ChuShiHua" << 0 << QRect(24, 712, 75, 25);
}

void TestWindow::windowGrows() {
    QFETCH(QString, name);
    QFETCH(int, page);
    QFETCH(QRect, place);
    form = std::make_unique<TForm1>();
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    // client is the area inside the window's frame; its described size is 625 x 548.
    QCOMPARE(form->client->size(), QSize(625, 548));
    QCOMPARE(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // frame is what the window adds around the client, so resizing to a client size plus frame
    // gives the client exactly that size.
    const QSize frame = form->size() - form->client->size();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->PageControl1->setCurrentIndex(page);
    form->resize(QSize(1194, 708) + frame);
    // QTRY_ because the resize and the layout reach the widgets through the event loop.
    QTRY_COMPARE(form->client->size(), QSize(1194, 708));
    auto* control = form->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QTRY_COMPARE(control->geometry(), place);
    // Controls outside the client area exist and count as visible, yet never show.
    for (QWidget* outside :
         {static_cast<QWidget*>(form->Button_ChuShiHua), static_cast<QWidget*>(form->LoadData),
          static_cast<QWidget*>(form->Edit1)})
        QVERIFY(!form->client->rect().intersects(outside->geometry()));
    // Back at the described size, every control is back at its described place.
    form->resize(QSize(625, 548) + frame);
    // Shrinking back shows the layout returns every control to its described place, not only that
    // it stretches.
    QTRY_COMPARE(form->client->size(), QSize(625, 548));
    QCOMPARE(form->Button3->geometry(), QRect(533, 488, 87, 29));
    QCOMPARE(form->PageControl1->geometry(), QRect(0, 84, 625, 375));
}

void TestWindow::placementInsideAvailableArea_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("place");
    // The skinned window is 631 x 580; a panel may take the top or the left of the screen.
    QTest::newRow("fits: centred")
        << QSize(631, 580) << QRect(0, 0, 1920, 1040) << QPoint(644, 230);
    // Worked example: centred in 1920 x 1040 gives (1920 - 631) / 2 = 644 and (1040 - 580) / 2 =
    // 230; beside the left panel x is 64 + (1302 - 631) / 2 = 399 and y is (768 - 580) / 2 = 94.
    QTest::newRow("fits beside a left panel")
        << QSize(631, 580) << QRect(64, 0, 1302, 768) << QPoint(399, 94);
    // 580 is taller than 485, so y keeps to the area's top, 27, and the title bar stays on screen;
    // x is still centred, (910 - 631) / 2 = 139.
    QTest::newRow("1366 x 768 at scale 1.5, panel on top: too tall")
        << QSize(631, 580) << QRect(0, 27, 910, 485) << QPoint(139, 27);
    // Too large both ways, the window takes the area's top-left corner, 10,20.
    QTest::newRow("too wide and too tall")
        << QSize(631, 580) << QRect(10, 20, 600, 400) << QPoint(10, 20);
}

// The window lies inside the free area of its screen, its title bar always on it.
void TestWindow::placementInsideAvailableArea() {
    QFETCH(QSize, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, place);
    // PlaceInside depends only on the two sizes, so no window is needed here.
    QCOMPARE(PlaceInside(frame, available), place);
}

// A control lies wholly in the part of the client area that the window shows.
static bool Shown(QScrollArea* view, QWidget* control) {
    // Maps the control's origin into the scroll area's viewport; contains() wants the whole
    // rectangle inside, so a partly shown control counts as not shown.
    const QRect place(control->mapTo(view->viewport(), QPoint(0, 0)), control->size());
    return view->viewport()->rect().contains(place);
}

// Where the screen is too small for the window (1366 x 768 at scale 1.5 leaves about 910 x 485
// under a panel), the window takes what there is, and Tab brings each control into view.
void TestWindow::smallScreenScrolls() {
    form = std::make_unique<TForm1>();
    // The window's size before any fitting, for comparing after each fit.
    const QSize natural = form->size();
    // On a screen large enough for the window, FitClientArea leaves its size untouched.
    FitClientArea(form.get(), QSize(1366, 768));
    QCOMPARE(form->size(), natural);
    // On 910 x 485 the height is capped to the screen, the width stays under 910, and the minimum
    // size follows the new size; the client keeps its 625 x 548 inside a scroll area.
    FitClientArea(form.get(), QSize(910, 485));
    QCOMPARE(form->height(), 485);
    QVERIFY(form->width() < 910);
    QCOMPARE(form->minimumSize(), form->size());
    QCOMPARE(form->client->size(), QSize(625, 548));

    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* view = form->findChild<QScrollArea*>();
    // Only the height falls short, so only the vertical scroll bar shows.
    QVERIFY(view->verticalScrollBar()->isVisible());
    QVERIFY(!view->horizontalScrollBar()->isVisible());
    QCOMPARE(focusedControl(), QStringLiteral("TVList"));
    QVERIFY(!Shown(view, form->ButtonDowndate));
    // Five Tabs from TVList reach ButtonDowndate by way of TVListBox, Label4, Label6 and
    // ButtonListingAddress, the first page's tab order.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedControl(), QStringLiteral("ButtonDowndate"));
    // The scroll area must have brought the focused button wholly into view.
    QVERIFY(Shown(view, form->ButtonDowndate));

    // Fitting back to a large screen restores the natural size, so the caps are undone.
    FitClientArea(form.get(), QSize(1366, 768));
    QCOMPARE(form->size(), natural);
}

void TestWindow::nothingCutOffAtLargeFont_data() {
    // name is a control's objectName and page the page made current so the control is on show.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    const std::pair<const char*, int> controls[] = {{"Label4", 0},
                                                    {"Label6", 0},
                                                    {"ButtonListingAddress", 0},
                                                    {"ButtonDowndate", 0},
                                                    {"Button1", 0},
                                                    {"Button3", 0},
                                                    {"SBPanel0", 0},
                                                    {"DataAgeLabel", 0},
                                                    {"PageControl1", 0},
                                                    {"ChannelFilterEdit", 0},
                                                    {"GroupBox_ShengJITiShi", 0},
                                                    {"NowButton", 1},
                                                    {"TonightButton", 1},
                                                    {"TomorrowButton", 1},
                                                    {"MomentEdit", 1},
                                                    {"Label5", 3},
                                                    {"Edit_Ver", 3},
                                                    {"Label8", 3},
                                                    {"Label9", 3},
                                                    {"Label10", 3},
                                                    {"Label11", 3},
                                                    {"Label12", 3},
                                                    {"ProgrammeSearchEdit", 4},
                                                    {"ProgrammeSearchSummary", 4}};
    for (const auto& [name, page] : controls)
        QTest::newRow(name) << QString::fromLatin1(name) << page;
}

// Whether the text of CONTROL shows whole: its width and a line's height fit inside it, and for
// a button or an edit box, inside what its style asks around the text.
static QString CutOff(QWidget* control) {
    // The control's own font, so the needed size follows the 20-pixel font the slot sets.
    const QFontMetrics metrics = control->fontMetrics();
    QString text;
    QSize needed;
    // For the page control each tab must be as wide as its text and as tall as a line, and the
    // last tab must end inside the bar, so no tab is scrolled away.
    if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
        QTabBar* bar = tabs->tabBar();
        for (int tab = 0; tab < bar->count(); ++tab) {
            if (bar->tabRect(tab).width() <
                    bar->fontMetrics().horizontalAdvance(bar->tabText(tab)) ||
                bar->tabRect(tab).height() < bar->fontMetrics().height())
                return bar->tabText(tab) + " is cut off";
        }
        return bar->tabRect(bar->count() - 1).right() < bar->width() ? QString()
                                                                     : "the last tab is cut off";
    }
    // A push button's sizeHint already holds the style's padding around its text.
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        text = button->text();
        needed = button->sizeHint();
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        text = label->text();
        // A label needs its text's width and a line's height, plus what its frame and margins take
        // between its size and its contents rectangle.
        needed = QSize(metrics.horizontalAdvance(text), metrics.height());
        needed += control->size() - control->contentsRect().size();
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // An empty edit box is measured on its placeholder; its height comes from sizeHint, which
        // includes the frame.
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        needed = QSize(metrics.horizontalAdvance(text), edit->sizeHint().height());
    } else {
        // Any other control is named by its accessible name and held to minimumSizeHint's width
        // and sizeHint's height.
        text = control->accessibleName();
        needed = QSize(control->minimumSizeHint().width(), control->sizeHint().height());
    }
    // An empty string means the text fits; otherwise the message gives the text and both sizes for
    // the failure report.
    if (needed.width() > control->width() || needed.height() > control->height())
        return QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
            .arg(text)
            .arg(needed.width())
            .arg(needed.height())
            .arg(control->width())
            .arg(control->height());
    return {};
}

// At a desktop font of 20 pixels the window's fonts follow it and every text shows whole, in a
// control that overlaps none of its neighbours.
void TestWindow::nothingCutOffAtLargeFont() {
    QFETCH(QString, name);
    QFETCH(int, page);
    // One channel, so the list and the schedule have content at the large font.
    WriteTestFile(workDir() + "01.txt", "06:00 news");
    const QFont desktopDefault = QApplication::font();
    // Restores the application font on every way out of the slot, so a failed check can't leave
    // the large font for later slots.
    const auto restore = qScopeGuard([&] { QApplication::setFont(desktopDefault); });
    QFont large = desktopDefault;
    large.setPixelSize(20);
    QApplication::setFont(large);

    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The window's design font is 12 pixels, so a 20-pixel desktop font gives the scale 20/12.
    QCOMPARE(form->fontScale(), 20.0 / 12.0);
    form->PageControl1->setCurrentIndex(page);
    // The data age label and the wait panel are hidden by default; they are made visible so their
    // texts are measured too.
    form->DataAgeLabel->setVisible(true);
    form->GroupBox_ShengJITiShi->setVisible(true);
    auto* control = form->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // QTRY_ lets the page change and the layout settle before measuring.
    QTRY_VERIFY(control->isVisible());
    QCOMPARE(QFontInfo(control->font()).pixelSize(), 20);
    // Retried because layout after a font change may take several passes; the message is the
    // latest CutOff report.
    QTRY_VERIFY2(CutOff(control).isEmpty(), qPrintable(CutOff(control)));
    // The wait panel lies over the list and the schedule.
    if (control == form->GroupBox_ShengJITiShi)
        return;
    // Only direct, visible siblings that are not windows are compared, so hidden controls and
    // popups don't count as neighbours.
    for (QWidget* neighbour :
         control->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (neighbour != control && neighbour->isVisible() && !neighbour->isWindow())
            QVERIFY2(!neighbour->geometry().intersects(control->geometry()),
                     qPrintable(neighbour->objectName() + " overlaps it"));
    }
}

void TestWindow::exitButtonCloses() {
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(form->isVisible());
    // Button3 is the exit button; its click hides the window at once, with no event loop turn in
    // between.
    form->Button3->click();
    QVERIFY(!form->isVisible());
}

void TestWindow::tabWalk_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("walk"); // from "退出" round to it by Tab
    // The bottom row ends every walk and closes the round back at Button3.
    const QStringList bottomRow{"Label4",         "Label6",  "ButtonListingAddress",
                                "ButtonDowndate", "Button1", "Button3"};
    // Row names are the tabs' texts; each walk starts at Button3, goes to the page control,
    // through the page's own controls, then along the bottom row.
    QTest::newRow("中国电视节目列表")
        << 0
        << QStringList{"Button3", "PageControl1", "ChannelFilterEdit", "TVList", "TVListBox"} +
               bottomRow;
    QTest::newRow("正在播出") << 1
                              << QStringList{"Button3",       "PageControl1",   "NowButton",
                                             "TonightButton", "TomorrowButton", "MomentEdit",
                                             "NowView"} +
                                     bottomRow;
    QTest::newRow("更新说明") << 2 << QStringList{"Button3", "PageControl1", "Memo1"} + bottomRow;
    QTest::newRow("关于我们") << 3
                              << QStringList{"Button3", "PageControl1", "Edit_Ver",
                                             "Memo2",   "Label8",       "Label9",
                                             "Label10", "Label11",      "Label12"} +
                                     bottomRow;
    QTest::newRow("节目搜索") << 4
                              << QStringList{"Button3", "PageControl1", "ProgrammeSearchEdit",
                                             "ProgrammeSearchResults"} +
                                     bottomRow;
}

// Whether a control at NEXT follows one at PREVIOUS as the eye reads the window: further down,
// or on the same line further right.
static bool FollowsOnScreen(const QRect& previous, const QRect& next) {
    // Two rectangles share a line when their vertical spans overlap; on a line the next must start
    // right of the previous one's right edge less 2 pixels, so a small overlap passes; otherwise
    // it must start lower.
    const bool sameLine = next.top() <= previous.bottom() && next.bottom() >= previous.top();
    return sameLine ? next.left() > previous.right() - 2 : next.top() > previous.top();
}

void TestWindow::tabWalk() {
    QFETCH(int, page);
    QFETCH(QStringList, walk);
    // Two channels, so the list and the schedule have content on the walk.
    WriteTestFile(workDir() + "01.txt", "06:00 news");
    WriteTestFile(workDir() + "02.txt", "07:00 weather");
    QuietBrowser browser;
    // Link labels open their addresses through QDesktopServices; the quiet handler takes the http
    // ones the Space presses below set off.
    QDesktopServices::setUrlHandler("http", &browser, "open");

    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(focusedControl(), QStringLiteral("TVList")); // the first focus
    form->PageControl1->setCurrentIndex(page);
    form->Button3->setFocus();

    // The moment's edit box takes Tab from one of its fields to the next before passing it on.
    const auto tabOn = [](Qt::Key key) {
        const QString from = focusedControl();
        // The moment edit moves Tab between its own fields first, so the key is pressed until the
        // focused name changes; the cap of 8 turns a stuck focus into a failed comparison instead
        // of an endless loop.
        for (int press = 0; press < 8 && focusedControl() == from; ++press)
            QTest::keyClick(QApplication::focusWidget(), key);
    };
    QStringList forward{focusedControl()};
    QList<QRect> places;
    // Space is pressed on every stop except these three, which would close the window, start the
    // update or open the menu; every other stop must take Space and still pass Tab on.
    const QStringList actions{"Button3", "ButtonDowndate", "ButtonListingAddress"};
    for (int i = 1; i < walk.size(); ++i) {
        if (!actions.contains(forward.last()))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        tabOn(Qt::Key_Tab);
        forward << focusedControl();
        QWidget* focused = QApplication::focusWidget();
        // One rectangle per Tab, in window coordinates, starting with PageControl1; places[i]
        // therefore belongs to forward[i + 1], as the failure message reads them.
        places << QRect(focused->mapTo(form.get(), QPoint(0, 0)), focused->size());
    }
    QCOMPARE(forward, walk);
    // From the tabs to "退出", each stop follows the one before it on screen.
    for (qsizetype i = 1; i < places.size(); ++i)
        QVERIFY2(FollowsOnScreen(places[i - 1], places[i]),
                 qPrintable(forward[i] + " before " + forward[i + 1]));
    // Backtab walks the same round backwards from Button3; prepending rebuilds it in forward order
    // to compare with walk.
    QStringList backward{focusedControl()};
    for (int i = 1; i < walk.size(); ++i) {
        tabOn(Qt::Key_Backtab);
        backward.prepend(focusedControl());
    }
    QCOMPARE(backward, walk);

    QDesktopServices::unsetUrlHandler("http");
    QVERIFY(form->isVisible());
    // Space on a stop such as the schedule or a link must not delete any channel file or write the
    // clean-up script.
    QVERIFY2(QFile::exists(workDir() + "01.txt") && QFile::exists(workDir() + "02.txt"),
             "no channel file may be deleted");
    QVERIFY(!QFile::exists(workDir() + "Del.bat"));
}

// The first focus (and Tab) arriving in the channel list selects and shows nothing; the arrow
// keys then select from the first row and show its schedule.
void TestWindow::focusArrivingInListShowsNothing() {
    WriteTestFile(workDir() + "01.txt", "06:00 news");
    WriteTestFile(workDir() + "02.txt", "07:00 weather");
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Pass 0 checks the first focus after showing; pass 1 the focus that Tab brings from
    // ChannelFilterEdit, the control before TVList.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(focusedControl(), QStringLiteral("TVList"));
        QCOMPARE(form->TVList->currentRow(), -1);
        QVERIFY(!form->TVList->selectionModel()->hasSelection());
        QCOMPARE(form->TVListBox->toPlainText(), QString());
        form->ChannelFilterEdit->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Down with no current row selects row 0 and shows its schedule under the heading 【name】.
    QTest::keyClick(form->TVList, Qt::Key_Down);
    QCOMPARE(form->TVList->currentRow(), 0);
    QVERIFY(form->TVList->selectionModel()->isRowSelected(0));
    QCOMPARE(form->TVListBox->toPlainText(),
             QStringLiteral("【%1】\n06:00 news").arg(form->TVList->items().at(0)));
}

// The update button's context menu, which sets the listing address and the channels chosen,
// opens with Shift+F10 as on the Linux desktops (the menu key is Qt's own).
void TestWindow::listingAddressMenuFromKeyboard() {
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->ButtonDowndate->setFocus();
    // The menu runs its own event loop: look at it from inside, then leave it with Escape.
    QStringList entries;
    // keyClick blocks while the menu runs its own loop, so a 10 ms timer polls for the popup from
    // inside that loop, records its entries and closes it.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            watch.stop();
            for (const QAction* action : popup->actions())
                entries << action->text();
            QTest::keyClick(popup, Qt::Key_Escape);
        }
    });
    watch.start(10);
    QTest::keyClick(form->ButtonDowndate, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_COMPARE(entries,
                 (QStringList{QStringLiteral("设置列表地址..."), QStringLiteral("选择频道...")}));
    QVERIFY(!QApplication::activePopupWidget());
    // No Del.bat shows Shift+F10 opened the menu and did not set off the update as a click would.
    QVERIFY(!QFile::exists(workDir() + "Del.bat")); // the update did not start
}

void TestWindow::accessibleRolesAndNames_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown"); // shown and focusable, or hidden and out of reach
    // Each row is named after its control; the role is stored as an int and cast back in the slot.
    const auto row = [](const char* control, QAccessible::Role role, const QString& name,
                        bool shown) {
        QTest::newRow(control) << control << int(role) << name << shown;
    };
    row("Form1", QAccessible::Window, "TelmoraV1.12.20101008", true);
    row("Image1", QAccessible::Graphic, "Telmora 标题图片", true);
    row("Label4", QAccessible::Link, "Ostrel网", true);
    row("Button3", QAccessible::Button, "退出", true);
    row("TVList", QAccessible::List, "频道列表", true);
    row("TVListBox", QAccessible::EditableText, "节目表", true);
    row("Memo1", QAccessible::EditableText, "更新说明", true);
    row("Edit_Ver", QAccessible::EditableText, "版本", true);
    row("Memo2", QAccessible::EditableText, "关于我们", true);
    row("Label12", QAccessible::Link, "[Quenlo网]", true);
    row("ProgressBar1", QAccessible::ProgressBar, "更新进度", true);
    row("SBPanel0", QAccessible::StaticText, kCountText.arg(0), true);
    // Button_DelFile, LoadData and TVFilepathList lie beyond the client area, so they must read as
    // invisible and not focusable; TVFilepathList's null name skips the name check.
    row("Button_DelFile", QAccessible::Button, "Button_DelFile", false);
    row("LoadData", QAccessible::Button, "初始化", false);
    row("TVFilepathList", QAccessible::List, QString(), false);
}

void TestWindow::accessibleRolesAndNames() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(bool, shown);
    form = std::make_unique<TForm1>();
    form->show();
    // "Form1" stands for the window itself, which findChild would not return.
    QWidget* widget = control == "Form1" ? form.get() : form->findChild<QWidget*>(control);
    QVERIFY(widget);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Role(role));
    // isNull rather than isEmpty: only a null name skips the check, an empty one still has to
    // match.
    if (!name.isNull())
        QCOMPARE(accessible->text(QAccessible::Name), name);
    // Walks up to the page that holds the control and makes it current, so invisible reflects the
    // control's own state, not a page lying behind another.
    for (QWidget* page = widget; page; page = page->parentWidget())
        if (form->PageControl1->indexOf(page) >= 0)
            form->PageControl1->setCurrentWidget(page);
    QCOMPARE(!accessible->state().invisible, shown);
    if (!shown)
        QVERIFY(!accessible->state().focusable);
}

// What a screen reader finds walking the window: none of the controls beyond the client area,
// a name in Chinese for every control that shows (a label reads its own text), and the search
// page's count read as shown.
void TestWindow::screenReadersSeeWhatShows() {
    // 01.txt holds one NBA line, so the search at the end finds exactly one result.
    WriteTestFile(workDir() + "01.txt", "19:00 NBA 直播\n20:00 电视剧\n");
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The controls beyond the client area; reaching any of them on the walk fails.
    const QSet<QString> outside{"Label2",         "Label3",         "Edit1",
                                "Edit2",          "LoadData",       "filepathList",
                                "TVFilepathList", "Button_DelFile", "Button_ChuShiHua"};
    // The roles that need a name; containers and other roles go unchecked.
    const QSet<QAccessible::Role> controls{
        QAccessible::PushButton,  QAccessible::List,     QAccessible::EditableText,
        QAccessible::StaticText,  QAccessible::Link,     QAccessible::Graphic,
        QAccessible::ProgressBar, QAccessible::PageTab,  QAccessible::Tree,
        QAccessible::Table,       QAccessible::ComboBox, QAccessible::CheckBox};
    // True when any character lies in the CJK Unified Ideographs block, U+4E00 to U+9FFF.
    const auto chinese = [](const QString& text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
    };
    QStringList reached, unnamed;
    // A std::function so the lambda can call itself on each child; it covers the whole
    // accessibility tree depth first, and `reached` and `unnamed` gather what it finds across all
    // the pages.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        const QObject* object = node->object();
        const QString id = object ? object->objectName() : QString();
        if (outside.contains(id))
            reached << id;
        const QString name = node->text(QAccessible::Name);
        // A label reads what it shows, and one that shows nothing has nothing to read.
        const auto* label = qobject_cast<const QLabel*>(object);
        // A label passes with any name, or with none when it shows no text; any other control
        // needs a name with at least one Chinese character.
        const bool named = label ? !name.isEmpty() || label->text().isEmpty() : chinese(name);
        if (!node->state().invisible && controls.contains(node->role()) && !named)
            unnamed << QStringLiteral("%1 (%2): \"%3\"").arg(id).arg(int(node->role())).arg(name);
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i))
                walk(child);
    };
    // Each page is made current in turn, since controls on the pages behind read as invisible and
    // would slip past the name check.
    for (int page = 0; page < form->PageControl1->count(); ++page) {
        form->PageControl1->setCurrentIndex(page);
        walk(QAccessible::queryAccessibleInterface(form.get()));
    }
    QVERIFY2(reached.isEmpty(), qPrintable(reached.join(u", ")));
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", ")));

    form->PageControl1->setCurrentWidget(form->TabSheet4);
    QTest::keyClicks(form->ProgrammeSearchEdit, "nba");
    // QTRY_ because results arrive as the search runs after typing.
    QTRY_COMPARE(form->ProgrammeSearchResults->topLevelItemCount(), 1);
    QAccessibleInterface* count =
        QAccessible::queryAccessibleInterface(form->ProgrammeSearchSummary);
    QVERIFY(!form->ProgrammeSearchSummary->text().isEmpty());
    // The summary's accessible name is exactly its shown text.
    QCOMPARE(count->text(QAccessible::Name), form->ProgrammeSearchSummary->text());
    auto* clear = form->ProgrammeSearchEdit->findChild<QToolButton*>();
    QVERIFY(clear);
    QCOMPARE(QAccessible::queryAccessibleInterface(clear)->text(QAccessible::Name),
             QStringLiteral("清除搜索"));
}

void TestWindow::progressBarExposesValue() {
    form = std::make_unique<TForm1>();
    form->ProgressBar1->setValue(40);
    // valueInterface gives the bar's value and range as assistive software reads them.
    QAccessibleValueInterface* value =
        QAccessible::queryAccessibleInterface(form->ProgressBar1)->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), 40);
    QCOMPARE(value->maximumValue().toInt(), 100);
}

// A content until close begins with the maximum 0: the bar must look empty and stay still, not
// run a busy animation.
void TestWindow::unknownLengthShowsAnEmptyStillBar() {
    form = std::make_unique<TForm1>();
    // A maximum of 0 means an unknown length; 40000 bytes then arrive.
    form->IdHTTP1WorkBegin(0);
    form->IdHTTP1Work(40000);
    // Two grabs 300 ms apart must be equal: any busy animation would change the picture in
    // between.
    const QImage unknown = form->ProgressBar1->grab().toImage();
    QTest::qWait(300);
    QCOMPARE(form->ProgressBar1->grab().toImage(), unknown);
    // An empty 0 to 100 bar at 0 must look the same as the unknown-length bar.
    form->ProgressBar1->setRange(0, 100);
    form->ProgressBar1->setValue(0);
    QCOMPARE(form->ProgressBar1->grab().toImage(), unknown);
}

void TestWindow::scanOrderAndChannelTest() {
    // The form starts over an empty folder; the files come after it, so only the explicit scan
    // below finds them.
    form = std::make_unique<TForm1>();
    const QString dir = workDir();
    WriteTestFile(dir + "01.txt", "a");
    WriteTestFile(dir + "QVOX-2.TXT", "b");
    WriteTestFile(dir + "hunan卫视.Txt", "c");
    // Some of these names are listed and some are not; the expected set below is exact, so every
    // name outside it must be left out of the scan.
    WriteTestFile(dir + "abctxt", "d");
    WriteTestFile(dir + ".hidden.txt", "e");
    WriteTestFile(dir + "a.tXt", "not a channel");
    WriteTestFile(dir + "qvox.zip", "not a channel");
    // Files at depths 1 and 2 under folders named like channel files check the breadth-first walk
    // and that folders are never listed.
    WriteTestFile(dir + "deeper.txt/x/18.txt", "depth 2");
    WriteTestFile(dir + "deeper.txt/sub.txt", "depth 1");
    WriteTestFile(dir + "other/dongfang.txt", "depth 1, empty name");

    form->LoadDataClick();
    const QStringList paths = form->TVFilepathList->items();
    const QStringList names = form->TVList->items();
    // The two lists run in parallel: entry i of each is the same channel.
    QCOMPARE(paths.size(), names.size());
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()),
             (QSet<QString>{dir + "01.txt", dir + "QVOX-2.TXT", dir + "hunan卫视.Txt",
                            dir + "abctxt", dir + ".hidden.txt", dir + "deeper.txt/x/18.txt",
                            dir + "deeper.txt/sub.txt", dir + "other/dongfang.txt"}));
    // Each name is DisplayName of the bare file name, without its folders.
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(names[i], DisplayName(QFileInfo(paths[i]).fileName()));
    // Breadth-first: the top folder's files, then the first level, then the second.
    const auto depth = [&](const QString& path) { return path.mid(dir.size()).count('/'); };
    // depth counts the '/' after the working folder's path, 0 for the top folder and 2 for
    // deeper.txt/x/18.txt, the only file at depth 2 and so the last.
    for (int i = 1; i < paths.size(); ++i)
        QVERIFY2(depth(paths[i - 1]) <= depth(paths[i]), qPrintable(paths.join('\n')));
    QCOMPARE(paths.last(), dir + "deeper.txt/x/18.txt");
    // A folder named like a channel is walked, never listed.
    const QStringList folders = form->filepathList->items();
    // The folders walked, each with a trailing '/', the depth-2 one last.
    QCOMPARE(QSet<QString>(folders.begin(), folders.end()),
             (QSet<QString>{dir + "deeper.txt/", dir + "other/", dir + "deeper.txt/x/"}));
    QCOMPARE(folders.last(), dir + "deeper.txt/x/");
    // Eight channels, one for each path.
    QCOMPARE(form->statusText(), kCountText.arg(8));

    // A second scan over the unchanged folder leaves the lists exactly as they were.
    form->LoadDataClick();
    QCOMPARE(form->TVFilepathList->items(), paths);
    QCOMPARE(form->TVList->items(), names);
    // Three folders again: a rescan replaces the folder list instead of appending to it.
    QCOMPARE(form->filepathList->count(), 3);
}

void TestWindow::scanOfMissingFolderCountsZero() {
    form = std::make_unique<TForm1>();
    // Written after the constructor, so the explicit scan is what finds it.
    WriteTestFile(workDir() + "01.txt", "a");
    form->LoadDataClick();
    QCOMPARE(form->TVList->count(), 1);
    // With the working folder itself gone, the scan must empty both lists and count zero rather
    // than keep the old entries.
    QDir(workDir()).removeRecursively();
    form->LoadDataClick();
    QCOMPARE(form->TVList->count(), 0);
    QCOMPARE(form->TVFilepathList->count(), 0);
    QCOMPARE(form->statusText(), kCountText.arg(0));
}

void TestWindow::refreshTickReplacesListsAtOnce() {
    const QString dir = workDir();
    // Five files at depths 0 to 2 with mixed case, found by the constructor's scan.
    for (const char* name : {"b.txt", "A.txt", "sub/c.txt", "sub/deeper/01.txt", "z/x.TXT"})
        WriteTestFile(dir + name, "");
    form = std::make_unique<TForm1>();
    const QStringList paths = form->TVFilepathList->items();
    const QStringList names = form->TVList->items();
    QCOMPARE(paths.size(), 5);

    WriteTestFile(dir + "c.txt", "");
    WriteTestFile(dir + "sub/a.txt", "");
    // Calls the refresh timer's handler directly, as one tick would.
    form->Timer_ChuShiHuaTimer();
    // The walk runs on a worker thread; until its listing is shown, the lists keep the old one.
    QCOMPARE(form->TVFilepathList->items(), paths);
    QCOMPARE(form->TVList->items(), names);
    QTRY_COMPARE(form->TVList->count(), 7);

    // Each folder by name, breadth-first, the two lists parallel.
    const QStringList expected = {
        "A.txt", "b.txt", "c.txt", "sub/a.txt", "sub/c.txt", "z/x.TXT", "sub/deeper/01.txt"};
    // Worked order: the top folder's A.txt, b.txt, c.txt, by name with case ignored, then sub/ and
    // z/ at depth 1, then sub/deeper/ at depth 2.
    QStringList expectedPaths, expectedNames;
    for (const QString& path : expected) {
        expectedPaths << dir + path;
        expectedNames << DisplayName(QFileInfo(path).fileName());
    }
    QCOMPARE(form->TVFilepathList->items(), expectedPaths);
    QCOMPARE(form->TVList->items(), expectedNames);
    QCOMPARE(form->filepathList->items(),
             (QStringList{dir + "sub/", dir + "z/", dir + "sub/deeper/"}));
    QCOMPARE(form->statusText(), kCountText.arg(7));
}

void TestWindow::viewShowsSchedule() {
    // The file holds raw bytes with CRLF line ends; the view must show them as the text compared
    // below, line ends dropped.
    WriteTestFile(workDir() + "01.txt",
                  "19:00 \xcd\xed\xbc\xe4\xd0\xc2\xce\xc5\r\n20:00 \x81\x5c\r\n");
    form = std::make_unique<TForm1>();
    QCOMPARE(form->TVList->count(), 1);
    // setCurrentRow emits the row-change signal just as a click would, so the view handler runs.
    form->TVList->setCurrentRow(0); // a user's selection, through the signal
    // The memo's first line is the channel name in 【】, then each line of the file.
    QCOMPARE(form->TVListBox->toPlainText(),
             QStringLiteral("【QVOX-1台】\n19:00 晚间新闻\n20:00 乗"));
    QVERIFY(errorBoxes.isEmpty());
}

void TestWindow::viewOfEmptyFile() {
    // dongfang.txt has an empty display name, so the memo shows only 【】, with no lines after it.
    WriteTestFile(workDir() + "dongfang.txt", "");
    form = std::make_unique<TForm1>();
    form->TVList->setCurrentRow(0);
    QCOMPARE(form->TVListBox->toPlainText(), QStringLiteral("【】"));
}

void TestWindow::viewOfUnreadableFileKeepsMemo() {
    WriteTestFile(workDir() + "02.txt", "gone soon");
    form = std::make_unique<TForm1>();
    form->TVListBox->setPlainText("what the user typed");
    // Removed after the scan, so the list still offers it; row 0 is this channel, the only one.
    QFile::remove(workDir() + "02.txt");
    form->TVList->setCurrentRow(0);
    // One error box naming the path, and the memo keeps the user's text instead of being cleared.
    QCOMPARE(errorBoxes.size(), 1);
    QVERIFY2(errorBoxes.first().contains(workDir() + "02.txt"), qPrintable(errorBoxes.first()));
    QCOMPARE(form->TVListBox->toPlainText(), QStringLiteral("what the user typed"));
}

void TestWindow::viewOpensAtProgrammeOnNow_data() {
    QTest::addColumn<QByteArray>("schedule");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QList<int>>("marked"); // memo lines: 0 is the heading
    QTest::addColumn<bool>("atTop");
    QTest::newRow("times: mark on now, scrolled")
        << halfHourly() << QTime(10, 10) << QList<int>{21} << false;
    QTest::newRow("times, nothing on yet: next in view")
        << QByteArray("22:00 a\n23:00 b\n") << QTime(8, 0) << QList<int>{} << true;
    QTest::newRow("small hours of a day past midnight: its 00:30 marked")
        << QByteArray("06:00 a\n20:00 b\n00:30 c\n01:30 d\n") << QTime(0, 45) << QList<int>{3}
        << true;
    // 200 lines with no times: nothing to mark, and the view stays at the heading.
    QTest::newRow("no times: heading at top")
        << QByteArray("欢迎收看\n").repeated(200) << QTime(20, 10) << QList<int>{} << true;
}

void TestWindow::viewOpensAtProgrammeOnNow() {
    QFETCH(QByteArray, schedule);
    QFETCH(QTime, now);
    QFETCH(QList<int>, marked);
    QFETCH(bool, atTop);
    WriteTestFile(workDir() + "01.txt", schedule);
    // A second channel with a mark of its own, opened first.
    WriteTestFile(workDir() + "02.txt", halfHourly());
    form = std::make_unique<TForm1>();
    // clock is the form's time source; a fixed moment makes the mark predictable.
    form->clock = [now] { return QDateTime(QDate(2010, 10, 8), now); };
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Coming from a channel scrolled and marked elsewhere: nothing of its view may stay.
    form->TVList->setCurrentRow(1);
    // Row 1 was opened first, so row 0 opens after the form has scrolled and marked another
    // schedule.
    form->TVList->setCurrentRow(0);

    // The memo's text stays the heading and the file's lines, whatever is marked.
    const QString text = ChannelTextLines(schedule).join(u'\n');
    // ChannelTextLines is the split the window uses for the memo's text.
    QCOMPARE(form->TVListBox->toPlainText(), QStringLiteral("【QVOX-1台】\n") + text);
    QCOMPARE(markedLines(form->TVListBox), marked);
    if (atTop) {
        QCOMPARE(firstVisibleLine(form->TVListBox), 0);
    } else {
        // The line before the programme on now stands at the top, for context.
        QCOMPARE(firstVisibleLine(form->TVListBox), marked.first() - 1);
    }
}

void TestWindow::markMovesAtNextMinute() {
    WriteTestFile(workDir() + "01.txt", halfHourly());
    form = std::make_unique<TForm1>();
    QDateTime now(QDate(2010, 10, 8), QTime(20, 29, 59, 900));
    // Captured by reference, so changing now moves the form's clock too.
    form->clock = [&now] { return now; };
    form->TVList->setCurrentRow(0);
    QCOMPARE(markedLines(form->TVListBox), QList<int>{41});
    now = now.addMSecs(100); // 20:30: the next programme
    QTRY_COMPARE_WITH_TIMEOUT(markedLines(form->TVListBox), QList<int>{42}, 2000);
    // The mark moved without reading the file again.
    QFile::remove(workDir() + "01.txt");
    // Removing the file and seeing no error box shows the mark moved over the text already loaded.
    QVERIFY(errorBoxes.isEmpty());
}

void TestWindow::searchPageFindsAndOpens() {
    WriteTestFile(workDir() + "01.txt", "19:00 晚间新闻\n20:00 电视剧\n");
    WriteTestFile(workDir() + "02.txt", halfHourly() + "23:45 NBA 直播\n");
    form = std::make_unique<TForm1>();
    // Noon, so the 23:45 programme still lies ahead.
    form->clock = [] { return QDateTime(QDate(2010, 10, 8), QTime(12, 0)); };
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->PageControl1->count(), 5);
    QCOMPARE(form->PageControl1->tabText(4), QStringLiteral("节目搜索"));

    // Ctrl+F from the channel list goes to the search field.
    form->TVList->setFocus();
    QTest::keyClick(form->TVList, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet4);
    QVERIFY(form->ProgrammeSearchEdit->hasFocus());

    QTest::keyClicks(form->ProgrammeSearchEdit, "nba");
    // QTRY_ because results arrive as the search runs after typing.
    QTRY_COMPARE(form->ProgrammeSearchResults->topLevelItemCount(), 1);
    const QTreeWidgetItem* hit = form->ProgrammeSearchResults->topLevelItem(0);
    QCOMPARE(hit->text(0), QStringLiteral("QVOX-2台"));
    // The date as the schedules' day headings write it, the time once.
    QCOMPARE(hit->text(1), QStringLiteral("2010-10-08 星期五"));
    QCOMPARE(hit->text(2), QStringLiteral("23:45"));
    QCOMPARE(hit->text(3), QStringLiteral("NBA 直播"));

    // Enter opens the channel on the first page at that line.
    QTest::keyClick(form->ProgrammeSearchEdit, Qt::Key_Return);
    // Enter in the field opened the first result: row 1 of the list, QVOX-2台, with its line
    // selected in the memo.
    QCOMPARE(form->PageControl1->currentIndex(), 0);
    QCOMPARE(form->TVList->currentRow(), 1);
    QCOMPARE(form->TVListBox->textCursor().blockNumber(), 49);
    QCOMPARE(form->TVListBox->textCursor().selectedText(), QStringLiteral("23:45 NBA 直播"));

    // A rescan drops the index; the next search reads the files again.
    WriteTestFile(workDir() + "03.txt", "21:00 nba 重播\n");
    // 03.txt is new after the first search; the rescan is what brings it into the next one.
    form->LoadDataClick();
    form->PageControl1->setCurrentWidget(form->TabSheet4);
    // setText rather than typing: the search follows the field's change either way.
    form->ProgrammeSearchEdit->setText("NBA");
    QTRY_COMPARE(form->ProgrammeSearchResults->topLevelItemCount(), 2);
    // Both hits lie after noon, so the earlier one, 21:00 on QVOX-3台, comes first.
    QCOMPARE(form->ProgrammeSearchResults->topLevelItem(0)->text(0), QStringLiteral("QVOX-3台"));

    // Down in the field moves to the next result, and Enter opens that one.
    QTest::keyClick(form->ProgrammeSearchEdit, Qt::Key_Down);
    // Down moves the results' current item while the focus stays in the field; Enter then opens
    // the second hit, the 23:45 line on QVOX-2台, row 1 of the list.
    QCOMPARE(form->ProgrammeSearchResults->indexOfTopLevelItem(
                 form->ProgrammeSearchResults->currentItem()),
             1);
    QVERIFY(form->ProgrammeSearchEdit->hasFocus());
    QTest::keyClick(form->ProgrammeSearchEdit, Qt::Key_Return);
    QCOMPARE(form->TVList->currentRow(), 1);
    QVERIFY(errorBoxes.isEmpty());
}

void TestWindow::searchListsEveryResult_data() {
    // byKeyboard chooses the End key in the results or the mouse wheel as the way to reach the
    // list's end.
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("End key in the list") << true;
    QTest::newRow("mouse wheel") << false;
}

void TestWindow::searchListsEveryResult() {
    QFETCH(bool, byKeyboard);
    WriteTestFile(workDir() + "01.txt", twoDaysOfGames());
    form = std::make_unique<TForm1>();
    form->clock = [] { return QDateTime(QDate(2010, 10, 8), QTime(12, 0)); };
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->PageControl1->setCurrentWidget(form->TabSheet4);
    QTest::keyClicks(form->ProgrammeSearchEdit, "nba");
    QTreeWidget* results = form->ProgrammeSearchResults;
    // The summary counts all 400 hits while the list holds fewer at first.
    QTRY_COMPARE(form->ProgrammeSearchSummary->text(), QStringLiteral("找到 400 条"));
    QVERIFY(results->topLevelItemCount() < 400);

    // Reaching the end of the list brings the rest.
    for (int i = 0; i < 20 && results->topLevelItemCount() < 400; ++i) {
        // At most 20 rounds, each of which may bring more rows; the loop stops once all 400 are
        // in.
        if (byKeyboard) {
            QTest::keyClick(results, Qt::Key_End);
        } else {
            const QPoint at = results->viewport()->rect().center();
            // An angleDelta of -2400 is 20 wheel notches down.
            QWheelEvent wheel(at, results->viewport()->mapToGlobal(at), {}, {0, -120 * 20},
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(results->viewport(), &wheel);
        }
        // Lets the list add the next rows before the count is read again.
        QApplication::processEvents();
    }
    QCOMPARE(results->topLevelItemCount(), 400);
    QSet<QString> titles;
    for (int row = 0; row < 400; ++row)
        titles << results->topLevelItem(row)->text(3);
    // 400 distinct titles: no result is listed twice and none is dropped.
    QCOMPARE(titles.size(), 400);
    // Earlier programmes come last, in time order: the last is the latest of them.
    const QTreeWidgetItem* last = results->topLevelItem(399);
    // Worked example: at noon #102 (102 × 7 = 714 minutes, 11:54) is still on until #103 at 12:01,
    // so the earlier programmes are #0 to #101, and the latest of them, #101 at 707 minutes,
    // 11:47, is last.
    QCOMPARE(last->text(1), QStringLiteral("2010-10-08 星期五"));
    QCOMPARE(last->text(2), QStringLiteral("11:47"));
    QCOMPARE(last->text(3), QStringLiteral("NBA #101;"));
    QVERIFY(errorBoxes.isEmpty());
}

void TestWindow::openedResultShowsItsDayHeading_data() {
    // text is what is searched, line the memo line the cursor lands on, topLine the first line in
    // view.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("topLine");
    // Memo line 0 is the channel's name, 1 the first day's heading, 202 the second's.
    QTest::newRow("near its heading") << "#2;" << 4 << 1;
    QTest::newRow("first of the second day") << "#200;" << 203 << 202;
    QTest::newRow("heading out of reach") << "#150;" << 152 << 151;
    QTest::newRow("listing without headings") << "show #10" << 11 << 10;
}

void TestWindow::openedResultShowsItsDayHeading() {
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, topLine);
    WriteTestFile(workDir() + "01.txt", twoDaysOfGames());
    WriteTestFile(workDir() + "02.txt", halfHourly().replace("节目", "Show #"));
    form = std::make_unique<TForm1>();
    form->clock = [] { return QDateTime(QDate(2010, 10, 8), QTime(12, 0)); };
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->PageControl1->setCurrentWidget(form->TabSheet4);
    QTest::keyClicks(form->ProgrammeSearchEdit, text);
    // Each text matches exactly one programme across the two files.
    QTRY_COMPARE(form->ProgrammeSearchSummary->text(), QStringLiteral("找到 1 条"));
    QTreeWidget* results = form->ProgrammeSearchResults;
    // A double click comes after the press and release of the first click.
    const QPoint place = results->visualItemRect(results->topLevelItem(0)).center();
    // A plain click first, so the double click comes as a real user's would.
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, place);
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, place);
    QCOMPARE(form->PageControl1->currentIndex(), 0);
    QCOMPARE(form->TVListBox->textCursor().blockNumber(), line);
    QCOMPARE(firstVisibleLine(form->TVListBox), topLine);
    QVERIFY(errorBoxes.isEmpty());
}

void TestWindow::dataAgeInStatusBar() {
    WriteTestFile(workDir() + "01.txt", "a");
    WriteTestFile(workDir() + "02.txt", "b");
    const QDateTime fetched(QDate(2010, 10, 8), QTime(6, 30));
    // 01.txt is dated 06:30 and 02.txt three days earlier; the newer time is the one shown.
    for (const char* name : {"01.txt", "02.txt"}) {
        QFile file(workDir() + name);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // setFileTime works on an open file, hence the open first.
        QVERIFY(file.setFileTime(name == QByteArrayView("01.txt") ? fetched : fetched.addDays(-3),
                                 QFileDevice::FileModificationTime));
    }
    form = std::make_unique<TForm1>();
    // Exactly seven days after the newest file the label shows the time as current.
    form->clock = [fetched] { return fetched.addDays(7); };
    form->LoadDataClick();
    QCOMPARE(form->statusText(), kCountText.arg(2));
    // The files' times are read on a worker thread, and shown when that ends.
    QTRY_VERIFY(!form->DataAgeLabel->isHidden());
    // QTRY_ because the label is filled only when the worker's reading of the times ends.
    QTRY_COMPARE(form->DataAgeLabel->text(), QStringLiteral("节目数据：2010-10-08 06:30"));

    // One minute past seven days the text switches to the expired form, with the same time.
    form->clock = [fetched] { return fetched.addDays(7).addSecs(60); };
    form->LoadDataClick();
    QTRY_COMPARE(form->DataAgeLabel->text(), QStringLiteral("节目数据已过期：2010-10-08 06:30"));
    // The channel count is still shown as before.
    QCOMPARE(form->statusText(), kCountText.arg(2));

    // With the folder gone there are no times to show, and the label hides again.
    QDir(workDir()).removeRecursively();
    form->LoadDataClick();
    QTRY_VERIFY(form->DataAgeLabel->isHidden());
}

TELMORA_TEST_MAIN_GUI(TestWindow)
#include "test_window.moc"
