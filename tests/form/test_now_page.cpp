// The page "正在播出" driven as a user drives it: the keys that reach it, the time buttons, and
// Enter or a double click on a row, which opens the channel on the first page at its programme.
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/now_page.h"
#include "form/unit1.h"
#include "store/workdir.h"

#include <QAccessible>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <memory>

class TestNowPage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void userInput_data();
    void userInput();
    void progressReadAsValue();

private:
    // INPUT: a key ("Ctrl+2", "Down", "Return", "Tab"), "click tab N", "click BUTTON" (an
    // object name of the page), "double click row N", "clock HH:MM" (the wall clock moves on).
    void give(const QString& input);
    // What the window shows: "page NAME", "focus NAME", "row N: CELLS" (the cells joined by
    // '|'), "opened LINE" (the first page shows a channel with LINE selected).
    QString seen(const QString& sees) const;

    std::unique_ptr<TForm1> form;
    QDateTime now;
};

void TestNowPage::init() {
    SetErrorBoxHandler([](const QString& message) { QFAIL(qPrintable(message)); });
    QDir(workingFolderPath()).removeRecursively();
    WriteTestFile(workingFolderPath() + "01.txt", "19:00 晚间新闻\n20:00 电视剧\n21:00 天气\n");
    WriteTestFile(workingFolderPath() + "02.txt", "06:00 早间\n12:00 午间\n20:30 夜场\n");
    WriteTestFile(workingFolderPath() + "03.txt", "没有节目\n");
    now = QDateTime(QDate(2010, 10, 8), QTime(20, 15));
    form = std::make_unique<TForm1>();
    form->clock = [this] { return now; };
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form->TVList->count(), 3);
}

void TestNowPage::cleanup() {
    form.reset();
    SetErrorBoxHandler({});
}

void TestNowPage::userInput_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("sees");
    const auto row = [](const char* name, QStringList inputs, const char* sees) {
        QTest::newRow(name) << inputs << QString::fromUtf8(sees);
    };
    row("Ctrl+2 shows the page", {"Ctrl+2"}, "page TabSheetNow");
    row("Ctrl+2 puts the focus on the rows", {"Ctrl+2"}, "focus NowView");
    row("the programme on, how far it ran, the next", {"Ctrl+2"},
        "row 0: QVOX-1台|电视剧|20:00|25%|天气|21:00");
    row("a channel between programmes", {"Ctrl+2"}, "row 1: QVOX-2台|（无节目）|||夜场|20:30");
    row("a channel without programmes", {"Ctrl+2"}, "row 2: QVOX-3台|（无节目）||||");
    row("the tab click shows it too", {"click tab 1"},
        "row 0: QVOX-1台|电视剧|20:00|25%|天气|21:00");
    row("Right on the tabs reaches it", {"focus tabs", "Right"}, "page TabSheetNow");
    row("Ctrl+5 and Ctrl+1", {"Ctrl+2", "Ctrl+5"}, "page TabSheet4");
    row("Ctrl+1 back to the channels", {"Ctrl+2", "Ctrl+1"}, "page TabSheet1");
    row("Enter opens the programme on", {"Ctrl+2", "Return"}, "opened 20:00 电视剧");
    row("Down then Enter", {"Ctrl+2", "Down", "Down", "Return"}, "opened 【QVOX-3台】");
    row("double click opens", {"Ctrl+2", "double click row 0"}, "opened 20:00 电视剧");
    row("double click on a row without one on opens the next", {"Ctrl+2", "double click row 1"},
        "opened 20:30 夜场");
    row("今晚 20:00", {"Ctrl+2", "click TonightButton"},
        "row 0: QVOX-1台|电视剧|20:00|0%|天气|21:00");
    row("今晚 20:00 opens at that programme",
        {"Ctrl+2", "click TonightButton", "double click row 1"}, "opened 20:30 夜场");
    row("明天 20:00: the listing is today's", {"Ctrl+2", "click TomorrowButton"},
        "row 0: QVOX-1台|（无节目）||||");
    row("明天 20:00 then 现在", {"Ctrl+2", "click TomorrowButton", "click NowButton"},
        "row 0: QVOX-1台|电视剧|20:00|25%|天气|21:00");
    row("the picker shows the moment chosen", {"Ctrl+2", "click TomorrowButton"},
        "picker 2010-10-09 20:00");
    row("back on the page the clock has moved", {"Ctrl+2", "Ctrl+1", "clock 21:30", "Ctrl+2"},
        "row 0: QVOX-1台|天气|21:00|12%||");
    row("a moment chosen stays",
        {"Ctrl+2", "click TonightButton", "Ctrl+1", "clock 21:30", "Ctrl+2"},
        "row 0: QVOX-1台|电视剧|20:00|0%|天气|21:00");
    row("Tab from the tabs reaches the buttons",
        {"click tab 1", "click tab 1", "focus tabs", "Tab"}, "focus NowButton");
}

