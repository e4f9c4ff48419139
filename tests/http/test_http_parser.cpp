// The reply parser and the cookie rule, without a socket. Every parser case is fed twice: whole,
// and one byte at a time, and must give the same answer both ways.
#include "common/test_main.h"
#include "http/cookies.h"
#include "http/response_parser.h"

#include <QTest>

using namespace telmora::http;

// Registers ParseError with Qt's meta-type system, which QTest::addColumn<ParseError> and QFETCH
// need to store and fetch the enum through a QVariant; without it the error columns below do not
// compile.
Q_DECLARE_METATYPE(ParseError)

namespace {

// Flattens a parsed head into one string, status|status line|name=value..., with headers in their
// stored order, so one QCOMPARE checks all of them. For example, a 200 reply with one length
// header becomes "200|HTTP/1.1 200 OK|Content-Length=5".
QByteArray describe(const ResponseHead& head) {
    QByteArrayList parts{QByteArray::number(head.status), head.statusLine};
    for (const Header& header : head.headers)
        parts.append(header.name + '=' + header.value);
    return parts.join('|');
}

// Everything parseHead observes once feeding stops, so each test can compare the whole-input and
// byte-at-a-time runs on the same terms.
struct HeadOutcome {
    // Done, Bad, or NeedMore if the input ran out before the head ended.
    ParseStatus status;
    // Taken from the parser rather than from the bytes fed, so rows can prove that bytes after the
    // head are left unread.
    qsizetype consumed;
    ParseError error;
    QByteArray head;
};

// Feeds growing prefixes of input, `step` bytes more each time, as a socket would deliver them.
HeadOutcome parseHead(const QByteArray& input, qsizetype step) {
    // A fresh parser each call, so the two step sizes in a test never share state.
    ResponseHeadParser parser;
    ParseStatus status = ParseStatus::NeedMore;
    // Stops as soon as the parser leaves NeedMore or the whole input has been offered. Each call
    // passes the same start pointer with a longer length, so the parser must resume correctly on a
    // buffer that still holds the earlier bytes. With step equal to the input size this is a
    // single call.
    for (qsizetype fed = 0; status == ParseStatus::NeedMore && fed < input.size();) {
        // Clamps the last step, so fed never passes the input's end.
        fed = std::min(input.size(), fed + step);
        status = parser.parse(input.constData(), fed);
    }
    return {status, parser.consumed(), parser.error(), describe(parser.head())};
}

// The decoder's results, turned into a readable trace plus the totals the rows check.
struct ChunkOutcome {
    QByteArray events; // "5:hello|3:abc|done" or "...|bad"
    // Sum of every Step's consumed count, up to the event that ended the run.
    qsizetype consumed;
    ParseError error;
};

// Unlike parseHead, this offers the decoder only the bytes it has not yet consumed. The window
// grows by step bytes whenever the decoder asks for more. The default cap of 1 << 20 goes to the
// decoder; the "16 hex digits, above the cap" row depends on it.
ChunkOutcome decodeChunks(const QByteArray& input, qsizetype step, std::uint64_t cap = 1 << 20) {
    ChunkDecoder decoder(cap);
    QByteArrayList events;
    QByteArray data;
    qsizetype position = 0;
    // The first window holds step bytes, or the whole input when step is its size.
    qsizetype available = std::min(input.size(), step);
    for (;;) {
        // Each advance reports one event and how many of the offered bytes it used. Zero is
        // possible, as with NeedMore.
        const ChunkDecoder::Step s =
            decoder.advance(input.constData() + position, available - position);
        // Copied before position moves on, so on a Data event it holds exactly the payload bytes
        // the decoder just passed over.
        const QByteArray taken = input.mid(position, s.consumed);
        position += s.consumed;
        switch (s.event) {
        case ChunkDecoder::Event::ChunkBegin:
            // Starts a new chunk's payload. With step 1, a chunk's data arrives as many Data
            // events, so they must be appended until ChunkEnd.
            data.clear();
            break;
        case ChunkDecoder::Event::Data:
            data += taken;
            break;
        case ChunkDecoder::Event::ChunkEnd:
            // Records the payload length in decimal and then its bytes. A chunk sized by hex "A"
            // therefore shows as "10:0123456789".
            events.append(QByteArray::number(data.size()) + ':' + data);
            break;
        case ChunkDecoder::Event::Done:
            events.append("done");
            // position here counts bytes through the final empty line only. In the "extension" row
            // the trailing "next" is left out, giving 47.
            return {events.join('|'), position, decoder.error()};
        case ChunkDecoder::Event::Bad:
            events.append("bad");
            return {events.join('|'), position, decoder.error()};
        case ChunkDecoder::Event::NeedMore:
            // A NeedMore after the whole input was offered means the message is cut short. It ends
            // the trace with "more" instead of looping forever on a window that cannot grow.
            if (available == input.size()) {
                events.append("more");
                return {events.join('|'), position, decoder.error()};
            }
            available = std::min(input.size(), available + step);
            break;
        }
    }
}

} // namespace

