#include "store/workdir.h"

#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

QString workingFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/QVOXListTemp/");
}

void createFolderOneLevel(const QString& path) {
    ::mkdir(QFile::encodeName(path).constData(), 0755);
}
