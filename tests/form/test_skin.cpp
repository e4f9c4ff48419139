// The skin and the program's pictures: the style sheet taken over by every window, widgets with
// Tag 99 left in the standard look, the skinned title bar, and the header picture's and window
// icon's formats read from their bytes.
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/font_scale.h"
#include "form/pictures.h"
#include "form/skin.h"
#include "form/title_bar.h"
#include "form/tlistbox.h"
#include "form/unit1.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Reads the whole file at PATH, such as a Qt resource path, into memory; a file that can't be
// opened gives an empty array, so callers then fail on their size or prefix checks rather than
// here.
QByteArray resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Polishing first applies whatever style sheet is current before the grab, so the picture shows
// the skinned or the standard look as it stands at that moment; the pixel comparisons against
// standardButton depend on this.
QImage rendered(QWidget* widget) {
    widget->ensurePolished();
    return widget->grab().toImage();
}

// Where the desktop's font is larger than 12 pixels, every control shows it, the status line
// too; where the user keeps the described size, every control shows the window's font, 12
// pixels high, and the status line no larger.
void ExpectFormFontEverywhere() {
    // The guard restores the desktop font and clears the keep setting however the function ends,
    // so later test functions start from the desktop font with the setting off.
    const QFont desktopDefault = QApplication::font();
    const auto restore = qScopeGuard([&] {
        QApplication::setFont(desktopDefault);
        SetKeepsDescribedFontSize(false);
    });
    QFont large = desktopDefault;
    large.setPixelSize(20);
    QApplication::setFont(large);
    // Two rounds: with the setting off the 20-pixel desktop font is expected everywhere; with it
    // on, 12 pixels.
    for (const auto& [keep, pixels] : {std::pair{false, 20}, std::pair{true, 12}}) {
        SetKeepsDescribedFontSize(keep);
        // A new form is built in each round after the setting is changed, so each round checks a
        // form created under that round's setting.
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Each page is made current once, so the controls on every tab are shown and laid out
        // before their fonts are read.
        for (int page = 0; page < form.PageControl1->count(); ++page) {
            form.PageControl1->setCurrentIndex(page);
            QCoreApplication::processEvents();
        }
        for (const char* name :
             {"Button3", "ButtonDowndate", "Label4", "TVList", "TVListBox", "GroupBox_ShengJITiShi",
              "Memo1", "GroupBox1", "Label5", "Label8", "Edit_Ver", "Memo2", "SBPanel0"}) {
            // Controls are looked up by object name; a missing name fails the check with that name
            // as the message.
            auto* control = form.findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(control, name);
            control->ensurePolished();
            // QFontInfo gives the pixel size the font actually resolved to, not only the size that
            // was requested.
            QVERIFY2(QFontInfo(control->font()).pixelSize() == pixels,
                     qPrintable(QStringLiteral("%1: %2 pixels where %3 are due")
                                    .arg(name)
                                    .arg(QFontInfo(control->font()).pixelSize())
                                    .arg(pixels)));
        }
    }
}

// The contrast ratio of two colours by their relative luminance, as accessibility rules
// measure it.
double Contrast(const QColor& a, const QColor& b) {
    // Each channel is first made linear, then weighted green over red over blue. For example, a
    // channel at 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214, so mid grey has luminance 0.214.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The larger luminance always goes on top, so the order of the arguments doesn't matter.
    // Results run from 1 for equal colours to 21 for white on black: (1 + 0.05) / (0 + 0.05). Mid
    // grey on black gives (0.214 + 0.05) / 0.05 ≈ 5.3.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Sets the dynamic "Tag" property that decides whether the skin applies, and fixes the size at
// 87×29. This lets the grabs of different buttons be compared pixel for pixel.
QPushButton* tagged(QPushButton* button, int tag) {
    button->setProperty("Tag", tag);
    button->resize(87, 29);
    return button;
}

// Reads two bytes at AT as a big-endian number, with no bounds check, so AT + 2 must lie within
// BYTES.
quint16 be16(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

// The JPEG segment that starts with MARKER (0xFF, marker), or an empty array.
QByteArray segment(const QByteArray& jpeg, quint8 marker) {
    // The walk starts at offset 2, just past the FF D8 start marker. Each segment is FF, its
    // marker byte, then a two-byte length that counts itself but not the marker. The payload is
    // therefore length − 2 bytes from at + 4, and the next segment starts at at + 2 + length. For
    // example, an APP0 at offset 2 with length 16 has its payload at bytes 6 to 19, and the next
    // marker sits at 20.
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        // Any byte other than 0xFF where a marker must stand ends the search with an empty result.
        if (quint8(jpeg[at]) != 0xFF)
            return {};
        const quint8 found = quint8(jpeg[at + 1]);
        const quint16 length = be16(jpeg, at + 2);
        if (found == marker)
            return jpeg.mid(at + 4, length - 2);
        if (found == 0xDA) // the entropy-coded data follows: no more headers
            return {};
        at += 2 + length;
    }
    return {};
}

} // namespace

