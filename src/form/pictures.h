#pragma once

#include <QPixmap>

// The header picture for a screen of DEVICE_PIXEL_RATIO: drawn from its 2x rendering where the
// screen is scaled, so that it stays sharp; 625 x 84 in the window's own pixels either way.
QPixmap HeaderPicture(qreal devicePixelRatio);
