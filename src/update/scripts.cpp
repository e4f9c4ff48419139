#include "update/scripts.h"

#include "platform/error.h"
#include "platform/whole_file.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

namespace {

// Characters to which the interpreter gives no meaning of its own, wherever they stand.
bool isPlainPathCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           QStringView(u"_+=:,./\\-*?").contains(c);
}

// A path argument as the interpreter must see it: one token, whatever the folder is called.
QString pathArg(const QString& workDir, const QString& name) {
    const QString path = workDir + name;
    return std::all_of(path.begin(), path.end(), isPlainPathCharacter) ? path : u'"' + path + u'"';
}

struct UnsafeCharacter {
    char16_t character;
    const char* name;
};

// What even a quoted path can't carry.
constexpr UnsafeCharacter kUnsafeInScript[] = {
    {u'"', "a double quote (\")"},
    {u'%', "a percent sign (%)"},
    {u'\r', "a line break"},
    {u'\n', "a line break"},
};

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

void CheckScriptFolder(const QString& workDir) {
    for (const UnsafeCharacter& unsafe : kUnsafeInScript) {
        if (workDir.contains(QChar(unsafe.character)))
            throw TelmoraError(QStringLiteral("The working folder \"%1\" can't be used: its path "
                                              "holds %2, which a command script can't carry.")
                                   .arg(workDir, QLatin1String(unsafe.name)));
    }
}

QByteArray CleanupScriptText(const QString& workDir) {
    CheckScriptFolder(workDir);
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
    CheckScriptFolder(workDir);
    const QString del = QStringLiteral("del ");
    return scriptBytes({
        QStringLiteral("@ECHO OFF"),
        extractLine(workDir, QLatin1String(kArchiveName)),
        pauseLine(),
        // The downloaded archive in the working folder, never one in the current folder.
        del + pathArg(workDir, QLatin1String(kArchiveName)),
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
