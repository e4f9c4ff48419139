#pragma once
// The spelling of the time correction a guide source may carry after its address's '#':
// "shift=+1h30m" or "zone=Area/City". The listing address setting checks it as the user types
// it, the archiver reads it back from the sources file: both by these rules.
#include <QString>
#include <optional>

inline const QString kShiftCorrectionKey = QStringLiteral("shift=");
inline const QString kZoneCorrectionKey = QStringLiteral("zone=");

// The largest shift either way: 24 hours.
constexpr int kMaxShiftMinutes = 24 * 60;

// "+1h", "-30m", "+1h30m" (a sign, then hours and/or minutes) as minutes; nothing otherwise.
std::optional<int> ShiftMinutes(const QString& text);

// Whether NAME is spelled as a zone database name ("Europe/London", "UTC"), so that it can't
// name a file outside the database. Whether the system knows the zone is asked apart.
bool IsZoneNameSpelling(const QString& name);
