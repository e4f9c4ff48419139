// Reminders as the user sets them in the window: 提醒我 in the context menu (right click, the
// Menu key) and Ctrl+R on the schedule, the search results and "正在播出"; the marks they leave,
// the dialog "提醒", what the settings keep across starts, and the matching after an update.
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/now_page.h"
#include "form/reminder_dialog.h"
#include "form/unit1.h"
#include "notify/reminder_keeper.h"
#include "settings/reminder_settings.h"
#include "store/workdir.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

class TestRemindersWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void userInput_data();
    void userInput();
    void marksOnEveryPage();
    void dialog();
    void keptAcrossStarts();
    void matchedAfterUpdate();

private:
    std::unique_ptr<TForm1> form;
    QDateTime now;
    void startForm();
    void give(const QString& input);
    void showChannel(int row);
    // The caret (by a click) on the schedule's line that starts with TIME; its place in the view.
    QPoint clickScheduleLine(const QString& time);
    void search(const QString& text);
    // Right click at AT on WIDGET's viewport, or the Menu key on WIDGET; picks 提醒我.
    void remindByMenu(QAbstractScrollArea* widget, const QPoint& at, bool byKey);
    QString remindersSet() const;
};

void TestRemindersWindow::init() {
    SetErrorBoxHandler([](const QString& message) { QFAIL(qPrintable(message)); });
    QDir(workingFolderPath()).removeRecursively();
    WriteTestFile(workingFolderPath() + "01.txt", "19:00 晚间新闻\n20:00 电视剧\n21:00 天气\n");
    WriteTestFile(workingFolderPath() + "02.txt", "18:00 早间\n19:30 午间 新闻\n22:00 夜场\n");
    // Later than any real clock: the window reads its clock before the test sets its own.
    now = QDateTime(QDate(2099, 12, 17), QTime(18, 30));
    startForm();
}

void TestRemindersWindow::startForm() {
    form = std::make_unique<TForm1>();
    form->clock = [this] { return now; };
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form->TVList->count(), 2);
}

void TestRemindersWindow::cleanup() {
    form.reset();
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Telmora", "Telmora").clear();
    SetErrorBoxHandler({});
}

void TestRemindersWindow::showChannel(int row) {
    form->PageControl1->setCurrentWidget(form->TabSheet1);
    const QRect place = form->TVList->visualRect(form->TVList->model()->index(row, 0));
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      form->TVList->viewport()->mapTo(form.get(), place.center()));
    QCOMPARE(form->TVList->currentRow(), row);
}

QPoint TestRemindersWindow::clickScheduleLine(const QString& time) {
    QPlainTextEdit* memo = form->TVListBox;
    QTextBlock block = memo->document()->firstBlock();
    while (block.isValid() && !block.text().startsWith(time))
        block = block.next();
    if (!block.isValid())
        return {};
    const QPoint at = memo->cursorRect(QTextCursor(block)).center() + QPoint(20, 0);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      memo->viewport()->mapTo(form.get(), at));
    return at;
}

void TestRemindersWindow::search(const QString& text) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), form->ProgrammeSearchEdit);
    // As an input method commits the Chinese text.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(form->ProgrammeSearchEdit, &commit);
    QTRY_VERIFY(form->ProgrammeSearchSummary->text().startsWith(QStringLiteral("找到")));
}

void TestRemindersWindow::remindByMenu(QAbstractScrollArea* widget, const QPoint& at, bool byKey) {
    // Picks 提醒我 by Enter once the menu is open; a menu that never opens fails, never hangs.
    bool picked = false;
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (menu->activeAction() && menu->activeAction()->text().startsWith("提醒我")) {
            QTest::keyClick(menu, Qt::Key_Return);
            picked = true;
        }
        menu->close();
    });
    if (byKey)
        QTest::keyClick(widget, Qt::Key_Menu);
    else
        QTest::mouseClick(form->windowHandle(), Qt::RightButton, {},
                          widget->viewport()->mapTo(form.get(), at));
    QTRY_VERIFY(picked);
    QTest::qWait(0);
}

// Inputs: "schedule N HH:MM" (the channel in row N, a click on the line at HH:MM), "search TEXT",
// "search row N" (a click on it), "now row N column C" (a click on that cell of 正在播出), and
// then "Ctrl+R", "menu" (right click where the last click went) or "Menu key".
void TestRemindersWindow::give(const QString& input) {
    static QPoint lastClick;
    static QAbstractScrollArea* lastWidget = nullptr;
    const QStringList words = input.split(' ');
    if (words[0] == "schedule") {
        showChannel(words[1].toInt());
        lastClick = clickScheduleLine(words[2]);
        QVERIFY2(!lastClick.isNull(), qPrintable(input));
        lastWidget = form->TVListBox;
    } else if (input.startsWith("search row ")) {
        QTreeWidget* results = form->ProgrammeSearchResults;
        lastClick = results->visualItemRect(results->topLevelItem(words[2].toInt())).center();
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, lastClick);
        lastWidget = results;
    } else if (words[0] == "search") {
        search(words[1]);
        lastWidget = form->ProgrammeSearchResults;
    } else if (words[0] == "now") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
        QTableView* view = form->TabSheetNow->NowView;
        lastClick =
            view->visualRect(view->model()->index(words[2].toInt(), words[4].toInt())).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, lastClick);
        lastWidget = view;
    } else if (input == "Ctrl+R") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
    } else if (input == "menu" || input == "Menu key") {
        remindByMenu(lastWidget, lastClick, input == "Menu key");
    } else if (input.startsWith("clock ")) {
        now.setTime(QTime::fromString(input.mid(6), "HH:mm"));
    } else {
        QFAIL(qPrintable("unknown input " + input));
    }
}

