/*
 * Opens the user's native-format settings under the "Telmora" organization and application, and
 * writes single settings with a checked sync.
 */
#include "settings/user_settings.h"

#include "platform/error.h"

QSettings UserSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Telmora"),
                     QStringLiteral("Telmora"));
}

void KeepUserSetting(const QString& key, const QVariant& value, const QString& failure) {
    QSettings settings = UserSettings();
    if (value.isNull())
        settings.remove(key);
    else
        settings.setValue(key, value);
    // The sync forces the write now, so status() reflects it before returning.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw TelmoraError(failure.arg(settings.fileName()));
}
