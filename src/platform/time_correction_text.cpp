/*
 * Checks the text of a time correction with regular expressions: a signed shift in hours and
 * minutes, and a zone name made of slash-separated segments.
 */
#include "platform/time_correction_text.h"

#include <QRegularExpression>

std::optional<int> ShiftMinutes(const QString& text) {
    static const QRegularExpression shape(
        QStringLiteral("^([+-])(?:(\\d{1,4})h)?(?:(\\d{1,5})m)?$"));
    const QRegularExpressionMatch match = shape.match(text);
    // A bare sign matches the pattern with neither part present, and is refused here.
    if (!match.hasMatch() || (match.capturedLength(2) == 0 && match.capturedLength(3) == 0))
        return std::nullopt;
    // "-1h30m" gives 60 + 30 = 90, then -90 from the sign.
    const int minutes = match.captured(2).toInt() * 60 + match.captured(3).toInt();
    return match.captured(1) == u"-" ? -minutes : minutes;
}

bool IsZoneNameSpelling(const QString& name) {
    static const QRegularExpression shape(
        QStringLiteral("^[A-Za-z][A-Za-z0-9_+-]*(?:/[A-Za-z0-9][A-Za-z0-9_+-]*)*$"));
    return name.size() <= 64 && shape.match(name).hasMatch();
}
