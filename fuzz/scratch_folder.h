#pragma once

// What the archiver's fuzz targets share: a temporary folder made once per process, holding the
// input written as a file and an empty destination folder that each run leaves as it found it;
// and a quiet standard error while the code under test speaks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct ScratchFolder {
    std::string input;    // the file the input is written to
    int destination = -1; // the empty folder, open
};

inline const ScratchFolder& TheScratchFolder() {
    static const ScratchFolder made = [] {
        char pattern[] = "/tmp/telmora_fuzz.XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        const std::string folder = pattern;
        const std::string destination = folder + "/dest";
        if (::mkdir(destination.c_str(), 0700) != 0)
            std::abort();
        return ScratchFolder{folder + "/input",
                             ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    }();
    if (made.destination < 0)
        std::abort();
    return made;
}

inline void WriteInput(const ScratchFolder& scratch, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(scratch.input.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}

// Hands each entry of the destination to CHECK (its name and its status) and removes it. Anything
// but a regular file there is a finding.
template <class Check> void EmptyDestination(int destination, Check&& check) {
    DIR* dir = ::fdopendir(::dup(destination));
    if (!dir)
        std::abort();
    // The copy shares its position with DESTINATION, left at the end by the last run's reading.
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(destination, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            std::abort();
        check(name, st);
        ::unlinkat(destination, name.c_str(), 0);
    }
    ::closedir(dir);
}

// Runs WORK with standard error going nowhere: the messages are of no interest here. The quiet
// stream stays open for good, as the XML parser keeps the stream it first wrote to and writes
// there again on later runs.
template <class Work> auto Quietly(Work&& work) {
    static std::FILE* const quiet = std::fopen("/dev/null", "w");
    std::FILE* const saved = stderr;
    stderr = quiet;
    auto result = work();
    stderr = saved;
    return result;
}
