#pragma once

#include "settings/auto_refresh_setting.h"

#include <QDateTime>

// When the schedules are refreshed without being asked, as SETTING says.

// Whether the program, starting at NOW with schedules fetched at FETCHED (invalid: it has none),
// refreshes them: at start, when they are older than the setting's hours; daily, when they were
// fetched before the last daily moment (a refresh the program was not running for).
bool RefreshDueAtStart(const AutoRefreshSetting& setting, const QDateTime& fetched,
                       const QDateTime& now);

// The first daily moment after NOW; invalid unless the setting is daily.
QDateTime NextDailyRefresh(const AutoRefreshSetting& setting, const QDateTime& now);
