/*
 * Parses HTTP/1.1 replies as they arrive. ResponseHeadParser is called again and again with one
 * growing buffer, cuts it into lines and fills a ResponseHead through takeLine. FramingOf and
 * ClosesConnection then read that head's headers as comma-separated lists through ListValues.
 * ChunkDecoder reads the body byte by byte, passing each byte to a helper chosen by its state, and
 * hands chunk data over as whole runs. In both parsers, fail records the first error, and every
 * later call answers Bad until a new parser is made.
 */
#include "http/response_parser.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace telmora::http {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns -1 for any byte that is not a hex digit, and takeSizeLineByte reads that as the end of
// the size's digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// RFC 9110 5.6.2: tchar.
bool isTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // The '\0' test is needed because strchr also finds the string's own terminating NUL, which
    // would make a NUL byte pass as a token character.
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

QByteArray trimmedBlanks(const char* begin, const char* end) {
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    return QByteArray(begin, end - begin);
}

// "HTTP/d.d SP 3DIGIT", then the end or SP and any reason text. Returns the status or -1.
int parseStatusLine(const char* line, qsizetype length) {
    constexpr qsizetype kMinimum = 12; // "HTTP/1.1 200"
    if (length < kMinimum || std::memcmp(line, "HTTP/", 5) != 0 || !isDigit(line[5]) ||
        line[6] != '.' || !isDigit(line[7]) || line[8] != ' ')
        return -1;
    if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]))
        return -1;
    if (length > kMinimum && line[kMinimum] != ' ')
        return -1;
    // The three digits are read one by one: "404" gives 4*100 + 0*10 + 4 = 404.
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

} // namespace

const char* parseErrorText(ParseError error) {
    switch (error) {
    case ParseError::None:
        return "no error";
    case ParseError::LineTooLong:
        return "line too long";
    case ParseError::BadStatusLine:
        return "malformed status line";
    case ParseError::BadHeaderLine:
        return "malformed header line";
    case ParseError::BadChunkSize:
        return "malformed chunk size line";
    case ParseError::ChunkSizeTooLarge:
        return "chunk size too large";
    case ParseError::SectionTooLarge:
        return "header section too large";
    case ParseError::TooManyLines:
        return "too many header lines";
    case ParseError::BadContentLength:
        return "malformed Content-Length";
    case ParseError::ConflictingLength:
        return "conflicting Content-Length values";
    case ParseError::LengthAndCoding:
        return "Content-Length together with Transfer-Encoding";
    case ParseError::UnknownCoding:
        return "a transfer coding other than chunked";
    }
    // Reached only for a value that matches none of the enumerators.
    return "unknown error";
}

QByteArray ResponseHead::value(const char* name) const {
    for (const Header& header : headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) == 0)
            return header.value;
    }
    return {};
}

namespace {

// The elements of every header of this name, as one comma-separated list (RFC 9110 5.3), with
// empty elements dropped; *present tells whether there was such a header at all.
QByteArrayList ListValues(const ResponseHead& head, const char* name, bool* present) {
    // For "Transfer-Encoding: gzip, chunked" this gives ["gzip", "chunked"]; two "Content-Length:
    // 5" headers give ["5", "5"]; "Content-Length: ," sets *present but gives an empty list, which
    // LengthFraming rejects.
    QByteArrayList elements;
    *present = false;
    for (const Header& header : head.headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        *present = true;
        for (const QByteArray& element : header.value.split(',')) {
            const QByteArray trimmed = trimmedBlanks(element.begin(), element.end());
            if (!trimmed.isEmpty())
                elements.append(trimmed);
        }
    }
    return elements;
}

ContentFraming Damaged(ParseError error) {
    return {ContentFraming::Kind::Bad, 0, error};
}

// RFC 9110 8.6: digits only; repeated values must all be the same.
ContentFraming LengthFraming(const QByteArrayList& values) {
    // Eighteen nines stay below 2^63, so toULongLong cannot overflow and the length fits a qint64.
    constexpr qsizetype kMaxDigits = 18; // fits a qint64
    std::uint64_t length = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QByteArray& digits = values[i];
        if (digits.size() > kMaxDigits || !std::all_of(digits.begin(), digits.end(), isDigit))
            return Damaged(ParseError::BadContentLength);
        // Values are compared as numbers, so "5, 05" is accepted while "5, 6" is
        // ConflictingLength.
        if (i > 0 && digits.toULongLong() != length)
            return Damaged(ParseError::ConflictingLength);
        length = digits.toULongLong();
    }
    if (values.isEmpty())
        return Damaged(ParseError::BadContentLength);
    // A length of 0 yields Kind::None, so a Length framing always carries a length above 0.
    if (length == 0)
        return {};
    return {ContentFraming::Kind::Length, length, ParseError::None};
}

} // namespace

