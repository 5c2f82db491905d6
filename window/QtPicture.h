#pragma once

#include "Platform.h"

#include <QImage>

// A picture object of this platform: a decoded image ready to draw.
class QtPicture : public PictureObject {
public:
    explicit QtPicture(QImage picture)
        : image(std::move(picture))
    {
    }

    const QImage image;
};
