// The skin and the program's pictures: the style sheet taken over by every window, widgets with
// Tag 99 left in the standard look, the skinned title bar, and the header picture's and window
// icon's formats read from their bytes.
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/pictures.h"
#include "form/skin.h"
#include "form/title_bar.h"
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
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtEndian>
#include <cmath>
#include <memory>

namespace {

QByteArray resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage rendered(QWidget* widget) {
    widget->ensurePolished();
    return widget->grab().toImage();
}

// Every control shows the window's font, 12 pixels high, even when the desktop's default font
// is much larger; the status line shows the system's status-bar font.
void ExpectFormFontEverywhere() {
    const QFont desktopDefault = QApplication::font();
    QFont large = desktopDefault;
    large.setPixelSize(19);
    QApplication::setFont(large);
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (int page = 0; page < form.PageControl1->count(); ++page) {
            form.PageControl1->setCurrentIndex(page);
            QCoreApplication::processEvents();
        }
        for (const char* name :
             {"Button3", "ButtonDowndate", "Label4", "TVList", "TVListBox", "GroupBox_ShengJITiShi",
              "Memo1", "GroupBox1", "Label5", "Label8", "Edit_Ver", "Memo2"}) {
            auto* control = form.findChild<QWidget*>(QLatin1String(name));
            QVERIFY2(control, name);
            control->ensurePolished();
            QVERIFY2(QFontInfo(control->font()).pixelSize() == 12, name);
        }
        const QFont status = QApplication::font("QStatusBar");
        QCOMPARE(QFontInfo(form.SBPanel0->font()).pixelSize(), QFontInfo(status).pixelSize());
    }
    QApplication::setFont(desktopDefault);
}

// The contrast ratio of two colours by their relative luminance, as accessibility rules
// measure it.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPushButton* tagged(QPushButton* button, int tag) {
    button->setProperty("Tag", tag);
    button->resize(87, 29);
    return button;
}