// Each xxx_data slot fills a table whose rows QtTest then runs through the matching test slot, one
// call per row.
class TestHttpParser : public QObject {
    Q_OBJECT
private slots:
    void head_data();
    void head();
    void malformedHead_data();
    void malformedHead();
    void chunks_data();
    void chunks();
    void malformedChunks_data();
    void malformedChunks();
    void framing_data();
    void framing();
    void connectionClose_data();
    void connectionClose();
    void cookieMatching_data();
    void cookieMatching();
    void cookieDomains_data();
    void cookieDomains();
    void cookieDates_data();
    void cookieDates();
};

// Rows give the raw reply, describe()'s expected text, and how many bytes the head takes.
void TestHttpParser::head_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<qsizetype>("consumed");

    // 17 bytes of status line, 19 of header and 2 of empty line make 38. The "hello" body after it
    // must stay unconsumed.
    const QByteArray simple = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    QTest::newRow("status and one header, content left alone")
        << simple + "hello" << QByteArray("200|HTTP/1.1 200 OK|Content-Length=5") << simple.size();
    // A status line with no reason phrase keeps its text as sent. 14 bytes of line plus a 2-byte
    // empty line make 16.
    QTest::newRow("no reason phrase, no headers")
        << QByteArray("HTTP/1.0 204\r\n\r\n") << QByteArray("204|HTTP/1.0 204") << qsizetype(16);
    // A lone LF ends a line here. The value loses spaces and tabs at both ends but keeps the inner
    // space. Lines of 23, 16 and 1 bytes make 40, with "body" left over.
    QTest::newRow("bare LF line ends, value spaces trimmed")
        << QByteArray("HTTP/1.1 404 Not Found\nServer: \t x y \t\n\nbody")
        << QByteArray("404|HTTP/1.1 404 Not Found|Server=x y") << qsizetype(40);
    // A line starting with blanks continues the previous value, joined by one space. An empty
    // value is kept. 17 + 10 + 7 + 6 + 2 = 42.
    QTest::newRow("folded value joins the previous header")
        << QByteArray("HTTP/1.1 200 OK\r\nX-A: one\r\n  two\r\nX-B:\r\n\r\n")
        << QByteArray("200|HTTP/1.1 200 OK|X-A=one two|X-B=") << qsizetype(42);
    // Parsing stops at the 100 reply's own empty line, 23 + 2 = 25 bytes, and leaves the 200 reply
    // that follows unread.
    QTest::newRow("interim reply ends at its own empty line")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n")
        << QByteArray("100|HTTP/1.1 100 Continue") << qsizetype(25);
    // "X: " plus 16381 bytes makes a line of exactly 16384 bytes, not counting its CR LF. Consumed
    // is 17 for the status line, 16384 + 2 for that line, and 2 for the empty line.
    const QByteArray longest = "X: " + QByteArray(16384 - 3, 'v');
    QTest::newRow("a line of exactly the limit")
        << "HTTP/1.1 200 OK\r\n" + longest + "\r\n\r\n"
        << "200|HTTP/1.1 200 OK|X=" + QByteArray(16384 - 3, 'v') << qsizetype(17 + 16384 + 4);
}

void TestHttpParser::head() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(qsizetype, consumed);
    // Each row runs once with the whole input in one call and once a byte at a time. Both runs
    // must agree with the same expected values.
    for (const qsizetype step : {input.size(), qsizetype(1)}) {
        const HeadOutcome outcome = parseHead(input, step);
        QVERIFY2(outcome.status == ParseStatus::Done,
                 qPrintable(QStringLiteral("step %1: the head must be complete").arg(step)));
        QCOMPARE(outcome.head, expected);
        QCOMPARE(outcome.consumed, consumed);
    }
}

