#pragma once

#include <QByteArrayView>

// CRC-32 (IEEE 802.3), the checksum of zip and RAR. Continues from CRC, the checksum of the
// bytes before, so a stream can be checked block by block: Crc32(b, Crc32(a)) == Crc32(a + b).
quint32 Crc32(QByteArrayView bytes, quint32 crc = 0);
