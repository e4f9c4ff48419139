// Favourites and the channel filter on the first page, as the user sets them: by Ctrl+D and
// the list's context menu, by typing into the filter; what the list then shows, which schedule
// a click on a moved or filtered entry shows, and what the settings keep across starts.
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/now_page.h"
#include "form/unit1.h"
#include "settings/favourites.h"
#include "store/workdir.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <memory>

class TestFavourites : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void favourites_data();
    void favourites();
    void keptAcrossStartsAndRescans();
    void filter_data();
    void filter();

private:
    std::unique_ptr<TForm1> form;
    void startForm();
    // The entries the list shows, top to bottom (hidden ones left out).
    QStringList visibleEntries() const;
    int rowOf(const QString& shownText) const;
    void clickRow(int row);
    // Right click, or the Menu key, on ROW; picks 收藏 in the menu that opens.
    void favouriteByMenu(int row, bool byKey);
    // Clicks the entry showing SHOWNTEXT; the memo must then show CHANNEL's schedule.
    // Letters as keys; full-width ones as an input method commits them.
    void typeIntoFilter(const QString& typed);
    void verifyClickShows(const QString& shownText, const QString& programme);
};

void TestFavourites::initTestCase() {
    SetErrorBoxHandler([](const QString& message) { QFAIL(qPrintable(message)); });
}

void TestFavourites::init() {
    QDir(workingFolderPath()).removeRecursively();
    WriteTestFile(workingFolderPath() + "Alpha.txt", "06:00 alpha news\n");
    WriteTestFile(workingFolderPath() + "Bravo.txt", "07:00 bravo weather\n");
    WriteTestFile(workingFolderPath() + QStringLiteral("Ｃｈａｒｌｉｅ.txt").toUtf8(),
                  "08:00 charlie film\n");
    SaveFavourites({});
    startForm();
}

void TestFavourites::startForm() {
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form->TVList->count(), 3);
}

void TestFavourites::cleanup() {
    form.reset();
}

QStringList TestFavourites::visibleEntries() const {
    QStringList shown;
    for (int row = 0; row < form->TVList->count(); ++row)
        if (!form->TVList->isRowHidden(row))
            shown << form->TVList->items().at(row);
    return shown;
}

int TestFavourites::rowOf(const QString& shownText) const {
    return int(form->TVList->items().indexOf(shownText));
}

void TestFavourites::clickRow(int row) {
    const QRect place = form->TVList->visualRect(form->TVList->model()->index(row, 0));
    QVERIFY(place.isValid());
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      form->TVList->viewport()->mapTo(form.get(), place.center()));
}

void TestFavourites::favouriteByMenu(int row, bool byKey) {
    const QStringList before = form->TVList->items();
    if (byKey)
        clickRow(row);
    // Picks 收藏 once the menu is open; a menu that never opens fails the test, never hangs it.
    bool picked = false;
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (menu->actions().value(0)->text() == QStringLiteral("收藏")) {
            QTest::keyClick(menu, Qt::Key_Return);
            picked = true;
        }
        menu->close();
    });
    const QPoint place = form->TVList->visualRect(form->TVList->model()->index(row, 0)).center();
    // The mouse through the window, as the platform delivers it: a right button that no
    // control takes becomes a context menu request there.
    if (byKey)
        QTest::keyClick(form->TVList, Qt::Key_Menu);
    else
        QTest::mouseClick(form->windowHandle(), Qt::RightButton, {},
                          form->TVList->viewport()->mapTo(form.get(), place));
    QTRY_VERIFY(picked);
    QTRY_VERIFY(form->TVList->items() != before);
}

void TestFavourites::typeIntoFilter(const QString& typed) {
    for (const QChar c : typed) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(form->ChannelFilterEdit, QString(c));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(form->ChannelFilterEdit, &commit);
        }
    }
}

