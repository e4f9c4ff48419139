/*
 * Turns a sources file into the list of guides to merge, each with the correction its times get as
 * they are read. ParseGuideSources decodes and checks the text line by line and builds one
 * MergedSource per line, with the correction parsed by parseCorrection as either a fixed shift or
 * a zone. TimeCorrection::epochOf parses an XMLTV time and applies that shift or zone. With a zone
 * it asks zoneOffsetAt, which remembers the offset of the span between the transitions around the
 * last moment asked, so nearby times skip the zone lookups.
 */
#include "guide/guide_sources.h"

#include "platform/time_correction_text.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// The zone, when NAME is spelled as a zone database name and the system knows it.
std::optional<QTimeZone> parseZone(const QString& name) {
    // A name that fails the spelling check never reaches QTimeZone, and a zone the system cannot
    // load is invalid: either way there is no zone.
    if (!IsZoneNameSpelling(name))
        return std::nullopt;
    QTimeZone zone(name.toLatin1());
    return zone.isValid() ? std::optional(zone) : std::nullopt;
}

std::optional<TimeCorrection> parseCorrection(const QString& text) {
    // An empty field means no correction, which is not the same as a refused one.
    if (text.isEmpty())
        return TimeCorrection();
    if (text.startsWith(kShiftCorrectionKey)) {
        const std::optional<int> minutes = ShiftMinutes(text.mid(kShiftCorrectionKey.size()));
        // A shift beyond kMaxShiftMinutes either way falls through and ends in nothing.
        if (minutes && std::abs(*minutes) <= kMaxShiftMinutes)
            return TimeCorrection::Shift(qint64(*minutes) * 60);
    }
    if (text.startsWith(kZoneCorrectionKey))
        if (const auto zone = parseZone(text.mid(kZoneCorrectionKey.size())))
            return TimeCorrection::Zone(*zone);
    return std::nullopt;
}

} // namespace

TimeCorrection TimeCorrection::Shift(qint64 seconds) {
    TimeCorrection correction;
    correction.shift_ = seconds;
    return correction;
}

TimeCorrection TimeCorrection::Zone(const QTimeZone& zone) {
    TimeCorrection correction;
    correction.zone_ = zone;
    return correction;
}

std::optional<qint64> TimeCorrection::epochOf(QByteArrayView xmltvTime) const {
    const std::optional<WrittenXmltvTime> written = ParseXmltvTime(xmltvTime);
    if (!written)
        return std::nullopt;
    const qint64 wall = written->wallClock;
    // Without a zone, the written offset is taken off (none means UTC) and the shift is added. For
    // example, "20240101120000 +0100" with a shift of 3600 gives 12:00 less 3600 plus 3600, which
    // is 12:00 UTC.
    if (!zone_)
        return wall - written->offsetMinutes.value_or(0) * 60 + shift_;
    // A written offset is kept only when the zone really has it at that moment, so the two copies
    // of a repeated hour stay two moments.
    if (written->offsetMinutes) {
        const qint64 asWritten = wall - *written->offsetMinutes * 60;
        if (zoneOffsetAt(asWritten) == *written->offsetMinutes * 60)
            return asWritten;
    }
    // The offset in force at the local time: of the moments it may name (two where the clocks go
    // back, none where they skip), the earlier one whose offset agrees.
    const int before = zoneOffsetAt(wall - 86400), after = zoneOffsetAt(wall + 86400);
    // The offsets a day either side bracket any nearby change, and the larger is tried first so
    // that the earlier moment wins. When clocks skip from 02:00 to 03:00 at 01:00 UTC, local 02:30
    // fails with 7200 (00:30 UTC has 3600) and fails with 3600 (01:30 UTC has 7200).
    for (const int offset : {std::max(before, after), std::min(before, after)})
        if (zoneOffsetAt(wall - offset) == offset)
            return wall - offset;
    // That case lands here as wall less the offset before the change: 01:30 UTC.
    return wall - before;
}

int TimeCorrection::zoneOffsetAt(qint64 utc) const {
    // The span starts as [0, 0), so the first call always looks the offset up.
    if (utc >= knownFrom_ && utc < knownUntil_)
        return knownOffset_;
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
    knownOffset_ = zone_->offsetFromUtc(moment);
    // Asking for the transition before utc+1 counts a transition exactly at utc as the start of
    // the span.
    const QTimeZone::OffsetData previous = zone_->previousTransition(moment.addSecs(1));
    const QTimeZone::OffsetData next = zone_->nextTransition(moment);
    // With no transition on one side, the span stays open to that end.
    knownFrom_ = previous.atUtc.isValid() ? previous.atUtc.toSecsSinceEpoch()
                                          : std::numeric_limits<qint64>::min();
    knownUntil_ =
        next.atUtc.isValid() ? next.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    return knownOffset_;
}

std::optional<QList<MergedSource>> ParseGuideSources(QByteArrayView text, QString& error) {
    // Without state, an invalid sequence shows only through hasError() once decoding is done.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    if (utf8.hasError()) {
        error = QStringLiteral("it is not UTF-8");
        return std::nullopt;
    }
    QStringList lines = decoded.split(u'\n');
    // A final newline leaves an empty piece that is no source. An empty text stays one empty line
    // and is refused for its field count.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast(); // the last line's end
    // The count is checked before any line is looked at.
    if (lines.size() > kMostGuideSources) {
        error = QStringLiteral("it names more than %1 sources").arg(kMostGuideSources);
        return std::nullopt;
    }
    QList<MergedSource> sources;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The message numbers lines from 1, and the nullopt becomes the function's empty result.
        const auto refuse = [&](const QString& why) {
            error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return std::nullopt;
        };
        const QStringList fields = lines[i].split(u'\t');
        if (fields.size() != 3)
            return refuse(QStringLiteral("not PATH<TAB>CORRECTION<TAB>ADDRESS"));
        const QString& path = fields[0];
        // The first line must be "*" and no other line may be.
        if ((i == 0) != (path == u"*"))
            return refuse(i == 0 ? QStringLiteral("the first source must be \"*\"")
                                 : QStringLiteral("only the first source may be \"*\""));
        if (i > 0 && !path.startsWith(u'/'))
            return refuse(QStringLiteral("the path \"%1\" is not absolute").arg(path));
        const std::optional<TimeCorrection> correction = parseCorrection(fields[1]);
        if (!correction)
            return refuse(QStringLiteral("\"%1\" is no time correction").arg(fields[1]));
        // Tabs are already split away, and any other control character, such as '\r', makes the
        // address refused.
        if (fields[2].isEmpty() || std::any_of(fields[2].cbegin(), fields[2].cend(), [](QChar c) {
                return c.category() == QChar::Other_Control;
            }))
            return refuse(QStringLiteral("no address, or one with control characters"));
        // The command line's archive gets an empty path.
        sources.append({i == 0 ? QByteArray() : path.toUtf8(), *correction, fields[2]});
    }
    return sources;
}
