#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

// The user's own settings, kept across starts in the user's config folder
// ($XDG_CONFIG_HOME/Telmora/Telmora.conf).
QSettings UserSettings();

// Keeps VALUE under KEY, or removes KEY when VALUE is null, and makes sure it reached the file.
// Raises TelmoraError with FAILURE (its %1 the file's name) when it did not.
void KeepUserSetting(const QString& key, const QVariant& value, const QString& failure);
