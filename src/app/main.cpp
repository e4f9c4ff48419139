// The program's entry point: the application, its identity, the main form and the loop.
#include "form/skin.h"
#include "form/unit1.h"
#include "form/window_placement.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telmora"));
    QApplication::setOrganizationName(QStringLiteral("Telmora"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.ostrel.Telmora"));
    // One icon for the window, its dialogs and the launcher (the installed theme icon).
    Q_INIT_RESOURCE(telmora);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/window.ico")));
    // The skin is in place before any window exists, so each is skinned before it is first seen.
    ApplySkin();

    TForm1 form;
    PlaceOnItsScreen(&form);
    form.show();
    return QApplication::exec();
}