// Each row must be refused with exactly the listed error, whether fed whole or byte by byte.
void TestHttpParser::malformedHead_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ParseError>("error");

    // The status line must start with the HTTP version prefix.
    QTest::newRow("not HTTP") << QByteArray("ICY 200 OK\r\n\r\n") << ParseError::BadStatusLine;
    // A status code of any length other than three digits is refused.
    QTest::newRow("four-digit status")
        << QByteArray("HTTP/1.1 2000 OK\r\n\r\n") << ParseError::BadStatusLine;
    QTest::newRow("two-digit status")
        << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << ParseError::BadStatusLine;
    // An empty line before the status line is refused, not skipped.
    QTest::newRow("empty first line")
        << QByteArray("\r\nHTTP/1.1 200 OK\r\n\r\n") << ParseError::BadStatusLine;
    QTest::newRow("header without colon")
        << QByteArray("HTTP/1.1 200 OK\r\nNoColon\r\n\r\n") << ParseError::BadHeaderLine;
    QTest::newRow("space before colon")
        << QByteArray("HTTP/1.1 200 OK\r\nName : v\r\n\r\n") << ParseError::BadHeaderLine;
    // A continuation line right after the status line has no header to join.
    QTest::newRow("fold with nothing to fold into")
        << QByteArray("HTTP/1.1 200 OK\r\n folded\r\n\r\n") << ParseError::BadHeaderLine;
    // "HTTP/1.1 200 " is 13 bytes, and 16372 more make 16385, one over the limit the "exactly the
    // limit" row accepts.
    QTest::newRow("status line one over the limit")
        << "HTTP/1.1 200 " + QByteArray(16384 - 12, 'r') + "\r\n\r\n"
        << ParseError::LineTooLong;
    // 3 + 16382 = 16385 bytes. Both line-end forms count the same, so the CR is not part of the
    // measured length.
    QTest::newRow("header line one over the limit, CR LF")
        << "HTTP/1.1 200 OK\r\nX: " + QByteArray(16384 - 2, 'v') + "\r\n\r\n"
        << ParseError::LineTooLong;
    QTest::newRow("header line one over the limit, bare LF")
        << "HTTP/1.1 200 OK\nX: " + QByteArray(16384 - 2, 'v') + "\n\n"
        << ParseError::LineTooLong;
    // No line end ever arrives. Had the parser waited for one, the result would be NeedMore, so
    // refusing this row proves length alone triggers LineTooLong.
    QTest::newRow("endless line, no terminator yet")
        << "HTTP/1.1 200 OK\r\nX: " + QByteArray(20000, 'v') << ParseError::LineTooLong;
    // 5000 lines of 6 bytes come to only 30000 bytes, well under the next row's total. Here the
    // count of lines, not the section size, is what must refuse.
    QTest::newRow("more lines than a header section may have")
        << "HTTP/1.1 200 OK\r\n" + QByteArray("X: 1\r\n").repeated(5000) + "\r\n"
        << ParseError::TooManyLines;
    // Each line is 1024 bytes plus CR LF, within the line limit. 300 of them come to 307800 bytes
    // with no closing empty line, so the section's total size must trigger the refusal.
    QTest::newRow("header section beyond its size, in lines of allowed length")
        << "HTTP/1.1 200 OK\r\n" + ("X: " + QByteArray(1021, 'v') + "\r\n").repeated(300)
        << ParseError::SectionTooLarge;
}

// Running both step sizes shows the refusal and its error do not depend on how the bytes are
// split.
void TestHttpParser::malformedHead() {
    QFETCH(QByteArray, input);
    QFETCH(ParseError, error);
    for (const qsizetype step : {input.size(), qsizetype(1)}) {
        const HeadOutcome outcome = parseHead(input, step);
        QVERIFY2(outcome.status == ParseStatus::Bad,
                 qPrintable(QStringLiteral("step %1: must be refused").arg(step)));
        QCOMPARE(outcome.error, error);
    }
}

// Rows give the encoded body, decodeChunks' expected trace, and the bytes used up to where
// decoding stopped.
void TestHttpParser::chunks_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<qsizetype>("consumed");

    // 10 + 8 + 9 bytes of chunks plus 5 for "0", CR LF and the empty line make 32.
    QTest::newRow("three chunks") << QByteArray("5\r\nhello\r\n3\r\nabc\r\n4\r\nwxyz\r\n0\r\n\r\n")
                                  << QByteArray("5:hello|3:abc|4:wxyz|done") << qsizetype(32);
    // Hex digits "A" and "b" mean 10 and 11. A space and a ";" extension after the size are
    // skipped. 14 + 12 + 3 + 13 + 5 = 47, and "next" stays unread.
    QTest::newRow("hex sizes in both cases, extension, spaces")
        << QByteArray("A ; name=val\r\n0123456789\r\nb\r\nhello world\r\n0\r\n\r\nnext")
        << QByteArray("10:0123456789|11:hello world|done") << qsizetype(47);
    // Trailer lines are consumed but produce no events: 7 + 3 + 8 + 8 + 2 = 28.
    QTest::newRow("trailer lines") << QByteArray("2\r\nok\r\n0\r\nX-T: 1\r\nX-U: 2\r\n\r\n")
                                   << QByteArray("2:ok|done") << qsizetype(28);
    // Leading zeros still mean size 0, so the body ends at once after 8 bytes.
    QTest::newRow("leading zeros, no chunks")
        << QByteArray("0000\r\n\r\n") << QByteArray("done") << qsizetype(8);
    // Payload is taken by its declared size, not scanned, so CR LF bytes inside a chunk are data:
    // 3 + 4 + 2 + 5 = 14.
    QTest::newRow("data with CR LF inside") << QByteArray("4\r\n\r\n\r\n\r\n0\r\n\r\n")
                                            << QByteArray("4:\r\n\r\n|done") << qsizetype(14);
    // The 3-byte size line and the 3 payload bytes are consumed (6). With no ChunkEnd, "5:hel" is
    // never recorded and the trace is only "more".
    QTest::newRow("cut off inside data")
        << QByteArray("5\r\nhel") << QByteArray("more") << qsizetype(6);
}

