#pragma once

#include <QString>
#include <functional>

class QWidget;

// The error box: the message, an error icon, one OK button, the title "Telmora".
void ShowErrorBox(QWidget* parent, const QString& message);

// Tests see the messages instead of a modal box; an empty handler restores the box.
void SetErrorBoxHandler(std::function<void(const QString&)> handler);

// Runs HANDLER; a TelmoraError (or any other exception) that escapes it goes to the error box,
// so nothing is ever thrown through the event loop.
void RunGuarded(QWidget* parent, const std::function<void()>& handler);
