#pragma once

#include "Description.h"
#include "HolderPictures.h"

#include <QColor>

// A plain colour per holder, so that every picture shown is recognisable by
// any one of its pixels.
inline QColor holderColour(int index)
{
    return QColor(10 * index, 250 - 10 * index, 40 + 5 * index);
}

inline HolderPictures syntheticPictures()
{
    HolderPictures pictures;
    for (int i = 0; i < static_cast<int>(pictures.size()); ++i) {
        const QSize size = i == 0 ? QSize(description::wordMarkWidth, description::wordMarkHeight)
                                  : QSize(description::clientWidth, description::clientHeight);
        pictures[i] = QImage(size, QImage::Format_RGB32);
        pictures[i].fill(holderColour(i));
    }
    return pictures;
}
