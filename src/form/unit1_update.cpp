// The update's two stages: the button handler (prepare, clean up, download) and the extraction
// stage that the download's end event arms.
#include "form/function_module.h"
#include "form/unit1.h"
#include "platform/ttimer.h"

#include <QLabel>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QThread>

namespace {
// How long the update waits for its clean-up script before it downloads: the script must be
// gone before the new archive lands, but a stuck script must not freeze the window for good.
constexpr int kCleanupScriptWaitMs = 10000;
} // namespace

void TForm1::ButtonDowndateClick() {
    // A press queued while the first stage blocks reaches here through the download's dispatch
    // of pending messages; it is dropped rather than nested.
    if (updateStageOneRunning_)
        return;
    const QScopedValueRollback running(updateStageOneRunning_, true);
    try {
        Button_ChuShiHuaClick();
        GroupBox_ShengJITiShi->setVisible(true);
        EnableDebugPrivilege(true);
        const OwnHelpers helpers = ProgramHelpers(WorkDir);
        TerminateProcessesByName(QStringLiteral("winrar.exe"), helpers);
        TerminateProcessesByName(QStringLiteral("cmd.exe"), helpers);
        QThread::msleep(100);
        Button_DelFileClick();
        QThread::msleep(500);
        cleanupScript.waitForEnd(kCleanupScriptWaitMs);
        PageControl1->setEnabled(false);
        DownloadQVOXLIST();
    } catch (...) {
        // Every failure of the update is silent: the status line is its only feedback.
    }
}

void TForm1::TimerjieyasuoTimer() {
    try {
        WriteExtractionScript();
        setStatusText(QStringLiteral("全部数据更新完毕..."));
        Timer_ChuShiHua->setEnabled(true);
        PageControl1->setEnabled(true);
        Timerjieyasuo->setInterval(0);
        Timerjieyasuo->setEnabled(false);
    } catch (...) {
        // The timer stays armed: the stage runs again at the next tick.
    }
}