// QtTest runs the private slots in the order they are declared, so the checks of the standard look
// must stay above skinApplied. Once skinApplied has run, the application style sheet stays set for
// every later slot.
class TestSkin : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all slots: it routes error boxes into errorBoxes and takes the reference
    // picture of a button.
    void initTestCase();
    // Runs once after all slots, removing the handler, whose lambda captures this.
    void cleanupTestCase();

    // Before the skin: these run first, while the application still wears the standard look.
    void unreadableSkinLeavesStandardLook();
    void formFontWithoutSkin();

    void skinApplied();
    void formFontUnderSkin();
    void focusMarkStandsOut();
    void focusMarkOnEveryControl_data();
    void focusMarkOnEveryControl();
    void tag99KeepsStandardLook();
    void exemptParts_data();
    void exemptParts();
    void skinnedTitleBar();
    void titleBarMovesWindow();
    void systemMenu();
    void maximizeAndRestore();
    void frameEdgesResize_data();
    void frameEdgesResize();
    void headerPictureFormat();
    void windowIconImages();

private:
    // Picture of an 87×29 button with Tag 0, taken before any skin has been applied; the skinned
    // and Tag 99 checks compare their grabs against it.
    QImage standardButton;
    // Collects the messages handed to the error box handler instead of showing dialogs.
    QStringList errorBoxes;
};

void TestSkin::initTestCase() {
    SetErrorBoxHandler([this](const QString& message) { errorBoxes << message; });
    // PARENT owns the button and deletes it when this function returns; the grabbed image outlives
    // both.
    QWidget parent;
    standardButton = rendered(tagged(new QPushButton(QStringLiteral("更新列表"), &parent), 0));
}

void TestSkin::cleanupTestCase() {
    SetErrorBoxHandler({});
}

void TestSkin::unreadableSkinLeavesStandardLook() {
    // A skin path that doesn't exist: ApplySkin reports failure, and the checks below confirm that
    // nothing changed.
    QVERIFY(!ApplySkin(QStringLiteral(":/skin/missing.qss")));
    QVERIFY(!SkinActive());
    QVERIFY2(qApp->styleSheet().isEmpty(), "an unreadable skin must change nothing");

    TForm1 form;
    QVERIFY2(!(form.windowFlags() & Qt::FramelessWindowHint),
             "without the skin the window system's frame stays");
    QVERIFY(!form.findChild<TitleBar*>());
    // Without the skin, the form and its client area have the same 625×548 size, with no title bar
    // of its own.
    QCOMPARE(form.size(), QSize(625, 548));
    QCOMPARE(form.client->geometry(), QRect(0, 0, 625, 548));
}

void TestSkin::formFontWithoutSkin() {
    ExpectFormFontEverywhere();
}

void TestSkin::skinApplied() {
    // From here on the skin is set application-wide for every later slot.
    QVERIFY(ApplySkin());
    QVERIFY(SkinActive());
    QVERIFY(qApp->styleSheet().contains(QLatin1String("QProgressBar")));

    QWidget parent;
    QPushButton* button = tagged(new QPushButton(QStringLiteral("更新列表"), &parent), 0);
    // The skinned button must differ from the unskinned reference picture in at least one pixel.
    QVERIFY2(rendered(button) != standardButton, "a button must wear the skin");
    QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(0x10, 0x2a, 0x4c));
}