void TestFavourites::verifyClickShows(const QString& shownText, const QString& programme) {
    const int row = rowOf(shownText);
    QVERIFY2(row >= 0, qPrintable(shownText));
    clickRow(row);
    QVERIFY2(form->TVListBox->toPlainText().contains(programme),
             qPrintable(form->TVListBox->toPlainText()));
}

void TestFavourites::favourites_data() {
    QTest::addColumn<QStringList>("inputs"); // "Ctrl+D on N", "menu on N", "Menu key on N"
    QTest::addColumn<QStringList>("sees");   // the list top to bottom

    QTest::newRow("Ctrl+D moves the channel to the top, marked")
        << QStringList{"Ctrl+D on Bravo"} << QStringList{"★ Bravo", "Alpha", "Ｃｈａｒｌｉｅ"};
    QTest::newRow("right click, 收藏") << QStringList{"menu on Ｃｈａｒｌｉｅ"}
                                       << QStringList{"★ Ｃｈａｒｌｉｅ", "Alpha", "Bravo"};
    QTest::newRow("Menu key, 收藏")
        << QStringList{"Menu key on Bravo"} << QStringList{"★ Bravo", "Alpha", "Ｃｈａｒｌｉｅ"};
    QTest::newRow("two favourites keep the list's order")
        << QStringList{"Ctrl+D on Ｃｈａｒｌｉｅ", "Ctrl+D on Bravo"}
        << QStringList{"★ Bravo", "★ Ｃｈａｒｌｉｅ", "Alpha"};
    QTest::newRow("Ctrl+D again takes it back")
        << QStringList{"Ctrl+D on Bravo", "Ctrl+D on ★ Bravo"}
        << QStringList{"Alpha", "Bravo", "Ｃｈａｒｌｉｅ"};
    QTest::newRow("the menu takes it back too") << QStringList{"menu on Bravo", "menu on ★ Bravo"}
                                                << QStringList{"Alpha", "Bravo", "Ｃｈａｒｌｉｅ"};
}

void TestFavourites::favourites() {
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, sees);
    QCOMPARE(visibleEntries(), (QStringList{"Alpha", "Bravo", "Ｃｈａｒｌｉｅ"}));
    for (const QString& input : inputs) {
        const QString target = input.section(" on ", 1);
        const int row = rowOf(target);
        QVERIFY2(row >= 0, qPrintable(input));
        if (input.startsWith("Ctrl+D")) {
            clickRow(row);
            QTest::keyClick(form->TVList, Qt::Key_D, Qt::ControlModifier);
        } else {
            favouriteByMenu(row, input.startsWith("Menu key"));
        }
        // The channel the user acted on stays the current one, its schedule shown.
        const QString name = QString(target).remove(QStringLiteral("★ "));
        QCOMPARE(form->channelsInDisplayOrder().names.value(form->TVList->currentRow()), name);
        QVERIFY(form->TVListBox->toPlainText().startsWith(QStringLiteral("【%1】").arg(name)));
    }
    QCOMPARE(visibleEntries(), sees);
    // Each entry, moved or not, shows its own channel's schedule; the hidden path list moved alike.
    const ChannelList shown = form->channelsInDisplayOrder();
    QCOMPARE(form->TVFilepathList->items(), shown.paths);
    // 正在播出 lists them in the same order.
    QTabBar* tabs = form->PageControl1->tabBar();
    const auto clickTab = [&](QWidget* page) {
        const int tab = form->PageControl1->indexOf(page);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        QCOMPARE(form->PageControl1->currentWidget(), page);
    };
    clickTab(form->TabSheetNow);
    const QAbstractItemModel* now = form->TabSheetNow->NowView->model();
    QCOMPARE(now->rowCount(), sees.size());
    for (int row = 0; row < sees.size(); ++row)
        QCOMPARE(now->index(row, 0).data().toString(), shown.names[row]);
    clickTab(form->TabSheet1);
    for (int row = 0; row < sees.size(); ++row) {
        const QString name = shown.names[row];
        QVERIFY(sees[row].endsWith(name));
        verifyClickShows(sees[row], name == "Alpha"   ? "alpha news"
                                    : name == "Bravo" ? "bravo weather"
                                                      : "charlie film");
    }
}