void TestHttpParser::chunks() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, events);
    QFETCH(qsizetype, consumed);
    for (const qsizetype step : {input.size(), qsizetype(1)}) {
        const ChunkOutcome outcome = decodeChunks(input, step);
        QCOMPARE(outcome.events, events);
        QCOMPARE(outcome.consumed, consumed);
    }
}

void TestHttpParser::malformedChunks_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<ParseError>("error");

    // Size lines are stricter than head lines: no blanks before the digits, no sign, and CR LF
    // required, not a lone LF.
    QTest::newRow("not hex") << QByteArray("g\r\n") << ParseError::BadChunkSize;
    QTest::newRow("no digits") << QByteArray("\r\n") << ParseError::BadChunkSize;
    QTest::newRow("leading space") << QByteArray(" 5\r\nhello\r\n") << ParseError::BadChunkSize;
    QTest::newRow("negative") << QByteArray("-5\r\n") << ParseError::BadChunkSize;
    QTest::newRow("LF without CR") << QByteArray("5\nhello\r\n") << ParseError::BadChunkSize;
    // After 5 payload bytes the decoder expects CR LF; the extra 'X' is reported as BadChunkSize.
    QTest::newRow("data longer than its size")
        << QByteArray("5\r\nhelloX\r\n0\r\n\r\n") << ParseError::BadChunkSize;
    // 17 hex digits cannot fit in 64 bits. It must be refused as too large rather than wrapped.
    QTest::newRow("17 hex digits")
        << QByteArray("10000000000000000\r\n") << ParseError::ChunkSizeTooLarge;
    // Sixteen f's fit in 64 bits but exceed the 1 << 20 cap that decodeChunks passes by default.
    QTest::newRow("16 hex digits, above the cap")
        << QByteArray("ffffffffffffffff\r\n") << ParseError::ChunkSizeTooLarge;
    // 2 + 16384 bytes puts the size line over the same 16384-byte line limit the head uses.
    QTest::newRow("size line over the line limit") << "1;" + QByteArray(16384, 'e') + "\r\n"
                                                   << ParseError::LineTooLong;
    // Trailer lines need CR LF. A lone LF is refused here, though the head accepts it.
    QTest::newRow("trailer with bare LF")
        << QByteArray("0\r\nX: 1\n\r\n") << ParseError::BadHeaderLine;
    // A CR must be followed by LF, even on the closing empty line.
    QTest::newRow("end without its LF") << QByteArray("0\r\n\rX") << ParseError::BadHeaderLine;
    // 5001 short trailer lines with no end trip the line count, as in the head.
    QTest::newRow("endless trailer lines")
        << "0\r\n" + QByteArray("X: 1\r\n").repeated(5001) << ParseError::TooManyLines;
    // 301 lines of 1026 bytes come to 308826 bytes of trailer, refused for total size.
    QTest::newRow("trailer section beyond its size")
        << "0\r\n" + ("X: " + QByteArray(1021, 'v') + "\r\n").repeated(301)
        << ParseError::SectionTooLarge;
}

