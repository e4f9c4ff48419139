// The update's two command scripts: written into the working folder, started hidden.
#include "form/unit1.h"
#include "platform/winexec.h"
#include "update/scripts.h"

void TForm1::Button_DelFileClick() {
    WriteScriptFile(WorkDir + QStringLiteral("Del.bat"), CleanupScriptText(WorkDir));
    // Kept so that the update can wait for the clean-up before the new archive lands.
    cleanupScript = WinExec(WorkDir + QStringLiteral("Del.bat"));
}

void TForm1::WriteExtractionScript() {
    WriteScriptFile(WorkDir + QStringLiteral("J.bat"), ExtractionScriptText(WorkDir));
    WinExec(WorkDir + QStringLiteral("J.bat"));
}
