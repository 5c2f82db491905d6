#include "PictureArea.h"

#include "Platform.h"

#include <QPaintEvent>
#include <QPainter>

PictureArea::PictureArea(QWidget* parent)
    : QWidget(parent)
{
    // Every pixel is painted below, the picture once and the background only
    // around it, so a new frame replaces the old one without a blank between.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureArea::setPicture(std::shared_ptr<const QtPicture> picture)
{
    // A stopped animation assigns the same picture at every tick.
    if (picture == picture_)
        return;
    picture_ = std::move(picture);
    if (picture_)
        expand(picture_->image);
    else
        shown_ = QImage();
    update();
}

void PictureArea::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QRegion background = event->region();
    if (!shown_.isNull()) {
        painter.drawImage(0, 0, shown_);
        background -= QRect(QPoint(0, 0), shown_.size());
    }
    for (const QRect& rect : background)
        painter.fillRect(rect, palette().window());
}

// Expands the compact picture into the screen's 32-bit format once per new
// picture, so that painting is a plain copy. The buffer is kept from tick to
// tick: nothing is allocated while the animation runs.
void PictureArea::expand(const QImage& source)
{
    // Qt gives a null image when it cannot allocate one.
    const auto noMemory = [] { return PlatformError("not enough memory for the picture shown"); };
    if (source.format() != QImage::Format_RGB888) {
        shown_ = source.convertToFormat(QImage::Format_RGB32);
        if (shown_.isNull() && !source.isNull())
            throw noMemory();
        return;
    }
    if (shown_.size() != source.size() || shown_.format() != QImage::Format_RGB32) {
        shown_ = QImage(source.size(), QImage::Format_RGB32);
        if (shown_.isNull())
            throw noMemory();
    }
    const int width = source.width();
    for (int y = 0; y < source.height(); ++y) {
        const uchar* from = source.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(shown_.scanLine(y));
        for (int x = 0; x < width; ++x, from += 3)
            to[x] = 0xff000000u | (QRgb(from[0]) << 16) | (QRgb(from[1]) << 8) | QRgb(from[2]);
    }
}
