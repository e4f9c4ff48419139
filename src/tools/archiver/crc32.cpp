#include "tools/archiver/crc32.h"

#include <array>

namespace {

std::array<quint32, 256> makeTable() {
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

} // namespace

quint32 Crc32(QByteArrayView bytes, quint32 crc) {
    static const std::array<quint32, 256> table = makeTable();
    quint32 c = ~crc;
    for (const char b : bytes)
        c = table[(c ^ quint8(b)) & 0xff] ^ (c >> 8);
    return ~c;
}
