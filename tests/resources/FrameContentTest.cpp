/*
 * Decodes the 24 stored frame pictures once per suite and checks their content through pixel
 * statistics: the share of near-white pixels, the share of pixels that change visibly between
 * neighbouring frames, and the counts and overlaps of saturated blue and yellow pixels found by
 * hue. Frames loads every frame from the embedded store into a static cache in SetUpTestSuite. Its
 * frame() wraps indices past 24 back to 1, so tests can compare frame 24 with "frame 25" as frame
 * 1. A separate loop test reads two renderer PPM files and requires them to be nearly identical.
 */
#include "PictureStore.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Packed 8-bit RGB, three bytes per pixel, row by row; at(p) points at pixel p's red byte and does
// no bounds check.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    std::size_t pixels() const { return std::size_t(width) * std::size_t(height); }
    const std::uint8_t* at(std::size_t pixel) const { return &rgb[pixel * 3]; }
};

// With the standard error manager, libjpeg handles a fatal decode error by ending the process
// rather than by returning to the caller.
Image decodeJpeg(std::span<const std::uint8_t> file)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Set after the header is read and before decompression starts, so libjpeg converts to
    // three-channel RGB and output_width and output_height are final.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Image image;
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.rgb.resize(image.pixels() * 3);
    while (info.output_scanline < info.output_height) {
        // Each call writes one scanline straight into its row of the buffer, and output_scanline
        // advances by one per call.
        JSAMPROW row = &image.rgb[std::size_t(info.output_scanline) * std::size_t(image.width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

// The small renders for the loop check are binary PPM files straight from the renderer.
Image readPpm(const std::string& name)
{
    const std::vector<std::uint8_t> file = readPictureFile(name);
    std::size_t at = 0;
    // Returns the next header word and skips # comments to the end of the line. It stops on the
    // whitespace after the word without consuming it, and returns an empty string at the end of
    // the file.
    auto token = [&] {
        std::string text;
        while (at < file.size()) {
            const char c = char(file[at]);
            if (c == '#') {
                while (at < file.size() && file[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!text.empty())
                    break;
                ++at;
            } else {
                text.push_back(c);
                ++at;
            }
        }
        return text;
    };
    Image image;
    // Any malformed header yields an empty 0 x 0 Image, which callers detect through pixels() ==
    // 0.
    if (token() != "P6")
        return image;
    image.width = std::atoi(token().c_str());
    image.height = std::atoi(token().c_str());
    if (token() != "255")
        return {};
    // After "255" the reader sits on the single whitespace byte that ends the header; stepping
    // over it leaves at on the first pixel byte.
    ++at;
    // Exactly width*height*3 data bytes are required, so a 4 x 2 image needs 24; extra or missing
    // bytes reject the file.
    if (file.size() - at != image.pixels() * 3)
        return {};
    image.rgb.assign(file.begin() + std::ptrdiff_t(at), file.end());
    return image;
}

bool isWhite(const std::uint8_t* rgb)
{
    return rgb[0] >= 240 && rgb[1] >= 240 && rgb[2] >= 240;
}

double whiteShare(const Image& image)
{
    std::size_t white = 0;
    for (std::size_t p = 0; p < image.pixels(); ++p)
        white += isWhite(image.at(p));
    // An image with no pixels gives 0/0, a NaN that fails every comparison in the tests.
    return double(white) / double(image.pixels());
}

// Share of pixels whose colour changes visibly from one picture to the other.
double changedShare(const Image& a, const Image& b)
{
    std::size_t changed = 0;
    for (std::size_t p = 0; p < a.pixels(); ++p) {
        int largest = 0;
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int(a.at(p)[c]) - int(b.at(p)[c])));
        // A pixel counts as changed when its largest single-channel difference exceeds 40. For
        // example, (200,100,50) against (230,100,50) differs by 30 and does not count. b must have
        // at least as many pixels as a.
        changed += largest > 40;
    }
    return double(changed) / double(a.pixels());
}

// Returns the HSV hue in degrees and writes the saturation as (max-min)/max. Trace for (0,0,255):
// blue is highest, so hue = (0-0)/1+4 = 4, giving 240 degrees with saturation 1.
double hueOf(const std::uint8_t* rgb, double& saturation)
{
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    saturation = high > 0 ? (high - low) / high : 0;
    if (high == low)
        return 0;
    double hue;
    if (high == r)
        hue = std::fmod((g - b) / (high - low), 6.0);
    else if (high == g)
        hue = (b - r) / (high - low) + 2;
    else
        hue = (r - g) / (high - low) + 4;
    // The red branch can be negative, so adding 360 before the final fmod folds the result into
    // [0,360). For example, (255,0,128) gives -0.502*60 = -30.1, which becomes 329.9.
    return std::fmod(hue * 60 + 360, 360);
}

// The blue shaft and yoke: a deep, saturated blue (the light-blue centre piece and the cyan parts lie nearer green).
bool isBlue(const std::uint8_t* rgb)
{
    double saturation;
    const double hue = hueOf(rgb, saturation);
    // Pure blue (0,0,255) has hue 240 and passes. The brightness floor rejects any pixel whose
    // brightest channel is 40 or less, however saturated it is.
    return saturation > 0.5 && std::max({rgb[0], rgb[1], rgb[2]}) > 40 && hue > 222 && hue < 258;
}

bool isYellow(const std::uint8_t* rgb)
{
    double saturation;
    const double hue = hueOf(rgb, saturation);
    // Pure yellow (255,255,0) takes the red branch: (1-0)/1 = 1, so the hue is 60, inside 45..68.
    return saturation > 0.5 && std::max({rgb[0], rgb[1], rgb[2]}) > 60 && hue > 45 && hue < 68;
}

// Overlap of two colour masks: shared pixels over pixels in either.
template <typename Test>
double maskOverlap(const Image& a, const Image& b, Test inMask)
{
    std::size_t both = 0, either = 0;
    for (std::size_t p = 0; p < a.pixels(); ++p) {
        const bool inA = inMask(a.at(p)), inB = inMask(b.at(p));
        both += inA && inB;
        either += inA || inB;
    }
    // Intersection over union; when neither picture has any mask pixel, the result is 0 rather
    // than NaN.
    return either == 0 ? 0 : double(both) / double(either);
}

class Frames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The store is local, but each decoded frame owns its own pixel buffer.
        const PictureStore pictures(embeddedStore());
        // Slot 0 stays an empty Image, so frame numbers 1 to 24 index the vector directly.
        frames_.assign(25, Image{});
        for (int index = 1; index <= 24; ++index)
            frames_[std::size_t(index)] = decodeJpeg(pictures.file(index));
    }
    static void TearDownTestSuite() { frames_.clear(); }

    // Wraps forward: frame(25) reads slot 1 and frame(36) reads slot 12. The index must be at
    // least 1, because frame(0) lands on the empty slot 0.
    static const Image& frame(int index) { return frames_[std::size_t((index - 1) % 24 + 1)]; }

private:
    static inline std::vector<Image> frames_;
};

} // namespace

