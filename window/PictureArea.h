#pragma once

#include "QtPicture.h"

#include <QImage>
#include <QWidget>

#include <memory>

// The picture area: draws its current picture at its top-left corner, at the
// picture's own size, over the default background. It has no border.
class PictureArea : public QWidget {
public:
    explicit PictureArea(QWidget* parent);

    // Shows `picture` from the next repaint on; null shows none. Throws
    // PlatformError when there is no memory to show it.
    void setPicture(std::shared_ptr<const QtPicture> picture);
    const QtPicture* picture() const { return picture_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void expand(const QImage& source);

    std::shared_ptr<const QtPicture> picture_;
    // The current picture in the backing store's own pixel format.
    QImage shown_;
};
