/*
 * At a factor (device ratio times SCALE) up to 1 the 1x image is used; above it, the 2x image is
 * resized to 625 x 84 times the factor, 938 x 126 at 1.5.
 */
#include "form/pictures.h"

QPixmap HeaderPicture(qreal devicePixelRatio, qreal scale) {
    const qreal pixelsPerPoint = devicePixelRatio * scale;
    if (pixelsPerPoint <= 1.0)
        return QPixmap(QStringLiteral(":/pictures/header.jpg"));
    QPixmap picture(QStringLiteral(":/pictures/header@2x.jpg"));
    const QSize pixels = (QSizeF(625, 84) * pixelsPerPoint).toSize();
    if (picture.size() != pixels)
        picture = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}
