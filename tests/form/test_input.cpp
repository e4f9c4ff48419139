// Every control of every page driven as a user drives it: mouse clicks and double clicks on the
// views' viewports, and keys, never a setter or a slot; and where the focus goes while an update
// runs.
#include "../http/scripted_server.h"
#include "browser.h"
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/clickable_label.h"
#include "form/error_box.h"
#include "form/listing_address_dialog.h"
#include "form/unit1.h"
#include "settings/listing_address.h"
#include "store/workdir.h"
#include "update/listing_update.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

class TestInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void userInput_data();
    void userInput();
    void firstStartSaysAnAddressIsNeeded();
    void focusStaysOffLinksDuringUpdate();
    void failureNamesItsCause_data();
    void failureNamesItsCause();

private:
    // Gives INPUT ("click", "double click", "click row N", "double click row N", "click tab N",
    // "type TEXT", or a key: "Down", "Up", "Right", "Return", "Space") to CONTROL.
    void give(QWidget* control, const QString& input);
    // Whether the window shows what SEES says: "memo row N" (the schedule of the list's row N),
    // "memo shows TEXT", "page NAME", "browser HOST", "dialog", "focus NAME", "cursor line N of
    // NAME", "closed".
    void verifySees(const QString& sees);

    std::unique_ptr<TForm1> form;
    Browser browser;
    bool dialogOpened = false;
};

void TestInput::initTestCase() {
    SetErrorBoxHandler([](const QString& message) { QFAIL(qPrintable(message)); });
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
}

void TestInput::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    SetErrorBoxHandler({});
}

void TestInput::init() {
    QDir(workingFolderPath()).removeRecursively();
    WriteTestFile(workingFolderPath() + "01.txt", "06:00 news\n");
    WriteTestFile(workingFolderPath() + "02.txt", "07:00 weather\n");
    browser.opened.clear();
    dialogOpened = false;
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form->TVList->count(), 2);
}

void TestInput::cleanup() {
    form.reset();
    SaveListingAddress({});
    qunsetenv("TELMORA_LISTING_URL");
    qunsetenv("TELMORA_PROBE_URL");
}

void TestInput::userInput_data() {
    QTest::addColumn<QString>("page");    // shown first
    QTest::addColumn<QString>("control"); // takes the input
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("sees");

    const auto row = [](const char* name, const char* page, const char* control,
                        const QStringList& inputs, const char* sees) {
        QTest::newRow(name) << page << control << inputs << sees;
    };
    row("channel list, click", "TabSheet1", "TVList", {"click row 1"}, "memo row 1");
    row("channel list, double click", "TabSheet1", "TVList", {"double click row 0"}, "memo row 0");
    row("channel list, click then Up", "TabSheet1", "TVList", {"click row 1", "Up"}, "memo row 0");
    row("channel list, Down", "TabSheet1", "TVList", {"Down"}, "memo row 0");
    row("schedule memo, click", "TabSheet1", "TVListBox", {"click"}, "focus TVListBox");
    row("tabs, click", "TabSheet1", "PageControl1", {"click tab 4"}, "page TabSheet4");
    row("tabs, Right", "TabSheet1", "PageControl1", {"Right"}, "page TabSheetNow");
    row("search tab after a button, typing", "TabSheet1", "Button1", {"Space", "click tab 4"},
        "focus ProgrammeSearchEdit");
    row("notes memo, click and Down", "TabSheet2", "Memo1", {"click", "Down"},
        "cursor line 1 of Memo1");
    row("search results, double click", "TabSheet4", "ProgrammeSearchEdit",
        {"type weather", "double click result 0"}, "memo shows 07:00 weather");
    row("search field, Return", "TabSheet4", "ProgrammeSearchEdit", {"type news", "Return"},
        "memo shows 06:00 news");
    row("退出, click", "TabSheet1", "Button3", {"click"}, "closed");
    row("退出, Space", "TabSheet1", "Button3", {"Space"}, "closed");
    row("软件升级, click", "TabSheet1", "Button1", {"click"}, "browser www.ostrel.example");
    row("设置列表地址..., click", "TabSheet1", "ButtonListingAddress", {"click"}, "dialog");
    row("设置列表地址..., Space", "TabSheet1", "ButtonListingAddress", {"Space"}, "dialog");
    row("Ostrel网, click", "TabSheet1", "Label4", {"click"}, "browser www.ostrel.example");
    row("Pelvane网, Return", "TabSheet1", "Label6", {"Return"}, "browser www.pelvane.example");
    row("[Zorvik导航], click", "TabSheet3", "Label8", {"click"}, "browser www.zorvik.example");
    row("[Quenlo网], Space", "TabSheet3", "Label12", {"Space"}, "browser www.quenlo.example");
}

