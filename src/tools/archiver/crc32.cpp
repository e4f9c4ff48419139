/*
 * Computes the CRC with zlib in pieces of at most 1 GiB, each continuing from the value the piece
 * before left.
 */
#include "tools/archiver/crc32.h"

#include <zlib.h>

quint32 Crc32(QByteArrayView bytes, quint32 crc) {
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    qsizetype left = bytes.size();
    // zlib counts in 32-bit lengths.
    constexpr qsizetype Step = qsizetype(1) << 30;
    while (left > 0) {
        // For example, a 3 GiB view takes three calls of 1 GiB each.
        const qsizetype n = std::min(left, Step);
        crc = quint32(::crc32(crc, data, uInt(n)));
        data += n;
        left -= n;
    }
    return crc;
}
