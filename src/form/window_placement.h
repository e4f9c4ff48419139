#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window of FRAME size goes on a screen whose free area (without panels and docks) is
// AVAILABLE: centred where it fits; along an axis where it doesn't, at the area's start, so that
// the title bar always lies on the screen and can be grabbed.
QPoint PlaceInside(QSize frame, const QRect& available);

// Fits a window made by FrameClientArea to the screen it opens on and moves it to its place
// there; it keeps fitting as screens change.
void PlaceOnItsScreen(QWidget* window);
