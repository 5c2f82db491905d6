#include "ViewerTest.h"

#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Rows spread over the picture: every frame differs from the others in them,
// so they tell which frame it is at little cost.
constexpr int sampledRows[] = { 5, 90, 180, 250, 300, 350, 420, 510, 594 };

long rowDifference(const QImage& shown, const QImage& picture, int row)
{
    const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(row));
    const auto* b = reinterpret_cast<const QRgb*>(picture.constScanLine(row));
    long difference = 0;
    for (int x = 0; x < picture.width(); ++x) {
        difference += std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x]))
            + std::abs(qBlue(a[x]) - qBlue(b[x]));
    }
    return difference;
}

// Whether `picture` is shown at the top-left of `shown`, every row of it.
bool shownAtTopLeft(const QImage& shown, const QImage& picture)
{
    for (int row = 0; row < picture.height(); ++row) {
        if (rowDifference(shown, picture, row) != 0)
            return false;
    }
    return true;
}

}

LoadedPictures* ViewerTest::loaded_ = nullptr;

void ViewerTest::SetUpTestSuite()
{
    loaded_ = new LoadedPictures(loadEmbeddedPictures());
    // Compared with the screen's pixels, as the window shows them.
    for (QImage& image : loaded_->images)
        image.convertTo(QImage::Format_RGB32);
}

void ViewerTest::TearDownTestSuite()
{
    delete loaded_;
    loaded_ = nullptr;
}

int ViewerTest::slotShown()
{
    const QImage shown = grab();
    if (shown.isNull())
        return noSlot;
    if (showsWordMark(shown))
        return wordMarkSlot;
    int best = noSlot;
    long bestDifference = 0;
    for (int slot = 1; slot <= 24; ++slot) {
        long difference = 0;
        for (const int row : sampledRows)
            difference += rowDifference(shown, pictures()[slot], row);
        if (best == noSlot || difference < bestDifference) {
            best = slot;
            bestDifference = difference;
        }
    }
    // The same decoder drew them: a shown frame matches exactly. A window
    // left at another size can still show the right frame in the sampled
    // rows (a maximized one differs in its last rows only), so the frame they
    // name must match in every row.
    return bestDifference == 0 && shownAtTopLeft(shown, pictures()[best]) ? best : noSlot;
}

// The word-mark at the top-left corner, and one colour everywhere else.
bool ViewerTest::showsWordMark(const QImage& shown)
{
    const QImage& wordMark = pictures()[wordMarkSlot];
    if (!shownAtTopLeft(shown, wordMark))
        return false;
    const QRgb background = shown.pixel(wordMark.width(), 0);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = y < wordMark.height() ? wordMark.width() : 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != background)
                return false;
        }
    }
    return true;
}

std::optional<int> ViewerTest::waitForSlotOtherThan(int from, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const int slot = slotShown();
        if (slot != noSlot && slot != from)
            return slot;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

bool ViewerTest::waitForSlot(int slot, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (slotShown() == slot)
            return true;
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::optional<int> ViewerTest::waitForStill(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int last = slotShown();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        const int slot = slotShown();
        if (slot != last) {
            last = slot;
            since = std::chrono::steady_clock::now();
        } else if (slot != noSlot && std::chrono::steady_clock::now() - since >= quiet) {
            return slot;
        }
    }
    return std::nullopt;
}

bool ViewerTest::stays(int slot, std::chrono::milliseconds period)
{
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
        if (slotShown() != slot)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A tick that comes while the activation still fills the frame table
// (possible on a loaded machine) shows slot 1 before slot 2. Ticks come at
// most one per 500 ms from the viewer's start (the timer starts later), so
// slot 2 + k cannot show before k ticks more: a little less is allowed for
// the timer's own precision.
void ViewerTest::waitForFirstFrame()
{
    std::optional<int> first = waitForSlotOtherThan(noSlot, 3s);
    ASSERT_TRUE(first.has_value()) << "no frame appeared";
    if (*first == 1)
        first = waitForSlotOtherThan(1, 1500ms);
    ASSERT_TRUE(first.has_value()) << "the animation stayed at slot 1";
    const auto since = std::chrono::steady_clock::now() - viewer_->started();
    const int ticksSinceStart = static_cast<int>(since / 490ms);
    EXPECT_GE(*first, 2) << "the word-mark before the first frame";
    EXPECT_LE(*first, 1 + ticksSinceStart) << "slot " << *first << " shown "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(since).count()
                                           << " ms after the viewer started";
    firstFrame_ = *first;
}

std::string ViewerTest::viewerState()
{
    const std::optional<int> status = viewer_->waitForExit(0ms);
    return status ? "the viewer ended with status " + std::to_string(*status) : "the viewer runs";
}