// Each row's headers become header lines of a reply with the given status, and the expected column
// is framing()'s description of FramingOf's result.
void TestHttpParser::framing_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("framing");

    QTest::newRow("length") << 200 << QByteArray("Content-Length: 5") << QByteArray("length 5");
    QTest::newRow("the same length twice")
        << 200 << QByteArray("Content-Length: 5\r\nContent-Length: 5") << QByteArray("length 5");
    QTest::newRow("the same length as a list")
        << 200 << QByteArray("Content-Length: 5, 5") << QByteArray("length 5");
    // A zero length is reported as no content, not as length 0.
    QTest::newRow("length 0 is no content")
        << 200 << QByteArray("Content-Length: 0") << QByteArray("none");
    QTest::newRow("two lengths") << 200 << QByteArray("Content-Length: 5\r\nContent-Length: 10")
                                 << QByteArray("bad: conflicting Content-Length values");
    QTest::newRow("two lengths in a list") << 200 << QByteArray("Content-Length: 5, 10")
                                           << QByteArray("bad: conflicting Content-Length values");
    // Content-Length must be plain decimal digits: no sign, not empty, and at most 18 digits.
    QTest::newRow("signed length")
        << 200 << QByteArray("Content-Length: +5") << QByteArray("bad: malformed Content-Length");
    QTest::newRow("empty length") << 200 << QByteArray("Content-Length:")
                                  << QByteArray("bad: malformed Content-Length");
    QTest::newRow("length beyond 18 digits")
        << 200 << QByteArray("Content-Length: 1234567890123456789")
        << QByteArray("bad: malformed Content-Length");
    // The chunked token is matched without regard to case.
    QTest::newRow("chunked, in any case")
        << 200 << QByteArray("Transfer-Encoding: Chunked") << QByteArray("chunked");
    QTest::newRow("length beside chunked")
        << 200 << QByteArray("Content-Length: 5\r\nTransfer-Encoding: chunked")
        << QByteArray("bad: Content-Length together with Transfer-Encoding");
    // Any coding other than one lone "chunked" is refused. That covers lists split over two
    // headers, a repeated chunked and a chunked that is not last.
    QTest::newRow("gzip then chunked") << 200 << QByteArray("Transfer-Encoding: gzip, chunked")
                                       << QByteArray("bad: a transfer coding other than chunked");
    QTest::newRow("gzip and chunked in two headers")
        << 200 << QByteArray("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked")
        << QByteArray("bad: a transfer coding other than chunked");
    QTest::newRow("chunked twice") << 200 << QByteArray("Transfer-Encoding: chunked, chunked")
                                   << QByteArray("bad: a transfer coding other than chunked");
    QTest::newRow("chunked not last") << 200 << QByteArray("Transfer-Encoding: chunked, gzip")
                                      << QByteArray("bad: a transfer coding other than chunked");
    QTest::newRow("an unknown coding alone")
        << 200 << QByteArray("Transfer-Encoding: identity")
        << QByteArray("bad: a transfer coding other than chunked");
    QTest::newRow("an empty coding") << 200 << QByteArray("Transfer-Encoding: ")
                                     << QByteArray("bad: a transfer coding other than chunked");
    // With neither header, the content runs until the connection closes.
    QTest::newRow("neither: until the connection closes")
        << 200 << QByteArray("Server: x") << QByteArray("until close");
    // For 204 and 304 the status decides. Even conflicting or refused framing headers give no
    // content.
    QTest::newRow("204 has no content, whatever its headers")
        << 204 << QByteArray("Content-Length: 5, 10") << QByteArray("none");
    QTest::newRow("304 has no content")
        << 304 << QByteArray("Transfer-Encoding: gzip") << QByteArray("none");
    // The status class plays no part outside 204 and 304: a 404 is framed by its length like a
    // 200.
    QTest::newRow("a failure reply is framed alike")
        << 404 << QByteArray("Content-Length: 9") << QByteArray("length 9");
}

void TestHttpParser::framing() {
    QFETCH(int, status);
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, framing);
    // The row's headers sit between the status line and the closing CR LF, so every row forms a
    // complete head that parses in one call.
    const QByteArray input =
        "HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + headers + "\r\n\r\n";
    ResponseHeadParser parser;
    QVERIFY(parser.parse(input.constData(), input.size()) == ParseStatus::Done);
    // FramingOf reads only the parsed head, so no body bytes are involved.
    const ContentFraming result = FramingOf(parser.head());
    QByteArray described;
    switch (result.kind) {
    case ContentFraming::Kind::None:
        described = "none";
        break;
    case ContentFraming::Kind::Length:
        described = "length " + QByteArray::number(result.length);
        break;
    case ContentFraming::Kind::Chunked:
        described = "chunked";
        break;
    case ContentFraming::Kind::UntilClose:
        described = "until close";
        break;
    case ContentFraming::Kind::Bad:
        // The refusal's text from parseErrorText is compared as is, so the rows pin the exact
        // wording.
        described = QByteArray("bad: ") + parseErrorText(result.error);
        break;
    }
    QCOMPARE(described, framing);
}

