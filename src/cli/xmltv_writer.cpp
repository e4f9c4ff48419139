#include "cli/xmltv_writer.h"

namespace {

// TEXT without the control characters XML 1.0 forbids (a DOS end-of-file mark, a form feed),
// which would make the whole document unreadable.
QString xmlSafe(const QString& text) {
    QString safe = text;
    safe.removeIf([](QChar c) { return c < u' ' && c != u'\t' && c != u'\n'; });
    return safe;
}

// An element NAME holding TEXT, with ATTRIBUTE (lang or system) when it has a value.
void writeTextElement(QXmlStreamWriter& xml, const QString& name, const LangText& text,
                      const QString& attribute = QStringLiteral("lang")) {
    xml.writeStartElement(name);
    if (!text.lang.isEmpty())
        xml.writeAttribute(attribute, xmlSafe(text.lang));
    xml.writeCharacters(xmlSafe(text.text));
    xml.writeEndElement();
}

void writeIcon(QXmlStreamWriter& xml, const QString& source) {
    if (source.isEmpty())
        return;
    xml.writeEmptyElement(QStringLiteral("icon"));
    xml.writeAttribute(QStringLiteral("src"), xmlSafe(source));
}

// What the guide said of a programme beyond its title, in the order the format's document
// type asks.
void writeDetails(QXmlStreamWriter& xml, const ProgrammeDetails& details) {
    if (!details.subTitle.text.isEmpty())
        writeTextElement(xml, QStringLiteral("sub-title"), details.subTitle);
    if (!details.description.text.isEmpty())
        writeTextElement(xml, QStringLiteral("desc"), details.description);
    for (const LangText& category : details.categories)
        writeTextElement(xml, QStringLiteral("category"), category);
    writeIcon(xml, details.icon);
    for (const LangText& number : details.episodeNumbers)
        writeTextElement(xml, QStringLiteral("episode-num"), number, QStringLiteral("system"));
    if (!details.rating.isEmpty()) {
        xml.writeStartElement(QStringLiteral("rating"));
        if (!details.ratingSystem.isEmpty())
            xml.writeAttribute(QStringLiteral("system"), xmlSafe(details.ratingSystem));
        xml.writeTextElement(QStringLiteral("value"), xmlSafe(details.rating));
        xml.writeEndElement();
    }
}

// The moment of a local clock time that the clocks skip (when summer time begins), which is no
// moment of its own: the time read by the clock before the change, which still ran then, so the
// gap's length later by the new one (02:30 in a lost hour is 03:30).
QDateTime pastSkippedTime(const QDateTime& skipped) {
    // A day earlier the old offset holds: no zone changes its clocks twice within a day.
    const int before = QDateTime(skipped.date().addDays(-1), skipped.time()).offsetFromUtc();
    return QDateTime(skipped.date(), skipped.time(), Qt::OffsetFromUTC, before).toLocalTime();
}

} // namespace

QString XmltvTime(const QDateTime& given) {
    const bool skipped = !given.isValid() && given.date().isValid() && given.time().isValid();
    const QDateTime moment = skipped ? pastSkippedTime(given) : given;
    const int offset = moment.offsetFromUtc() / 60;
    const int magnitude = qAbs(offset);
    return moment.toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(" %1%2%3")
               .arg(QChar(offset < 0 ? u'-' : u'+'))
               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

XmltvGuideWriter::XmltvGuideWriter(QIODevice& device) : xml_(&device) {
    xml_.setAutoFormatting(true);
    xml_.writeStartDocument();
    xml_.writeDTD(QStringLiteral("<!DOCTYPE tv SYSTEM \"xmltv.dtd\">"));
    xml_.writeStartElement(QStringLiteral("tv"));
    xml_.writeAttribute(QStringLiteral("generator-info-name"), QStringLiteral("Telmora"));
}

void XmltvGuideWriter::writeChannel(const GuideChannel& channel) {
    xml_.writeStartElement(QStringLiteral("channel"));
    xml_.writeAttribute(QStringLiteral("id"), xmlSafe(channel.id));
    for (const LangText& name : channel.displayNames)
        writeTextElement(xml_, QStringLiteral("display-name"), name);
    writeIcon(xml_, channel.icon);
    xml_.writeEndElement();
}

void XmltvGuideWriter::writeProgrammes(const GuideChannel& channel) {
    for (const GuideProgramme& programme : channel.programmes) {
        const LangText title = programme.details ? programme.details->title
                                                 : LangText{programme.title, QStringLiteral("zh")};
        if (title.text.trimmed().isEmpty())
            continue;
        xml_.writeStartElement(QStringLiteral("programme"));
        xml_.writeAttribute(QStringLiteral("start"), XmltvTime(programme.start));
        // A stop the clocks skip is still a stop: only a null one is unknown.
        if (!programme.stop.isNull())
            xml_.writeAttribute(QStringLiteral("stop"), XmltvTime(programme.stop));
        xml_.writeAttribute(QStringLiteral("channel"), xmlSafe(channel.id));
        writeTextElement(xml_, QStringLiteral("title"), title);
        if (programme.details)
            writeDetails(xml_, *programme.details);
        xml_.writeEndElement();
    }
}

void XmltvGuideWriter::finish() {
    xml_.writeEndElement();
    xml_.writeEndDocument();
}
