// The local store's handlers: the working folder and its archiver, the channel scan, the
// schedule view and the refresh polling.
#include "form/function_module.h"
#include "form/unit1.h"
#include "platform/ttimer.h"
#include "store/res.h"
#include "store/workdir.h"
#include "update/scripts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>

void TForm1::Button_ChuShiHuaClick() {
    WorkDir = workingFolderPath();
    CheckScriptFolder(WorkDir); // before anything is written into a folder the scripts can't name
    createDataFolder();
    createFolderOneLevel(WorkDir.chopped(1));
    ExtractResourceToFile(QStringLiteral("winrar"), QStringLiteral("exe"),
                          WorkDir + QStringLiteral("winrar.exe"));
}

void TForm1::LoadDataClick() {
    TVList->clear();
    TVFilepathList->clear();
    filepathList->clear();
    channels = {};
    try {
        QCoreApplication::processEvents();
        channels = ScanChannelFolder(WorkDir);
    } catch (...) {
        // The walk's errors are dropped: the lists stay empty.
    }
    showChannels();
}

void TForm1::showChannels() {
    // One insertion per list: one model update instead of one per entry.
    filepathList->addItems(channels.folders);
    TVFilepathList->addItems(channels.paths);
    TVList->addItems(channels.names);
    setStatusText(ChannelCountStatusText(channels.names.size()));
    dropSearchIndex();
    showDataAge();
}