void TestSkin::formFontUnderSkin() {
    ExpectFormFontEverywhere();
}

// The focused button's frame stands out at least 3:1 against the window and the button's face.
void TestSkin::focusMarkStandsOut() {
    TForm1 form;
    form.show();
    // Waiting for the window to become active is needed because focus only sticks in an active
    // window; hasFocus would otherwise be false.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Button3->setFocus();
    QVERIFY(form.Button3->hasFocus());
    const QImage look = form.Button3->grab().toImage();
    const int middle = look.height() / 2;
    // The pixel one in from the left edge at mid height is taken as the focus frame, and the
    // centre pixel as the button's face.
    const QColor mark = look.pixelColor(1, middle);
    const QColor face = look.pixelColor(look.width() / 2, middle);
    // The window's background is sampled at client point (2, 490). mapTo turns that point into
    // form coordinates, because the form grab also covers the frame and title bar.
    const QColor window =
        form.grab().toImage().pixelColor(form.client->mapTo(&form, QPoint(2, 490)));
    QVERIFY2(Contrast(mark, window) >= 3.0, qPrintable(mark.name() + " on " + window.name()));
    QVERIFY2(Contrast(mark, face) >= 3.0, qPrintable(mark.name() + " on " + face.name()));
}

void TestSkin::focusMarkOnEveryControl_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("currentEntry");
    const std::tuple<const char*, int, bool> controls[] = {{"PageControl1", 0, false},
                                                           {"ChannelFilterEdit", 0, false},
                                                           {"TVList", 0, false},
                                                           {"TVList", 0, true},
                                                           {"TVListBox", 0, false},
                                                           {"NowButton", 1, false},
                                                           {"MomentEdit", 1, false},
                                                           {"NowView", 1, false},
                                                           {"Memo1", 2, false},
                                                           {"Edit_Ver", 3, false},
                                                           {"Memo2", 3, false},
                                                           {"Label8", 3, false},
                                                           {"ProgrammeSearchEdit", 4, false},
                                                           {"ProgrammeSearchResults", 4, false},
                                                           {"Label4", 0, false},
                                                           {"ButtonListingAddress", 0, false},
                                                           {"ButtonDowndate", 0, false},
                                                           {"Button1", 0, false},
                                                           {"Button3", 0, false}};
    // The row name gets a suffix when a current entry is set, so the two TVList rows have distinct
    // names.
    for (const auto& [name, page, currentEntry] : controls)
        QTest::addRow("%s%s", name, currentEntry ? " with a current entry" : "")
            << QString::fromLatin1(name) << page << currentEntry;
}

// Every control that takes the focus shows it: a frame whose pixels differ at least 3:1 from
// what they show without the focus, along at least a side of the control; in a list or table
// that frames its current entry too.
void TestSkin::focusMarkOnEveryControl() {
    QFETCH(QString, name);
    QFETCH(int, page);
    QFETCH(bool, currentEntry);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The page holding the control is made current, so the control is shown before it is grabbed
    // and focused.
    form.PageControl1->setCurrentIndex(page);
    QWidget* control = form.findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // On the page control the focus shows on its tab bar, so the tab bar is grabbed and focused
    // instead.
    if (name == "PageControl1")
        control = form.PageControl1->tabBar();
    QRect compared = control->rect();
    // For these rows the control is taken to be a TListBox and filled with two entries. The first
    // entry is made current, and the compared area shrinks to that entry's rectangle. The
    // rectangle is mapped from viewport to control coordinates because grab takes control
    // coordinates.
    if (currentEntry) {
        auto* view = qobject_cast<QAbstractItemView*>(control);
        static_cast<TListBox*>(view)->setItems(
            {QStringLiteral("QVOX-1台"), QStringLiteral("QVOX-2台")});
        view->setCurrentIndex(view->model()->index(0, 0));
        compared = view->visualRect(view->currentIndex());
        compared.moveTopLeft(view->viewport()->mapTo(control, compared.topLeft()));
    }
    (control == form.Button3 ? form.Button1 : form.Button3)->setFocus();
    const QImage without = control->grab(compared).toImage();
    // The focus arrives with the Tab reason, as it does when a keyboard user reaches the control.
    control->setFocus(Qt::TabFocusReason);
    QVERIFY(control->hasFocus());
    const QImage with = control->grab(compared).toImage();
    // Counts the pixels whose colour changed at least 3:1 between the two grabs.
    int marked = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            marked += Contrast(with.pixelColor(x, y), without.pixelColor(x, y)) >= 3.0;
    // At least the shorter side's length must be marked. For an 87×29 button that is 29 pixels,
    // which one full short side of a frame already supplies.
    QVERIFY2(marked >= std::min(compared.width(), compared.height()),
             qPrintable(QStringLiteral("%1 pixels marked").arg(marked)));
}