quint16 be16(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

// The JPEG segment that starts with MARKER (0xFF, marker), or an empty array.
QByteArray segment(const QByteArray& jpeg, quint8 marker) {
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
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

class TestSkin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // Before the skin: these run first, while the application still wears the standard look.
    void unreadableSkinLeavesStandardLook();
    void formFontWithoutSkin();

    void skinApplied();
    void formFontUnderSkin();
    void focusMarkStandsOut();
    void tag99KeepsStandardLook();
    void exemptParts_data();
    void exemptParts();
    void skinnedTitleBar();
    void titleBarMovesWindow();
    void systemMenu();
    void headerPictureFormat();
    void windowIconImages();

private:
    QImage standardButton;
    QStringList errorBoxes;
};

void TestSkin::initTestCase() {
    SetErrorBoxHandler([this](const QString& message) { errorBoxes << message; });
    QWidget parent;
    standardButton = rendered(tagged(new QPushButton(QStringLiteral("更新列表"), &parent), 0));
}

void TestSkin::cleanupTestCase() {
    SetErrorBoxHandler({});
}

void TestSkin::unreadableSkinLeavesStandardLook() {
    QVERIFY(!ApplySkin(QStringLiteral(":/skin/missing.qss")));
    QVERIFY(!SkinActive());
    QVERIFY2(qApp->styleSheet().isEmpty(), "an unreadable skin must change nothing");

    TForm1 form;
    QVERIFY2(!(form.windowFlags() & Qt::FramelessWindowHint),
             "without the skin the window system's frame stays");
    QVERIFY(!form.findChild<TitleBar*>());
    QCOMPARE(form.size(), QSize(625, 548));
    QCOMPARE(form.client->geometry(), QRect(0, 0, 625, 548));
}

void TestSkin::formFontWithoutSkin() {
    ExpectFormFontEverywhere();
}

void TestSkin::skinApplied() {
    QVERIFY(ApplySkin());
    QVERIFY(SkinActive());
    QVERIFY(qApp->styleSheet().contains(QLatin1String("QProgressBar")));

    QWidget parent;
    QPushButton* button = tagged(new QPushButton(QStringLiteral("更新列表"), &parent), 0);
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
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Button3->setFocus();
    QVERIFY(form.Button3->hasFocus());
    const QImage look = form.Button3->grab().toImage();
    const int middle = look.height() / 2;
    const QColor mark = look.pixelColor(1, middle);
    const QColor face = look.pixelColor(look.width() / 2, middle);
    const QColor window =
        form.grab().toImage().pixelColor(form.client->mapTo(&form, QPoint(2, 490)));
    QVERIFY2(Contrast(mark, window) >= 3.0, qPrintable(mark.name() + " on " + window.name()));
    QVERIFY2(Contrast(mark, face) >= 3.0, qPrintable(mark.name() + " on " + face.name()));
}

void TestSkin::tag99KeepsStandardLook() {
    QWidget parent;
    QPushButton* skinned = tagged(new QPushButton(QStringLiteral("更新列表"), &parent), 0);
    QPushButton* exempt = tagged(new QPushButton(QStringLiteral("更新列表"), &parent), 99);
    parent.ensurePolished();

    QVERIFY2(rendered(exempt) == standardButton, "a Tag 99 button is drawn as without a skin");
    QVERIFY2(rendered(skinned) != standardButton, "its neighbour wears the skin");
    QCOMPARE(exempt->palette().color(QPalette::ButtonText),
             QApplication::palette(exempt).color(QPalette::ButtonText));

    skinned->setProperty("Tag", 99);
    QVERIFY2(rendered(skinned) == standardButton, "a Tag given later takes effect at once");
}

void TestSkin::exemptParts_data() {
    QTest::addColumn<int>("containerTag");
    QTest::addColumn<bool>("innerExempt");
    QTest::addColumn<bool>("groupButtonExempt");
    QTest::addColumn<bool>("namedChildExempt");
    QTest::newRow("Tag 0") << 0 << false << false << false;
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

    QCOMPARE(ExemptFromSkin(memo.verticalScrollBar()), innerExempt);
    QCOMPARE(ExemptFromSkin(memo.viewport()), innerExempt);
    QCOMPARE(ExemptFromSkin(radio), groupButtonExempt);
    QCOMPARE(ExemptFromSkin(check), groupButtonExempt);
    QCOMPARE(ExemptFromSkin(button), namedChildExempt);

    memo.ensurePolished();
    QCOMPARE(memo.verticalScrollBar()->property("skinned").toBool(), !innerExempt);
}

void TestSkin::skinnedTitleBar() {
    TForm1 form;
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY2(form.windowFlags() & Qt::WindowMinimizeButtonHint, "the window can be minimised");
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.client->size(), QSize(625, 548));
    QCOMPARE(form.client->pos(), QPoint(0, 0));

    auto* bar = form.findChild<TitleBar*>();
    QVERIFY(bar);
    QCOMPARE(bar->caption->text(), QStringLiteral("TelmoraV1.12.20101008"));
    form.setWindowTitle(QStringLiteral("Telmora"));
    QCOMPARE(bar->caption->text(), QStringLiteral("Telmora"));
    QVERIFY2(!bar->icon->pixmap().isNull(), "the title bar shows the window icon");

    QStringList hints, names;
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        hints << button->toolTip();
        names << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    }
    QCOMPARE(hints, QStringList({QStringLiteral("Minimize"), QStringLiteral("Close")}));
    // Screen readers say what they do in the window's language.
    QCOMPARE(names, QStringList({QStringLiteral("最小化"), QStringLiteral("关闭")}));

    QVERIFY2(bar->property("skinned").toBool(), "the title bar wears the skin");
    QVERIFY(form.Button1->property("skinned").toBool());
    QVERIFY(form.ProgressBar1->property("skinned").toBool());
    QVERIFY(form.PageControl1->property("skinned").toBool());

    const QImage look = form.grab().toImage();
    QCOMPARE(look.pixelColor(0, 0), QColor(0x1f, 0x4e, 0x8c)); // the skinned frame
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

    QMouseEvent press(QEvent::MouseButtonPress, grab, bar->mapToGlobal(grab), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(bar, &press);
    QMouseEvent move(QEvent::MouseMove, grab + QPoint(30, 20),
                     bar->mapToGlobal(grab) + QPoint(30, 20), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, grab + QPoint(30, 20),
                        bar->mapToGlobal(grab) + QPoint(30, 20), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(bar, &release);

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
    for (QAction* action : bar->systemMenu->actions())
        if (!action->isSeparator())
            entries << action->text();
    QCOMPARE(entries, QStringList({"&Move", "Mi&nimize", "&Close"}));

    QTest::keyClick(form.TVList, Qt::Key_Space, Qt::AltModifier);
    QTRY_VERIFY(bar->systemMenu->isVisible());
    bar->systemMenu->close();
    QTest::mouseClick(bar->icon, Qt::LeftButton);
    QTRY_VERIFY(bar->systemMenu->isVisible());
    bar->systemMenu->close();

    const QPoint start = form.pos();
    bar->systemMenu->actions().first()->trigger();
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(form.pos(), start + QPoint(8, 1));
    QTest::keyClick(bar, Qt::Key_Escape);
    QCOMPARE(form.pos(), start);
    QVERIFY(form.isVisible());
}

void TestSkin::headerPictureFormat() {
    const QByteArray jpeg = resource(QStringLiteral(":/pictures/header.jpg"));
    QVERIFY2(jpeg.startsWith("\xFF\xD8"), "the header picture is a JPEG file");

    const QByteArray jfif = segment(jpeg, 0xE0);
    QVERIFY2(jfif.startsWith(QByteArray("JFIF\0", 5)), "JFIF header first");
    QCOMPARE(quint8(jfif[5]), quint8(1)); // version 1.01
    QCOMPARE(quint8(jfif[6]), quint8(1));
    QCOMPARE(quint8(jfif[7]), quint8(1)); // dots per inch
    QCOMPARE(be16(jfif, 8), quint16(72));
    QCOMPARE(be16(jfif, 10), quint16(72));

    QVERIFY2(segment(jpeg, 0xC2).isEmpty(), "not progressive");
    const QByteArray frame = segment(jpeg, 0xC0);
    QVERIFY2(!frame.isEmpty(), "a baseline frame (SOF0)");
    QCOMPARE(quint8(frame[0]), quint8(8));
    QCOMPARE(be16(frame, 1), quint16(84));
    QCOMPARE(be16(frame, 3), quint16(625));
    QCOMPARE(quint8(frame[5]), quint8(3));
    for (int component = 0; component < 3; ++component)
        QCOMPARE(quint8(frame[6 + 3 * component + 1]), quint8(0x11)); // sampled 1 x 1

    QCOMPARE(QImage::fromData(jpeg).size(), QSize(625, 84));

    // A scaled screen gets the 2x rendering, not the small one blown up.
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        const QPixmap picture = HeaderPicture(ratio);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(qRound(picture.width() / ratio), 625);
        QCOMPARE(qRound(picture.height() / ratio), 84);
    }
    QCOMPARE(
        HeaderPicture(2.0).toImage(),
        QImage(":/pictures/header@2x.jpg").convertToFormat(HeaderPicture(2.0).toImage().format()));
}

void TestSkin::windowIconImages() {
    const QByteArray ico = resource(QStringLiteral(":/icons/window.ico"));
    QVERIFY(ico.size() > 6);
    const quint16 count = qFromLittleEndian<quint16>(ico.constData() + 4);
    QCOMPARE(count, quint16(5));
    QList<int> sizes;
    for (int i = 0; i < count; ++i) {
        const char* entry = ico.constData() + 6 + 16 * i;
        sizes << (quint8(entry[0]) ? quint8(entry[0]) : 256);
        QCOMPARE(qFromLittleEndian<quint16>(entry + 6), quint16(32));
    }
    QCOMPARE(sizes, QList<int>({128, 64, 48, 32, 16}));

    TForm1 form;
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(128, 128)));
}

TELMORA_TEST_MAIN_GUI(TestSkin)
#include "test_skin.moc"
