/*
 * Reads and writes the auto-refresh setting as three keys in the user's settings, mapping each
 * mode to a stored word through one table used in both directions. A value that can't be read
 * falls back to the struct's default for that field alone.
 */
#include "settings/auto_refresh_setting.h"

#include "platform/error.h"
#include "settings/user_settings.h"

#include <algorithm>

namespace {

const QString kModeKey = QStringLiteral("autoRefresh/mode");
const QString kMaxAgeKey = QStringLiteral("autoRefresh/maxAgeHours");
const QString kDailyAtKey = QStringLiteral("autoRefresh/dailyAt");

struct ModeName {
    AutoRefreshMode mode;
    const char* name;
};
constexpr ModeName kModeNames[] = {{AutoRefreshMode::Off, "off"},
                                   {AutoRefreshMode::AtStart, "start"},
                                   {AutoRefreshMode::Daily, "daily"}};

} // namespace

AutoRefreshSetting LoadAutoRefreshSetting() {
    const QSettings settings = UserSettings();
    AutoRefreshSetting setting;
    const QString mode = settings.value(kModeKey).toString();
    // A stored word missing from the table leaves the mode at AtStart.
    for (const ModeName& named : kModeNames) {
        if (mode == QLatin1String(named.name))
            setting.mode = named.mode;
    }
    bool isNumber = false;
    const int hours = settings.value(kMaxAgeKey).toInt(&isNumber);
    // A stored number is clamped into 1..168: 0 becomes 1, and 500 becomes 168.
    if (isNumber)
        setting.maxAgeHours =
            std::clamp(hours, AutoRefreshSetting::kMinAgeHours, AutoRefreshSetting::kMaxAgeHours);
    const QTime dailyAt =
        QTime::fromString(settings.value(kDailyAtKey).toString(), QStringLiteral("HH:mm"));
    // A time not in the HH:mm form keeps 06:00.
    if (dailyAt.isValid())
        setting.dailyAt = dailyAt;
    return setting;
}

void SaveAutoRefreshSetting(const AutoRefreshSetting& setting) {
    QSettings settings = UserSettings();
    for (const ModeName& named : kModeNames) {
        if (setting.mode == named.mode)
            settings.setValue(kModeKey, QLatin1String(named.name));
    }
    settings.setValue(kMaxAgeKey, setting.maxAgeHours);
    settings.setValue(kDailyAtKey, setting.dailyAt.toString(QStringLiteral("HH:mm")));
    // Syncing before asking for the status makes a failed write show up here.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw TelmoraError(QStringLiteral("无法保存自动更新设置到 %1").arg(settings.fileName()));
}