// Rows give a status line plus optional header lines, and whether ClosesConnection must report
// that the connection ends after this reply.
void TestHttpParser::connectionClose_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("closes");

    // HTTP/1.1 keeps the connection unless told otherwise; HTTP/1.0 closes it unless Keep-Alive is
    // given. A close token anywhere in the list wins, even beside keep-alive, and Proxy-Connection
    // counts as well as Connection. Tokens match in any case.
    QTest::newRow("1.1 keeps it") << QByteArray("HTTP/1.1 200 OK") << false;
    QTest::newRow("1.1, close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: Close") << true;
    QTest::newRow("1.1, close among options")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: upgrade, close") << true;
    QTest::newRow("1.1, proxy says close")
        << QByteArray("HTTP/1.1 200 OK\r\nProxy-Connection: close") << true;
    QTest::newRow("1.0 closes") << QByteArray("HTTP/1.0 302 Found") << true;
    QTest::newRow("1.0, keep-alive")
        << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive") << false;
    QTest::newRow("1.0, keep-alive and close")
        << QByteArray("HTTP/1.0 200 OK\r\nConnection: keep-alive, close") << true;
}

void TestHttpParser::connectionClose() {
    QFETCH(QByteArray, head);
    QFETCH(bool, closes);
    // Two CR LF pairs end the last line and add the empty line that closes the head.
    const QByteArray input = head + "\r\n\r\n";
    ResponseHeadParser parser;
    QVERIFY(parser.parse(input.constData(), input.size()) == ParseStatus::Done);
    QCOMPARE(ClosesConnection(parser.head()), closes);
}

// A run ending in "more" means the decoder waited instead of refusing, so the check looks at the
// trace's end. The failure message shows the whole trace.
void TestHttpParser::malformedChunks() {
    QFETCH(QByteArray, input);
    QFETCH(ParseError, error);
    for (const qsizetype step : {input.size(), qsizetype(1)}) {
        const ChunkOutcome outcome = decodeChunks(input, step);
        QVERIFY2(outcome.events.endsWith("bad"),
                 qPrintable(QStringLiteral("step %1: must be refused, got %2")
                                .arg(step)
                                .arg(QString::fromLatin1(outcome.events))));
        QCOMPARE(outcome.error, error);
    }
}

