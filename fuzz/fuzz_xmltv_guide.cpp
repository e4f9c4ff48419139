// libFuzzer target for the archiver's XMLTV guide reader alone: the input is a guide, plain or
// gzip-compressed, unpacked into an empty temporary folder with little memory for sorting, so
// that sorted runs spill to disk. Whatever the bytes, only channel files land there ("NAME.txt",
// no hidden name) beside the list of the guide's channels and its details store, each a day heading
// and then headings and "HH:MM text" lines in UTF-8 without control characters, within the run's
// limits; a run cut by a limit leaves no file, a run said to be done leaves at least one.
#include "guide/xmltv_guide.h"
#include "platform/guide_channels.h"
#include "scratch_folder.h"
#include "store/guide_details_schema.h"

#include <QByteArray>
#include <QUtf8StringView>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

// A finding names the condition that failed.
void Check(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "fuzz_xmltv_guide: this does not hold: %s\n", what);
    std::abort();
}
#define CHECK(condition) Check((condition), #condition)

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isDayHeading(const QByteArray& line) {
    return line.contains(" 星期") && !line.isEmpty() && (isDigit(line[0]) || line[0] == '-');
}

bool isProgrammeLine(const QByteArray& line) {
    return line.size() >= 5 && isDigit(line[0]) && isDigit(line[1]) && line[2] == ':' &&
           isDigit(line[3]) && isDigit(line[4]) && (line.size() == 5 || line[5] == ' ');
}

void checkChannelFile(int destination, const std::string& name) {
    CHECK(name.size() > 4 && name.ends_with(".txt") && name[0] != '.');
    const int fd = ::openat(destination, name.c_str(), O_RDONLY | O_CLOEXEC);
    CHECK(fd >= 0);
    QByteArray text;
    char block[65536];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;)
        text.append(block, got);
    ::close(fd);
    CHECK(text.endsWith('\n') && QUtf8StringView(text).isValidUtf8());
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    CHECK(isDayHeading(lines.first()));
    for (const QByteArray& line : lines) {
        CHECK(isDayHeading(line) || isProgrammeLine(line));
        for (const char c : line)
            CHECK(quint8(c) >= 0x20 && c != 0x7f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8"); // as winrar.exe runs
    // A zone with summer time, given by rule so that no zone file is needed: days of 23 and 25
    // hours go through the reader's own day counting.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ScratchFolder& scratch = TheScratchFolder();
    WriteInput(scratch, data, size);
    const int fd = ::open(scratch.input.c_str(), O_RDONLY | O_CLOEXEC);
    CHECK(fd >= 0);
    // Limits small enough for the fuzzer to reach them.
    RunLimits limits;
    limits.maxBytes = 256 * 1024;
    limits.maxEntries = 200;
    RunUsage usage;
    const ExtractResult result = Quietly([&] {
        return ExtractXmltvGuide(QByteArray::fromStdString(scratch.input), fd, scratch.destination,
                                 limits, usage, 4096);
    });
    ::close(fd);
    CHECK(usage.bytes <= limits.maxBytes && usage.entries <= limits.maxEntries + 1);
    int files = 0;
    quint64 bytes = 0;
    EmptyDestination(scratch.destination, [&](const std::string& name, const struct stat& st) {
        if (name == kGuideChannelsFile || name == kGuideDetailsFileName) {
            CHECK(result == ExtractResult::Done);
            return;
        }
        checkChannelFile(scratch.destination, name);
        ++files;
        bytes += quint64(st.st_size);
    });
    CHECK(bytes <= limits.maxBytes);
    CHECK(result != ExtractResult::LimitReached || files == 0);
    CHECK(result != ExtractResult::Done || files > 0);
    return 0;
}
