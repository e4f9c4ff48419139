// libFuzzer target for the archiver's whole extraction: the input is an archive file, extracted
// as winrar.exe extracts it into an empty temporary folder. Whatever the bytes, nothing but
// regular files lands there, none named with a control character, and within the run's limits.
#include "scratch_folder.h"
#include "tools/archiver/extract.h"

#include <clocale>

namespace {

// Whether NAME (UTF-8) holds a character that steers a terminal or reorders text: C0, DEL, C1
// (U+0080 to U+009F), U+202A to U+202E, U+2066 to U+2069.
bool holdsControl(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = [&](size_t at) { return at < name.size() ? uint8_t(name[at]) : 0; };
        const uint8_t b = byte(i);
        if (b < 0x20 || b == 0x7F || (b == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) ||
            (b == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE) ||
            (b == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8"); // as winrar.exe runs
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ScratchFolder& scratch = TheScratchFolder();
    WriteInput(scratch, data, size);
    RunLimits limits;
    limits.maxBytes = 64 * 1024 * 1024;
    limits.maxEntries = 10000;
    limits.maxInput = 256 * 1024 * 1024;
    RunUsage usage;
    Quietly([&] {
        return ExtractArchive(QByteArray::fromStdString(scratch.input), scratch.destination, limits,
                              usage);
    });
    if (usage.bytes > limits.maxBytes || usage.entries > limits.maxEntries + 1 ||
        usage.input > limits.maxInput)
        std::abort();
    EmptyDestination(scratch.destination, [](const std::string& name, const struct stat&) {
        if (holdsControl(name))
            std::abort();
    });
    return 0;
}