// Every Set-Cookie value in a row is stored for the same host, then one Cookie header is asked for
// the folder /download/.
void TestHttpParser::cookieMatching_data() {
    QTest::addColumn<QByteArrayList>("setCookies");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("cookie");

    const QString host = QStringLiteral("dl.example.test");
    const QString folder = QStringLiteral("/download/");
    // A cookie without Domain belongs to the setting host, and one without Path is sent for any
    // folder.
    QTest::newRow("no domain takes the host, no path matches every folder")
        << QByteArrayList{"a=1"} << host << folder << QByteArray("a=1");
    // Domain matching ignores case, and dl.example.test lies within example.test.
    QTest::newRow("domain contained in the host, in any case")
        << QByteArrayList{"a=1; Domain=EXAMPLE.test"} << host << folder << QByteArray("a=1");
    QTest::newRow("another domain")
        << QByteArrayList{"a=1; Domain=other.test"} << host << folder << QByteArray();
    // Path is matched as a string prefix of the folder, so "/down" matches "/download/" while
    // "/up" does not.
    QTest::newRow("path prefix of the folder") << QByteArrayList{"a=1; Path=/down", "b=2; Path=/up"}
                                               << host << folder << QByteArray("a=1");
    // A Secure cookie, an empty value and an Expires in the past are each left out of the header.
    QTest::newRow("secure, empty value and expired are left out")
        << QByteArrayList{"s=1; Secure", "e=", "x=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "k=2"}
        << host << folder << QByteArray("k=2");
    // The later a=3 replaces a=1 and is placed after b, so the header reads "b=2; a=3", joined by
    // "; ".
    QTest::newRow("a later cookie of the same name replaces the earlier")
        << QByteArrayList{"a=1", "b=2", "a=3"} << host << folder << QByteArray("b=2; a=3");
    // Max-Age counts seconds from storing. Zero or a negative number expires the cookie at once,
    // and the attribute name matches in any case.
    QTest::newRow("Max-Age ahead keeps it, 0 or less expires it at once")
        << QByteArrayList{"a=1; Max-Age=3600", "b=2; Max-Age=0", "c=3; max-age=-5"} << host
        << folder << QByteArray("a=1");
    // Max-Age decides over Expires whichever comes first in the value.
    QTest::newRow("Max-Age wins over Expires, in either order")
        << QByteArrayList{"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60",
                          "b=2; Max-Age=0; Expires=Fri, 31 Dec 9999 23:59:59 GMT"}
        << host << folder << QByteArray("a=1");
    // A Max-Age that is not a plain integer, or is too large to read, and an unreadable Expires
    // are each dropped. The cookie is still stored.
    QTest::newRow("a malformed Max-Age or Expires is ignored")
        << QByteArrayList{"a=1; Max-Age=10s", "b=2; Expires=soon", "c=3; Max-Age=-0x1",
                          "d=4; Max-Age=99999999999999999999999"}
        << host << folder << QByteArray("a=1; b=2; c=3; d=4");
    // The two-digit year 69 reads as 2069, so that RFC 850 date is also in the future.
    QTest::newRow("Expires ahead, in each date form")
        << QByteArrayList{"a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT",
                          "b=2; Expires=Sunday, 01-Jan-69 00:00:00 GMT",
                          "c=3; Expires=Sun Jan  1 00:00:00 2100",
                          "d=4; expires=Wed, 01-Jan-2200 00:00:00 GMT"}
        << host << folder << QByteArray("a=1; b=2; c=3; d=4");
    QTest::newRow("Expires past, in each date form")
        << QByteArrayList{"a=1; Expires=Sunday, 06-Nov-94 08:49:37 GMT",
                          "b=2; Expires=Sun Nov  6 08:49:37 1994",
                          "c=3; Expires=Wed, 21-Oct-2015 07:28:00 GMT", "k=4"}
        << host << folder << QByteArray("k=4");
    // Without its leading dot, ".example.test" names the same domain as "Example.TEST", so a=3
    // replaces a=1. b is refused for a domain outside the host.
    QTest::newRow("a Domain's leading dot is dropped, so both spellings are one cookie")
        << QByteArrayList{"a=1; Domain=.example.test", "b=2; Domain=.other.test",
                          "a=3; Domain=Example.TEST"}
        << host << folder << QByteArray("a=3");
    // One value can carry several cookies, split at CR LF or LF with empty lines skipped. c is
    // Secure, so only a and b appear.
    QTest::newRow("several cookies in one value, one a line")
        << QByteArrayList{"a=1; Path=/\r\nb=2\n\nc=3; Secure"} << host << folder
        << QByteArray("a=1; b=2");
    // Blanks are trimmed around each name, value, attribute name and attribute value.
    QTest::newRow("blanks around names, values and attributes")
        << QByteArrayList{"  a  =  1  ;  Path = /down ;  Max-Age = 60 ", "b=2 ; Path = /up"} << host
        << folder << QByteArray("a=1");
    // The value is everything after the first '=', with quotes kept as they came.
    QTest::newRow("a value holding '=' or quotes is kept as sent")
        << QByteArrayList{"a=b=c", "q=\"x y\""} << host << folder << QByteArray("a=b=c; q=\"x y\"");
    // A control byte such as 0x01, a lone CR or a NUL drops the whole cookie. A tab next to the
    // value is trimmed like a space, giving t=1.
    QTest::newRow("a control character sets nothing")
        << QByteArrayList{QByteArray("a=1\x01x"), QByteArray("b=2\rc=3"), QByteArray("z=\0", 3),
                          QByteArray("t=\t1")}
        << host << folder << QByteArray("t=1");
    // A part with an empty name or no '=' stores nothing, and "; a=1" starts with such an empty
    // part.
    QTest::newRow("no name, or no '=', sets nothing")
        << QByteArrayList{"=1", "flag", "; a=1", "k=2"} << host << folder << QByteArray("k=2");
    // HttpOnly, SameSite and Version change nothing. A Path not starting with '/' is dropped, so b
    // is sent for every folder.
    QTest::newRow("HttpOnly, unknown attributes and a relative Path are ignored")
        << QByteArrayList{"a=1; HttpOnly; SameSite=Lax; Version=1", "b=2; Path=elsewhere"} << host
        << folder << QByteArray("a=1; b=2");
}

// Each row gives a date text and the UTC instant ParseCookieDate must read from it, or a refusal.
void TestHttpParser::cookieDates_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("date"); // ISO 8601 in UTC; empty: not a date

    const QString november6 = QStringLiteral("1994-11-06T08:49:37Z");
    // The IMF-fixdate, RFC 850 and asctime forms all name the same instant.
    QTest::newRow("IMF-fixdate") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << november6;
    QTest::newRow("RFC 850") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << november6;
    QTest::newRow("asctime") << QByteArray("Sun Nov  6 08:49:37 1994") << november6;
    QTest::newRow("dashes, four-digit year")
        << QByteArray("Sun, 06-Nov-1994 08:49:37 GMT") << november6;
    // Fields may come in any order and case, with one-digit hour and day and a full month name.
    QTest::newRow("any order, any case, short fields")
        << QByteArray("8:49:37 1994 NOVEMBER 6") << QStringLiteral("1994-11-06T08:49:37Z");
    // Two-digit years from 70 upward are read as 19xx, and those below as 20xx.
    QTest::newRow("two-digit year 69 is 2069")
        << QByteArray("01 Jan 69 00:00:00") << QStringLiteral("2069-01-01T00:00:00Z");
    QTest::newRow("two-digit year 70 is 1970")
        << QByteArray("01 Jan 70 00:00:00") << QStringLiteral("1970-01-01T00:00:00Z");
    // Refused here: an impossible day, hour 24, a missing time, the year 1600, a missing year, a
    // time without seconds, and text that is not a date.
    for (const char* text :
         {"Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994",
          "06 Nov 1600 08:49:37", "06 Nov 08:49:37", "Sun, 06 Nov 1994 08:49 GMT", "soon", ""})
        QTest::addRow("not a date: \"%s\"", text) << QByteArray(text) << QString();
}

