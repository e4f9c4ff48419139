// cmd.exe: the interpreter of the program's command scripts. Usage: cmd.exe SCRIPT
#include "tools/cmd/batch.h"
#include "tools/cmd/builtins.h"

#include <QFile>

int main(int argc, char** argv) {
    if (argc != 2) {
        Complain(QStringLiteral("usage: cmd.exe SCRIPT"));
        return 2;
    }
    const QString scriptPath = QFile::decodeName(argv[1]);
    // Read whole before the first line runs: the script's last line deletes its own file.
    QFile script(scriptPath);
    if (!script.open(QIODevice::ReadOnly)) {
        Complain(QStringLiteral("The batch file cannot be found - ") + scriptPath);
        return kBatchCommandFailed;
    }
    const QByteArray text = script.readAll();
    script.close();
    return RunBatch(text, scriptPath);
}
