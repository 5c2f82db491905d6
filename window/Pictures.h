#pragma once

#include "HolderPictures.h"
#include "PictureStore.h"

#include <QImage>

#include <pthread.h>

#include <optional>
#include <string>
#include <vector>

// The holders' pictures, or why they could not be made.
struct LoadedPictures {
    HolderPictures images;
    std::string error; // empty when every picture was decoded

    explicit operator bool() const { return error.empty(); }
};

// Decodes the pictures of the store embedded in the program. The frames are
// decoded in parallel from the moment this object exists, so that start-up
// can go on beside them: nothing of the toolkit needs to be up. `finish`
// waits for them, decodes the word-mark, and checks every picture; call it
// once, after the application object exists. Nothing is decoded afterwards.
class PictureLoading {
public:
    PictureLoading();
    // The decoding threads write into this very object.
    PictureLoading(const PictureLoading&) = delete;
    PictureLoading& operator=(const PictureLoading&) = delete;
    ~PictureLoading();
    LoadedPictures finish();

private:
    struct Worker {
        PictureLoading* loading;
        unsigned index;
        unsigned count;
    };
    static void* decode(void* worker);
    void joinWorkers();

    std::optional<PictureStore> store_;
    std::string error_; // why there is no store or no thread
    HolderPictures images_;
    std::vector<Worker> workers_;
    std::vector<pthread_t> threads_;
};

LoadedPictures loadEmbeddedPictures();

// How many threads decode `frames` pictures: one for each CPU the calling
// thread may run on, at least one and at most `frames`.
unsigned decodingWorkerCount(unsigned frames);
