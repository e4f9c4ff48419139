#include "update/scripts.h"

#include "platform/whole_file.h"

#include <QFile>
#include <QStringList>

namespace {

// A path argument as the interpreter must see it: one token.
QString pathArg(const QString& workDir, const QString& name) {
    const QString path = workDir + name;
    const bool blank = workDir.contains(u' ') || workDir.contains(u'\t');
    return blank ? u'"' + path + u'"' : path;
}

QString pauseLine() {
    return QStringLiteral("Ping ") + QLatin1String(kPingHost) + QStringLiteral(" -n 2");
}

// The archiver line: "WinRAR.exe e -y ARCHIVE DEST" with DEST = WORKDIR itself.
QString extractLine(const QString& workDir, const QString& archive) {
    return pathArg(workDir, QStringLiteral("WinRAR.exe")) + QStringLiteral(" e -y ") +
           pathArg(workDir, archive) + u' ' + pathArg(workDir, QString());
}

QByteArray scriptBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += QFile::encodeName(line) + "\r\n";
    return bytes;
}

} // namespace

QByteArray CleanupScriptText(const QString& workDir) {
    const QString del = QStringLiteral("del /f /s /q ");
    return scriptBytes({
        QStringLiteral("@ECHO OFF"),
        del + pathArg(workDir, QStringLiteral("*.txt")),
        del + pathArg(workDir, QStringLiteral("*.zip")),
        del + pathArg(workDir, QStringLiteral("*.rar")),
        // Matches this script and a leftover "J.bat".
        del + pathArg(workDir, QStringLiteral("*.bat")),
        QStringLiteral("del %0"),
    });
}

QByteArray ExtractionScriptText(const QString& workDir) {
    const QString del = QStringLiteral("del ");
    return scriptBytes({
        QStringLiteral("@ECHO OFF"),
        extractLine(workDir, QStringLiteral("qvox.zip")),
        pauseLine(),
        // The downloaded archive in the working folder, never one in the current folder.
        del + pathArg(workDir, QStringLiteral("qvox.zip")),
        pauseLine(),
        extractLine(workDir, QStringLiteral("*.rar")),
        pauseLine(),
        del + pathArg(workDir, QStringLiteral("*.rar")),
        del + pathArg(workDir, QStringLiteral("*.exe")),
        del + pathArg(workDir, QStringLiteral("*.zip")),
        QStringLiteral("del %0"),
    });
}

void WriteScriptFile(const QString& path, const QByteArray& text) {
    WriteWholeFile(path, text, 0644);
}
