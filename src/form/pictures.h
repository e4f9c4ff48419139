#pragma once

#include <QPixmap>

// The header picture for a screen of DEVICE_PIXEL_RATIO: drawn from its 2x rendering where the
// screen or the window's fonts are scaled, so that it stays sharp; 625 x 84 in the window's own
// pixels, times SCALE, the scale of the window's fonts.
QPixmap HeaderPicture(qreal devicePixelRatio, qreal scale = 1.0);
