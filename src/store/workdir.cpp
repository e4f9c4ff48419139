#include "store/workdir.h"

#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

QString workingFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/QVOXListTemp/");
}

void createDataFolder() {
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
