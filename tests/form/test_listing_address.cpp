// The listing address the user sets: what the dialog takes and refuses, what it keeps across
// starts, and which addresses the download and the network check then use.
#include "common/test_main.h"
#include "form/addresses.h"
#include "form/auto_refresh_box.h"
#include "form/listing_address_dialog.h"
#include "form/skin.h"
#include "form/unit1.h"
#include "http/tidhttp.h"
#include "settings/auto_refresh_setting.h"
#include "settings/listing_address.h"
#include "update/listing_update.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>

namespace {

const QString kBuiltIn = QStringLiteral("http://dl.builtin.example/download/showtime.zip");
const QString kBuiltInProbe = QStringLiteral("http://www.builtin.example/?qq=probe");

} // namespace

class TestListingAddress : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void dialog_data();
    void dialog();
    void keptAcrossStarts();
    void environmentOverrides();
    void windowTakesANewAddressAtOnce();
    void autoRefreshByKeyboard();
    void severalSourcesMendedByMouseAndKeyboard();

private:
    // The dialog as the user leaves it with OK after typing TEXT: whether it closed.
    bool typeAndConfirm(const QString& text, QString& message);
    // A refusal's message takes room of its own: the dialog grows, nothing is drawn over.
    static void verifyNothingOverlaps(QDialog& dialog);
};

void TestListingAddress::initTestCase() {
    // The program shows the dialog in its skin, whose fonts and margins size it.
    QVERIFY(ApplySkin());
}

void TestListingAddress::init() {
    SaveListingAddress({});
    qunsetenv("TELMORA_LISTING_URL");
    qunsetenv("TELMORA_PROBE_URL");
}

void TestListingAddress::verifyNothingOverlaps(QDialog& dialog) {
    QCoreApplication::processEvents(); // the layout settles on the event loop
    const QList<QWidget*> shown = [&] {
        QList<QWidget*> widgets;
        for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                widgets << child;
        return widgets;
    }();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QVERIFY2(dialog.rect().contains(shown[i]->geometry()), qPrintable(shown[i]->objectName()));
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            QVERIFY(!shown[i]->geometry().intersects(shown[j]->geometry()));
    }
}

bool TestListingAddress::typeAndConfirm(const QString& text, QString& message) {
    ListingAddressDialog dialog(kBuiltIn);
    dialog.show();
    dialog.addressEdit->selectAll();
    // One line each: Enter starts the next, Ctrl+Enter is OK.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(dialog.addressEdit, Qt::Key_Return);
        QTest::keyClicks(dialog.addressEdit, lines[i]);
    }
    QTest::keyClick(dialog.addressEdit, Qt::Key_Return, Qt::ControlModifier);
    message = dialog.messageLabel->isVisible() ? dialog.messageLabel->text() : QString();
    if (!message.isEmpty())
        verifyNothingOverlaps(dialog);
    return dialog.result() == QDialog::Accepted;
}

void TestListingAddress::dialog_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // stands in the message; empty: taken
    QTest::addColumn<QString>("listing"); // the address the download then uses
    QTest::addColumn<QString>("probe");   // and the one the network check probes

    QTest::newRow("http, own port") << "http://127.0.0.1:8080/guide.xml.gz"
                                    << ""
                                    << "http://127.0.0.1:8080/guide.xml.gz"
                                    << "http://127.0.0.1:8080/";
    QTest::newRow("https, default port") << "  https://epg.example.org/cn.xml  "
                                         << ""
                                         << "https://epg.example.org/cn.xml"
                                         << "https://epg.example.org:443/";
    QTest::newRow("upper-case scheme") << "HTTP://epg.example.org/a.zip"
                                       << ""
                                       << "HTTP://epg.example.org/a.zip"
                                       << "http://epg.example.org:80/";
    QTest::newRow("empty: back to the built-in") << ""
                                                 << "" << kBuiltIn << kBuiltInProbe;
    QTest::newRow("ftp") << "ftp://epg.example.org/a.zip"
                         << "http:// 或 https://" << kBuiltIn << kBuiltInProbe;
    QTest::newRow("a file") << "file:///etc/passwd"
                            << "http:// 或 https://" << kBuiltIn << kBuiltInProbe;
    QTest::newRow("no scheme") << "epg.example.org/a.zip"
                               << "http:// 或 https://" << kBuiltIn << kBuiltInProbe;
    QTest::newRow("no host") << "http:///a.zip"
                             << "完整的网址" << kBuiltIn << kBuiltInProbe;
    QTest::newRow("a space inside") << "http://epg.example.org/a b.zip"
                                    << "完整的网址" << kBuiltIn << kBuiltInProbe;
    QTest::newRow("a password") << "https://me:secret@epg.example.org/a.zip"
                                << "密码" << kBuiltIn << kBuiltInProbe;
    // Several sources, one a line, reach the update as the environment variable gives them;
    // the network check goes to the first one's server.
    QTest::newRow("two sources, the second shifted")
        << "http://127.0.0.1:8080/a.zip\n\n https://epg.example.org/b.xml # shift=+90m "
        << ""
        << "http://127.0.0.1:8080/a.zip https://epg.example.org/b.xml#shift=+1h30m"
        << "http://127.0.0.1:8080/";
    QTest::newRow("one source in a zone") << "https://epg.example.org/b.xml#zone=Europe/London"
                                          << ""
                                          << "https://epg.example.org/b.xml#zone=Europe/London"
                                          << "https://epg.example.org:443/";
    QTest::newRow("a zone that does not exist, on the second line")
        << "http://127.0.0.1:8080/a.zip\nhttp://b.example/b.xml#zone=Asia/Atlantis"
        << "第 2 行：“Asia/Atlantis”不是时区名称" << kBuiltIn << kBuiltInProbe;
    QTest::newRow("a shift without its sign") << "http://b.example/b.xml#shift=8h"
                                              << "正负号" << kBuiltIn << kBuiltInProbe;
    QTest::newRow("an address twice") << "http://b.example/b.xml\nhttp://b.example/b.xml#shift=+1h"
                                      << "第 2 行" << kBuiltIn << kBuiltInProbe;
}

