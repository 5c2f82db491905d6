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
    update();
}

void PictureArea::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QRegion background = event->region();
    if (picture_) {
        painter.drawImage(0, 0, picture_->image);
        background -= QRect(QPoint(0, 0), picture_->image.size());
    }
    for (const QRect& rect : background)
        painter.fillRect(rect, palette().window());
}
