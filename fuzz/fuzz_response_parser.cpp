// libFuzzer target for the reply parser: the head, fed in pieces whose size the first input
// byte picks, and its content framing; then the rest of the input as chunked content through the
// chunk decoder.
#include "http/response_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace telmora::http;

namespace {

constexpr qsizetype kLineLimit = 256; // small, so that inputs reach the limit paths

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Returns the bytes of the head, or -1 when it is not complete and valid.
qsizetype parseHead(const char* data, qsizetype size, qsizetype piece) {
    ResponseHeadParser parser(HeadLimits{kLineLimit, 64 * kLineLimit, 64});
    ParseStatus status = ParseStatus::NeedMore;
    for (qsizetype fed = 0; status == ParseStatus::NeedMore && fed < size;) {
        fed = std::min(size, fed + piece);
        status = parser.parse(data, fed);
        check(status != ParseStatus::Done || (parser.consumed() > 0 && parser.consumed() <= fed));
    }
    if (status != ParseStatus::Done)
        return -1;
    check(parser.head().status >= 0 && parser.head().status <= 999);
    check(!parser.head().statusLine.contains('\n'));
    check(parser.lines() <= 64);
    const ContentFraming framing = FramingOf(parser.head());
    check((framing.kind == ContentFraming::Kind::Length) == (framing.length > 0));
    check((framing.kind == ContentFraming::Kind::Bad) == (framing.error != ParseError::None));
    return parser.consumed();
}

void decodeChunked(const char* data, qsizetype size, qsizetype piece) {
    ChunkDecoder decoder(1 << 20, HeadLimits{kLineLimit, 16 * kLineLimit, 16});
    qsizetype position = 0;
    qsizetype available = std::min(size, piece);
    std::uint64_t inChunk = 0;
    for (;;) {
        const ChunkDecoder::Step step = decoder.advance(data + position, available - position);
        check(step.consumed >= 0 && step.consumed <= available - position);
        position += step.consumed;
        switch (step.event) {
        case ChunkDecoder::Event::ChunkBegin:
            check(decoder.chunkSize() > 0 && decoder.chunkSize() <= (1 << 20));
            inChunk = 0;
            break;
        case ChunkDecoder::Event::Data:
            inChunk += std::uint64_t(step.consumed);
            check(step.consumed > 0 && inChunk <= decoder.chunkSize());
            break;
        case ChunkDecoder::Event::ChunkEnd:
            check(inChunk == decoder.chunkSize());
            break;
        case ChunkDecoder::Event::Done:
        case ChunkDecoder::Event::Bad:
            return;
        case ChunkDecoder::Event::NeedMore:
            check(position == available);
            if (available == size)
                return;
            available = std::min(size, available + piece);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1)
        return 0;
    const qsizetype piece = bytes[0] % 16 + 1;
    const auto* data = reinterpret_cast<const char*>(bytes + 1);
    const auto length = qsizetype(size - 1);
    const qsizetype head = parseHead(data, length, piece);
    if (head >= 0)
        decodeChunked(data + head, length - head, piece);
    return 0;
}
