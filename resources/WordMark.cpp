// Sets the word-mark "dranel" in a bold italic serif with FreeType and writes
// it as a 223 x 63 four-bit BMP: black letters on white, their edges smoothed
// with grey and silver only, the ink filling columns 5 to 214 and rows 6 to 55.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

namespace {

constexpr char word[] = "dranel";
constexpr int width = 223;
constexpr int height = 63;
// The ink bounds are inclusive pixel indexes, so the ink is 210 columns by 50 rows.
constexpr int inkLeft = 5, inkRight = 214, inkTop = 6, inkBottom = 55;

// Indexes into the standard 16-colour palette below.
constexpr std::uint8_t black = 0, grey = 7, silver = 8, white = 15;
// Entries are listed as red, green, blue; bmpOf writes them in the reverse order the BMP format
// wants.
constexpr std::array<std::array<std::uint8_t, 3>, 16> paletteRgb{{
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255},
    {255, 255, 255},
}};

// Coverage (0..255) from which a pixel turns silver, grey and black.
constexpr int silverFrom = 40, greyFrom = 112, blackFrom = 192;

using Coverage = std::array<std::array<std::uint8_t, width>, height>;

// Pixel edges, not pixel indexes: a box right edge of 215 ends ink that stops in column 214.
struct Box {
    double left, right, top, bottom; // pixels, top-down
};

struct Ink {
    // Starts as an empty range, so the first ink pixel sets all four sides. If no pixel is ink,
    // the range stays empty and never matches the margins.
    int left = width, right = -1, top = height, bottom = -1;
};

// Example: coverage 30 stays white, 100 is silver, 150 grey and 200 black.
std::uint8_t colourOf(int coverage)
{
    if (coverage >= blackFrom)
        return black;
    if (coverage >= greyFrom)
        return grey;
    if (coverage >= silverFrom)
        return silver;
    return white;
}

// FreeType callback for antialiased spans. y counts rows from the bottom, so y 0 lands in row 62.
// Taking the maximum keeps overlapping glyphs from darkening each other.
void spanInto(int y, int count, const FT_Span* spans, void* user)
{
    auto& coverage = *static_cast<Coverage*>(user);
    const int row = height - 1 - y;
    if (row < 0 || row >= height)
        return;
    for (int i = 0; i < count; ++i) {
        for (int x = spans[i].x; x < spans[i].x + spans[i].len; ++x) {
            // Guards against spans outside the image even though rendering is clipped.
            if (x >= 0 && x < width)
                coverage[row][x] = std::max(coverage[row][x], spans[i].coverage);
        }
    }
}

// Holds each letter's outline in unscaled font units, placed along one pen line with kerning, plus
// the box around all of them. It owns the outlines, so it cannot be copied and frees them on
// destruction.
class Word {
public:
    Word(FT_Library library, FT_Face face) : library_(library)
    {
        FT_Pos pen = 0;
        FT_UInt previous = 0;
        for (const char* c = word; *c; ++c) {
            // Index 0 means the font lacks the character, which the check below turns into an
            // error.
            const FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(*c));
            if (previous != 0 && FT_HAS_KERNING(face)) {
                FT_Vector kerning;
                // Unscaled kerning is in font units, matching the unscaled outlines loaded below.
                if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNSCALED, &kerning) == 0)
                    pen += kerning.x;
            }
            // FT_LOAD_NO_SCALE leaves the outline in font units; embedded bitmaps are refused
            // because only outlines can be stretched later.
            if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0
                || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                throw std::runtime_error(std::string("no outline for '") + *c + "'");
            FT_Outline outline;
            // Copied because the glyph slot is overwritten by the next load.
            FT_Outline_New(library, FT_UInt(face->glyph->outline.n_points), face->glyph->outline.n_contours, &outline);
            FT_Outline_Copy(&face->glyph->outline, &outline);
            FT_Outline_Translate(&outline, pen, 0);
            glyphs_.push_back(outline);
            pen += face->glyph->advance.x;
            previous = glyph;
        }
        // Starts inverted so the first glyph box sets every side.
        bounds_ = {0x7fffffff, 0x7fffffff, -0x7fffffff, -0x7fffffff};
        for (FT_Outline& outline : glyphs_) {
            FT_BBox box;
            FT_Outline_Get_BBox(&outline, &box);
            bounds_.xMin = std::min(bounds_.xMin, box.xMin);
            bounds_.yMin = std::min(bounds_.yMin, box.yMin);
            bounds_.xMax = std::max(bounds_.xMax, box.xMax);
            bounds_.yMax = std::max(bounds_.yMax, box.yMax);
        }
    }
    ~Word()
    {
        for (FT_Outline& outline : glyphs_)
            FT_Outline_Done(library_, &outline);
    }
    Word(const Word&) = delete;
    Word& operator=(const Word&) = delete;

    // Renders the word with its exact outline bounds stretched onto box.
    Coverage render(const Box& box) const
    {
        Coverage coverage{};
        // Maps the font-unit bounds onto the box. Example: bounds 2000 units wide onto a 210-pixel
        // box gives 0.105 pixels a unit.
        const double scaleX = (box.right - box.left) / double(bounds_.xMax - bounds_.xMin);
        const double scaleY = (box.bottom - box.top) / double(bounds_.yMax - bounds_.yMin);
        FT_Matrix matrix;
        // The matrix is 16.16 fixed point, and the extra 64 makes the result 26.6 pixels, the unit
        // FreeType rasterizes in.
        matrix.xx = FT_Fixed(scaleX * 64 * 65536);
        matrix.xy = 0;
        matrix.yx = 0;
        matrix.yy = FT_Fixed(scaleY * 64 * 65536);
        for (const FT_Outline& glyph : glyphs_) {
            FT_Outline outline;
            FT_Outline_New(library_, FT_UInt(glyph.n_points), glyph.n_contours, &outline);
            FT_Outline_Copy(&glyph, &outline);
            // Moves the bounds' lower-left corner to the origin before scaling, so the scale
            // stretches only the word's extent.
            FT_Outline_Translate(&outline, -bounds_.xMin, -bounds_.yMin);
            FT_Outline_Transform(&outline, &matrix);
            // FreeType y grows upward, so the outline bottom is raised height - box.bottom pixels.
            // A box bottom of 56 sits 7 pixels above the image foot.
            FT_Outline_Translate(&outline, FT_Pos(box.left * 64), FT_Pos((height - box.bottom) * 64));
            FT_Raster_Params params{};
            params.source = &outline;
            // Direct mode hands spans to spanInto instead of drawing into a bitmap, and the clip
            // box keeps them inside 223 by 63.
            params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
            params.gray_spans = spanInto;
            params.user = &coverage;
            params.clip_box = {0, 0, width, height};
            FT_Outline_Render(library_, &outline, &params);
            FT_Outline_Done(library_, &outline);
        }
        return coverage;
    }