void TestListingAddress::dialog() {
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QString, listing);
    QFETCH(QString, probe);

    QString message;
    const bool closed = typeAndConfirm(typed, message);

    QCOMPARE(closed, refusal.isEmpty());
    QVERIFY2(message.contains(refusal) && (refusal.isEmpty() == message.isEmpty()),
             qPrintable(message));
    QCOMPARE(ListingAddress(kBuiltIn), listing);
    QCOMPARE(ProbeAddress(kBuiltInProbe), probe);
}

// "自动更新" set from the keyboard alone: Tab reaches the way and the field it uses, the arrow
// keys choose, Enter keeps it; the next dialog shows what was kept.
void TestListingAddress::autoRefreshByKeyboard() {
    ListingAddressDialog dialog(kBuiltIn);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    AutoRefreshBox* box = dialog.autoRefreshBox;
    QCOMPARE(QApplication::focusWidget(), dialog.addressEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box->modeBox);
    QVERIFY2(box->maxAgeBox->isEnabled() && !box->dailyAtEdit->isEnabled(), "at start by default");
    QTest::keyClick(box->modeBox, Qt::Key_Down);
    QCOMPARE(box->modeBox->currentText(), QStringLiteral("每天定时"));
    // The hours belong to the start's refresh: Tab passes them by.
    QTest::keyClick(box->modeBox, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box->dailyAtEdit);
    QTest::keyClicks(box->dailyAtEdit, "21:45");
    QTest::keyClick(box->dailyAtEdit, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(LoadAutoRefreshSetting(),
             (AutoRefreshSetting{AutoRefreshMode::Daily, 12, QTime(21, 45)}));

    ListingAddressDialog next(kBuiltIn);
    QCOMPARE(next.autoRefreshBox->setting(),
             (AutoRefreshSetting{AutoRefreshMode::Daily, 12, QTime(21, 45)}));
    QVERIFY(!next.autoRefreshBox->maxAgeBox->isEnabled());
    SaveAutoRefreshSetting({});
}

// A line refused when OK is clicked: the reason names it and the cursor waits at its end; mended
// there, Tab leaves the field without writing a tab, and OK keeps the lines.
void TestListingAddress::severalSourcesMendedByMouseAndKeyboard() {
    ListingAddressDialog dialog(kBuiltIn);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QTest::mouseClick(dialog.addressEdit->viewport(), Qt::LeftButton);
    QTest::keyClicks(dialog.addressEdit, "http://a.example/a.zip");
    QTest::keyClick(dialog.addressEdit, Qt::Key_Return);
    QTest::keyClicks(dialog.addressEdit, "http://b.example/b.xml#shift=+25h");
    QTest::keyClick(dialog.addressEdit, Qt::Key_Return);
    QTest::keyClicks(dialog.addressEdit, "http://c.example/c.xml");
    // Moved up by the keyboard: the mouse's OK must still find the right line.
    QTest::keyClick(dialog.addressEdit, Qt::Key_Up);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY2(dialog.messageLabel->text().startsWith(QStringLiteral("第 2 行：")),
             qPrintable(dialog.messageLabel->text()));
    QCOMPARE(QApplication::focusWidget(), dialog.addressEdit);
    QCOMPARE(dialog.addressEdit->textCursor().blockNumber(), 1);
    QVERIFY(dialog.addressEdit->textCursor().atBlockEnd());
    verifyNothingOverlaps(dialog);

    for (int i = 0; i < 4; ++i) // "+25h"
        QTest::keyClick(dialog.addressEdit, Qt::Key_Backspace);
    QTest::keyClicks(dialog.addressEdit, "-8h");
    QTest::keyClick(dialog.addressEdit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.autoRefreshBox->modeBox);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(SavedListingAddress(),
             "http://a.example/a.zip\nhttp://b.example/b.xml#shift=-8h\nhttp://c.example/c.xml");
    QCOMPARE(ListingAddress(kBuiltIn),
             "http://a.example/a.zip http://b.example/b.xml#shift=-8h http://c.example/c.xml");
    ListingAddressDialog next(kBuiltIn);
    QCOMPARE(next.addressEdit->toPlainText(), SavedListingAddress());
}

void TestListingAddress::keptAcrossStarts() {
    QString message;
    QVERIFY(typeAndConfirm("https://epg.example.org/cn.xml.gz", message));
    // What a later start reads: the file in the user's config folder.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Telmora/Telmora.conf";
    QSettings file(config, QSettings::IniFormat);
    QCOMPARE(file.value("listing/address").toString(), "https://epg.example.org/cn.xml.gz");
    // The next dialog starts from it; cancelling changes nothing.
    ListingAddressDialog next(kBuiltIn);
    QCOMPARE(next.addressEdit->toPlainText(), "https://epg.example.org/cn.xml.gz");
    next.reject();
    QCOMPARE(ListingAddress(kBuiltIn), "https://epg.example.org/cn.xml.gz");
    // A hand-edited file holding an unusable address counts as none.
    file.setValue("listing/address", "gopher://old.example/");
    file.sync();
    QCOMPARE(ListingAddress(kBuiltIn), kBuiltIn);
    QCOMPARE(ProbeAddress(kBuiltInProbe), kBuiltInProbe);
}

void TestListingAddress::environmentOverrides() {
    SaveListingAddress("https://epg.example.org/cn.xml.gz");
    // The listing address alone is enough: the network check goes to its server.
    qputenv("TELMORA_LISTING_URL", "http://127.0.0.1:8/mirror.zip");
    QCOMPARE(ListingAddress(kBuiltIn), "http://127.0.0.1:8/mirror.zip");
    QCOMPARE(ProbeAddress(kBuiltInProbe), "http://127.0.0.1:8/");
    qputenv("TELMORA_PROBE_URL", "http://127.0.0.1:9/");
    QCOMPARE(ProbeAddress(kBuiltInProbe), "http://127.0.0.1:9/");
    qunsetenv("TELMORA_LISTING_URL");
    QCOMPARE(ListingAddress(kBuiltIn), "https://epg.example.org/cn.xml.gz");
    QCOMPARE(ProbeAddress(kBuiltInProbe), "http://127.0.0.1:9/");
    // Several, separated by blanks: given to the update as they stand, the first one probed.
    qunsetenv("TELMORA_PROBE_URL");
    qputenv("TELMORA_LISTING_URL", " http://127.0.0.1:8/a.zip#zone=Asia/Tokyo\thttp://b.example/ ");
    QCOMPARE(ListingAddress(kBuiltIn),
             " http://127.0.0.1:8/a.zip#zone=Asia/Tokyo\thttp://b.example/ ");
    QCOMPARE(ProbeAddress(kBuiltInProbe), "http://127.0.0.1:8/");
}

// The next press fetches the address just set, probes its host, and, being the user's own,
// follows its redirects; the built-in address never does.
void TestListingAddress::windowTakesANewAddressAtOnce() {
    TForm1 form;
    QCOMPARE(form.update->listingUrl, QString::fromLatin1(kListingUrl));
    QVERIFY(!form.IdHTTP1->HandleRedirects);

    QTimer::singleShot(0, &form, [] {
        auto* dialog = qobject_cast<ListingAddressDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->addressEdit->setPlainText("https://epg.example.org/cn.xml.gz");
        dialog->accept();
    });
    form.ButtonDowndate->actions().first()->trigger();

    QCOMPARE(form.update->listingUrl, "https://epg.example.org/cn.xml.gz");
    QCOMPARE(form.update->probeUrl, "https://epg.example.org:443/");
    QVERIFY(form.IdHTTP1->HandleRedirects);
}

TELMORA_TEST_MAIN_GUI(TestListingAddress)
#include "test_listing_address.moc"
