#include "store/schedule_bytes.h"

#include <QStringEncoder>
#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <iterator>
#include <utility>

Encoding EncodingOf(const ChannelTextBytes& text) {
    return text.utf8 ? Utf8 : Gb18030;
}

QByteArray Encoded(QStringView text, Encoding encoding) {
    if (encoding == Utf8)
        return text.toUtf8();
    QStringEncoder gb18030("GB18030");
    return gb18030.encode(text);
}

// The line breaks are found sixteen bytes at a time where the processor can.
std::vector<ByteLine> SplitByteLines(QByteArrayView text) {
    std::vector<ByteLine> lines;
    const char* const data = text.data();
    const qsizetype size = text.size();
    // Listings' lines are mostly some twenty bytes long.
    lines.reserve(size_t(size / 16) + 1);
    qsizetype start = 0;
    const auto lineBreakAt = [&](qsizetype at) {
        if (at < start)
            return; // the LF of a CR LF
        lines.push_back({qint32(start), qint32(at)});
        start = at + 1;
        if (data[at] == '\r' && start < size && data[start] == '\n')
            ++start;
    };
    qsizetype at = 0;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at + 16 <= size; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        for (unsigned breaks = unsigned(_mm_movemask_epi8(
                 _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
             breaks != 0; breaks &= breaks - 1)
            lineBreakAt(at + __builtin_ctz(breaks));
    }
#endif
    for (; at < size; ++at)
        if (data[at] == '\r' || data[at] == '\n')
            lineBreakAt(at);
    if (start < size)
        lines.push_back({qint32(start), qint32(size)});
    return lines;
}

namespace {

// The byte forms of the characters other than ASCII that a time at a line's start is made of
// (full-width digits and colon, the ideographic space), in each encoding.
struct TimeCharacterForms {
    bool asciiTime[128] = {};
    bool leads[2][256] = {};
    QList<std::pair<QByteArray, QChar>> forms[2];

    TimeCharacterForms() {
        for (char16_t c = 0; c < 0x80; ++c)
            asciiTime[c] = IsTimeCharacter(QChar(c));
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            const QChar character{char16_t(c)};
            if (character.isSurrogate() || !IsTimeCharacter(character))
                continue;
            for (const Encoding encoding : {Utf8, Gb18030}) {
                const QByteArray form = Encoded(QStringView(&character, 1), encoding);
                forms[encoding].append({form, character});
                leads[encoding][static_cast<unsigned char>(form.front())] = true;
            }
        }
    }
};

const TimeCharacterForms& timeCharacterForms() {
    static const TimeCharacterForms forms;
    return forms;
}

// The minute of the day of "19:00 ..." or "7:05 ..." at the start of LINE, the shapes nearly every
// programme line has, or -2 for any other start: then a byte behind the minutes that isn't plain
// ASCII, or leading blanks, seconds or wide digits, need the full reading.
int plainLeadingMinute(QByteArrayView line) {
    const auto digit = [line](qsizetype i) {
        return i < line.size() && line[i] >= '0' && line[i] <= '9' ? line[i] - '0' : -1;
    };
    const qsizetype colon = digit(1) >= 0 ? 2 : 1;
    if (digit(0) < 0 || colon >= line.size() || line[colon] != ':' || digit(colon + 1) < 0 ||
        digit(colon + 2) < 0)
        return -2;
    const qsizetype behind = colon + 3;
    if (behind < line.size() && (static_cast<unsigned char>(line[behind]) >= 0x80 ||
                                 line[behind] == ':' || digit(behind) >= 0))
        return -2;
    const int hour = colon == 2 ? digit(0) * 10 + digit(1) : digit(0);
    const int minute = digit(colon + 1) * 10 + digit(colon + 2);
    return hour <= 29 && minute <= 59 ? hour * 60 + minute : -1;
}

// The minute of the day the time at the start of LINE (bytes in ENCODING) names, -1 for none, or
// -2 when the line has to be decoded to tell. Only the characters LeadingMinute looks at are
// decoded: the leading time characters, and the one behind them, which a stand-in that is no
// time character replaces.
int leadingMinuteOf(QByteArrayView line, Encoding encoding) {
    if (const int minute = plainLeadingMinute(line); minute != -2)
        return minute;
    const TimeCharacterForms& known = timeCharacterForms();
    // Mostly the time is ASCII: then the bytes up to the first that can't be part of it are read
    // as Latin-1, which has no time characters above ASCII.
    qsizetype ascii = 0;
    while (ascii < line.size() && static_cast<unsigned char>(line[ascii]) < 0x80 &&
           known.asciiTime[static_cast<unsigned char>(line[ascii])])
        ++ascii;
    if (ascii == line.size() || !known.leads[encoding][static_cast<unsigned char>(line[ascii])])
        return LeadingMinute(QLatin1StringView(line.first(std::min(ascii + 1, line.size()))));
    char16_t head[32];
    qsizetype length = 0;
    for (qsizetype i = 0; i < line.size();) {
        // Hardly a line starts with so many time characters: those are decoded whole.
        if (length == qsizetype(std::size(head)))
            return -2;
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x80) {
            head[length++] = b;
            if (!known.asciiTime[b])
                break;
            ++i;
            continue;
        }
        const auto form =
            !known.leads[encoding][b]
                ? known.forms[encoding].end()
                : std::find_if(known.forms[encoding].begin(), known.forms[encoding].end(),
                               [&](const auto& f) { return line.sliced(i).startsWith(f.first); });
        if (form == known.forms[encoding].end()) {
            head[length++] = u'\uFFFD';
            break;
        }
        head[length++] = form->second.unicode();
        i += form->first.size();
    }
    return LeadingMinute(QStringView(head, length));
}

} // namespace

