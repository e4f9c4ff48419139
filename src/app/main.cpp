// The program's entry point: the application, its identity, the main form and the loop.
#include "form/skin.h"
#include "form/unit1.h"
#include "form/window_placement.h"

#include <QApplication>
#include <QIcon>

// The program's own icon, the plain monitor with a blue screen: the installed theme icon where
// there is one, else the copies carried inside the program.
static QIcon ProgramIcon() {
    Q_INIT_RESOURCE(telmora);
    QIcon carried;
    for (int size : {16, 32, 48, 128})
        carried.addFile(QStringLiteral(":/icons/telmora-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("telmora"), carried);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telmora"));
    QApplication::setOrganizationName(QStringLiteral("Telmora"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.ostrel.Telmora"));
    QApplication::setWindowIcon(ProgramIcon());
    // The skin is in place before any window exists, so each is skinned before it is first seen.
    ApplySkin();

    TForm1 form;
    PlaceOnItsScreen(&form);
    form.show();
    return QApplication::exec();
}
