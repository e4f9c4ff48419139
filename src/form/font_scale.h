#pragma once

#include <QtGlobal>

class QFont;

// The window is laid out for fonts 12 pixels high.
inline constexpr int kDescribedFontPixels = 12;

// The height in pixels of FONT, given in points or pixels, on a screen of DOTS_PER_INCH.
qreal FontPixels(const QFont& font, qreal dotsPerInch);

// How many times larger than the described 12 pixels the window's fonts and controls are: as
// large as the desktop's font DESKTOP_PIXELS where that is larger, unless the user keeps the
// described size.
qreal FontScale(qreal desktopPixels, bool keepDescribedSize);

// The user's choice to keep the described 12-pixel fonts whatever the desktop's size, kept in
// the settings.
bool KeepsDescribedFontSize();
void SetKeepsDescribedFontSize(bool keep);
