// The local store's handlers: the working folder and its archiver, the channel scan, the
// schedule view and the refresh polling.
#include "form/function_module.h"
#include "form/unit1.h"
#include "platform/ttimer.h"
#include "store/channel_file.h"
#include "store/res.h"
#include "store/workdir.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

void TForm1::Button_ChuShiHuaClick() {
    WorkDir = workingFolderPath();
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
}

void TForm1::TVListClick() {
    const int i = TVList->currentRow();
    if (i < 0 || i >= channels.paths.size())
        return;
    // Read first: a file that can't be read leaves the memo as it was.
    const QStringList lines = ReadChannelFile(channels.paths[i]);
    TVListBox->setPlainText(QStringLiteral("【%1】").arg(TVList->item(i)->text()));
    if (!lines.isEmpty())
        TVListBox->appendPlainText(lines.join(u'\n'));
}

void TForm1::Timer_ChuShiHuaTimer() {
    LoadDataClick();
    if (TVList->count() > 0) {
        Timer_ChuShiHua->setEnabled(false);
        GroupBox_ShengJITiShi->setVisible(false);
    }
}