QString LineDecoder::decode(const ChannelTextBytes& text, ByteLine line) {
    const bool broken = line.end < text.bytes.size();
    QStringDecoder& decoder = text.utf8 ? utf8_ : gb18030_;
    decoder.resetState();
    QString decoded =
        decoder.decode(text.bytes.sliced(line.start, line.end - line.start + (broken ? 1 : 0)));
    if (broken)
        decoded.chop(1);
    return decoded;
}

QString LineDecoder::decodeShared(const ChannelTextBytes& text, ByteLine line) {
    // Enough for the headings of a few weeks in their shapes.
    constexpr size_t kMostShared = 256;
    const bool broken = line.end < text.bytes.size();
    std::string key(1, text.utf8 ? 'u' : 'g');
    key.append(text.bytes.data() + line.start, size_t(line.end - line.start + (broken ? 1 : 0)));
    if (const auto known = shared_.find(key); known != shared_.end())
        return known->second;
    if (shared_.size() >= kMostShared)
        shared_.clear();
    return shared_.emplace(std::move(key), decode(text, line)).first->second;
}

ByteSchedule ReadByteSchedule(const ChannelFileBytes& file, const ChannelTextBytes& text,
                              QDate today, LineDecoder& decoder) {
    ByteSchedule schedule;
    schedule.lines = SplitByteLines(text.bytes);
    // Reading GB18030, a character cut short at the very end is dropped, and with it a last
    // line that holds nothing else.
    std::vector<ByteLine>& lines = schedule.lines;
    if (!text.utf8 && !lines.empty() && lines.back().end == text.bytes.size() &&
        decoder.decode(text, lines.back()).isEmpty())
        lines.pop_back();
    ScheduleReader reader(today, qsizetype(lines.size()));
    const Encoding encoding = EncodingOf(text);
    // A line has at most 4 bytes a character, and up to 3 more dropped at the end.
    constexpr qsizetype longestHeadingBytes = 4 * kLongestDayHeading + 3;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ByteLine line = lines[i];
        const QByteArrayView bytes = text.bytes.sliced(line.start, line.end - line.start);
        int minute = leadingMinuteOf(bytes, encoding);
        if (minute == -2)
            minute = LeadingMinute(decoder.decode(text, line));
        if (minute >= 0)
            reader.addProgramme(qsizetype(i), minute);
        else if (bytes.size() <= longestHeadingBytes)
            reader.addOther(decoder.decodeShared(text, line));
    }
    if (file.cut)
        reader.addOther(ChannelFileCutNote(file.fileSize));
    schedule.programmes = reader.finish();
    schedule.night = reader.undatedNight();
    return schedule;
}
