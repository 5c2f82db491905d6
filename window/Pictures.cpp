#include "Pictures.h"

#include "Description.h"
#include "PictureStore.h"

#include <QSize>

#include <jpeglib.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sched.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <thread>

static_assert(PictureStore::holderCount == std::tuple_size_v<HolderPictures>);

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
};

[[noreturn]] void leaveDecoding(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->failed, 1);
}

void ignoreWarning(j_common_ptr) { }

constexpr int frameBytesPerLine = description::clientWidth * 3;
constexpr std::size_t frameBytes = std::size_t { frameBytesPerLine } * description::clientHeight;
constexpr std::size_t hugePageBytes = std::size_t { 2 } << 20;

// A decoding thread's stack. libjpeg keeps its working memory on the heap, so
// a small stack is plenty (AddressSanitizer's larger frames included); the
// default of 8 MB each would only take address space.
constexpr std::size_t decoderStackBytes = std::size_t { 512 } << 10;

// The decoded frames share one block of memory, in huge pages where the
// system offers them: faulting 35 MB in page by page costs the kernel more
// time than decoding into it, and on a machine with few CPUs that time is
// the start-up's.
class FrameBlock {
public:
    explicit FrameBlock(int frames)
        : size_((frameBytes * static_cast<std::size_t>(frames) + hugePageBytes - 1) / hugePageBytes * hugePageBytes)
        , memory_(static_cast<uchar*>(std::aligned_alloc(hugePageBytes, size_)))
    {
        if (memory_ == nullptr)
            throw std::bad_alloc();
        madvise(memory_, size_, MADV_HUGEPAGE);
    }
    FrameBlock(const FrameBlock&) = delete;
    FrameBlock& operator=(const FrameBlock&) = delete;
    ~FrameBlock() { std::free(memory_); }

    uchar* frame(int index) const { return memory_ + frameBytes * static_cast<std::size_t>(index); }

private:
    const std::size_t size_;
    uchar* const memory_;
};

// An image over frame `index` of `block`, which lives as long as any image over it.
QImage frameImage(const std::shared_ptr<FrameBlock>& block, int index)
{
    return QImage(block->frame(index), description::clientWidth, description::clientHeight, frameBytesPerLine,
        QImage::Format_RGB888, [](void* owner) { delete static_cast<std::shared_ptr<FrameBlock>*>(owner); },
        new std::shared_ptr<FrameBlock>(block));
}

// Decodes straight into three bytes a pixel, the form the pictures are kept
// in (35 MB for all frames instead of 46 MB); the picture area expands the
// one it shows. A frame of the expected size goes into `frame`; a damaged file
// gives a null image.
QImage decodeJpeg(std::span<const std::uint8_t> bytes, QImage frame)
{
    QImage image;
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveDecoding;
    errors.manager.output_message = ignoreWarning;
    if (setjmp(errors.failed)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const QSize size(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    image = size == frame.size() ? std::move(frame) : QImage(size, QImage::Format_RGB888);
    if (image.isNull() || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

QImage decodeWordMark(std::span<const std::uint8_t> bytes)
{
    QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "BMP");
    if (!image.isNull())
        image.convertTo(QImage::Format_RGB888);
    return image;
}

const char* formatOf(int index)
{
    return index == 0 ? "BMP" : "JPEG";
}

QSize expectedSize(int index)
{
    return index == 0 ? QSize(description::wordMarkWidth, description::wordMarkHeight)
                      : QSize(description::clientWidth, description::clientHeight);
}

std::string describe(QSize size)
{
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

}

unsigned decodingWorkerCount(unsigned frames)
{
    // The CPUs this process may run on (taskset, a container's CPU set), not
    // all of the machine's; the main thread mostly waits on the display
    // meanwhile, so every one of them decodes.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0
        ? static_cast<unsigned>(CPU_COUNT(&allowed))
        : std::thread::hardware_concurrency();
    return std::clamp(cpus, 1u, std::max(frames, 1u));
}

PictureLoading::PictureLoading()
{
    try {
        store_.emplace(embeddedStore());
    } catch (const StoreError& e) {
        error_ = std::string("the embedded picture store is damaged: ") + e.what();
        return;
    }
    // glibc gives each thread that allocates an arena of its own, 64 MB of
    // address space each, the decoders' and the toolkit's alike; the few
    // allocations they make share one instead. Set before any thread starts.
    mallopt(M_ARENA_MAX, 1);
    // Without memory or a thread for the frames the program cannot go on,
    // but says so through finish() like any other failure of the pictures.
    try {
        const auto block = std::make_shared<FrameBlock>(PictureStore::holderCount - 1);
        // Each frame is laid over its part of the block here: the threads
        // only decode, and nothing they do throws.
        for (int i = 1; i < PictureStore::holderCount; ++i)
            images_[static_cast<std::size_t>(i)] = frameImage(block, i - 1);
    } catch (const std::bad_alloc&) {
        error_ = "not enough memory for the decoded pictures";
        images_ = {};
        return;
    }

    const unsigned count = decodingWorkerCount(static_cast<unsigned>(PictureStore::holderCount - 1));
    workers_.reserve(count);
    threads_.reserve(count);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, decoderStackBytes);
    for (unsigned w = 0; w < count; ++w) {
        workers_.push_back({ this, w, count });
        pthread_t thread {};
        const int failed = pthread_create(&thread, &attributes, decode, &workers_.back());
        if (failed != 0) {
            error_ = std::string("no thread could be started to decode the pictures: ") + std::strerror(failed);
            break;
        }
        threads_.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    if (!error_.empty()) {
        // The threads that did start write into this object: they end first.
        joinWorkers();
        images_ = {};
    }
}

PictureLoading::~PictureLoading()
{
    joinWorkers();
}

void* PictureLoading::decode(void* argument)
{
    const Worker& worker = *static_cast<const Worker*>(argument);
    PictureLoading& loading = *worker.loading;
    for (unsigned i = 1 + worker.index; i < PictureStore::holderCount; i += worker.count) {
        QImage& image = loading.images_[i];
        image = decodeJpeg(loading.store_->file(static_cast<int>(i)), std::move(image));
    }
    return nullptr;
}

void PictureLoading::joinWorkers()
{
    for (const pthread_t thread : threads_)
        pthread_join(thread, nullptr);
    threads_.clear();
}

LoadedPictures PictureLoading::finish()
{
    LoadedPictures result;
    result.error = error_;
    if (!result)
        return result;
    joinWorkers();
    result.images = std::move(images_);
    result.images[0] = decodeWordMark(store_->file(0));
    for (int i = 0; i < PictureStore::holderCount && result; ++i) {
        const QImage& image = result.images[static_cast<std::size_t>(i)];
        if (image.isNull())
            result.error = "picture " + std::to_string(i) + " of the embedded store is not a valid " + formatOf(i);
        else if (image.size() != expectedSize(i))
            result.error = "picture " + std::to_string(i) + " of the embedded store is " + describe(image.size())
                + " pixels, expected " + describe(expectedSize(i));
    }
    // The compressed pictures and the decoders' working memory are not
    // needed again while the program runs.
    releaseEmbeddedStorePages();
    malloc_trim(0);
    return result;
}

LoadedPictures loadEmbeddedPictures()
{
    return PictureLoading().finish();
}
