#pragma once

#include <QString>

// Before the title of a programme that has a reminder, wherever a list shows it: a sign every
// Chinese font has.
inline const QString kReminderMark = QStringLiteral("◎ ");
