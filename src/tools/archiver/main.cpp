// winrar.exe, the archiver the extraction script runs: "e -y ARCHIVE DEST/" puts every regular
// file of each archive that ARCHIVE names (a path or a wildcard pattern) directly into DEST. An
// XMLTV guide (plain or gzip-compressed, whatever its name) unpacks into one channel file per
// channel; when the environment variable TELMORA_CHANNEL_CHOICE names a file of channel ids and
// names, one per line, only those channels of a guide are unpacked. When TELMORA_GUIDE_SOURCES
// names a file of guides, the guide given is merged with the others it names, each read with its
// time correction (guide/guide_sources.h).
//
// Exit status: 0 when every file arrived, when a wildcard pattern matches no archive (there is
// nothing to do: a listing of plain .txt files or a guide leaves no .rar for the script's second
// pass), and for a guide when its channel files were written; 1 when the channel choice or the
// sources file named can't be read or is malformed (nothing is unpacked), when a listing archive
// is given with other guides to merge, when a named archive could not be found, opened or read
// whole, an entry could not be written or failed its check (what did arrive stays), a guide was
// cut short or malformed or gave no channel file, or a limit of the run was reached; 2 for a bad
// command line.
#include "guide/channel_choice.h"
#include "guide/guide_sources.h"
#include "platform/error.h"
#include "platform/guide_channels.h"
#include "tools/archiver/archiver_core.h"
#include "tools/archiver/extract.h"

#include <QFile>
#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A choice file longer than this is no list of channels a person ticked.
constexpr qint64 kLongestChoice = 4 * 1024 * 1024;

// The channels to unpack: those the file named in the environment lists, else every one.
// False, said on standard error, when the file named can't be read.
bool readChannelChoice(ChannelChoice& choice) {
    const QByteArray path = qgetenv(kChannelChoiceVariable);
    if (path.isEmpty())
        return true;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLongestChoice) {
        std::fprintf(
            stderr, "winrar.exe: cannot read the channel choice %s: %s\n", path.constData(),
            file.isOpen() ? "it is too long" : file.errorString().toLocal8Bit().constData());
        return false;
    }
    choice = ParseChannelChoice(file.readAll());
    return true;
}

// Our own update writes the sources file; it is read with care all the same.
constexpr qint64 kLongestSources = 256 * 1024;

// The guides to merge: those the file named in the environment lists, else none. False, said on
// standard error, when the file named can't be read or is not a list of guides.
bool readGuideSources(QList<MergedSource>& sources) {
    const QByteArray path = qgetenv(kGuideSourcesVariable);
    if (path.isEmpty())
        return true;
    const auto refuse = [&](const QString& why) {
        std::fprintf(stderr, "winrar.exe: the guide sources %s are refused: %s\n", path.constData(),
                     why.toLocal8Bit().constData());
        return false;
    };
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    if (file.size() > kLongestSources)
        return refuse(QStringLiteral("the file is too long"));
    QString error;
    const std::optional<QList<MergedSource>> parsed = ParseGuideSources(file.readAll(), error);
    if (!parsed)
        return refuse(error);
    for (const MergedSource& source : *parsed) {
        struct stat status {};
        if (!source.path.isEmpty() &&
            (::lstat(source.path.constData(), &status) != 0 || !S_ISREG(status.st_mode)))
            return refuse(
                QStringLiteral("%1 is not a regular file").arg(QString::fromUtf8(source.path)));
    }
    sources = *parsed;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // libarchive converts names into the process's character set. A fixed UTF-8 one makes every
    // run alike whatever LANG or LC_ALL say: Unicode names arrive as UTF-8, legacy ones as the
    // stored bytes.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
        std::fprintf(stderr, "winrar.exe: the C.UTF-8 locale is not available\n");
        return 1;
    }
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    ExtractCommand command;
    try {
        command = ParseArchiverArguments(arguments);
    } catch (const TelmoraError& error) {
        std::fprintf(stderr, "winrar.exe: %s\n", error.what());
        return 2;
    }

    ChannelChoice choice;
    QList<MergedSource> sources;
    if (!readChannelChoice(choice) || !readGuideSources(sources))
        return 1;
    const QList<QByteArray> archives = MatchArchives(command.archive);
    if (archives.isEmpty()) {
        std::fprintf(stderr, "winrar.exe: no archive matches %s; nothing to unpack\n",
                     command.archive.constData());
        return 0;
    }
    const int destination =
        ::open(command.destination.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (destination < 0) {
        std::perror(("winrar.exe: " + command.destination).constData());
        return 1;
    }
    bool ok = true;
    RunUsage usage;
    for (const QByteArray& archive : archives) {
        const ExtractResult result =
            ExtractArchive(archive, destination, command.limits, usage, choice, sources);
        ok = ok && result == ExtractResult::Done;
        if (result == ExtractResult::LimitReached)
            break;
    }
    ::close(destination);
    return ok ? 0 : 1;
}