void TestHttpParser::cookieDates() {
    QFETCH(QByteArray, text);
    QFETCH(QString, date);
    const std::optional<QDateTime> read = ParseCookieDate(text);
    // A missing result becomes QString(), which the refused rows hold. A UTC QDateTime prints with
    // a trailing Z in ISO form, so a date read as local time would not match.
    QCOMPARE(read ? read->toString(Qt::ISODate) : QString(), date);
}

void TestHttpParser::cookieMatching() {
    QFETCH(QByteArrayList, setCookies);
    QFETCH(QString, host);
    QFETCH(QString, folder);
    QFETCH(QByteArray, cookie);
    // A fresh store per row, so cookies from one row never leak into another.
    CookieStore store;
    for (const QByteArray& value : setCookies)
        store.store(value, host);
    QCOMPARE(store.headerFor(host, folder), cookie);
}

// A reply sets cookies only for its own host and the domains above it, never for another host of
// a redirect chain nor for a whole registry such as "com.cn".
void TestHttpParser::cookieDomains_data() {
    // Each row stores one cookie as set by setBy, then asks what is sent to requestHost.
    QTest::addColumn<QString>("setBy");
    QTest::addColumn<QByteArray>("setCookie");
    QTest::addColumn<QString>("requestHost");
    QTest::addColumn<QByteArray>("cookie");

    // A Domain above the setting host reaches other hosts under it, here a sibling.
    QTest::newRow("a domain above the setting host")
        << "www.example.test" << QByteArray("a=1; Domain=Example.test") << "dl.example.test"
        << QByteArray("a=1");
    QTest::newRow("the setting host itself")
        << "dl.example.test" << QByteArray("a=1; Domain=dl.example.test") << "dl.example.test"
        << QByteArray("a=1");
    // The Domain must contain the host that sets it, as whole labels.
    QTest::newRow("a domain the setting host is not in")
        << "evil.test" << QByteArray("a=1; Domain=example.test") << "dl.example.test"
        << QByteArray();
    // A host cannot set a cookie for a host below it.
    QTest::newRow("a host below the setting host")
        << "example.test" << QByteArray("a=1; Domain=dl.example.test") << "dl.example.test"
        << QByteArray();
    // "badexample.test" ends with "example.test" but not at a dot, so it is not inside that
    // domain.
    QTest::newRow("a name ending in the domain without a dot")
        << "badexample.test" << QByteArray("a=1; Domain=example.test") << "dl.example.test"
        << QByteArray();
    // A single-label Domain such as "test" is refused.
    QTest::newRow("a top-level domain")
        << "dl.example.test" << QByteArray("a=1; Domain=test") << "dl.example.test" << QByteArray();
    // The leading dot is dropped, yet "com.cn" is still refused as a registry, so dl.other.com.cn
    // gets nothing.
    QTest::newRow("a second-level registry")
        << "www.qvox.com.cn" << QByteArray("a=1; Domain=.com.cn") << "dl.other.com.cn"
        << QByteArray();
    // When the registry name is the setting host itself, the cookie is kept for that host.
    QTest::newRow("a registry that is the host itself")
        << "localhost" << QByteArray("a=1; Domain=localhost") << "localhost" << QByteArray("a=1");
    // Domains are not matched by suffix against a numeric address.
    QTest::newRow("an address's parts")
        << "10.1.2.3" << QByteArray("a=1; Domain=2.3") << "10.1.2.3" << QByteArray();
}

void TestHttpParser::cookieDomains() {
    QFETCH(QString, setBy);
    QFETCH(QByteArray, setCookie);
    QFETCH(QString, requestHost);
    QFETCH(QByteArray, cookie);
    CookieStore store;
    store.store(setCookie, setBy);
    // The path "/" is asked for, so Path plays no part and only domain rules decide.
    QCOMPARE(store.headerFor(requestHost, QStringLiteral("/")), cookie);
}

// TestHttpParser is declared with Q_OBJECT inside this .cpp, so the generated moc file is included
// after it to supply its meta-object code.
TELMORA_TEST_MAIN_CORE(TestHttpParser)
#include "test_http_parser.moc"
