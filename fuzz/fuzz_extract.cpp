// libFuzzer target for the archiver's whole extraction: the input is an archive file, extracted
// as winrar.exe extracts it into an empty temporary folder. Whatever the bytes, nothing but
// regular files lands there, none named with a control character, and within the run's limits.
#include "tools/archiver/extract.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Scratch {
    std::string folder;
    std::string archive;
    int destination = -1;
};

const Scratch& scratch() {
    static const Scratch made = [] {
        std::setlocale(LC_CTYPE, "C.UTF-8"); // as winrar.exe runs
        char pattern[] = "/tmp/fuzz_extract.XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        Scratch s{pattern, std::string(pattern) + "/archive", -1};
        const std::string dest = s.folder + "/dest";
        if (::mkdir(dest.c_str(), 0700) != 0)
            std::abort();
        s.destination = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return s;
    }();
    return made;
}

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

// Empties the destination, checking that it holds regular files only, none named with a
// control character.
void clearDestination(int destination) {
    DIR* dir = ::fdopendir(::dup(destination));
    if (!dir)
        std::abort();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(destination, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || holdsControl(name))
            std::abort();
        ::unlinkat(destination, name.c_str(), 0);
    }
    ::closedir(dir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Scratch& s = scratch();
    FILE* file = std::fopen(s.archive.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    RunLimits limits;
    limits.maxBytes = 64 * 1024 * 1024;
    limits.maxEntries = 10000;
    limits.maxInput = 256 * 1024 * 1024;
    RunUsage usage;
    // The messages are of no interest here. The quiet stream stays open for good: the XML
    // parser keeps the stream it first wrote to and writes there again on later runs.
    static std::FILE* const quiet = std::fopen("/dev/null", "w");
    std::FILE* saved = stderr;
    stderr = quiet;
    ExtractArchive(QByteArray::fromStdString(s.archive), s.destination, limits, usage);
    stderr = saved;
    if (usage.bytes > limits.maxBytes || usage.entries > limits.maxEntries + 1 ||
        usage.input > limits.maxInput)
        std::abort();
    clearDestination(s.destination);
    return 0;
}
