#include "http/route.h"
#include "http/tls_session.h"

#include <QCoreApplication>
#include <QFile>
#include <dlfcn.h>

namespace {

struct TlsPiece {
    MakeTlsContextFunction make = nullptr;
    QString failure; // why it could not be loaded
};

// The TLS piece beside the program, loaded at the first call and kept for the rest of the run.
const TlsPiece& LoadedTlsPiece() {
    static const TlsPiece piece = [] {
        const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath() +
                                                  QStringLiteral("/libtelmora_tls.so"));
        void* library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        void* entry = library ? ::dlsym(library, TELMORA_TLS_ENTRY) : nullptr;
        if (!entry)
            return TlsPiece{nullptr, QString::fromLocal8Bit(::dlerror())};
        return TlsPiece{reinterpret_cast<MakeTlsContextFunction>(entry), {}};
    }();
    return piece;
}

} // namespace

std::unique_ptr<TlsContext> MakeTlsContext(const QString& extraCaFile) {
    const TlsPiece& piece = LoadedTlsPiece();
    if (!piece.make)
        throw HttpRouteError(QStringLiteral("TLS is not available: %1").arg(piece.failure));
    return std::unique_ptr<TlsContext>(piece.make(extraCaFile));
}
