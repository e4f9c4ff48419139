/*
 * Starts a program with posix_spawn, never searching PATH: SpawnProgram encodes the path and
 * arguments, builds the child's environment from the caller's with the setup's entries laid over
 * it, and lets SpawnPlan turn the setup's flags into spawn attributes and file actions. A failure
 * of any preparation step or of the spawn itself comes back as a negative errno in place of a pid.
 */
#include "platform/spawn.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Frees the spawn attributes and file actions on every way out.
class SpawnPlan {
public:
    SpawnPlan() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnPlan() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnPlan(const SpawnPlan&) = delete;
    SpawnPlan& operator=(const SpawnPlan&) = delete;

    // Zero, or the errno of the step that failed.
    int prepare(const SpawnSetup& setup) {
        if (setup.ownSession) {
            // POSIX_SPAWN_SETSID makes the child the leader of a new session and process group, so
            // a signal sent to the negative pid reaches the whole group.
            if (const int error = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID))
                return error;
        }
        // Without detached, the child keeps the caller's standard streams and every descriptor not
        // marked close-on-exec.
        if (!setup.detached)
            return 0;
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            if (const int error =
                    ::posix_spawn_file_actions_addopen(&actions_, stream, "/dev/null", O_RDWR, 0))
                return error;
        }
        // The child must hold none of the program's files or sockets open.
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// The caller's environment with SETTINGS in place of the variables of their names.
QByteArrayList environmentWith(const QByteArrayList& settings) {
    QByteArrayList environment;
    // The name keeps its '=', so LANG=C replaces LANG=en_US but leaves LANGUAGE=x alone; an entry
    // with no '=' yields an empty name.
    const auto nameOf = [](const QByteArray& entry) { return entry.left(entry.indexOf('=') + 1); };
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (std::none_of(settings.begin(), settings.end(), [&](const QByteArray& setting) {
                return nameOf(setting) == nameOf(variable);
            }))
            environment.append(variable);
    }
    // The settings go last, in their given order.
    return environment + settings;
}

} // namespace

pid_t SpawnProgram(const QString& program, const QStringList& arguments, SpawnSetup setup) {
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    // argv points into the arrays held by bytes, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const QByteArrayList environment = environmentWith(setup.environment);
    std::vector<char*> envp;
    for (const QByteArray& variable : environment)
        envp.push_back(const_cast<char*>(variable.constData()));
    envp.push_back(nullptr);

    SpawnPlan plan;
    if (const int error = plan.prepare(setup))
        return -error;
    pid_t pid = -1;
    // posix_spawn, unlike posix_spawnp, takes argv[0] as the path to run.
    const int error = ::posix_spawn(&pid, argv.front(), plan.actions(), plan.attributes(),
                                    argv.data(), envp.data());
    return error != 0 ? -error : pid;
}
