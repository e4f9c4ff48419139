// libFuzzer target for the archiver's scans of raw archive bytes: the zip local headers and the
// RAR 4 block chain. Whatever the bytes, a scan stays inside them and every name it keeps is a
// slice of them.
#include "tools/archiver/archiver_core.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const Rar4FileHeader& header : Rar4FileHeaders(bytes)) {
        if (header.name.data() < bytes.data() ||
            header.name.data() + header.name.size() > bytes.data() + bytes.size())
            std::abort();
    }
    const LegacyNames zip = LegacyNames::scan(LegacyNames::Format::Zip, bytes);
    const LegacyNames rar = LegacyNames::scan(LegacyNames::Format::Rar4, bytes);
    EntryName(zip, bytes.first(std::min<qsizetype>(bytes.size(), 16)));
    EntryName(rar, bytes.first(std::min<qsizetype>(bytes.size(), 16)));
    return 0;
}