void TestInput::userInput() {
    QFETCH(QString, page);
    QFETCH(QString, control);
    QFETCH(QStringList, inputs);
    QFETCH(QString, sees);

    // The page is shown as a user shows it: a click on its tab.
    const int pageIndex = form->PageControl1->indexOf(form->findChild<QWidget*>(page));
    give(form->PageControl1, QStringLiteral("click tab %1").arg(pageIndex));
    auto* widget = form->findChild<QWidget*>(control);
    QVERIFY(widget);
    for (const QString& input : inputs)
        give(widget, input);
    verifySees(sees);
}

void TestInput::give(QWidget* control, const QString& input) {
    const QStringList words = input.split(u' ');
    // A dialog the input opens runs its own event loop: it is noted and closed from inside.
    QTimer::singleShot(0, this, [this] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogOpened = true;
            dialog->reject();
        }
    });
    const auto rowPlace = [&](QAbstractItemView* view, int row) {
        return view->visualRect(view->model()->index(row, 0)).center();
    };
    if (input.startsWith("click tab ")) {
        QTabBar* tabs = form->PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(words.last().toInt()).center());
    } else if (input.startsWith("type ")) {
        QTest::keyClicks(control, input.mid(5));
        // A user reads the results before going on.
        if (control == form->ProgrammeSearchEdit)
            QTRY_VERIFY(form->ProgrammeSearchResults->topLevelItemCount() > 0);
    } else if (input.contains(" row ") || input.contains(" result ")) {
        auto* view = input.contains(" result ")
                         ? static_cast<QAbstractItemView*>(form->ProgrammeSearchResults)
                         : qobject_cast<QAbstractItemView*>(control);
        QVERIFY(view);
        // The search runs on a thread of its own: its results come a moment later.
        QTRY_VERIFY(view->model()->rowCount() > words.last().toInt());
        const QPoint place = rowPlace(view, words.last().toInt());
        if (input.startsWith("double click")) {
            // A double click comes after the press and release of the first click.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, place);
        } else {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place);
        }
    } else if (input == "click") {
        auto* area = qobject_cast<QAbstractScrollArea*>(control);
        QWidget* target = area ? area->viewport() : control;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        // A key goes where the focus is, after a click or Tab brought it there.
        const QMap<QString, Qt::Key> keys{{"Down", Qt::Key_Down},
                                          {"Up", Qt::Key_Up},
                                          {"Right", Qt::Key_Right},
                                          {"Return", Qt::Key_Return},
                                          {"Space", Qt::Key_Space}};
        QVERIFY2(keys.contains(input), qPrintable(input));
        QWidget* focused = QApplication::focusWidget();
        if (focused != control && focused != control->focusProxy())
            control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), keys.value(input));
    }
}

void TestInput::verifySees(const QString& sees) {
    const QStringList words = sees.split(u' ');
    if (sees.startsWith("memo row ")) {
        const int row = words.last().toInt();
        QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
        QCOMPARE(form->TVList->currentRow(), row);
        const QString heading = QStringLiteral("【%1】").arg(form->TVList->items().at(row));
        QVERIFY2(form->TVListBox->toPlainText().startsWith(heading),
                 qPrintable(form->TVListBox->toPlainText()));
    } else if (sees.startsWith("memo shows ")) {
        QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
        QVERIFY2(form->TVListBox->toPlainText().contains(sees.mid(11)),
                 qPrintable(form->TVListBox->toPlainText()));
    } else if (sees.startsWith("page ")) {
        QCOMPARE(form->PageControl1->currentWidget()->objectName(), words.last());
    } else if (sees.startsWith("browser ")) {
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened.first().host(), words.last());
    } else if (sees == "dialog") {
        QVERIFY(dialogOpened);
    } else if (sees.startsWith("focus ")) {
        QCOMPARE(QApplication::focusWidget()->objectName(), words.last());
    } else if (sees.startsWith("cursor line ")) {
        auto* memo = form->findChild<QPlainTextEdit*>(words.last());
        QCOMPARE(QApplication::focusWidget(), memo);
        QCOMPARE(memo->textCursor().blockNumber(), words.at(2).toInt());
    } else if (sees == "closed") {
        QVERIFY(!form->isVisible());
    } else {
        QFAIL(qPrintable(sees));
    }
}

