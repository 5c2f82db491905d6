#include "PictureArea.h"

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
    // Expanded once per new picture, so that painting is a plain copy.
    shown_ = picture_ ? picture_->image.convertToFormat(QImage::Format_RGB32) : QImage();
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
