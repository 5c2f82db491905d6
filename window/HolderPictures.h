#pragma once

#include <QImage>

#include <array>

// The pictures of the holders Image1(0) to Image1(24): the word-mark first,
// then the 24 animation frames. A null image is a holder without a picture.
using HolderPictures = std::array<QImage, 25>;