void TestSkin::tag99KeepsStandardLook() {
    QWidget parent;
    QPushButton* skinned = tagged(new QPushButton(QStringLiteral("更新列表"), &parent), 0);
    QPushButton* exempt = tagged(new QPushButton(QStringLiteral("更新列表"), &parent), 99);
    // Polishing the parent polishes its children too, so both buttons have taken the style sheet
    // before they are grabbed.
    parent.ensurePolished();

    // The Tag 99 button must match the reference picture exactly, pixel for pixel.
    QVERIFY2(rendered(exempt) == standardButton, "a Tag 99 button is drawn as without a skin");
    QVERIFY2(rendered(skinned) != standardButton, "its neighbour wears the skin");
    // Its text colour is the application's default for push buttons, not the skin's colour.
    QCOMPARE(exempt->palette().color(QPalette::ButtonText),
             QApplication::palette(exempt).color(QPalette::ButtonText));

    // The Tag is changed after the button was polished and drawn; the next grab must already show
    // the standard look.
    skinned->setProperty("Tag", 99);
    QVERIFY2(rendered(skinned) == standardButton, "a Tag given later takes effect at once");
}

void TestSkin::exemptParts_data() {
    // Tag value set on both the memo and the group box.
    QTest::addColumn<int>("containerTag");
    QTest::addColumn<bool>("innerExempt");
    QTest::addColumn<bool>("groupButtonExempt");
    QTest::addColumn<bool>("namedChildExempt");
    QTest::newRow("Tag 0") << 0 << false << false << false;
    // Under Tag 99 the memo's inner parts and the group's radio and check buttons are exempt. In
    // both rows the push button on the group is not exempt.
    QTest::newRow("Tag 99") << 99 << true << true << false;
}

// A Tag 99 control keeps the standard look in all its parts (a memo's scroll bars, a group's
// radio and check buttons); a control of its own placed on it is still skinned.
void TestSkin::exemptParts() {
    QFETCH(int, containerTag);
    QFETCH(bool, innerExempt);
    QFETCH(bool, groupButtonExempt);
    QFETCH(bool, namedChildExempt);

    QPlainTextEdit memo;
    memo.setObjectName(QStringLiteral("Memo1"));
    memo.setProperty("Tag", containerTag);
    QGroupBox group;
    group.setObjectName(QStringLiteral("GroupBox1"));
    group.setProperty("Tag", containerTag);
    auto* radio = new QRadioButton(QStringLiteral("a"), &group);
    radio->setObjectName(QStringLiteral("RadioA"));
    auto* check = new QCheckBox(QStringLiteral("b"), &group);
    check->setObjectName(QStringLiteral("CheckB"));
    auto* button = new QPushButton(QStringLiteral("c"), &group);
    button->setObjectName(QStringLiteral("ButtonC"));

    // The scroll bar and the viewport carry no Tag of their own, so their answer follows the
    // memo's Tag.
    QCOMPARE(ExemptFromSkin(memo.verticalScrollBar()), innerExempt);
    QCOMPARE(ExemptFromSkin(memo.viewport()), innerExempt);
    QCOMPARE(ExemptFromSkin(radio), groupButtonExempt);
    QCOMPARE(ExemptFromSkin(check), groupButtonExempt);
    QCOMPARE(ExemptFromSkin(button), namedChildExempt);

    // The scroll bar's "skinned" property is read only after polishing, and must be the opposite
    // of its exemption.
    memo.ensurePolished();
    QCOMPARE(memo.verticalScrollBar()->property("skinned").toBool(), !innerExempt);
}

