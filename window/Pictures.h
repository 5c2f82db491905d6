#pragma once

#include "HolderPictures.h"

#include <string>

class PictureStore;

// The holders' pictures, or why they could not be made.
struct LoadedPictures {
    HolderPictures images;
    std::string error; // empty when every picture was decoded

    explicit operator bool() const { return error.empty(); }
};

// Decodes the 25 pictures of `store` in parallel, each converted once to the
// format the screen draws without conversion, so that nothing is decoded or
// converted while the animation runs.
LoadedPictures decodePictures(const PictureStore& store);

// The pictures of the store embedded in the program.
LoadedPictures loadEmbeddedPictures();
