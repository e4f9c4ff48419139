// The web links: eight version-tagged addresses and the encyclopedia page, each handed to the
// user's default browser. The browser's answer is not awaited; when nothing can open the
// address, the window stays as it was and nothing is reported.
#include "form/addresses.h"
#include "form/unit1.h"
#include "form/web_links.h"

#include <QDesktopServices>
#include <QLineEdit>

namespace {

void OpenInBrowser(const QUrl& address) {
    QDesktopServices::openUrl(address);
}

void OpenVersionTagged(const char* host, const QLineEdit* version) {
    OpenInBrowser(VersionTaggedAddress(QLatin1String(host), version->text()));
}

} // namespace

void TForm1::Label4Click() {
    OpenVersionTagged(kMakerHost, Edit_Ver);
}

void TForm1::Label6Click() {
    OpenVersionTagged(kPelvaneHost, Edit_Ver);
}

void TForm1::Label8Click() {
    OpenVersionTagged(kZorvikHost, Edit_Ver);
}

void TForm1::Label9Click() {
    OpenVersionTagged(kTamselHost, Edit_Ver);
}

void TForm1::Label10Click() {
    OpenVersionTagged(kDunmarlHost, Edit_Ver);
}

void TForm1::Label11Click() {
    OpenVersionTagged(kPelvaneHost, Edit_Ver);
}

void TForm1::Label12Click() {
    OpenVersionTagged(kQuenloHost, Edit_Ver);
}

// The upgrade button only opens the maker's site, exactly like Label4.
void TForm1::Button1Click() {
    OpenVersionTagged(kMakerHost, Edit_Ver);
}

void TForm1::Image1Click() {
    OpenInBrowser(EncyclopediaAddress());
}
