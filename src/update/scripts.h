#pragma once

#include <QByteArray>
#include <QString>

// The two command scripts of an update, as the bytes of their files: lines built from fixed
// texts and WORKDIR (which ends in '/'), each followed by CR LF, nothing after the last one.
// A path argument is written bare when it holds only ASCII letters, digits and the characters
// _ + = : , . / \ - * ? and wrapped in double quotes otherwise (a blank, & | < >, @, a
// non-ASCII letter, ...), so that nothing in the folder's path can start a new argument or
// command.

// Raises TelmoraError, naming WORKDIR and why, when its path holds what no script line can
// carry: a double quote (it would end the quoting), a percent sign ("%0" is replaced in every
// argument) or a line break (CR or LF: it would start a new command).
void CheckScriptFolder(const QString& workDir);

// "Del.bat": removes channel files, archives and scripts from WORKDIR and every sub-folder,
// and finally itself. Raises as CheckScriptFolder does.
QByteArray CleanupScriptText(const QString& workDir);

// "J.bat": unpacks the downloaded archive and the rar archives it held into WORKDIR, then
// removes the archives, the archiver and itself. Raises as CheckScriptFolder does.
QByteArray ExtractionScriptText(const QString& workDir);

// The downloaded archive's name in the working folder: the download saves it under this name
// and the extraction script unpacks and removes it by this name.
inline constexpr char kArchiveName[] = "qvox.zip";

// The host the pause lines name; the interpreter only pauses and sends nothing to it.
inline constexpr char kPingHost[] = "www.baidu.com";

// Writes TEXT as a new file at PATH (whatever lay there, a link included, is replaced, never
// written through), in one pass, and closes it. Raises TelmoraError when any step fails; the
// caller then starts nothing.
void WriteScriptFile(const QString& path, const QByteArray& text);
