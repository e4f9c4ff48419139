#include "store/channel_file.h"

#include "platform/error.h"
#include "platform/gbk_text.h"

#include <QFile>
#include <QStringDecoder>

namespace {

QString decodeChannelText(QByteArrayView bytes) {
    static constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF");
    if (bytes.startsWith(utf8Bom)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes.sliced(utf8Bom.size()));
        if (!utf8.hasError())
            return text;
    }
    return decodeCodePage936(bytes);
}

} // namespace

QStringList ChannelTextLines(QByteArrayView bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = decodeChannelText(nul >= 0 ? bytes.first(nul) : bytes);

    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start));
    return lines;
}

QStringList ReadChannelFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TelmoraError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TelmoraError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return ChannelTextLines(bytes);
}
