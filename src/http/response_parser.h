#pragma once

// Pure, incremental parsing of HTTP/1.1 replies: the head (status line and header lines) and the
// chunked transfer coding. Nothing here touches a socket; each parser answers "done", "need more"
// or "bad, and why" for the bytes it has been given.

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <optional>

namespace telmora::http {

inline constexpr qsizetype kMaxLineLength = 16384;

// Bounds of a header section, so that a server that never ends one fails the fetch instead of
// filling memory. The defaults are libcurl's: 300 KiB and 5,000 lines for all the header sections
// of one reply taken together (interim replies and trailers included).
struct HeadLimits {
    qsizetype line = kMaxLineLength; // one line, without its terminator
    qsizetype section = 300 * 1024;  // all lines, with their terminators
    qsizetype lines = 5000;          // all lines, the status line and empty lines included
};

enum class ParseStatus { Done, NeedMore, Bad };

enum class ParseError {
    None,
    LineTooLong,       // a line (without its terminator) longer than the limit
    BadStatusLine,     // not "HTTP/d.d SP 3DIGIT [SP reason]"
    BadHeaderLine,     // no colon, an empty or invalid name, or a fold with nothing to fold into
    BadChunkSize,      // a chunk-size line that is not hex digits with an optional extension
    ChunkSizeTooLarge, // more hex digits than fit, or above the caller's cap
    SectionTooLarge,   // a header or trailer section beyond its byte limit
    TooManyLines,      // a header or trailer section beyond its line limit
    BadContentLength,  // a Content-Length that is not a number
    ConflictingLength, // Content-Length values that differ
    LengthAndCoding,   // Content-Length together with Transfer-Encoding
    UnknownCoding      // a transfer coding other than one final "chunked"
};

// A readable text for each error, for messages.
const char* parseErrorText(ParseError error);

struct Header {
    QByteArray name;
    QByteArray value; // with surrounding spaces and tabs removed
};

struct ResponseHead {
    QByteArray statusLine; // the whole status line without its terminator
    int status = 0;
    QList<Header> headers;

    // The value of the first header of this name (compared without regard to case), or a null
    // array when there is none.
    QByteArray value(const char* name) const;
    bool has(const char* name) const { return !value(name).isNull(); }
};

// RFC 9112 6.3: how a reply's content is framed. Whatever could be read two ways, or needs a
// coding this client does not speak, is a damaged reply (Bad, with the reason in error).
struct ContentFraming {
    enum class Kind { None, Length, Chunked, UntilClose, Bad };
    Kind kind = Kind::None;
    std::uint64_t length = 0; // for Length: above 0
    ParseError error = ParseError::None;
};
ContentFraming FramingOf(const ResponseHead& head);

// RFC 9112 9.3 and 9.6: whether the server ends the connection after this reply: "close" among
// its Connection (or Proxy-Connection) options, or an HTTP/1.0 reply that does not ask to keep it
// alive.
bool ClosesConnection(const ResponseHead& head);

// Parses a reply head up to and including its empty line. Lines end in LF, with an optional CR
// before it. Call parse() with the whole buffer received so far (a buffer that only grows);
// each call resumes after the last complete line it has seen.
class ResponseHeadParser {
public:
    explicit ResponseHeadParser(HeadLimits limits = {}) : limits_(limits) {}

    ParseStatus parse(const char* data, qsizetype size);
    // After Done: the bytes of the head, its empty line included.
    qsizetype consumed() const { return position_; }
    // The complete lines seen so far, the empty line included.
    qsizetype lines() const { return lines_; }
    ParseError error() const { return error_; }
    const ResponseHead& head() const { return head_; }

private:
    ParseStatus fail(ParseError error);
    ParseStatus takeLine(const char* line, qsizetype length);

    HeadLimits limits_;
    qsizetype position_ = 0;
    qsizetype lines_ = 0;
    bool sawStatusLine_ = false;
    ParseError error_ = ParseError::None;
    ResponseHead head_;
};

// RFC 9112 7.1: the chunked transfer coding, as one state machine. advance() takes bytes and
// stops at each event the reader cares about, saying how many bytes it consumed:
//   ChunkBegin  a chunk-size line was read; chunkSize() is the chunk's size (never 0)
//   Data        the consumed bytes are chunk data
//   ChunkEnd    the chunk's data is complete (its CR LF follows)
//   Done        the last chunk and the trailer section were read
//   NeedMore    every byte given was consumed and more are needed
//   Bad         see error()
// The size line is hex digits (at most 16), optional spaces or tabs, an optional ";" extension,
// then CR LF; the data must be followed by CR LF; every line is bounded by the line limit, and
// the trailer section by the section limits.
class ChunkDecoder {
public:
    enum class Event { ChunkBegin, Data, ChunkEnd, Done, NeedMore, Bad };
    struct Step {
        Event event;
        qsizetype consumed;
    };

    explicit ChunkDecoder(std::uint64_t maxChunkSize = UINT64_MAX, HeadLimits limits = {})
        : maxChunkSize_(maxChunkSize), limits_(limits) {}

    Step advance(const char* data, qsizetype size);
    std::uint64_t chunkSize() const { return chunkSize_; }
    // While in a chunk's data: the bytes of it still to come.
    std::uint64_t dataRemaining() const { return state_ == State::Data ? remaining_ : 0; }
    ParseError error() const { return error_; }

private:
    enum class State {
        SizeDigits,     // first hex digit required
        SizeMoreDigits, // further hex digits, or what ends the size
        SizeSpace,      // spaces or tabs after the digits
        Extension,      // after ";", anything up to CR
        SizeLf,         // LF after the size line's CR
        Data,           // chunk data
        DataCr,         // CR after the data
        DataLf,         // LF after the data
        TrailerStart,   // start of a trailer line, or CR of the final empty line
        Trailer,        // inside a trailer line
        TrailerLf,      // LF after a trailer line's CR
        FinalLf,        // LF of the final empty line
        Done,
        Bad
    };

    Step fail(ParseError error, qsizetype consumed);
    Step advanceData(qsizetype size);
    // Each takes the byte at offset i of the caller's buffer; a step ends the call to advance().
    std::optional<Step> takeByte(char c, qsizetype i);
    std::optional<Step> takeSizeLineByte(char c, qsizetype i);
    std::optional<Step> takeSizeDigit(int digit, qsizetype i);
    std::optional<Step> takeExtensionByte(char c, qsizetype i);
    std::optional<Step> endSizeLine(char c, qsizetype i);
    std::optional<Step> takeDataEndByte(char c, qsizetype i);
    std::optional<Step> takeTrailerByte(char c, qsizetype i);
    std::optional<Step> countLineByte(qsizetype i);
    ParseError growTrailer(char c);

    std::uint64_t maxChunkSize_;
    HeadLimits limits_;
    State state_ = State::SizeDigits;
    std::uint64_t chunkSize_ = 0;
    std::uint64_t remaining_ = 0;
    int digits_ = 0;
    qsizetype lineLength_ = 0;
    qsizetype trailerBytes_ = 0;
    qsizetype trailerLines_ = 0;
    ParseError error_ = ParseError::None;
};

} // namespace telmora::http
