#include "Pictures.h"

#include "Description.h"
#include "PictureStore.h"

#include <QSize>

#include <malloc.h>

#include <cstdint>
#include <future>
#include <span>

static_assert(PictureStore::holderCount == std::tuple_size_v<HolderPictures>);

namespace {

// Holder 0 carries the word-mark as a BMP, the others carry JPEG frames.
const char* formatOf(int index)
{
    return index == 0 ? "BMP" : "JPEG";
}

QSize expectedSize(int index)
{
    return index == 0 ? QSize(description::wordMarkWidth, description::wordMarkHeight)
                      : QSize(description::clientWidth, description::clientHeight);
}

QImage decode(std::span<const std::uint8_t> bytes, const char* format)
{
    QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), format);
    // Three bytes a pixel keep all pictures in 35 MB instead of 46 MB; the
    // picture area expands the one it shows to the screen's format.
    if (!image.isNull())
        image.convertTo(QImage::Format_RGB888);
    return image;
}

std::string describe(QSize size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

}

LoadedPictures decodePictures(const PictureStore& store)
{
    constexpr int count = PictureStore::holderCount;
    std::array<std::future<QImage>, count> jobs;
    for (int i = 0; i < count; ++i)
        jobs[i] = std::async(std::launch::async, decode, store.file(i), formatOf(i));

    LoadedPictures result;
    for (int i = 0; i < count; ++i)
        result.images[i] = jobs[i].get();

    for (int i = 0; i < count; ++i) {
        const QImage& image = result.images[i];
        if (image.isNull()) {
            result.error = "picture " + std::to_string(i) + " of the embedded store is not a valid " + formatOf(i);
            break;
        }
        if (image.size() != expectedSize(i)) {
            result.error = "picture " + std::to_string(i) + " of the embedded store is " + describe(image.size())
                + " pixels, expected " + describe(expectedSize(i));
            break;
        }
    }
    return result;
}

LoadedPictures loadEmbeddedPictures()
{
    try {
        LoadedPictures result = decodePictures(PictureStore(embeddedStore()));
        // The compressed pictures and the decoders' working memory are not
        // needed again while the program runs.
        releaseEmbeddedStorePages();
        malloc_trim(0);
        return result;
    } catch (const StoreError& error) {
        LoadedPictures result;
        result.error = std::string("the embedded picture store is damaged: ") + error.what();
        return result;
    } catch (const std::exception& error) {
        LoadedPictures result;
        result.error = std::string("the pictures could not be decoded: ") + error.what();
        return result;
    }
}
