#pragma once

#include <QTime>

// The setting "自动更新": whether, and when, the program refreshes the schedules by itself. Kept in
// the user's config file beside the listing address.
enum class AutoRefreshMode {
    Off,     // only "更新列表" refreshes
    AtStart, // at the program's start, when the schedules are older than maxAgeHours
    Daily,   // each day at dailyAt while the program runs, and at its start when that was missed
};

struct AutoRefreshSetting {
    AutoRefreshMode mode = AutoRefreshMode::AtStart;
    int maxAgeHours = 12;
    QTime dailyAt = QTime(6, 0);

    static constexpr int kMinAgeHours = 1;
    static constexpr int kMaxAgeHours = 24 * 7;
    bool operator==(const AutoRefreshSetting&) const = default;
};

// The kept setting; the defaults for what is missing or can't be read.
AutoRefreshSetting LoadAutoRefreshSetting();
// Keeps SETTING. Raises TelmoraError when the setting can't be written.
void SaveAutoRefreshSetting(const AutoRefreshSetting& setting);