QString TestRemindersWindow::remindersSet() const {
    QStringList set;
    for (const Reminder& reminder : form->reminders->reminders())
        set << QStringLiteral("%1 %2 %3")
                   .arg(reminder.channelName,
                        reminder.start.toLocalTime().toString(QStringLiteral("HH:mm")),
                        reminder.title);
    return set.join(" / ");
}

void TestRemindersWindow::userInput_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("set");    // the reminders, earliest first
    QTest::addColumn<QString>("status"); // how the status line begins
    const auto row = [](const char* name, const QStringList& inputs, const char* set,
                        const char* status) {
        QTest::newRow(name) << inputs << QString::fromUtf8(set) << QString::fromUtf8(status);
    };
    // The schedule.
    row("schedule, Ctrl+R", {"schedule 0 20:00", "Ctrl+R"}, "QVOX-1台 20:00 电视剧",
        "已设置提醒(提前 5 分钟): QVOX-1台");
    row("schedule, right click", {"schedule 1 22:00", "menu"}, "QVOX-2台 22:00 夜场", "已设置提醒");
    row("schedule, Menu key", {"schedule 0 21:00", "Menu key"}, "QVOX-1台 21:00 天气",
        "已设置提醒");
    row("schedule, Ctrl+R twice takes it back", {"schedule 0 20:00", "Ctrl+R", "Ctrl+R"}, "",
        "已取消提醒");
    row("schedule, the menu takes it back", {"schedule 0 20:00", "Ctrl+R", "menu"}, "",
        "已取消提醒");
    row("schedule, the programme on has begun", {"schedule 1 18:00", "Ctrl+R"}, "",
        "节目已开始,无法设置提醒");
    row("schedule, two channels",
        {"schedule 1 22:00", "Ctrl+R", "schedule 0 19:00", "Ctrl+R", "schedule 0 21:00", "Ctrl+R"},
        "QVOX-1台 19:00 晚间新闻 / QVOX-1台 21:00 天气 / QVOX-2台 22:00 夜场", "已设置提醒");
    // The search results, from the search field and from the list.
    row("search, Ctrl+R in the field", {"search 新闻", "Ctrl+R"}, "QVOX-1台 19:00 晚间新闻",
        "已设置提醒");
    row("search, Ctrl+R on a row", {"search 新闻", "search row 1", "Ctrl+R"},
        "QVOX-2台 19:30 午间 新闻", "已设置提醒");
    row("search, right click", {"search 新闻", "search row 1", "menu"}, "QVOX-2台 19:30 午间 新闻",
        "已设置提醒");
    row("search, Menu key", {"search 新闻", "search row 0", "Menu key"}, "QVOX-1台 19:00 晚间新闻",
        "已设置提醒");
    // 正在播出: a row's next programme, or the one on at a later moment.
    row("now, Ctrl+R on the channel", {"now row 0 column 0", "Ctrl+R"}, "QVOX-1台 19:00 晚间新闻",
        "已设置提醒");
    row("now, Ctrl+R on the programme on is its next", {"now row 1 column 1", "Ctrl+R"},
        "QVOX-2台 19:30 午间 新闻", "已设置提醒");
    row("now, right click on the next", {"now row 0 column 4", "menu"}, "QVOX-1台 19:00 晚间新闻",
        "已设置提醒");
    row("now, Menu key", {"now row 1 column 5", "Menu key"}, "QVOX-2台 19:30 午间 新闻",
        "已设置提醒");
}

void TestRemindersWindow::userInput() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, set);
    QFETCH(QString, status);
    form->TVList->setFocus();
    for (const QString& input : inputs)
        give(input);
    QCOMPARE(remindersSet(), set);
    QVERIFY2(form->statusText().startsWith(status), qPrintable(form->statusText()));
}

