/*
 * Runs a script one line at a time. Each line loses an optional leading '@', is echoed while echo
 * is on, is split into arguments and has its script path expanded. It then goes to a built-in
 * found by name with case ignored, or else to an outside program. The echo setting lives in a
 * BatchState that carries over from one line to the next. RunBatch folds the results of all lines
 * into one exit status, in which a program failure outranks a built-in failure.
 */
#include "tools/cmd/batch.h"

#include "tools/cmd/builtins.h"
#include "tools/cmd/command_line.h"

#include <QFile>
#include <algorithm>
#include <cstdio>

namespace {

using Builtin = bool (*)(BatchState&, const QStringList&);

struct NamedBuiltin {
    const char16_t* name;
    Builtin run;
};

// Names are matched with case ignored, so "ECHO" and "Echo" both reach CmdEcho. Any other first
// word is run as a program.
constexpr NamedBuiltin kBuiltins[] = {
    {u"echo", CmdEcho},
    {u"del", CmdDelete},
    {u"ping", CmdPing},
};

Builtin findBuiltin(const QString& name) {
    for (const NamedBuiltin& builtin : kBuiltins) {
        if (name.compare(QStringView(builtin.name), Qt::CaseInsensitive) == 0)
            return builtin.run;
    }
    return nullptr;
}

enum class LineResult { Done, CommandFailed, ProgramFailed };

LineResult runLine(QString line, const QString& scriptPath, BatchState& state) {
    // A leading '@' keeps this one line from being echoed.
    const bool silent = line.startsWith(u'@');
    if (silent)
        line = line.mid(1).trimmed();
    // A line of only "@" is empty at this point, so it runs nothing and counts as done.
    if (line.isEmpty())
        return LineResult::Done;
    if (state.echo && !silent) {
        const QByteArray shown = QFile::encodeName(line) + '\n';
        std::fwrite(shown.constData(), 1, shown.size(), stdout);
    }
    std::optional<QStringList> arguments = SplitArguments(line);
    if (!arguments) {
        Complain(QStringLiteral("The syntax of the command is incorrect."));
        return LineResult::CommandFailed;
    }
    ExpandScriptPath(*arguments, scriptPath);
    // The first word picks the command; the remaining words go to it as they are.
    const QString command = arguments->takeFirst();
    if (const Builtin builtin = findBuiltin(command))
        return builtin(state, *arguments) ? LineResult::Done : LineResult::CommandFailed;
    return CmdRunProgram(command, *arguments) ? LineResult::Done : LineResult::ProgramFailed;
}

} // namespace

int RunBatch(const QByteArray& text, const QString& scriptPath) {
    BatchState state;
    int status = kBatchDone;
    for (const QString& line : ScriptLines(text)) {
        switch (runLine(line, scriptPath, state)) {
        case LineResult::Done:
            break;
        case LineResult::CommandFailed:
            // std::max keeps an earlier program failure (3) from being lowered to a built-in
            // failure (1) by a later line.
            status = std::max(status, kBatchCommandFailed);
            break;
        case LineResult::ProgramFailed:
            // 3 is the highest status, so it can be set outright and no later line lowers it.
            status = kBatchProgramFailed;
            break;
        }
    }
    return status;
}
