#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window of FRAME size goes on a screen whose free area (without panels and docks) is
// AVAILABLE: centred where it fits; along an axis where it doesn't, at the area's start, so that
// the title bar always lies on the screen and can be grabbed.
QPoint PlaceInside(QSize frame, const QRect& available);

// Moves WINDOW to its place on the screen it opens on.
void PlaceOnItsScreen(QWidget* window);