private:
    FT_Library library_;
    std::vector<FT_Outline> glyphs_;
    FT_BBox bounds_{};
};

Ink inkOf(const Coverage& coverage)
{
    Ink ink;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            if (colourOf(coverage[row][column]) != white) {
                ink.left = std::min(ink.left, column);
                ink.right = std::max(ink.right, column);
                ink.top = std::min(ink.top, row);
                ink.bottom = std::max(ink.bottom, row);
            }
        }
    }
    return ink;
}

// Where a pixel's first touch of ink falls depends on the letter shapes, so the
// outline box is nudged edge by edge until the quantized ink meets the margins.
bool fit(const Word& word, Coverage& coverage)
{
    // Right and bottom get + 1 because the box holds pixel edges while the ink margins are
    // inclusive indexes.
    Box box{inkLeft, inkRight + 1.0, inkTop, inkBottom + 1.0};
    // One 26.6 unit, the finest shift the translation can express.
    constexpr double step = 1.0 / 64;
    // Each edge moves on its own by at most 4000 steps, which is 62.5 pixels.
    for (int attempt = 0; attempt < 4000; ++attempt) {
        coverage = word.render(box);
        const Ink ink = inkOf(coverage);
        if (ink.left == inkLeft && ink.right == inkRight && ink.top == inkTop && ink.bottom == inkBottom)
            return true;
        // Ink reaching too far left pulls the box's left edge left, and ink starting too far right
        // pushes it back. The other three edges follow the same rule.
        if (ink.left != inkLeft)
            box.left += ink.left > inkLeft ? -step : step;
        if (ink.right != inkRight)
            box.right += ink.right < inkRight ? step : -step;
        if (ink.top != inkTop)
            box.top += ink.top > inkTop ? -step : step;
        if (ink.bottom != inkBottom)
            box.bottom += ink.bottom < inkBottom ? step : -step;
    }
    return false;
}

// Little-endian, as the BMP format stores all its numbers.
void put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(std::uint8_t(value & 0xff));
    out.push_back(std::uint8_t(value >> 8 & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

std::vector<std::uint8_t> bmpOf(const Coverage& coverage)
{
    // Rows are padded to 4 bytes: 223 pixels at 4 bits is 892 bits, rounded up to 28 words, which
    // is 112 bytes.
    constexpr std::uint32_t rowBytes = ((width * 4 + 31) / 32) * 4;
    constexpr std::uint32_t pixelBytes = rowBytes * height;
    // 14-byte file header, 40-byte info header and 16 four-byte palette entries make 118.
    constexpr std::uint32_t pixelOffset = 14 + 40 + 16 * 4;
    // About 96 dots per inch.
    constexpr std::int32_t pixelsPerMetre = 3780;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, pixelOffset + pixelBytes);
    put16(out, 0);
    put16(out, 0);
    put32(out, pixelOffset);
    put32(out, 40);
    put32(out, width);
    // A positive height marks the rows as stored bottom-up, which is why the loop below starts at
    // the last row.
    put32(out, height);
    put16(out, 1);
    put16(out, 4);
    // No compression.
    put32(out, 0);
    put32(out, pixelBytes);
    put32(out, pixelsPerMetre);
    put32(out, pixelsPerMetre);
    // Zero colours used means the full 16-entry palette for 4 bits.
    put32(out, 0);
    put32(out, 0);
    for (const auto& rgb : paletteRgb) {
        out.push_back(rgb[2]);
        out.push_back(rgb[1]);
        out.push_back(rgb[0]);
        out.push_back(0);
    }
    for (int row = height - 1; row >= 0; --row) {
        std::vector<std::uint8_t> line(rowBytes, 0);
        for (int column = 0; column < width; ++column) {
            const std::uint8_t colour = colourOf(coverage[row][column]);
            // The left pixel of each pair goes in the high nibble.
            line[std::size_t(column / 2)] |= column % 2 == 0 ? std::uint8_t(colour << 4) : colour;
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s font.ttf wordmark.bmp\n", argv[0]);
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "cannot open font %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bmp;
    try {
        // Made inside the try so it is destroyed, freeing its outlines, before the face and
        // library are released below.
        const Word letters(library, face);
        Coverage coverage;
        // Failure means the margins were not met within the attempt limit.
        if (!fit(letters, coverage)) {
            std::fprintf(stderr, "the word does not settle into its margins\n");
            return 1;
        }
        bmp = bmpOf(coverage);
    } catch (const std::runtime_error& fault) {
        std::fprintf(stderr, "%s: %s\n", argv[1], fault.what());
        return 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
