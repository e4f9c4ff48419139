// The program's entry point: the application, its identity, the main form and the loop; or, with
// options, a command-line run that never needs a display.
#include "cli/command_line.h"
#include "form/skin.h"
#include "form/unit1.h"
#include "form/window_placement.h"
#include "telmora_version.h"

#include <QApplication>

static void SetProgramIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Telmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Telmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELMORA_VERSION));
}

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (WantsCommandLine(arguments)) {
        QCoreApplication app(argc, argv);
        SetProgramIdentity();
        return RunCommandLine(QCoreApplication::arguments());
    }

    QApplication app(argc, argv);
    SetProgramIdentity();
    QGuiApplication::setDesktopFileName(QStringLiteral("example.ostrel.Telmora"));
    // The skin is in place before any window exists, so each is skinned before it is first seen.
    ApplySkin();

    // The window appears first; the working folder and the channel list follow at once.
    TForm1 form(nullptr, TForm1::StartUp::AfterFirstShown);
    PlaceOnItsScreen(&form);
    form.show();
    return QApplication::exec();
}
