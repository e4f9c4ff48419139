#include "platform/spawn.h"

#include <QFile>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

SpawnResult SpawnAndWait(const QString& program, const QStringList& arguments) {
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnResult result;
    pid_t pid;
    result.startError = ::posix_spawn(&pid, argv.front(), nullptr, nullptr, argv.data(), environ);
    if (result.startError != 0)
        return result;
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}
