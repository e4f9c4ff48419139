// "选择频道...": the dialog driven by mouse and keys, what OK keeps in the settings, and how the
// window reaches it.
#include "common/test_files.h"
#include "common/test_main.h"
#include "form/channel_choice_dialog.h"
#include "form/error_box.h"
#include "form/skin.h"
#include "form/unit1.h"
#include "settings/chosen_channels.h"
#include "store/workdir.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStyleOptionViewItem>
#include <QTimer>

namespace {

const QStringList kKnown{"QVOX-1", "QVOX 二台", "Zerp 体育"};

QListWidgetItem* itemNamed(QListWidget* list, const QString& name) {
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    return found.value(0);
}

// Where the check box of ITEM is drawn, as the style places it.
QPoint checkBoxOf(QListWidget* list, QListWidgetItem* item) {
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text();
    return list->style()
        ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list)
        .center();
}

} // namespace

class TestChannelChoiceDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void choosing_data();
    void choosing();
    void reachableFromTheWindow_data();
    void reachableFromTheWindow();

private:
    // Plays STEPS on DIALOG as the user would: "click:NAME" clicks a check box, "space:NAME"
    // goes to the row by arrow keys and presses space, "filter:TEXT" types into the filter,
    // "all" and "none" click the buttons, "ok" clicks OK.
    void play(ChannelChoiceDialog& dialog, const QStringList& steps);
};

void TestChannelChoiceDialog::initTestCase() {
    // With the skin the window draws its own title bar, and its window menu.
    QVERIFY(ApplySkin());
    SetErrorBoxHandler([](const QString& message) { QFAIL(qPrintable(message)); });
}

void TestChannelChoiceDialog::init() {
    SaveChosenChannels({});
    // The channels offered before, which the dialog remembers.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Telmora", "Telmora")
        .remove("channels/offered");
}

void TestChannelChoiceDialog::play(ChannelChoiceDialog& dialog, const QStringList& steps) {
    QListWidget* list = dialog.channelList;
    for (const QString& step : steps) {
        const QString what = step.section(':', 0, 0);
        const QString name = step.section(':', 1);
        if (what == "click") {
            QListWidgetItem* item = itemNamed(list, name);
            QVERIFY2(item, qPrintable(name));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, checkBoxOf(list, item));
        } else if (what == "space") {
            list->setFocus();
            QListWidgetItem* item = itemNamed(list, name);
            QVERIFY2(item, qPrintable(name));
            QTest::keyClick(list, Qt::Key_Home);
            for (int i = 0; list->currentItem() != item && i < list->count(); ++i)
                QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(list->currentItem(), item);
            QTest::keyClick(list, Qt::Key_Space);
        } else if (what == "filter") {
            QTest::keyClicks(dialog.filterEdit, name);
        } else if (what == "all" || what == "none") {
            QTest::mouseClick(what == "all" ? dialog.allButton : dialog.noneButton, Qt::LeftButton);
        } else if (what == "ok") {
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        }
    }
}

void TestChannelChoiceDialog::choosing_data() {
    QTest::addColumn<QStringList>("before"); // the choice kept when the dialog opens
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("after"); // the choice kept then

    QTest::newRow("one unchecked by mouse") << QStringList{} << QStringList{"click:QVOX-1", "ok"}
                                            << true << QStringList{"QVOX 二台", "Zerp 体育"};
    QTest::newRow("none, then one by space")
        << QStringList{} << QStringList{"none", "space:Zerp 体育", "ok"} << true
        << QStringList{"Zerp 体育"};
    QTest::newRow("none of the filtered")
        << QStringList{} << QStringList{"filter:qvox", "none", "ok"} << true
        << QStringList{"Zerp 体育"};
    QTest::newRow("all is no choice")
        << QStringList{"QVOX-1"} << QStringList{"all", "ok"} << true << QStringList{};
    QTest::newRow("a kept choice is shown and changed")
        << QStringList{"QVOX-1"} << QStringList{"space:QVOX 二台", "ok"} << true
        << QStringList{"QVOX 二台", "QVOX-1"};
    // A channel chosen earlier and no longer listed can still be unchosen.
    QTest::newRow("a chosen channel no longer listed")
        << QStringList{"QVOX-7", "Zerp 体育"} << QStringList{"click:QVOX-7", "ok"} << true
        << QStringList{"Zerp 体育"};
    QTest::newRow("nothing checked stays open")
        << QStringList{"QVOX-1"} << QStringList{"none", "ok"} << false << QStringList{"QVOX-1"};
}

