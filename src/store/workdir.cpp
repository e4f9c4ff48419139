/*
 * Finds the program's working folder under the user's data folder and creates the folders it needs
 * with plain mkdir calls whose results are ignored. Before any path is built, DataFolderProblem
 * checks the environment settings that the data folder comes from, and EscapedNonAscii makes any
 * bad bytes readable in its message.
 */
#include "store/workdir.h"

#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

namespace {

// BYTES with every byte outside printable ASCII as "\xHH".
QByteArray EscapedNonAscii(const QByteArray& bytes) {
    QByteArray text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // An unprintable byte becomes four characters: 0x07 gives "7" from number(7, 16), padded
        // to "\x07".
        text += u >= 0x20 && u < 0x7f ? QByteArray(1, c)
                                      : "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return text;
}

} // namespace

QString workingFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/QVOXListTemp/");
}

QString DataFolderProblem() {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
        const QByteArray value = qgetenv(name);
        // A value whose bytes don't survive the round trip through the filename encoding can't be
        // held as a QString path unchanged.
        if (QFile::encodeName(QFile::decodeName(value)) != value)
            return QStringLiteral("The data folder can't be used: %1 (\"%2\") is not UTF-8 text, "
                                  "and would name another folder. Set it to a folder whose name "
                                  "is UTF-8.")
                .arg(QLatin1String(name), QString::fromLatin1(EscapedNonAscii(value)));
        // An empty XDG_DATA_HOME falls through to HOME; both empty means no problem is reported.
        if (!value.isEmpty())
            return {}; // the setting the data folder comes from
    }
    return {};
}

void createDataFolder() {
    // The search for '/' starts at index 1, so the root alone is never passed to mkdir, and the
    // last call creates the full path itself.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Each missing level in turn, outermost first; a level that exists already is passed over.
    for (qsizetype slash = dataFolder.indexOf(u'/', 1); slash != -1;
         slash = dataFolder.indexOf(u'/', slash + 1))
        ::mkdir(QFile::encodeName(dataFolder.left(slash)).constData(), 0700);
    ::mkdir(QFile::encodeName(dataFolder).constData(), 0700);
}

void createFolderOneLevel(const QString& path) {
    ::mkdir(QFile::encodeName(path).constData(), 0755);
}
