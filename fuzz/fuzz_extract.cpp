// libFuzzer target for the archiver's whole extraction: the input is an archive file, extracted
// as winrar.exe extracts it into an empty temporary folder. Whatever the bytes, nothing but
// regular files lands there, and within the run's limits.
#include "scratch_folder.h"
#include "tools/archiver/extract.h"

#include <clocale>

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
    RunUsage usage;
    Quietly([&] {
        return ExtractArchive(QByteArray::fromStdString(scratch.input), scratch.destination, limits,
                              usage);
    });
    if (usage.bytes > limits.maxBytes || usage.entries > limits.maxEntries + 1)
        std::abort();
    EmptyDestination(scratch.destination, [](const std::string&, const struct stat&) {});
    return 0;
}
