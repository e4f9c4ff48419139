#pragma once

#include "store/reminders.h"

#include <QList>

// The reminders, lead time and tray choice kept in the user's settings beside the favourites.
// SaveReminders raises TelmoraError when the settings can't be written.
QList<Reminder> SavedReminders();
void SaveReminders(const QList<Reminder>& reminders);
int SavedLeadMinutes();
void SaveLeadMinutes(int minutes);
bool SavedKeepInTray();
void SaveKeepInTray(bool keep);