TEST_F(Frames, FillTheWindowWithTheJointOnAboutHalfToTwoThirdsWhite)
{
    for (int index = 1; index <= 24; ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        ASSERT_EQ(800, frame(index).width);
        ASSERT_EQ(600, frame(index).height);
        const double white = whiteShare(frame(index));
        EXPECT_GE(white, 0.45);
        EXPECT_LE(white, 0.70);
    }
}

TEST_F(Frames, TurnSteadilyAroundTheLoopWithoutJumpOrStall)
{
    std::vector<double> steps;
    for (int index = 1; index <= 24; ++index)
        steps.push_back(changedShare(frame(index), frame(index + 1)));
    const double wrap = steps.back();
    // The wrap step itself is left out, so the loop seam is measured against the 23 ordinary
    // steps.
    const double largestInside = *std::max_element(steps.begin(), steps.end() - 1);
    EXPECT_LE(wrap, largestInside) << "the step from frame 24 to frame 1 stands out";
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    // With 24 steps this takes sorted[12], the upper of the two middle values. A median of 0.04
    // allows each step to lie between 0.012 and 0.12.
    const double median = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_GE(steps[i], 0.3 * median) << "hardly any motion from frame " << i + 1;
        EXPECT_LE(steps[i], 3.0 * median) << "a jump from frame " << i + 1;
    }
}

// The blue ring shows least of itself edge-on and most face-on. Starting from
// frame 1, a clockwise turn (seen from the blue shaft's free end) brings it
// edge-on at frames 4 and 16 and face-on at 10 and 22; turning the other way
// would swap the two.
TEST_F(Frames, TurnTheBlueRingEdgeOnInFrame4AndFaceOnInFrame10)
{
    // Index 0 stays 0 and is left out of the min and max below; otherwise the fewest count would
    // always be zero.
    std::vector<std::size_t> bluePixels(25, 0);
    for (int index = 1; index <= 24; ++index) {
        for (std::size_t p = 0; p < frame(index).pixels(); ++p)
            bluePixels[std::size_t(index)] += isBlue(frame(index).at(p));
    }
    const auto fewest = std::min_element(bluePixels.begin() + 1, bluePixels.end());
    const auto most = std::max_element(bluePixels.begin() + 1, bluePixels.end());
    for (int index : {4, 16})
        EXPECT_LE(double(bluePixels[std::size_t(index)]), 1.01 * double(*fewest)) << "frame " << index;
    for (int index : {10, 22})
        EXPECT_GE(double(bluePixels[std::size_t(index)]), 0.99 * double(*most)) << "frame " << index;
    EXPECT_GT(double(*most), 1.2 * double(*fewest)) << "the blue ring hardly changes as it turns";
}

TEST(FrameLoop, OneStepPastTheLastFrameLandsOnTheFirst)
{
    const Image first = readPpm("loopFirst.ppm");
    const Image next = readPpm("loopNext.ppm");
    // readPpm returns an empty image for any malformed file, so this stops the test before the
    // share functions divide by zero.
    ASSERT_GT(first.pixels(), 0u);
    ASSERT_EQ(first.width, next.width);
    ASSERT_EQ(first.height, next.height);
    // Not a blank picture matching another blank one.
    EXPECT_LT(whiteShare(first), 0.8);
    // At most 0.2% of the pixels may change visibly.
    EXPECT_LT(changedShare(first, next), 0.002);
}

TEST_F(Frames, HalfATurnApartShowTheBlueAndYellowPartsAlike)
{
    for (int index = 1; index <= 12; ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        // For index up to 12, index+12 and index+6 stay within 1..24, so no wrap is involved.
        const double halfTurn = maskOverlap(frame(index), frame(index + 12), isBlue);
        const double quarterTurn = maskOverlap(frame(index), frame(index + 6), isBlue);
        EXPECT_GE(halfTurn, 0.85) << "blue";
        // The half-turn match must beat the quarter-turn match by more than 0.1, so pictures whose
        // blue parts barely move cannot pass.
        EXPECT_GT(halfTurn, quarterTurn + 0.1) << "blue";
        EXPECT_GE(maskOverlap(frame(index), frame(index + 12), isYellow), 0.8) << "yellow";
    }
}
