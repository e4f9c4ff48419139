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
    const auto put = [&p](const char* bytes, int n) {
        std::memcpy(p, bytes, size_t(n));
        p += n;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case '<':
                put("&lt;", 4);
                break;
            case '>':
                put("&gt;", 4);
                break;
            case '&':
                put("&amp;", 5);
                break;
            case '"':
                put("&quot;", 6);
                break;
            case '\t':
                inAttribute ? put("&#9;", 4) : void(*p++ = '\t');
                break;
            case '\n':
                inAttribute ? put("&#10;", 5) : void(*p++ = '\n');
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

// Appends the digits of VALUE, at least WIDTH of them.
void appendNumber(QByteArray& out, int value, int width) {
    char digits[12];
    int n = 0;
    for (unsigned rest = unsigned(value); rest != 0 || n < width; rest /= 10)
        digits[n++] = char('0' + rest % 10);
    while (n > 0)
        out += digits[--n];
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
    out += offset < 0 ? " -" : " +";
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
    buffer_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
               "<tv generator-info-name=\"Telmora\">";
}

void XmltvGuideWriter::attribute(const char* name, QStringView value) {
    buffer_ += ' ';
    buffer_ += name;
    buffer_ += "=\"";
    appendEscaped(buffer_, value, true);
    buffer_ += '"';
}

void XmltvGuideWriter::textElement(const char* indent, const char* name, const LangText& text,
                                   const char* attributeName) {
    buffer_ += indent;
    buffer_ += '<';
    buffer_ += name;
    if (!text.lang.isEmpty())
        attribute(attributeName, text.lang);
    buffer_ += '>';
    appendEscaped(buffer_, text.text, false);
    buffer_ += "</";
    buffer_ += name;
    buffer_ += '>';
}

void XmltvGuideWriter::icon(const QString& source) {
    if (source.isEmpty())
        return;
    buffer_ += "\n        <icon";
    attribute("src", source);
    buffer_ += "/>";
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
        buffer_ += "\n        <rating";
        if (!details.ratingSystem.isEmpty())
            attribute("system", details.ratingSystem);
        buffer_ += '>';
        textElement("\n            ", "value", {details.rating, {}});
        buffer_ += "\n        </rating>";
    }
}

void XmltvGuideWriter::writeChannel(const GuideChannel& channel) {
    buffer_ += "\n    <channel";
    attribute("id", channel.id);
    buffer_ += '>';
    for (const LangText& name : channel.displayNames)
        textElement("\n        ", "display-name", name);
    icon(channel.icon);
    buffer_ += "\n    </channel>";
    flushFullBlocks();
}

void XmltvGuideWriter::writeProgrammes(const GuideChannel& channel) {
    for (const GuideProgramme& programme : channel.programmes) {
        const LangText title = programme.details ? programme.details->title
                                                 : LangText{programme.title, QStringLiteral("zh")};
        if (title.text.trimmed().isEmpty())
            continue;
        buffer_ += "\n    <programme start=\"";
        appendXmltvTime(buffer_, programme.start);
        buffer_ += '"';
        // A stop the clocks skip is still a stop: only a null one is unknown.
        if (!programme.stop.isNull()) {
            buffer_ += " stop=\"";
            appendXmltvTime(buffer_, programme.stop);
            buffer_ += '"';
        }
        attribute("channel", channel.id);
        buffer_ += '>';
        textElement("\n        ", "title", title);
        if (programme.details)
            details(*programme.details);
        buffer_ += "\n    </programme>";
        flushFullBlocks();
    }
}

void XmltvGuideWriter::finish() {
    buffer_ += "\n</tv>\n";
    flush();
}

void XmltvGuideWriter::flushFullBlocks() {
    if (buffer_.size() >= kBlock)
        flush();
}

void XmltvGuideWriter::flush() {
    device_.write(buffer_);
    buffer_.clear();
    buffer_.reserve(2 * kBlock);
}