void TestChannelChoiceDialog::choosing() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(bool, closed);
    QFETCH(QStringList, after);
    SaveChosenChannels(before);
    ChannelChoiceDialog dialog(kKnown);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (int i = 0; i < dialog.channelList->count(); ++i) {
        const QListWidgetItem* item = dialog.channelList->item(i);
        QCOMPARE(item->checkState() == Qt::Checked,
                 before.isEmpty() || before.contains(item->text()));
    }
    play(dialog, steps);
    QCOMPARE(dialog.isVisible(), !closed);
    QCOMPARE(dialog.messageLabel->isVisible(), !closed);
    QCOMPARE(ChosenChannels(), after);
}

void TestChannelChoiceDialog::reachableFromTheWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("channel list, Menu key") << "menu key";
    QTest::newRow("channel list, right click") << "right click";
    QTest::newRow("window menu, Alt+Space") << "alt space";
    QTest::newRow("update button, Shift+F10") << "shift f10";
}

// The dialog opens from the menus, lists the channels listed, and its OK keeps the choice.
void TestChannelChoiceDialog::reachableFromTheWindow() {
    QFETCH(QString, how);
    QDir(workingFolderPath()).removeRecursively();
    WriteTestFile(workingFolderPath() + "QVOX-1.txt", "06:00 qvox news\n");
    WriteTestFile(workingFolderPath() + "Zerp.txt", "07:00 zerp weather\n");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(form.TVList->count(), 2);

    // In the menu, picks 选择频道... by the arrow keys and Enter; then, in the dialog, unchecks
    // the first channel by space and confirms with Enter.
    bool picked = false;
    QStringList offered;
    QTimer::singleShot(50, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        while (menu->activeAction() == nullptr ||
               menu->activeAction()->text() != QStringLiteral("选择频道..."))
            QTest::keyClick(menu, Qt::Key_Down);
        QTimer::singleShot(50, this, [&] {
            auto* dialog = qobject_cast<ChannelChoiceDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            for (int i = 0; i < dialog->channelList->count(); ++i)
                offered << dialog->channelList->item(i)->text();
            QTest::keyClick(dialog->channelList, Qt::Key_Space);
            QTest::keyClick(dialog->channelList, Qt::Key_Return);
            picked = true;
        });
        QTest::keyClick(menu, Qt::Key_Return);
    });
    if (how == "menu key") {
        form.TVList->setFocus();
        QTest::keyClick(form.TVList, Qt::Key_Menu);
    } else if (how == "right click") {
        const QPoint place = form.TVList->visualRect(form.TVList->model()->index(1, 0)).center();
        QTest::mouseClick(form.windowHandle(), Qt::RightButton, {},
                          form.TVList->viewport()->mapTo(&form, place));
    } else if (how == "shift f10") {
        form.ButtonDowndate->setFocus();
        QTest::keyClick(form.ButtonDowndate, Qt::Key_F10, Qt::ShiftModifier);
    } else {
        QTest::keyClick(form.TVList, Qt::Key_Space, Qt::AltModifier);
    }
    QTRY_VERIFY(picked);
    // The names the list shows, in their order; the first one unchecked.
    QStringList listed = form.TVList->items();
    listed.sort();
    QCOMPARE(offered, listed);
    QCOMPARE(ChosenChannels(), listed.mid(1));
}

TELMORA_TEST_MAIN_GUI(TestChannelChoiceDialog)
#include "test_channel_choice_dialog.moc"
