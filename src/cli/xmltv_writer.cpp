#include "cli/xmltv_writer.h"

#include <QDate>
#include <QTime>
#include <cstring>

namespace {

// Output is gathered in blocks this large before it goes to the device.
constexpr qsizetype kBlock = 256 * 1024;

// Appends TEXT to OUT in UTF-8 as XML takes it in an element's text or, when INATTRIBUTE, in an
// attribute's value. The characters XML 1.0 forbids are left out, as they would make the whole
// document unreadable: the controls but tab and line feed (a DOS end-of-file mark, a form
// feed), U+FFFE and U+FFFF, and a half of a surrogate pair found alone.
void appendEscaped(QByteArray& out, QStringView text, bool inAttribute) {
    const qsizetype before = out.size();
    out.resize(before + text.size() * 6); // "&quot;" is the longest a UTF-16 unit becomes
    char* p = out.data() + before;
    const auto copy = [&p](const char* bytes, int n) {
        std::memcpy(p, bytes, size_t(n));
        p += n;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case '<':
                copy("&lt;", 4);
                break;
            case '>':
                copy("&gt;", 4);
                break;
            case '&':
                copy("&amp;", 5);
                break;
            case '"':
                copy("&quot;", 6);
                break;
            case '\t':
                inAttribute ? copy("&#9;", 4) : void(*p++ = '\t');
                break;
            case '\n':
                inAttribute ? copy("&#10;", 5) : void(*p++ = '\n');
                break;
            default:
                if (c >= 0x20)
                    *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 == text.size() || !text[i + 1].isLowSurrogate())
                continue;
            const char32_t full = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
            *p++ = char(0xF0 | (full >> 18));
            *p++ = char(0x80 | ((full >> 12) & 0x3F));
            *p++ = char(0x80 | ((full >> 6) & 0x3F));
            *p++ = char(0x80 | (full & 0x3F));
        } else if (c < 0xFFFE) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(p - out.constData());
}

// Appends BYTES to OUT; cheaper than QByteArray's append, which allows for overlapping copies.
void put(QByteArray& out, QByteArrayView bytes) {
    const qsizetype at = out.size();
    out.resize(at + bytes.size());
    std::memcpy(out.data() + at, bytes.data(), size_t(bytes.size()));
}

// Appends the digits of VALUE, at least WIDTH of them.
void appendNumber(QByteArray& out, int value, int width) {
    char digits[12];
    int n = sizeof digits;
    for (unsigned rest = unsigned(value); rest != 0 || int(sizeof digits) - n < width; rest /= 10)
        digits[--n] = char('0' + rest % 10);
    put(out, QByteArrayView(digits + n, qsizetype(sizeof digits) - n));
}

// The moment of a local clock time that the clocks skip (when summer time begins), which is no
// moment of its own: the time read by the clock before the change, which still ran then, so the
// gap's length later by the new one (02:30 in a lost hour is 03:30).
QDateTime pastSkippedTime(const QDateTime& skipped) {
    // A day earlier the old offset holds: no zone changes its clocks twice within a day.
    const int before = QDateTime(skipped.date().addDays(-1), skipped.time()).offsetFromUtc();
    return QDateTime(skipped.date(), skipped.time(), Qt::OffsetFromUTC, before).toLocalTime();
}

void appendXmltvTime(QByteArray& out, const QDateTime& given) {
    const bool skipped = !given.isValid() && given.date().isValid() && given.time().isValid();
    const QDateTime moment = skipped ? pastSkippedTime(given) : given;
    const QDate date = moment.date();
    const QTime time = moment.time();
    appendNumber(out, date.year(), 4);
    appendNumber(out, date.month(), 2);
    appendNumber(out, date.day(), 2);
    appendNumber(out, time.hour(), 2);
    appendNumber(out, time.minute(), 2);
    appendNumber(out, time.second(), 2);
    const int offset = moment.offsetFromUtc() / 60;
    put(out, offset < 0 ? " -" : " +");
    appendNumber(out, qAbs(offset) / 60, 2);
    appendNumber(out, qAbs(offset) % 60, 2);
}

} // namespace

