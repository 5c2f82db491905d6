#pragma once

#include "Description.h"

#include <QPointF>

struct ScalePosition {
    float X;
    float Y;
};

// A position in pixels from the picture area's top-left corner, in the
// picture area's own scale: 0 to 14.955 across its 1001 pixels, 0 to
// 14.925004 down its 649.
inline ScalePosition toPictureScale(QPointF pixels)
{
    return {
        description::scaleWidth * static_cast<float>(pixels.x()) / static_cast<float>(description::pictureAreaWidth),
        description::scaleHeight * static_cast<float>(pixels.y()) / static_cast<float>(description::pictureAreaHeight),
    };
}
