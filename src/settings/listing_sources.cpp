/*
 * Parses the listing address setting into sources, each an address optionally followed by '#' and
 * a time correction, and converts between that setting and the blank-separated form of the
 * environment variable. ParseListingSource checks the address with ListingAddressProblem, then
 * rewrites the correction through NormalCorrection into the shift= or zone= form.
 * ParseListingSources applies it to each non-blank entry in order, stops at the first problem and
 * then returns no sources. EnvironmentSourceEntries and EnvironmentSourcesText split and join that
 * blank-separated form.
 */
#include "settings/listing_sources.h"

#include "platform/time_correction_text.h"
#include "settings/listing_address.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

namespace {

// Builds the shift correction from a signed minute count: -90 gives the key, '-', "1h" (90 / 60)
// and "30m" (90 % 60); 30 gives "+30m". A zero count would give only the sign, but
// NormalCorrection never passes zero.
QString ShiftText(int minutes) {
    QString text = kShiftCorrectionKey + (minutes < 0 ? u'-' : u'+');
    const int whole = std::abs(minutes);
    if (whole >= 60)
        text += QString::number(whole / 60) + u'h';
    if (whole % 60 != 0)
        text += QString::number(whole % 60) + u'm';
    return text;
}

// CORRECTION (what follows the '#') in the form the archiver reads; the reason it can't serve in
// PROBLEM.
QString NormalCorrection(const QString& correction, QString& problem) {
    if (correction.startsWith(kShiftCorrectionKey)) {
        const std::optional<int> minutes = ShiftMinutes(correction.mid(kShiftCorrectionKey.size()));
        if (!minutes)
            problem = QStringLiteral("时间偏移应写成 shift=+1h、shift=-30m 或 shift=+1h30m"
                                     "（须带正负号）。");
        else if (std::abs(*minutes) > kMaxShiftMinutes)
            problem = QStringLiteral("时间偏移不能超过 24 小时。");
        // The problem is tested first, so *minutes is read only when a value was parsed. A zero
        // shift yields an empty correction, so entry() writes the bare address.
        return problem.isEmpty() && *minutes != 0 ? ShiftText(*minutes) : QString();
    }
    if (correction.startsWith(kZoneCorrectionKey)) {
        const QString zone = correction.mid(kZoneCorrectionKey.size());
        // Only the zone database's names: an offset written as a name ("UTC+08:00") would not
        // follow the clock changes a zone is given for.
        if (!IsZoneNameSpelling(zone) || !QTimeZone::isTimeZoneIdAvailable(zone.toLatin1())) {
            problem = QStringLiteral("“%1”不是时区名称，例如 zone=Asia/Shanghai。").arg(zone);
            return {};
        }
        return kZoneCorrectionKey + zone;
    }
    // Anything after '#' that is neither a shift nor a zone is refused.
    problem = QStringLiteral("“#”后只能写时间校正：shift=+1h 或 zone=Asia/Shanghai。");
    return {};
}

} // namespace

QString ListingSource::entry() const {
    return correction.isEmpty() ? address : address + u'#' + correction;
}

ParsedListingSource ParseListingSource(const QString& entry) {
    ParsedListingSource parsed;
    const qsizetype hash = entry.indexOf(u'#');
    // Without a '#', hash is -1 and left(-1) returns the whole entry, so the entry is all address.
    parsed.source.address = entry.left(hash).trimmed();
    parsed.problem = parsed.source.address.isEmpty() ? QStringLiteral("“#”前缺少列表地址。")
                                                     : ListingAddressProblem(parsed.source.address);
    // The correction is read only when the address passes, so a bad address is the problem
    // reported even if the correction is also bad.
    if (parsed.problem.isEmpty() && hash >= 0)
        parsed.source.correction = NormalCorrection(entry.mid(hash + 1).trimmed(), parsed.problem);
    return parsed;
}

ParsedListingSources ParseListingSources(const QStringList& entries) {
    ParsedListingSources parsed;
    QSet<QString> addresses;
    // The loop ends as soon as a problem is set. Blank entries still advance i, so problemAt is
    // the entry's position in ENTRIES.
    for (qsizetype i = 0; i < entries.size() && parsed.problem.isEmpty(); ++i) {
        if (entries[i].trimmed().isEmpty())
            continue;
        const ParsedListingSource one = ParseListingSource(entries[i]);
        parsed.problem = one.problem;
        // Duplicates are compared on the trimmed address alone: the same address with two
        // different corrections counts as given twice. The size check trips on the 65th usable
        // entry, when 64 sources are already held.
        if (parsed.problem.isEmpty() && addresses.contains(one.source.address))
            parsed.problem = QStringLiteral("这个地址已经列在前面。");
        else if (parsed.problem.isEmpty() && parsed.sources.size() == kMaxListingSources)
            parsed.problem = QStringLiteral("最多只能设置 %1 个地址。").arg(kMaxListingSources);
        if (!parsed.problem.isEmpty()) {
            parsed.problemAt = i;
            // A failed parse returns no sources at all, never only the first part of the list.
            parsed.sources.clear();
            break;
        }
        addresses.insert(one.source.address);
        parsed.sources << one.source;
    }
    return parsed;
}

QStringList EnvironmentSourceEntries(const QString& text) {
    // The expression is static, so it is compiled once across calls.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

QString EnvironmentSourcesText(const QList<ListingSource>& sources) {
    QStringList entries;
    for (const ListingSource& source : sources)
        entries << source.entry();
    return entries.join(u' ');
}
