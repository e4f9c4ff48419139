#pragma once

#include <QByteArray>
#include <QString>

// The two command scripts of an update, as the bytes of their files: lines built from fixed
// texts and WORKDIR (which ends in '/'), each followed by CR LF, nothing after the last one.
// Path arguments are wrapped in double quotes when WORKDIR holds a blank, so that each stays
// one argument.

// "Del.bat": removes channel files, archives and scripts from WORKDIR and every sub-folder,
// and finally itself.
QByteArray CleanupScriptText(const QString& workDir);

// "J.bat": unpacks the downloaded archive and the rar archives it held into WORKDIR, then
// removes the archives, the archiver and itself.
QByteArray ExtractionScriptText(const QString& workDir);

// The host the pause lines name; the interpreter only pauses and sends nothing to it.
inline constexpr char kPingHost[] = "www.baidu.com";

// Creates or truncates PATH, writes TEXT in one pass and closes it. Raises TelmoraError when
// any step fails; the caller then starts nothing.
void WriteScriptFile(const QString& path, const QByteArray& text);
