/*
 * Decodes with a stateless GB18030 decoder made afresh at each call.
 */
#include "platform/gbk_text.h"

#include <QStringDecoder>

QString decodeCodePage936(QByteArrayView bytes) {
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}