void TestFavourites::keptAcrossStartsAndRescans() {
    clickRow(rowOf("Ｃｈａｒｌｉｅ"));
    QTest::keyClick(form->TVList, Qt::Key_D, Qt::ControlModifier);
    const QStringList sees{"★ Ｃｈａｒｌｉｅ", "Alpha", "Bravo"};
    QCOMPARE(visibleEntries(), sees);
    // Kept by the file's name within the working folder, not by its full path.
    const QSettings kept(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Telmora/Telmora.conf",
                         QSettings::IniFormat);
    QCOMPARE(kept.value("channels/favourites").toStringList(),
             QStringList{QStringLiteral("Ｃｈａｒｌｉｅ.txt")});
    // A rescan after an update keeps the order.
    form->LoadDataClick();
    QCOMPARE(visibleEntries(), sees);
    form.reset();
    startForm();
    QCOMPARE(visibleEntries(), sees);
    verifyClickShows("★ Ｃｈａｒｌｉｅ", "charlie film");
    verifyClickShows("Bravo", "bravo weather");
}

void TestFavourites::filter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("sees");

    QTest::newRow("nothing typed") << "" << QStringList{"★ Bravo", "Alpha", "Ｃｈａｒｌｉｅ"};
    QTest::newRow("part of a name") << "rav" << QStringList{"★ Bravo"};
    QTest::newRow("case folded") << "ALPH" << QStringList{"Alpha"};
    QTest::newRow("half width finds full width") << "charl" << QStringList{"Ｃｈａｒｌｉｅ"};
    QTest::newRow("full width finds half width") << "ＢＲＡ" << QStringList{"★ Bravo"};
    QTest::newRow("several match, favourites first")
        << "a" << QStringList{"★ Bravo", "Alpha", "Ｃｈａｒｌｉｅ"};
    QTest::newRow("the mark is not matched") << "★" << QStringList{};
    QTest::newRow("no match") << "zulu" << QStringList{};
}

void TestFavourites::filter() {
    QFETCH(QString, typed);
    QFETCH(QStringList, sees);
    clickRow(rowOf("Bravo"));
    QTest::keyClick(form->TVList, Qt::Key_D, Qt::ControlModifier);
    QTest::mouseClick(form->ChannelFilterEdit, Qt::LeftButton);
    typeIntoFilter(typed);
    QCOMPARE(visibleEntries(), sees);
    // A click on the first entry shown, whatever its row behind, shows its schedule; so do the
    // arrow keys, which pass over hidden entries.
    if (!sees.isEmpty()) {
        const ChannelList shown = form->channelsInDisplayOrder();
        clickRow(rowOf(sees.first()));
        QVERIFY(form->TVListBox->toPlainText().startsWith(
            QStringLiteral("【%1】").arg(shown.names[form->TVList->currentRow()])));
        QVERIFY(sees.first().endsWith(shown.names[form->TVList->currentRow()]));
        if (sees.size() > 1) {
            QTest::keyClick(form->TVList, Qt::Key_Down);
            QVERIFY(sees[1].endsWith(shown.names[form->TVList->currentRow()]));
            QVERIFY(form->TVListBox->toPlainText().startsWith(
                QStringLiteral("【%1】").arg(shown.names[form->TVList->currentRow()])));
        }
    }
    // Emptying the field shows every channel again.
    QTest::mouseClick(form->ChannelFilterEdit, Qt::LeftButton);
    form->ChannelFilterEdit->selectAll();
    QTest::keyClick(form->ChannelFilterEdit, Qt::Key_Backspace);
    QCOMPARE(visibleEntries().size(), 3);
}

TELMORA_TEST_MAIN_GUI(TestFavourites)
#include "test_favourites.moc"