bool ClosesConnection(const ResponseHead& head) {
    // Looks at the elements of both Connection and Proxy-Connection; whether either header is
    // present does not matter here.
    const auto hasOption = [&head](const char* option) {
        for (const char* name : {"Connection", "Proxy-Connection"}) {
            bool present = false;
            for (const QByteArray& element : ListValues(head, name, &present)) {
                if (element.compare(option, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
        return false;
    };
    if (hasOption("close"))
        return true;
    // An HTTP/1.1 reply keeps the connection unless it says "close"; an HTTP/1.0 reply ends it
    // unless it says "keep-alive".
    return head.statusLine.startsWith("HTTP/1.0") && !hasOption("keep-alive");
}

ContentFraming FramingOf(const ResponseHead& head) {
    // These statuses never have content, so their Content-Length or Transfer-Encoding headers are
    // not even checked.
    if (head.status == 204 || head.status == 304 || (head.status >= 100 && head.status <= 199))
        return {};
    bool hasLength = false;
    bool hasCoding = false;
    const QByteArrayList lengths = ListValues(head, "Content-Length", &hasLength);
    const QByteArrayList codings = ListValues(head, "Transfer-Encoding", &hasCoding);
    if (hasLength && hasCoding)
        return Damaged(ParseError::LengthAndCoding);
    if (hasLength)
        return LengthFraming(lengths);
    // With neither header, the content runs until the server closes the connection.
    if (!hasCoding)
        return {ContentFraming::Kind::UntilClose, 0, ParseError::None};
    // Only "chunked", once: any other coding would have to be undone, and we undo none.
    if (codings.size() != 1 || codings[0].compare("chunked", Qt::CaseInsensitive) != 0)
        return Damaged(ParseError::UnknownCoding);
    return {ContentFraming::Kind::Chunked, 0, ParseError::None};
}

ParseStatus ResponseHeadParser::fail(ParseError error) {
    error_ = error;
    return ParseStatus::Bad;
}

// position_ is an offset into the caller's buffer, so each call must be given the same bytes as
// before followed by any new ones.
ParseStatus ResponseHeadParser::parse(const char* data, qsizetype size) {
    if (error_ != ParseError::None)
        return ParseStatus::Bad;
    while (position_ < size) {
        const char* start = data + position_;
        const qsizetype available = size - position_;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', size_t(available)));
        const qsizetype maxLine = limits_.line;
        if (!lf) {
            // Room is left for the CR that may still come before the LF.
            if (available > maxLine + 1 || (available == maxLine + 1 && start[maxLine] != '\r'))
                return fail(ParseError::LineTooLong);
            // The section limit is checked against everything received, the unfinished line
            // included.
            if (size > limits_.section)
                return fail(ParseError::SectionTooLarge);
            return ParseStatus::NeedMore;
        }
        qsizetype length = lf - start;
        // position_ moves past the LF before the checks, so consumed() includes the terminators
        // and the empty line.
        position_ += length + 1;
        if (length > 0 && start[length - 1] == '\r')
            --length;
        if (length > maxLine)
            return fail(ParseError::LineTooLong);
        if (position_ > limits_.section)
            return fail(ParseError::SectionTooLarge);
        if (++lines_ > limits_.lines)
            return fail(ParseError::TooManyLines);
        // An empty line before the status line goes to takeLine, where parseStatusLine rejects it
        // as shorter than 12 bytes.
        if (length == 0 && sawStatusLine_)
            return ParseStatus::Done;
        const ParseStatus status = takeLine(start, length);
        // takeLine returns only NeedMore or Bad, so parsing continues with the next line unless
        // the line was rejected.
        if (status != ParseStatus::NeedMore)
            return status;
    }
    return ParseStatus::NeedMore;
}

ParseStatus ResponseHeadParser::takeLine(const char* line, qsizetype length) {
    if (!sawStatusLine_) {
        const int status = parseStatusLine(line, length);
        if (status < 0)
            return fail(ParseError::BadStatusLine);
        head_.statusLine = QByteArray(line, length);
        head_.status = status;
        sawStatusLine_ = true;
        return ParseStatus::NeedMore;
    }
    // RFC 9112 5.2: an obsolete fold continues the previous header's value.
    if (isBlank(line[0])) {
        if (head_.headers.isEmpty())
            return fail(ParseError::BadHeaderLine);
        QByteArray& value = head_.headers.last().value;
        const QByteArray more = trimmedBlanks(line, line + length);
        if (!more.isEmpty())
            value += (value.isEmpty() ? "" : " ") + more;
        return ParseStatus::NeedMore;
    }
    qsizetype colon = 0;
    // The name must run straight into the colon: "Name : v" fails because the scan stops at the
    // space.
    while (colon < length && isTokenChar(line[colon]))
        ++colon;
    if (colon == 0 || colon == length || line[colon] != ':')
        return fail(ParseError::BadHeaderLine);
    head_.headers.append({QByteArray(line, colon), trimmedBlanks(line + colon + 1, line + length)});
    return ParseStatus::NeedMore;
}

// The Bad state makes later advance() calls return Bad with nothing consumed.
ChunkDecoder::Step ChunkDecoder::fail(ParseError error, qsizetype consumed) {
    state_ = State::Bad;
    error_ = error;
    return {Event::Bad, consumed};
}

// Counts one more byte of the trailer section, and a line at its LF.
ParseError ChunkDecoder::growTrailer(char c) {
    if (++trailerBytes_ > limits_.section)
        return ParseError::SectionTooLarge;
    if (c == '\n' && ++trailerLines_ > limits_.lines)
        return ParseError::TooManyLines;
    return ParseError::None;
}

// Step.consumed counts bytes from the start of data; the caller drops that many and calls again
// with the rest. Outside chunk data, a byte that ends a step (the size line's LF, the final LF) is
// counted in it.
ChunkDecoder::Step ChunkDecoder::advance(const char* data, qsizetype size) {
    if (state_ == State::Data)
        return advanceData(size);
    if (state_ == State::Done)
        return {Event::Done, 0};
    if (state_ == State::Bad)
        return {Event::Bad, 0};
    for (qsizetype i = 0; i < size; ++i) {
        const std::optional<Step> step = takeByte(data[i], i);
        if (step)
            return *step;
    }
    return {Event::NeedMore, size};
}

// A chunk's data is handed over as a whole run; the bytes themselves are not looked at.
ChunkDecoder::Step ChunkDecoder::advanceData(qsizetype size) {
    // Returns ChunkEnd only on the call after the last data has been taken. For a 5-byte chunk
    // given 3 and then 4 bytes: Data 3, then Data 2, then ChunkEnd with 0 consumed.
    if (remaining_ == 0) {
        state_ = State::DataCr;
        return {Event::ChunkEnd, 0};
    }
    const qsizetype take = qsizetype(std::min<std::uint64_t>(remaining_, std::uint64_t(size)));
    remaining_ -= std::uint64_t(take);
    // An empty buffer in the middle of a chunk gives NeedMore with 0 consumed.
    return {take > 0 ? Event::Data : Event::NeedMore, take};
}

std::optional<ChunkDecoder::Step> ChunkDecoder::takeByte(char c, qsizetype i) {
    switch (state_) {
    case State::SizeDigits:
    case State::SizeMoreDigits:
    case State::SizeSpace:
    case State::Extension:
    case State::SizeLf:
        return takeSizeLineByte(c, i);
    case State::DataCr:
    case State::DataLf:
        return takeDataEndByte(c, i);
    case State::TrailerStart:
    case State::Trailer:
    case State::TrailerLf:
    case State::FinalLf:
        return takeTrailerByte(c, i);
    case State::Data:
    case State::Done:
    case State::Bad:
        break; // never inside the loop: each is left by returning
    }
    return std::nullopt;
}

// "1a2b", optional blanks, an optional ";" extension, CR LF.
std::optional<ChunkDecoder::Step> ChunkDecoder::takeSizeLineByte(char c, qsizetype i) {
    if (state_ == State::SizeLf)
        return endSizeLine(c, i);
    if (state_ == State::Extension)
        return takeExtensionByte(c, i);
    const int digit = hexValue(c);
    // A digit after blanks is not taken as part of the size, so "1a 2" ends as BadChunkSize.
    if (digit >= 0 && state_ != State::SizeSpace)
        return takeSizeDigit(digit, i);
    // A size line that does not start with a hex digit, such as ";x" or a bare CR, is rejected.
    if (state_ == State::SizeDigits)
        return fail(ParseError::BadChunkSize, i);
    // This check runs on the first byte after the digits, whatever it is; SizeSpace and Extension
    // are reached only through SizeMoreDigits, so the cap is checked before them.
    if (state_ == State::SizeMoreDigits && chunkSize_ > maxChunkSize_)
        return fail(ParseError::ChunkSizeTooLarge, i);
    // The CR is not counted in the line's length, matching the head parser.
    if (c == '\r') {
        state_ = State::SizeLf;
        return std::nullopt;
    }
    if (isBlank(c))
        state_ = State::SizeSpace;
    else if (c == ';')
        state_ = State::Extension;
    else
        return fail(ParseError::BadChunkSize, i);
    return countLineByte(i);
}

std::optional<ChunkDecoder::Step> ChunkDecoder::takeSizeDigit(int digit, qsizetype i) {
    // Sixteen hex digits fill 64 bits exactly, so the shift below never loses bits; leading zeros
    // count too, so a 17-digit "0...01" fails.
    if (++digits_ > 16)
        return fail(ParseError::ChunkSizeTooLarge, i);
    // For "1a": 1, then (1 << 4) | 10 = 26.
    chunkSize_ = (chunkSize_ << 4) | std::uint64_t(digit);
    state_ = State::SizeMoreDigits;
    return countLineByte(i);
}

std::optional<ChunkDecoder::Step> ChunkDecoder::takeExtensionByte(char c, qsizetype i) {
    if (c == '\r') {
        state_ = State::SizeLf;
        return std::nullopt;
    }
    // A bare LF ends no size line: it must be CR LF.
    if (c == '\n')
        return fail(ParseError::BadChunkSize, i);
    return countLineByte(i);
}

// The size line's LF: a chunk of data begins, or the last chunk's trailer section.
std::optional<ChunkDecoder::Step> ChunkDecoder::endSizeLine(char c, qsizetype i) {
    if (c != '\n')
        return fail(ParseError::BadChunkSize, i);
    lineLength_ = 0;
    digits_ = 0;
    // A size of 0 marks the last chunk, which has no data and is followed by the trailer section.
    if (chunkSize_ == 0) {
        state_ = State::TrailerStart;
        return std::nullopt;
    }
    remaining_ = chunkSize_;
    state_ = State::Data;
    // The LF is counted in the consumed bytes, so the caller's next buffer starts at the chunk's
    // first data byte.
    return Step{Event::ChunkBegin, i + 1};
}

// The CR LF after a chunk's data.
std::optional<ChunkDecoder::Step> ChunkDecoder::takeDataEndByte(char c, qsizetype i) {
    if (state_ == State::DataCr) {
        if (c != '\r')
            return fail(ParseError::BadChunkSize, i);
        state_ = State::DataLf;
        return std::nullopt;
    }
    if (c != '\n')
        return fail(ParseError::BadChunkSize, i);
    // Cleared so that the next size line's digits start from zero.
    chunkSize_ = 0;
    state_ = State::SizeDigits;
    return std::nullopt;
}

// Trailer lines, each ending in CR LF, then the empty line that ends the reply; the section
// is bounded as a head is.
std::optional<ChunkDecoder::Step> ChunkDecoder::takeTrailerByte(char c, qsizetype i) {
    // Every trailer byte is counted, CR and LF included, as is the final empty line.
    const ParseError error = growTrailer(c);
    if (error != ParseError::None)
        return fail(error, i);
    if (state_ == State::FinalLf) {
        if (c != '\n')
            return fail(ParseError::BadHeaderLine, i);
        state_ = State::Done;
        // Bytes after this LF do not belong to the reply and are left to the caller.
        return Step{Event::Done, i + 1};
    }
    if (state_ == State::TrailerLf) {
        if (c != '\n')
            return fail(ParseError::BadHeaderLine, i);
        lineLength_ = 0;
        state_ = State::TrailerStart;
        return std::nullopt;
    }
    if (c == '\r') {
        // A CR at the start of a line begins the final empty line; a CR anywhere else ends a
        // trailer line.
        state_ = state_ == State::TrailerStart ? State::FinalLf : State::TrailerLf;
        return std::nullopt;
    }
    if (c == '\n')
        return fail(ParseError::BadHeaderLine, i);
    state_ = State::Trailer;
    // The trailer lines' text is only counted and bounded, never parsed or kept.
    return countLineByte(i);
}

// Counts one more byte of the current line, which fails once the line is over the limit.
std::optional<ChunkDecoder::Step> ChunkDecoder::countLineByte(qsizetype i) {
    // Bounds size lines and trailer lines alike; lineLength_ is reset at each line's LF.
    if (++lineLength_ > limits_.line)
        return fail(ParseError::LineTooLong, i);
    return std::nullopt;
}

} // namespace telmora::http
