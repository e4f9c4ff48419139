#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The lines of a script file: CR LF, LF and a lone CR each end a line; outer blanks trimmed;
// blank lines are kept (as empty strings) so that line numbers stay those of the file.
QStringList ScriptLines(const QByteArray& text);

// Splits a command line into arguments. Blanks (space, tab) separate them; double quotes group
// blanks into one argument and are removed ("a b"c is the one argument a bc). Nothing when a
// quote is left open or the line holds an unquoted &, |, < or >: redirection and chaining are
// not supported, and such a line is refused rather than run in part.
std::optional<QStringList> SplitArguments(QStringView line);

// Replaces "%0" in every argument with the script's path as it was given, so that a path with
// blanks stays one argument.
void ExpandScriptPath(QStringList& arguments, const QString& scriptPath);

// A two-character argument "/x" is a switch; a longer one starting with '/' is a path.
bool IsSwitch(const QString& argument);
