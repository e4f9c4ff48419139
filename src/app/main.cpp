// The program's entry point: the application, its identity, the main form and the loop.
#include "form/unit1.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telmora"));
    QApplication::setOrganizationName(QStringLiteral("Telmora"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    TForm1 form;
    const QRect desktop = form.screen()->availableGeometry();
    form.move(desktop.center() - form.rect().center());
    form.show();
    return QApplication::exec();
}