void TestRemindersWindow::marksOnEveryPage() {
    give("schedule 0 21:00");
    give("Ctrl+R");
    // The schedule: the line has the mark's background.
    const QList<QTextEdit::ExtraSelection> marks = form->TVListBox->extraSelections();
    QVERIFY(std::any_of(marks.cbegin(), marks.cend(), [](const QTextEdit::ExtraSelection& mark) {
        return mark.cursor.block().text() == "21:00 天气" &&
               mark.format.background() != Qt::NoBrush;
    }));
    // The search results: the title carries the mark.
    give("search 天气");
    QCOMPARE(form->ProgrammeSearchResults->topLevelItem(0)->text(3), QStringLiteral("◎ 天气"));
    // 正在播出, at 20:30: the next programme of channel 1.
    give("clock 20:30");
    give("now row 0 column 4");
    const QAbstractItemModel* model = form->TabSheetNow->NowView->model();
    QCOMPARE(model->index(0, NowOverviewModel::NextColumn).data().toString(),
             QStringLiteral("◎ 天气"));
    QCOMPARE(model->index(0, NowOverviewModel::NowColumn).data().toString(),
             QStringLiteral("电视剧"));
    // Taken back there, every mark goes.
    give("Ctrl+R");
    QCOMPARE(model->index(0, NowOverviewModel::NextColumn).data().toString(),
             QStringLiteral("天气"));
    QCOMPARE(form->ProgrammeSearchResults->topLevelItem(0)->text(3), QStringLiteral("天气"));
    give("schedule 0 21:00");
    for (const QTextEdit::ExtraSelection& mark : form->TVListBox->extraSelections())
        QVERIFY(mark.cursor.block().text() != "21:00 天气");
}

void TestRemindersWindow::dialog() {
    for (const char* time : {"19:00", "20:00", "21:00"}) {
        give(QStringLiteral("schedule 0 %1").arg(time));
        give("Ctrl+R");
    }
    QStringList steps;
    const auto useDialog = [&](ReminderDialog* dialog) {
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QCOMPARE(dialog->windowTitle(), "提醒");
        QCOMPARE(dialog->list->topLevelItemCount(), 3);
        QCOMPARE(dialog->list->topLevelItem(0)->text(2), "晚间新闻");
        QCOMPARE(dialog->focusWidget(), dialog->list);
        // The Delete key on the first row, then a click on 删除 for the next.
        QTest::keyClick(dialog->list, Qt::Key_Delete);
        steps << remindersSet();
        QTest::mouseClick(dialog->removeButton, Qt::LeftButton);
        steps << remindersSet();
        // The lead by keyboard: Alt+M reaches it.
        QTest::keyClick(dialog->windowHandle(), Qt::Key_M, Qt::AltModifier);
        QCOMPARE(dialog->focusWidget(), dialog->leadMinutes);
        QTest::keyClick(dialog->leadMinutes, Qt::Key_A, Qt::ControlModifier);
        // Taken once typed in full: not at "1", at Tab.
        QTest::keyClicks(dialog->leadMinutes, "15");
        steps << QString::number(form->reminders->leadMinutes());
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab);
        steps << QString::number(form->reminders->leadMinutes());
        QTest::mouseClick(dialog->removeButton, Qt::LeftButton);
        steps << (dialog->emptyNote->isVisible() ? "empty" : "not empty");
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    };
    // A dialog that never opens fails the test; one left open by a failure is closed, never hangs.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<ReminderDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        useDialog(dialog);
        dialog->reject();
    });
    QTest::keyClick(form->TVListBox, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(steps, (QStringList{"QVOX-1台 20:00 电视剧 / QVOX-1台 21:00 天气",
                                 "QVOX-1台 21:00 天气", "5", "15", "empty"}));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(SavedReminders().size(), 0);
    QCOMPARE(SavedLeadMinutes(), 15);
}

void TestRemindersWindow::keptAcrossStarts() {
    give("schedule 1 22:00");
    give("Ctrl+R");
    form.reset();
    startForm();
    QCOMPARE(remindersSet(), "QVOX-2台 22:00 夜场");
    // Past due by the time of the next start: dropped, never told.
    form.reset();
    now = now.addSecs(5 * 3600);
    startForm();
    // The window's first look at the reminders went by the real clock, before the test set its
    // own: the timer's next tick is run here.
    form->reminders->check();
    QCOMPARE(remindersSet(), "");
    QCOMPARE(SavedReminders().size(), 0);
}

void TestRemindersWindow::matchedAfterUpdate() {
    for (const char* input : {"schedule 0 20:00", "Ctrl+R", "schedule 1 22:00", "Ctrl+R"})
        give(input);
    // The new listing renames one programme and moves the other.
    WriteTestFile(workingFolderPath() + "01.txt", "19:00 晚间新闻\n20:00 电视剧 第2集\n");
    WriteTestFile(workingFolderPath() + "02.txt", "18:00 早间\n22:30 夜场\n");
    form->LoadDataClick();
    form->updateBroughtNewSchedules();
    QCOMPARE(remindersSet(), "QVOX-1台 20:00 电视剧 第2集");
    QVERIFY2(form->statusText().contains("1 个提醒的节目已不在新的节目表中"),
             qPrintable(form->statusText()));
}

TELMORA_TEST_MAIN_GUI(TestRemindersWindow)
#include "test_reminders_window.moc"
