#include "form/font_scale.h"

#include "settings/user_settings.h"

#include <QFont>
#include <algorithm>
#include <cmath>

namespace {

const QString kKeepFontSizeKey = QStringLiteral("window/keepDescribedFontSize");

} // namespace

qreal FontPixels(const QFont& font, qreal dotsPerInch) {
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * dotsPerInch / 72.0;
}

qreal FontScale(qreal desktopPixels, bool keepDescribedSize) {
    if (keepDescribedSize)
        return 1.0;
    // A whole pixel size: the scaled fonts are as large as the desktop's, no larger.
    return std::max(1.0, std::round(desktopPixels) / kDescribedFontPixels);
}

bool KeepsDescribedFontSize() {
    return UserSettings().value(kKeepFontSizeKey, false).toBool();
}

void SetKeepsDescribedFontSize(bool keep) {
    KeepUserSetting(kKeepFontSizeKey, keep, QStringLiteral("无法保存设置到 %1"));
}
