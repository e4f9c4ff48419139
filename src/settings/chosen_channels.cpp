/*
 * Keeps two channel lists in the user settings, each stored sorted and without duplicates, and
 * turns the chosen list into the text of a choice file.
 */
#include "settings/chosen_channels.h"

#include "settings/user_settings.h"

namespace {

const QString kChosenKey = QStringLiteral("channels/chosen");
const QString kRememberedKey = QStringLiteral("channels/offered");

void keepList(const QString& key, QStringList names) {
    names.removeDuplicates();
    names.sort();
    // An empty list is kept as an empty QVariant rather than as an empty list.
    KeepUserSetting(key, names.isEmpty() ? QVariant() : QVariant(names),
                    QStringLiteral("无法保存频道选择到 %1"));
}

} // namespace

QStringList ChosenChannels() {
    return UserSettings().value(kChosenKey).toStringList();
}

void SaveChosenChannels(const QStringList& chosen) {
    keepList(kChosenKey, chosen);
}

QStringList RememberedChannels() {
    return UserSettings().value(kRememberedKey).toStringList();
}

void RememberChannels(const QStringList& names) {
    // New names are added to the remembered ones; keepList drops any repeats.
    keepList(kRememberedKey, RememberedChannels() + names);
}

QByteArray ChosenChannelsText(const QStringList& chosen) {
    QByteArray text;
    for (const QString& name : chosen)
        if (!name.isEmpty() && !name.contains(QLatin1Char('\n')) &&
            !name.contains(QLatin1Char('\r')))
            text.append(name.toUtf8()).append('\n');
    return text;
}
