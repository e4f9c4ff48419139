// The program's entry point: the application, its identity, the main form and the loop; or, with
// options, a command-line run that never needs a display.
#include "cli/command_line.h"
#include "form/auto_refresh.h"
#include "form/error_box.h"
#include "form/skin.h"
#include "form/unit1.h"
#include "form/window_placement.h"
#include "store/workdir.h"
#include "telmora_version.h"

#include <QApplication>
#include <cstdio>

static void SetProgramIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Telmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Telmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELMORA_VERSION));
}

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Refused before anything is read or created: the folder would be another one.
    const QString dataFolderProblem = DataFolderProblem();
    if (WantsCommandLine(arguments)) {
        QCoreApplication app(argc, argv);
        SetProgramIdentity();
        if (!dataFolderProblem.isEmpty()) {
            std::fprintf(stderr, "telmora: %s\n", qUtf8Printable(dataFolderProblem));
            return 1;
        }
        return RunCommandLine(QCoreApplication::arguments());
    }

    QApplication app(argc, argv);
    SetProgramIdentity();
    if (!dataFolderProblem.isEmpty()) {
        ShowErrorBox(nullptr, dataFolderProblem);
        return 1;
    }
    QGuiApplication::setDesktopFileName(QStringLiteral("example.ostrel.Telmora"));
    // The skin is in place before any window exists, so each is skinned before it is first seen.
    ApplySkin();

    // The window appears first; the working folder and the channel list follow at once.
    TForm1 form(nullptr, TForm1::StartUp::AfterFirstShown);
    PlaceOnItsScreen(&form);
    // The schedules are refreshed by themselves as the setting "自动更新" says.
    form.autoRefresh->start();
    form.show();
    return QApplication::exec();
}
