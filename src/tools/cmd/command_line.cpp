/*
 * Turns a script's bytes into trimmed lines and splits each line into arguments, refusing unclosed
 * quotes and unquoted operators, so a line runs only whole; the callers then expand %0 and tell
 * switches from paths.
 */
#include "tools/cmd/command_line.h"

#include <QFile>
#include <utility>

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

bool isOperator(QChar c) {
    return c == u'&' || c == u'|' || c == u'<' || c == u'>';
}

} // namespace

QStringList ScriptLines(const QByteArray& text) {
    QString unified = QFile::decodeName(text);
    // A lone CR ends a line too: a script must never run two lines as one.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = unified.split(u'\n');
    // "a\n\nb\n" splits to "a", "", "b", "": only the final empty entry goes, so the blank second
    // line keeps its number.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the terminator of the last line starts no line of its own
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

std::optional<QStringList> SplitArguments(QStringView line) {
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (QChar c : line) {
        if (c == u'"') {
            quoted = !quoted;
            // Set even for a bare pair of quotes, so "" yields one empty argument.
            inArgument = true;
        } else if (!quoted && isBlank(c)) {
            if (inArgument)
                arguments.append(std::exchange(current, QString()));
            inArgument = false;
        } else if (!quoted && isOperator(c)) {
            return std::nullopt;
        } else {
            current.append(c);
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

void ExpandScriptPath(QStringList& arguments, const QString& scriptPath) {
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%0"), scriptPath);
}

bool IsSwitch(const QString& argument) {
    // "/f" is a switch, "/tmp" is a path, and "/" alone is neither.
    return argument.size() == 2 && argument.startsWith(u'/');
}