void TestSkin::skinnedTitleBar() {
    TForm1 form;
    // Under the skin the window system's frame is dropped, but the minimise hint is kept.
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY2(form.windowFlags() & Qt::WindowMinimizeButtonHint, "the window can be minimised");
    // 631×580 is the 625×548 client area plus 6 pixels of frame across and 32 pixels of frame and
    // title bar down. The same (6, 32) margin is checked after every resize, and the starting size
    // is also the least size.
    QCOMPARE(form.size(), QSize(631, 580));
    QCOMPARE(form.minimumSize(), QSize(631, 580));
    QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(form.client->size(), QSize(625, 548));
    QCOMPARE(form.client->pos(), QPoint(0, 0));

    auto* bar = form.findChild<TitleBar*>();
    QVERIFY(bar);
    // The caption starts with the title the form sets, and follows later setWindowTitle calls.
    QCOMPARE(bar->caption->text(), QStringLiteral("TelmoraV1.12.20101008"));
    form.setWindowTitle(QStringLiteral("Telmora"));
    QCOMPARE(bar->caption->text(), QStringLiteral("Telmora"));
    QVERIFY2(!bar->icon->pixmap().isNull(), "the title bar shows the window icon");

    QStringList hints, names;
    // The buttons are collected in child order: minimise, maximise, close. Each gives both its
    // tooltip and the name a screen reader speaks.
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        hints << button->toolTip();
        names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    }
    QCOMPARE(hints, QStringList({"Minimize", "Maximize", "Close"}));
    // Screen readers say what they do in the window's language.
    QCOMPARE(names, QStringList({"最小化", "最大化", "关闭"}));

    // Widgets that took the skin carry a "skinned" property set to true.
    QVERIFY2(bar->property("skinned").toBool(), "the title bar wears the skin");
    QVERIFY(form.Button1->property("skinned").toBool());
    QVERIFY(form.ProgressBar1->property("skinned").toBool());
    QVERIFY(form.PageControl1->property("skinned").toBool());

    const QImage look = form.grab().toImage();
    // The top left pixel of the grab belongs to the skinned frame, not to the title bar or client
    // area.
    QCOMPARE(look.pixelColor(0, 0), QColor(0x1f, 0x4e, 0x8c)); // the skinned frame
    // Sampled 2 pixels inside the bar's top left corner, clear of the frame; blue must exceed red
    // by more than 0x40.
    const QColor title = look.pixelColor(bar->geometry().topLeft() + QPoint(2, 2));
    QVERIFY2(title.blue() > title.red() + 0x40, "the title bar wears the skin's blue");

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(bar->closeButton, Qt::LeftButton);
    QVERIFY2(!form.isVisible(), "the close button closes the window");
}

