#pragma once

#include <QList>

class QWidget;

// The stop of ORDER that Tab (FORWARD) or Shift+Tab reaches from the control that holds the
// focus, FOCUSED (itself a stop, the focus proxy of one, or neither): the next one round that
// shows, is enabled and takes the focus by Tab. Null when none does.
QWidget* NextTabStop(const QList<QWidget*>& order, const QWidget* focused, bool forward);

// Controls that lie beyond CLIENT's area (the stores and the handles for running a handler in
// code) never show: they take no keyboard focus, so Tab, Shift+Tab and a click can't reach
// them, and they are left out of what screen readers find in CLIENT (asked for by widget, they
// are hidden and can't take the focus).
void ShutOutsideControlsOutOfReach(QWidget* client);

// Screen readers see WINDOW, a plain widget, as a frame named by its caption.
void ReportAsFrame(QWidget* window);
