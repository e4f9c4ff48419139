#include "store/res.h"

#include "platform/error.h"
#include "platform/whole_file.h"

#include <QResource>

void ExtractResourceToFile(const QString& name, const QString& type, const QString& path) {
    const QResource resource(QStringLiteral(":/%1/%2").arg(type.toLower(), name.toLower()));
    if (!resource.isValid())
        throw TelmoraError(QStringLiteral("Resource %1 not found").arg(name));
    // Run bit on every time: an existing file keeps its old mode through a truncation.
    WriteWholeFile(path, resource.uncompressedData(), 0755);
}