void TestNowPage::give(const QString& input) {
    QTableView* view = form->TabSheetNow->NowView;
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    if (input.startsWith("Ctrl+")) {
        QTest::keyClick(focus, Qt::Key(Qt::Key_0 + input.back().digitValue()), Qt::ControlModifier);
    } else if (input.startsWith("click tab ")) {
        QTabBar* tabs = form->PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {},
                          tabs->tabRect(input.back().digitValue()).center());
    } else if (input == "focus tabs") {
        form->PageControl1->tabBar()->setFocus(Qt::TabFocusReason);
    } else if (input.startsWith("click ")) {
        auto* button = form->TabSheetNow->findChild<QPushButton*>(input.mid(6));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (input.startsWith("double click row ")) {
        const QModelIndex index = view->model()->index(input.back().digitValue(), 1);
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    } else if (input.startsWith("clock ")) {
        now.setTime(QTime::fromString(input.mid(6), "HH:mm"));
    } else {
        const Qt::Key key = input == "Down"    ? Qt::Key_Down
                            : input == "Up"    ? Qt::Key_Up
                            : input == "Right" ? Qt::Key_Right
                            : input == "Tab"   ? Qt::Key_Tab
                                               : Qt::Key_Return;
        QTest::keyClick(focus, key);
    }
}

QString TestNowPage::seen(const QString& sees) const {
    if (sees.startsWith("page "))
        return "page " + form->PageControl1->currentWidget()->objectName();
    if (sees.startsWith("focus "))
        return "focus " + (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                       : QString());
    if (sees.startsWith("picker "))
        return "picker " + form->TabSheetNow->MomentEdit->text();
    if (sees.startsWith("row ")) {
        const int row = sees.sliced(4, sees.indexOf(u':') - 4).toInt();
        const QAbstractItemModel* model = form->TabSheetNow->NowView->model();
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        return QStringLiteral("row %1: %2").arg(row).arg(cells.join(u'|'));
    }
    // The first page, its schedule focused with the programme's line selected; with no programme
    // on, the channel's heading is where the view starts.
    if (form->PageControl1->currentWidget() != form->TabSheet1 || !form->TVListBox->hasFocus())
        return "not opened";
    QTextCursor cursor = form->TVListBox->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::LineUnderCursor);
    return "opened " + cursor.selectedText();
}

void TestNowPage::userInput() {
    QFETCH(QStringList, inputs);
    QFETCH(QString, sees);
    form->TVList->setFocus();
    for (const QString& input : inputs)
        give(input);
    // Rows the window had no time for in one pass of its event loop come in the next ones.
    QTRY_COMPARE(seen(sees), sees);
}

// A screen reader reads how far the programme on has run as a value, in Chinese, and the
// columns by their Chinese names.
void TestNowPage::progressReadAsValue() {
    QTest::keyClick(form->TVList, Qt::Key_2, Qt::ControlModifier);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(form->TabSheetNow->NowView);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("正在播出的节目"));
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, NowOverviewModel::RunColumn);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("已播 25%，60 分钟中的 15 分钟"));
    QStringList headers;
    for (int column = 0; column < table->tableInterface()->columnCount(); ++column)
        headers << table->tableInterface()->columnDescription(column);
    QCOMPARE(headers, QStringList({"频道", "正在播出", "开始", "已播", "下一个节目", "开始"}));
}

TELMORA_TEST_MAIN_GUI(TestNowPage)
#include "test_now_page.moc"
