/*
 * Keeps two name lists in the user's native settings: the chosen channels, replaced whole on each
 * save, and the remembered ones, which only grow as new names are merged in. Both are stored
 * deduplicated and sorted, and a save that fails throws with the settings file's name.
 */
#include "store/chosen_channels.h"

#include "platform/error.h"

#include <QSettings>

namespace {

const QString kChosenKey = QStringLiteral("channels/chosen");
const QString kRememberedKey = QStringLiteral("channels/offered");

QSettings userSettings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Telmora"),
                     QStringLiteral("Telmora"));
}

void saveList(const QString& key, QStringList names) {
    names.removeDuplicates();
    names.sort();
    QSettings settings = userSettings();
    // An empty list removes the key rather than storing an empty value.
    if (names.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, names);
    settings.sync();
    // sync() writes now, so a failure to write is seen here and not lost later.
    if (settings.status() != QSettings::NoError)
        throw TelmoraError(QStringLiteral("无法保存频道选择到 %1").arg(settings.fileName()));
}

} // namespace

QStringList ChosenChannels() {
    return userSettings().value(kChosenKey).toStringList();
}

void SaveChosenChannels(const QStringList& chosen) {
    saveList(kChosenKey, chosen);
}

QStringList RememberedChannels() {
    return userSettings().value(kRememberedKey).toStringList();
}

// Stored as the union of what was already remembered and NAMES; nothing is ever taken out here.
void RememberChannels(const QStringList& names) {
    saveList(kRememberedKey, RememberedChannels() + names);
}

QByteArray ChosenChannelsText(const QStringList& chosen) {
    QByteArray text;
    // One UTF-8 name per line; an empty name, or one holding a line break, is left out so that it
    // cannot break the one-name-per-line form.
    for (const QString& name : chosen)
        if (!name.isEmpty() && !name.contains(QLatin1Char('\n')) &&
            !name.contains(QLatin1Char('\r')))
            text.append(name.toUtf8()).append('\n');
    return text;
}