QString XmltvTime(const QDateTime& moment) {
    QByteArray text;
    appendXmltvTime(text, moment);
    return QString::fromLatin1(text);
}

XmltvGuideWriter::XmltvGuideWriter(QIODevice& device) : device_(device) {
    buffer_.reserve(2 * kBlock);
    put(buffer_, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                 "<tv generator-info-name=\"Telmora\">");
}

void XmltvGuideWriter::attribute(const char* name, QStringView value) {
    buffer_.append(' ');
    put(buffer_, name);
    put(buffer_, "=\"");
    appendEscaped(buffer_, value, true);
    buffer_.append('"');
}

void XmltvGuideWriter::textElement(const char* indent, const char* name, const LangText& text,
                                   const char* attributeName) {
    put(buffer_, indent);
    buffer_.append('<');
    put(buffer_, name);
    if (!text.lang.isEmpty())
        attribute(attributeName, text.lang);
    buffer_.append('>');
    appendEscaped(buffer_, text.text, false);
    put(buffer_, "</");
    put(buffer_, name);
    buffer_.append('>');
}

void XmltvGuideWriter::icon(const QString& source) {
    if (source.isEmpty())
        return;
    put(buffer_, "\n        <icon");
    attribute("src", source);
    put(buffer_, "/>");
}

// What the guide said of a programme beyond its title, in the order the format's document
// type asks.
void XmltvGuideWriter::details(const ProgrammeDetails& details) {
    const char* indent = "\n        ";
    if (!details.subTitle.text.isEmpty())
        textElement(indent, "sub-title", details.subTitle);
    if (!details.description.text.isEmpty())
        textElement(indent, "desc", details.description);
    for (const LangText& category : details.categories)
        textElement(indent, "category", category);
    icon(details.icon);
    for (const LangText& number : details.episodeNumbers)
        textElement(indent, "episode-num", number, "system");
    if (!details.rating.isEmpty()) {
        put(buffer_, "\n        <rating");
        if (!details.ratingSystem.isEmpty())
            attribute("system", details.ratingSystem);
        buffer_.append('>');
        textElement("\n            ", "value", {details.rating, {}});
        put(buffer_, "\n        </rating>");
    }
}

void XmltvGuideWriter::writeChannel(const GuideChannel& channel) {
    put(buffer_, "\n    <channel");
    attribute("id", channel.id);
    buffer_.append('>');
    for (const LangText& name : channel.displayNames)
        textElement("\n        ", "display-name", name);
    icon(channel.icon);
    put(buffer_, "\n    </channel>");
    flushFullBlocks();
}

void XmltvGuideWriter::writeProgrammes(const GuideChannel& channel) {
    for (const GuideProgramme& programme : channel.programmes) {
        const LangText title = programme.details ? programme.details->title
                                                 : LangText{programme.title, QStringLiteral("zh")};
        if (title.text.trimmed().isEmpty())
            continue;
        put(buffer_, "\n    <programme start=\"");
        appendXmltvTime(buffer_, programme.start);
        buffer_.append('"');
        // A stop the clocks skip is still a stop: only a null one is unknown.
        if (!programme.stop.isNull()) {
            put(buffer_, " stop=\"");
            appendXmltvTime(buffer_, programme.stop);
            buffer_.append('"');
        }
        attribute("channel", channel.id);
        buffer_.append('>');
        textElement("\n        ", "title", title);
        if (programme.details)
            details(*programme.details);
        put(buffer_, "\n    </programme>");
        flushFullBlocks();
    }
}

void XmltvGuideWriter::finish() {
    put(buffer_, "\n</tv>\n");
    flush();
}

void XmltvGuideWriter::flushFullBlocks() {
    if (buffer_.size() >= kBlock)
        flush();
}

void XmltvGuideWriter::flush() {
    device_.write(buffer_.constData(), buffer_.size());
    buffer_.resize(0); // its memory is kept for the next block
}
