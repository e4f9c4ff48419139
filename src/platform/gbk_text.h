#pragma once

#include <QByteArrayView>
#include <QString>

// Text of code page 936 (the channel files, names inside archives). Read as GB18030, which
// contains GBK and so code page 936, so every byte sequence decodes the same under any locale.
QString decodeCodePage936(QByteArrayView bytes);
