// The web links: eight version-tagged addresses and the encyclopedia page, each handed to the
// user's default browser. The browser's answer is not awaited; when no browser can be started,
// the status line says so and gives the address to open by hand.
#include "form/addresses.h"
#include "form/unit1.h"
#include "form/web_links.h"

#include <QDesktopServices>
#include <QLineEdit>

void TForm1::openInBrowser(const QUrl& address) {
    if (!QDesktopServices::openUrl(address))
        setStatusText(
            QStringLiteral("无法启动浏览器，请手动打开 %1").arg(address.toDisplayString()));
}

void TForm1::openVersionTagged(const char* host) {
    openInBrowser(VersionTaggedAddress(QLatin1String(host), Edit_Ver->text()));
}

void TForm1::Label4Click() {
    openVersionTagged(kMakerHost);
}

void TForm1::Label6Click() {
    openVersionTagged(kPelvaneHost);
}

void TForm1::Label8Click() {
    openVersionTagged(kZorvikHost);
}

void TForm1::Label9Click() {
    openVersionTagged(kTamselHost);
}

void TForm1::Label10Click() {
    openVersionTagged(kDunmarlHost);
}

void TForm1::Label11Click() {
    openVersionTagged(kPelvaneHost);
}

void TForm1::Label12Click() {
    openVersionTagged(kQuenloHost);
}

// The upgrade button only opens the maker's site, exactly like Label4.
void TForm1::Button1Click() {
    openVersionTagged(kMakerHost);
}

void TForm1::Image1Click() {
    openInBrowser(EncyclopediaAddress());
}
