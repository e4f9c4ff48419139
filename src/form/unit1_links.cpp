// The web links: eight version-tagged addresses and the encyclopedia page, each handed to the
// user's default browser. The browser's answer is not awaited; when no browser can be started,
// the status line says so and gives the address to open by hand.
#include "form/addresses.h"
#include "form/unit1.h"
#include "form/web_links.h"

#include <QDesktopServices>
#include <QLineEdit>

namespace {

void OpenInBrowser(TForm1& form, const QUrl& address) {
    if (!QDesktopServices::openUrl(address))
        form.setStatusText(
            QStringLiteral("无法启动浏览器，请手动打开 %1").arg(address.toDisplayString()));
}

void OpenVersionTagged(TForm1& form, const char* host, const QLineEdit* version) {
    OpenInBrowser(form, VersionTaggedAddress(QLatin1String(host), version->text()));
}

} // namespace

void TForm1::Label4Click() {
    OpenVersionTagged(*this, kMakerHost, Edit_Ver);
}

void TForm1::Label6Click() {
    OpenVersionTagged(*this, kPelvaneHost, Edit_Ver);
}

void TForm1::Label8Click() {
    OpenVersionTagged(*this, kZorvikHost, Edit_Ver);
}

void TForm1::Label9Click() {
    OpenVersionTagged(*this, kTamselHost, Edit_Ver);
}

void TForm1::Label10Click() {
    OpenVersionTagged(*this, kDunmarlHost, Edit_Ver);
}

void TForm1::Label11Click() {
    OpenVersionTagged(*this, kPelvaneHost, Edit_Ver);
}

void TForm1::Label12Click() {
    OpenVersionTagged(*this, kQuenloHost, Edit_Ver);
}

// The upgrade button only opens the maker's site, exactly like Label4.
void TForm1::Button1Click() {
    OpenVersionTagged(*this, kMakerHost, Edit_Ver);
}

void TForm1::Image1Click() {
    OpenInBrowser(*this, EncyclopediaAddress());
}
