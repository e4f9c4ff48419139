#include "cli/xmltv_writer.h"

#include <QXmlStreamWriter>

namespace {

constexpr auto kLanguage = "zh";

// TEXT without the control characters XML 1.0 forbids (a DOS end-of-file mark, a form feed),
// which would make the whole document unreadable.
QString xmlSafe(const QString& text) {
    QString safe = text;
    safe.removeIf([](QChar c) { return c < u' ' && c != u'\t'; });
    return safe;
}

void writeTextElement(QXmlStreamWriter& xml, const QString& name, const QString& text) {
    xml.writeStartElement(name);
    xml.writeAttribute(QStringLiteral("lang"), QLatin1String(kLanguage));
    xml.writeCharacters(xmlSafe(text));
    xml.writeEndElement();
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

void WriteXmltvGuide(QIODevice& device, const QList<GuideChannel>& channels) {
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE tv SYSTEM \"xmltv.dtd\">"));
    xml.writeStartElement(QStringLiteral("tv"));
    xml.writeAttribute(QStringLiteral("generator-info-name"), QStringLiteral("Telmora"));
    for (const GuideChannel& channel : channels) {
        xml.writeStartElement(QStringLiteral("channel"));
        xml.writeAttribute(QStringLiteral("id"), channel.id);
        for (const QString& name : channel.displayNames)
            writeTextElement(xml, QStringLiteral("display-name"), name);
        xml.writeEndElement();
    }
    for (const GuideChannel& channel : channels) {
        for (const GuideProgramme& programme : channel.programmes) {
            xml.writeStartElement(QStringLiteral("programme"));
            xml.writeAttribute(QStringLiteral("start"), XmltvTime(programme.start));
            // A stop the clocks skip is still a stop: only a null one is unknown.
            if (!programme.stop.isNull())
                xml.writeAttribute(QStringLiteral("stop"), XmltvTime(programme.stop));
            xml.writeAttribute(QStringLiteral("channel"), channel.id);
            writeTextElement(xml, QStringLiteral("title"), programme.title);
            xml.writeEndElement();
        }
    }
    xml.writeEndElement();
    xml.writeEndDocument();
}