// Where the window system can't move the window itself, the window follows the mouse.
void TestSkin::titleBarMovesWindow() {
    TForm1 form;
    form.move(100, 100);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* bar = form.findChild<TitleBar*>();
    const QPoint grab(200, 10);
    const QPoint start = form.pos();

    // The press, move and release are sent straight to the bar, with local and global positions
    // offset alike by (30, 20). The move carries the held left button, as a drag does.
    QMouseEvent press(QEvent::MouseButtonPress, grab, bar->mapToGlobal(grab), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(bar, &press);
    QMouseEvent move(QEvent::MouseMove, grab + QPoint(30, 20),
                     bar->mapToGlobal(grab) + QPoint(30, 20), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grab + QPoint(30, 20),
                        bar->mapToGlobal(grab) + QPoint(30, 20), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(bar, &release);

    // The window has moved by exactly the drag's offset.
    QCOMPARE(form.pos(), start + QPoint(30, 20));
}

// Alt+Space or a click on the icon opens the system menu; its Move lets the arrow keys move the
// window, Escape puts it back.
void TestSkin::systemMenu() {
    TForm1 form;
    form.move(100, 100);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* bar = form.findChild<TitleBar*>();
    QStringList entries;
    // Separators are skipped, so only the entries' texts, with their & shortcut marks, are
    // compared.
    for (QAction* action : bar->systemMenu->actions())
        if (!action->isSeparator())
            entries << action->text();
    QCOMPARE(entries, QStringList({"&Restore", "&Move", "Mi&nimize", "Ma&ximize", "&Close",
                                   "选择频道...", "使用 12 像素字体(重新启动后生效)"}));
    // The first entry, Restore, stays disabled until the window is maximised.
    QVERIFY2(!bar->systemMenu->actions().first()->isEnabled(), "Restore waits for Maximize");

    // Alt+Space is sent to a control inside the window; QTRY waits until the menu is shown.
    QTest::keyClick(form.TVList, Qt::Key_Space, Qt::AltModifier);
    QTRY_VERIFY(bar->systemMenu->isVisible());
    bar->systemMenu->close();
    QTest::mouseClick(bar->icon, Qt::LeftButton);
    QTRY_VERIFY(bar->systemMenu->isVisible());
    bar->systemMenu->close();

    const QPoint start = form.pos();
    bar->systemMenu->actions().at(1)->trigger(); // Move
    // A plain arrow moves the window 8 pixels and a Ctrl arrow 1 pixel, giving (8, 1) for Right
    // then Ctrl+Down.
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(form.pos(), start + QPoint(8, 1));
    // Escape ends the move and puts the window back where it started, still shown.
    QTest::keyClick(bar, Qt::Key_Escape);
    QCOMPARE(form.pos(), start);
    QVERIFY(form.isVisible());

    // The last entry, reached by the keyboard, keeps the 12-pixel fonts, and gives them up.
    for (const bool keep : {true, false}) {
        QTest::keyClick(form.TVList, Qt::Key_Space, Qt::AltModifier);
        QTRY_VERIFY(bar->systemMenu->isVisible());
        QTest::keyClick(bar->systemMenu, Qt::Key_Up);
        QTest::keyClick(bar->systemMenu, Qt::Key_Return);
        QTRY_VERIFY(!bar->systemMenu->isVisible());
        QCOMPARE(KeepsDescribedFontSize(), keep);
        QCOMPARE(bar->systemMenu->actions().last()->isChecked(), keep);
    }
}

// The maximise button, a double click on the title bar and the system menu maximise the window
// and restore it; maximised, the client area takes the room, the button offers to restore.
void TestSkin::maximizeAndRestore() {
    TForm1 form;
    form.move(100, 100);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* bar = form.findChild<TitleBar*>();
    const QRect normal = form.geometry();
    // Reads the maximise button's name as a screen reader would speak it; the name changes with
    // the window's state.
    const auto spokenName = [bar] {
        return QAccessible::queryAccessibleInterface(bar->maximizeButton)->text(QAccessible::Name);
    };
    // Three ways to maximise. After each one, the same button restores the window, so each way is
    // checked from the normal state.
    const std::function<void()> maximizers[] = {
        [bar] { QTest::mouseClick(bar->maximizeButton, Qt::LeftButton); },
        [bar] { QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(200, 10)); },
        [bar] { bar->systemMenu->actions().at(3)->trigger(); }};
    for (const auto& maximize : maximizers) {
        maximize();
        QTRY_VERIFY(form.isMaximized());
        // Maximised, the client area grows past its normal 625×548 in both directions.
        QTRY_VERIFY(form.client->width() > 625 && form.client->height() > 548);
        QCOMPARE(bar->maximizeButton->toolTip(), QStringLiteral("Restore"));
        QCOMPARE(spokenName(), QStringLiteral("还原"));
        // While the window is maximised, Restore in the system menu is enabled.
        QVERIFY(bar->systemMenu->actions().at(0)->isEnabled());
        QTest::mouseClick(bar->maximizeButton, Qt::LeftButton);
        QTRY_VERIFY(!form.isMaximized());
        // Restoring brings back the exact geometry from before maximising.
        QTRY_COMPARE(form.geometry(), normal);
        QCOMPARE(form.client->size(), QSize(625, 548));
        QCOMPARE(bar->maximizeButton->toolTip(), QStringLiteral("Maximize"));
        QCOMPARE(spokenName(), QStringLiteral("最大化"));
    }
}

void TestSkin::frameEdgesResize_data() {
    QTest::addColumn<QPoint>("grab"); // from the window's top left; negative: from its far edge
    QTest::addColumn<QPoint>("drag");
    QTest::addColumn<QRect>("frame"); // relative to where the window stood
    QTest::addColumn<Qt::CursorShape>("cursor");
    QTest::newRow("right edge out")
        << QPoint(-1, 300) << QPoint(120, 40) << QRect(0, 0, 751, 580) << Qt::SizeHorCursor;
    QTest::newRow("bottom edge out")
        << QPoint(300, -2) << QPoint(15, 90) << QRect(0, 0, 631, 670) << Qt::SizeVerCursor;
    QTest::newRow("bottom right corner out")
        << QPoint(-1, -1) << QPoint(100, 60) << QRect(0, 0, 731, 640) << Qt::SizeFDiagCursor;
    QTest::newRow("top left corner out")
        << QPoint(0, 5) << QPoint(-50, -20) << QRect(-50, -20, 681, 600) << Qt::SizeFDiagCursor;
    QTest::newRow("left edge in: stops at the least size")
        << QPoint(1, 300) << QPoint(200, 0) << QRect(0, 0, 631, 580) << Qt::SizeHorCursor;
    QTest::newRow("top right corner out")
        << QPoint(-1, 0) << QPoint(30, -30) << QRect(0, -30, 661, 610) << Qt::SizeBDiagCursor;
}

// Where the window system can't resize the frameless window, its frame's edges and corners do,
// with the mouse: the pointer shows the way, the window never gets smaller than its least size.
void TestSkin::frameEdgesResize() {
    QFETCH(QPoint, grab);
    QFETCH(QPoint, drag);
    QFETCH(QRect, frame);
    QFETCH(Qt::CursorShape, cursor);
    TForm1 form;
    form.move(200, 200);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect start = form.geometry();
    // Negative grab values count from the far edge: (−1, 300) on a 631-wide form becomes (630,
    // 300).
    const QPoint at(grab.x() < 0 ? form.width() + grab.x() : grab.x(),
                    grab.y() < 0 ? form.height() + grab.y() : grab.y());
    QTest::mouseMove(&form, at);
    // The cursor changes on hover, after the move event is handled, so QTRY waits for it.
    QTRY_COMPARE(form.cursor().shape(), cursor);
    QTest::mousePress(&form, Qt::LeftButton, {}, at);
    // The window moves under the pointer: the drag's end lies where it was grabbed, plus the drag.
    const QPoint end = start.topLeft() + at + drag;
    // The global end point is mapped at each call, since the form may already have moved or
    // resized during the drag.
    QTest::mouseMove(&form, form.mapFromGlobal(end));
    QTest::mouseRelease(&form, Qt::LeftButton, {}, form.mapFromGlobal(end));
    // The expected frame is given relative to the start, and is shifted by where the window stood.
    QTRY_COMPARE(form.geometry(), frame.translated(start.topLeft()));
    // At every size the client area is the form less 6 pixels across and 32 down.
    QCOMPARE(form.client->size(), form.size() - QSize(6, 32));
    QTest::mouseMove(form.client, QPoint(300, 300));
    // Inside the client area the pointer shows the arrow again.
    QTRY_VERIFY(form.client->cursor().shape() == Qt::ArrowCursor);
}

void TestSkin::headerPictureFormat() {
    const QByteArray jpeg = resource(QStringLiteral(":/pictures/header.jpg"));
    QVERIFY2(jpeg.startsWith("\xFF\xD8"), "the header picture is a JPEG file");

    // APP0 (marker 0xE0) holds the JFIF header: "JFIF\0", version major and minor, density units,
    // then two-byte X and Y densities.
    const QByteArray jfif = segment(jpeg, 0xE0);
    QVERIFY2(jfif.startsWith(QByteArray("JFIF\0", 5)), "JFIF header first");
    QCOMPARE(quint8(jfif[5]), quint8(1)); // version 1.01
    QCOMPARE(quint8(jfif[6]), quint8(1));
    QCOMPARE(quint8(jfif[7]), quint8(1)); // dots per inch
    QCOMPARE(be16(jfif, 8), quint16(72));
    QCOMPARE(be16(jfif, 10), quint16(72));

    // A SOF2 segment would mark a progressive JPEG, so none may appear before the scan data.
    QVERIFY2(segment(jpeg, 0xC2).isEmpty(), "not progressive");
    // The SOF0 payload holds the sample precision, the two-byte height and width, the component
    // count, then 3 bytes per component: id, sampling factors and table.
    const QByteArray frame = segment(jpeg, 0xC0);
    QVERIFY2(!frame.isEmpty(), "a baseline frame (SOF0)");
    // 8-bit samples, 84 pixels high, 625 wide, three components.
    QCOMPARE(quint8(frame[0]), quint8(8));
    QCOMPARE(be16(frame, 1), quint16(84));
    QCOMPARE(be16(frame, 3), quint16(625));
    QCOMPARE(quint8(frame[5]), quint8(3));
    for (int component = 0; component < 3; ++component)
        QCOMPARE(quint8(frame[6 + 3 * component + 1]), quint8(0x11)); // sampled 1 x 1

    // Qt's decoder agrees on 625×84.
    QCOMPARE(QImage::fromData(jpeg).size(), QSize(625, 84));

    // A scaled screen gets the 2x rendering, not the small one blown up.
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        // At each ratio the picture carries that device pixel ratio, and its logical size stays
        // 625×84. At 1.5, for example, it is about 938×126 device pixels, which divide back to
        // 625×84 after rounding.
        const QPixmap picture = HeaderPicture(ratio);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(qRound(picture.width() / ratio), 625);
        QCOMPARE(qRound(picture.height() / ratio), 84);
    }
    // At 2.0 the pixels equal the separate header@2x resource, converted to the same format, so
    // the picture isn't the small one scaled up.
    QCOMPARE(
        HeaderPicture(2.0).toImage(),
        QImage(":/pictures/header@2x.jpg").convertToFormat(HeaderPicture(2.0).toImage().format()));
}

void TestSkin::windowIconImages() {
    // An ICO file starts with a 6-byte header whose image count is a little-endian value at offset
    // 4. The header is followed by one 16-byte directory entry per image.
    const QByteArray ico = resource(QStringLiteral(":/icons/window.ico"));
    QVERIFY(ico.size() > 6);
    const quint16 count = qFromLittleEndian<quint16>(ico.constData() + 4);
    QCOMPARE(count, quint16(5));
    QList<int> sizes;
    for (int i = 0; i < count; ++i) {
        const char* entry = ico.constData() + 6 + 16 * i;
        // Byte 0 of an entry is the width, where 0 stands for 256; bytes 6 and 7 hold the bits per
        // pixel, which must be 32 for each image.
        sizes << (quint8(entry[0]) ? quint8(entry[0]) : 256);
        QCOMPARE(qFromLittleEndian<quint16>(entry + 6), quint16(32));
    }
    // The images are stored largest first.
    QCOMPARE(sizes, QList<int>({128, 64, 48, 32, 16}));

    TForm1 form;
    // The form's window icon offers the 128-pixel image among its sizes.
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(128, 128)));
}

TELMORA_TEST_MAIN_GUI(TestSkin)
#include "test_skin.moc"
