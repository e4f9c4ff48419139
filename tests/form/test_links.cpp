// The nine web links: the address each one hands to the desktop for the start-up version, an
// emptied version and a typed one, captured through the desktop's handler for "http".
#include "browser.h"
#include "common/test_main.h"
#include "form/error_box.h"
#include "form/unit1.h"
#include "form/web_links.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace {

using Handler = void (TForm1::*)();

struct Link {
    const char* control;
    Handler handler;
    const char* prefix; // the address before the version text
};

const Link kVersionTagged[] = {
    {"Label4", &TForm1::Label4Click, "http://www.ostrel.example/?qq=qvox"},
    {"Label6", &TForm1::Label6Click, "http://www.pelvane.example/?qq=qvox"},
    {"Label8", &TForm1::Label8Click, "http://www.zorvik.example/?qq=qvox"},
    {"Label9", &TForm1::Label9Click, "http://www.tamsel.example/?qq=qvox"},
    {"Label10", &TForm1::Label10Click, "http://www.dunmarl.example/?qq=qvox"},
    {"Label11", &TForm1::Label11Click, "http://www.pelvane.example/?qq=qvox"},
    {"Label12", &TForm1::Label12Click, "http://www.quenlo.example/?qq=qvox"},
    {"Button1", &TForm1::Button1Click, "http://www.ostrel.example/?qq=qvox"},
};

const QString kEncyclopedia =
    QStringLiteral("http://baike.encyclopedia.example/view/2876.htm?tj=www.ostrel.example");

} // namespace

class TestLinks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void addresses_data();
    void addresses();
    void typedVersionIsCarriedEncoded();
    void clicksReachTheirHandlers_data();
    void clicksReachTheirHandlers();
    void keysOpenLinks_data();
    void keysOpenLinks();
    void noBrowserSaysSo_data();
    void noBrowserSaysSo();

private:
    std::unique_ptr<TForm1> form;
    Browser browser;
    QStringList errorBoxes;
};

void TestLinks::initTestCase() {
    SetErrorBoxHandler([this](const QString& message) { errorBoxes << message; });
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    form = std::make_unique<TForm1>();
}

void TestLinks::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    form.reset();
    SetErrorBoxHandler({});
}

void TestLinks::init() {
    browser.opened.clear();
    form->Edit_Ver->setText(QStringLiteral("V1.12.20101008"));
}

void TestLinks::addresses_data() {
    QTest::addColumn<int>("link"); // index into kVersionTagged, or -1 for the header picture
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");

    const QList<std::pair<const char*, QString>> versions = {
        {"start-up", QStringLiteral("V1.12.20101008")},
        {"emptied", QString()},
        {"typed", QStringLiteral("V2.0 测试版 beta")},
    };
    for (const auto& [versionName, version] : versions) {
        for (int i = 0; i < int(std::size(kVersionTagged)); ++i)
            QTest::addRow("%s %s", kVersionTagged[i].control, versionName)
                << i << version << QString::fromLatin1(kVersionTagged[i].prefix) + version;
        QTest::addRow("Image1 %s", versionName) << -1 << version << kEncyclopedia;
    }
}

void TestLinks::addresses() {
    QFETCH(int, link);
    QFETCH(QString, version);
    QFETCH(QString, expected);

    form->Edit_Ver->setText(version);
    const auto handler = link < 0 ? &TForm1::Image1Click : kVersionTagged[link].handler;
    (form.get()->*handler)();

    QCOMPARE(browser.opened.size(), 1);
    QVERIFY2(browser.opened.first().isValid(), "the desktop must get an address it can open");
    QCOMPARE(browser.opened.first().toString(), expected);
    QVERIFY2(errorBoxes.isEmpty(), "opening a link reports nothing");
    QCOMPARE(form->windowTitle(), QStringLiteral("TelmoraV1.12.20101008"));
}

// Spaces and Chinese characters travel percent-encoded in the request line, and come back as
// typed: nothing else is escaped or dropped.
void TestLinks::typedVersionIsCarriedEncoded() {
    const QUrl address =
        VersionTaggedAddress(QStringLiteral("www.ostrel.example"), QStringLiteral("V2 电视 50%"));
    QCOMPARE(address.toEncoded(),
             QByteArray("http://www.ostrel.example/?qq=qvoxV2%20%E7%94%B5%E8%A7%86%2050%25"));
    QCOMPARE(address.query(QUrl::FullyDecoded), QStringLiteral("qq=qvoxV2 电视 50%"));
}

void TestLinks::clicksReachTheirHandlers_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Label4") << "Label4"
                            << "http://www.ostrel.example/?qq=qvoxV1.12.20101008";
    QTest::newRow("Label6") << "Label6"
                            << "http://www.pelvane.example/?qq=qvoxV1.12.20101008";
    QTest::newRow("Button1") << "Button1"
                             << "http://www.ostrel.example/?qq=qvoxV1.12.20101008";
    QTest::newRow("Image1") << "Image1" << kEncyclopedia;
}

// A user's click goes through the window's own connection to the handler.
void TestLinks::clicksReachTheirHandlers() {
    QFETCH(QString, control);
    QFETCH(QString, expected);

    auto* widget = form->findChild<QWidget*>(control);
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));

    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(browser.opened.first().toString(), expected);
}

void TestLinks::keysOpenLinks_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Label4 Enter") << "Label4" << int(Qt::Key_Return)
                                  << "http://www.ostrel.example/?qq=qvoxV1.12.20101008";
    QTest::newRow("Label12 Space")
        << "Label12" << int(Qt::Key_Space) << "http://www.quenlo.example/?qq=qvoxV1.12.20101008";
}

// A link label reached by Tab opens with Enter or Space, as with a click.
void TestLinks::keysOpenLinks() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, expected);

    auto* label = form->findChild<QLabel*>(control);
    QVERIFY(label);
    QVERIFY(label->focusPolicy() & Qt::TabFocus);
    QTest::keyClick(label, Qt::Key(key));
    QTest::keyClick(label, Qt::Key_A); // other keys open nothing
    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(browser.opened.first().toString(), expected);
}

void TestLinks::noBrowserSaysSo_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key"); // 0 for a click
    QTest::addColumn<QString>("address");
    QTest::newRow("Label4 click") << "Label4" << 0
                                  << "http://www.ostrel.example/?qq=qvoxV1.12.20101008";
    QTest::newRow("Button1 click")
        << "Button1" << 0 << "http://www.ostrel.example/?qq=qvoxV1.12.20101008";
    QTest::newRow("Image1 click") << "Image1" << 0 << kEncyclopedia;
    QTest::newRow("Label12 Enter")
        << "Label12" << int(Qt::Key_Return) << "http://www.quenlo.example/?qq=qvoxV1.12.20101008";
}

// Without a handler, a browser on PATH or one named in BROWSER, nothing can open the address:
// the status line says so, and the window is otherwise as it was.
void TestLinks::noBrowserSaysSo() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, address);

    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    });
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qputenv("BROWSER", QFile::encodeName(emptyPath.path() + "/no-such-browser"));
    qunsetenv("DEFAULT_BROWSER");
    form->setStatusText(QString());

    auto* widget = form->findChild<QWidget*>(control);
    QVERIFY(widget);
    if (key)
        QTest::keyClick(widget, Qt::Key(key));
    else
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(form->statusText(), QStringLiteral("无法启动浏览器，请手动打开 ") + address);
    QVERIFY(errorBoxes.isEmpty());
    QVERIFY(browser.opened.isEmpty());
}

TELMORA_TEST_MAIN_GUI(TestLinks)
#include "test_links.moc"