// Without an address of the user's, the empty schedule says that one is needed and where it is
// set; the button beside "更新列表" opens the dialog, and Shift+Tab reaches it from "更新列表", to
// its right.
void TestInput::firstStartSaysAnAddressIsNeeded() {
    QVERIFY(form->TVListBox->toPlainText().isEmpty());
    QVERIFY(form->TVListBox->placeholderText().contains(QStringLiteral("设置列表地址...")));
    QVERIFY(form->ButtonListingAddress->isVisible());
    form->ButtonDowndate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->ButtonDowndate, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form->ButtonListingAddress);

    QTimer::singleShot(0, this, [] {
        auto* dialog = qobject_cast<ListingAddressDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTest::keyClicks(dialog->addressEdit, "http://127.0.0.1:8/guide.xml");
        QTest::keyClick(dialog->addressEdit, Qt::Key_Return, Qt::ControlModifier);
    });
    QTest::keyClick(form->ButtonListingAddress, Qt::Key_Space);
    QCOMPARE(form->update->listingUrl, "http://127.0.0.1:8/guide.xml");
    QCOMPARE(form->update->probeUrl, "http://127.0.0.1:8/");
    QVERIFY(form->TVListBox->placeholderText().isEmpty());
}

// "更新列表" pressed from the keyboard, then disabled while the listing downloads: the focus never
// moves on to a link (where the next Enter would open a web page) and comes back to the list.
void TestInput::focusStaysOffLinksDuringUpdate() {
    ScriptedServer server(
        {{{"HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n", "no"}, false, false, 400}});
    const QString address = QStringLiteral("http://127.0.0.1:%1/showtime.zip").arg(server.port());
    qputenv("TELMORA_LISTING_URL", address.toLatin1());
    qputenv("TELMORA_PROBE_URL",
            QStringLiteral("http://127.0.0.1:%1/").arg(server.port()).toLatin1());
    form.reset();
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    QStringList focused;
    const QMetaObject::Connection watch =
        connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
            focused << (now ? now->objectName() : QStringLiteral("(none)"));
        });
    const auto unwatch = qScopeGuard([&] { disconnect(watch); });
    form->ButtonDowndate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->ButtonDowndate, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!form->update->isRunning(), 20000);

    QCOMPARE(form->statusText(), QStringLiteral("下载失败,原有数据已保留 (服务器返回 HTTP 404)"));
    for (const QString& name : focused)
        QVERIFY2(!qobject_cast<ClickableLabel*>(form->findChild<QWidget*>(name)),
                 qPrintable(focused.join(u',')));
    QCOMPARE(QApplication::focusWidget(), form->TVList);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(browser.opened.isEmpty());
}

// A failed update says why, after the text the road leads to; the listing address alone is
// enough: the network check goes to its server.
void TestInput::failureNamesItsCause_data() {
    QTest::addColumn<QByteArray>("reply"); // empty: nothing listens at the listing's port
    QTest::addColumn<QString>("status");

    QTest::newRow("nothing listens") << QByteArray() << "网络未连接! (连接被拒绝)";
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                         << "下载失败,原有数据已保留 (服务器返回 HTTP 404)";
    QTest::newRow("a web page")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 36\r\n\r\n"
                      "\n  <!DOCTYPE html><html>hello</html>")
        << "解压失败,原有数据已保留 (该地址给出的是网页,不是列表或节目指南)";
}

void TestInput::failureNamesItsCause() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, status);
    ScriptedServer server({{{reply}, false, false, 0}});
    const quint16 port = reply.isEmpty() ? closedPort() : server.port();
    qputenv("TELMORA_LISTING_URL",
            QStringLiteral("http://127.0.0.1:%1/showtime.zip").arg(port).toLatin1());
    form.reset();
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    QTest::mouseClick(form->ButtonDowndate, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form->update->isRunning(), 20000);
    QCOMPARE(form->statusText(), status);
    QCOMPARE(form->TVList->count(), 2); // the schedules are back
}

TELMORA_TEST_MAIN_GUI(TestInput)
#include "test_input.moc"
