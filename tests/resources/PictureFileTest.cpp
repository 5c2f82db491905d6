/*
 * Checks the byte layout of the generated picture files without decoding them. segmentsOf walks
 * the JPEG marker segments from just after the start-of-image marker up to the scan header.
 * expectFrameStructure then compares each segment's payload with the expected JFIF header, unit
 * quantization tables, 800 x 600 frame header, Annex K Huffman tables and single scan, and scans
 * the coded data for stray markers. All 24 frames must share their first 623 bytes. The word mark
 * bitmap is checked field by field across its headers, palette and 4-bit pixel rows.
 */
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Big-endian, as JPEG stores lengths: bytes 0x00 0x10 give 16.
unsigned be16(const Bytes& bytes, std::size_t at)
{
    return unsigned(bytes[at]) << 8 | bytes[at + 1];
}

std::uint32_t le16(const Bytes& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8;
}

// Little-endian, as BMP stores its fields: bytes 06 1C 00 00 give 0x1C06 = 7174.
std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

struct Segment {
    std::uint8_t marker;
    Bytes payload; // without the length field
};

struct JpegLayout {
    std::vector<Segment> segments; // from the JFIF segment up to the scan header
    std::size_t scanDataStart = 0;
};

JpegLayout segmentsOf(const Bytes& file)
{
    JpegLayout layout;
    // Starts past the two-byte start-of-image marker at offset 0.
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xff) {
        const std::uint8_t marker = file[at + 1];
        // The length counts its own two bytes but not the marker. A JFIF segment with a 14-byte
        // payload therefore has length 16 and moves at from 2 to 20.
        const std::size_t length = be16(file, at + 2);
        // A length below 2, or one that runs past the end, stops the walk; scanDataStart is then
        // the offset of that bad segment.
        if (length < 2 || at + 2 + length > file.size())
            break;
        layout.segments.push_back({marker, Bytes(file.begin() + std::ptrdiff_t(at + 4),
                                               file.begin() + std::ptrdiff_t(at + 2 + length))});
        at += 2 + length;
        // The scan header is the last segment with a length field, because entropy-coded data
        // follows it with none.
        if (marker == 0xda)
            break;
    }
    layout.scanDataStart = at;
    return layout;
}

// The Huffman tables of the JPEG standard, Annex K: code counts per length, and
// the first symbols of each AC table (every AC table holds all 162 symbols).
constexpr std::array<std::uint8_t, 16> luminanceDcCounts{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> chrominanceDcCounts{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> luminanceAcCounts{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<std::uint8_t, 16> chrominanceAcCounts{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const Bytes luminanceAcFirst{0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51};
const Bytes chrominanceAcFirst{0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07};

// ASSERT failures return only from this helper, so the calling test goes on to its later checks.
void expectHuffmanTable(const Segment& segment, std::uint8_t classAndId, const std::array<std::uint8_t, 16>& counts,
    const Bytes& firstSymbols, const char* name)
{
    SCOPED_TRACE(name);
    ASSERT_EQ(0xc4, segment.marker);
    ASSERT_GE(segment.payload.size(), 17u);
    EXPECT_EQ(classAndId, segment.payload[0]);
    EXPECT_TRUE(std::equal(counts.begin(), counts.end(), segment.payload.begin() + 1));
    std::size_t symbolCount = 0;
    for (std::uint8_t count : counts)
        symbolCount += count;
    // For example, the luminance DC counts sum to 12, making a 29-byte payload, and each AC
    // table's counts sum to 162, making 179 bytes.
    ASSERT_EQ(17 + symbolCount, segment.payload.size());
    const Bytes symbols(segment.payload.begin() + 17, segment.payload.end());
    // A high nibble of 0 in the class-and-id byte marks a DC table, whose symbols must be exactly
    // 0 to 11 in order.
    if (classAndId >> 4 == 0) {
        Bytes categories(12);
        for (std::size_t i = 0; i < categories.size(); ++i)
            categories[i] = std::uint8_t(i);
        EXPECT_EQ(categories, symbols);
        return;
    }
    EXPECT_TRUE(std::equal(firstSymbols.begin(), firstSymbols.end(), symbols.begin()));
    // 0x00 and 0xf0, plus 16 runs times 10 sizes, give 162 distinct symbols. Since the payload
    // holds exactly 162 symbols, set equality also rules out duplicates. The first-symbol check
    // fixes the order of the leading bytes only.
    std::set<std::uint8_t> expected{0x00, 0xf0};
    for (int run = 0; run < 16; ++run) {
        for (int size = 1; size <= 10; ++size)
            expected.insert(std::uint8_t(run << 4 | size));
    }
    EXPECT_EQ(expected, std::set<std::uint8_t>(symbols.begin(), symbols.end()));
}

void expectFrameStructure(const Bytes& file)
{
    // 623 header bytes plus four more: at least two bytes of coded data and the closing
    // end-of-image marker.
    ASSERT_GE(file.size(), 627u);
    EXPECT_EQ(0xff, file[0]);
    EXPECT_EQ(0xd8, file[1]);
    const JpegLayout layout = segmentsOf(file);
    const std::vector<std::uint8_t> order{0xe0, 0xdb, 0xdb, 0xc0, 0xc4, 0xc4, 0xc4, 0xc4, 0xda};
    std::vector<std::uint8_t> markers;
    for (const Segment& segment : layout.segments)
        markers.push_back(segment.marker);
    ASSERT_EQ(order, markers);
    // Sum of the segment sizes: 2 + 18 (JFIF) + 2 x 69 (quantization) + 19 (frame) + 33 + 183 + 33
    // + 183 (Huffman) + 14 (scan) = 623.
    EXPECT_EQ(623u, layout.scanDataStart);

    const Bytes jfif{'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 100, 0, 100, 0, 0};
    EXPECT_EQ(jfif, layout.segments[0].payload) << "JFIF 1.01, dots per inch, 100 x 100, no thumbnail";

    for (int table = 0; table < 2; ++table) {
        const Bytes& payload = layout.segments[std::size_t(1 + table)].payload;
        // One precision-and-id byte plus 64 table entries.
        ASSERT_EQ(65u, payload.size());
        EXPECT_EQ(table, payload[0]) << "8-bit entries, table id";
        EXPECT_TRUE(std::all_of(payload.begin() + 1, payload.end(), [](std::uint8_t q) { return q == 1; }))
            << "quantization table " << table;
    }

    // Height comes before width, each stored big-endian.
    const Bytes frameHeader{8, 600 >> 8, 600 & 0xff, 800 >> 8, 800 & 0xff, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    EXPECT_EQ(frameHeader, layout.segments[3].payload) << "baseline, 8 bits, 800 x 600, Y 2x2 with table 0, Cb and Cr 1x1 with table 1";

    expectHuffmanTable(layout.segments[4], 0x00, luminanceDcCounts, {}, "luminance DC");
    expectHuffmanTable(layout.segments[5], 0x10, luminanceAcCounts, luminanceAcFirst, "luminance AC");
    expectHuffmanTable(layout.segments[6], 0x01, chrominanceDcCounts, {}, "chrominance DC");
    expectHuffmanTable(layout.segments[7], 0x11, chrominanceAcCounts, chrominanceAcFirst, "chrominance AC");

    const Bytes scanHeader{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    EXPECT_EQ(scanHeader, layout.segments[8].payload) << "one interleaved scan of all three components";

    // Coded data to the end: only stuffed 0xff bytes, no restart or other marker, then the end of image.
    ASSERT_EQ(0xff, file[file.size() - 2]);
    ASSERT_EQ(0xd9, file[file.size() - 1]);
    // Stops before the final two bytes, the end-of-image marker checked above. Each 0xff must be
    // followed by 0x00, and the pair is stepped over so the stuffed zero is not examined as a byte
    // of its own.
    for (std::size_t at = layout.scanDataStart; at + 2 < file.size(); ++at) {
        if (file[at] == 0xff) {
            ASSERT_EQ(0x00, file[at + 1]) << "marker inside the coded data at byte " << at;
            ++at;
        }
    }
}

} // namespace

TEST(FrameFiles, AreBuiltAlikeToTheScanHeader)
{
    const Bytes first = readPictureFile(frameFileName(1));
    for (int index = 1; index <= 24; ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const Bytes file = readPictureFile(frameFileName(index));
        expectFrameStructure(file);
        // The ASSERTs in expectFrameStructure leave only that helper, so the length is checked
        // again here before 623 bytes are compared; at index 1 this also confirms that first is
        // long enough.
        ASSERT_GE(file.size(), 623u);
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + 623, file.begin()));
    }
}

TEST(WordMark, HasExactlyTheBitmapHeadersAndStandardPalette)
{
    const Bytes bmp = readPictureFile("wordmark.bmp");
    // 118 bytes of headers and palette plus 7056 bytes of pixel rows.
    ASSERT_EQ(7174u, bmp.size());
    EXPECT_EQ('B', bmp[0]);
    EXPECT_EQ('M', bmp[1]);
    EXPECT_EQ(7174u, le32(bmp, 2)) << "file size";
    EXPECT_EQ(0u, le16(bmp, 6)) << "reserved";
    EXPECT_EQ(0u, le16(bmp, 8)) << "reserved";
    // The 14-byte file header, the 40-byte information header and 16 four-byte palette entries add
    // up to 118.
    EXPECT_EQ(118u, le32(bmp, 10)) << "pixel data offset";
    EXPECT_EQ(40u, le32(bmp, 14)) << "information header size";
    EXPECT_EQ(223u, le32(bmp, 18)) << "width";
    EXPECT_EQ(63u, le32(bmp, 22)) << "height, positive: bottom-up";
    EXPECT_EQ(1u, le16(bmp, 26)) << "planes";
    EXPECT_EQ(4u, le16(bmp, 28)) << "bits per pixel";
    EXPECT_EQ(0u, le32(bmp, 30)) << "no compression";
    // Each row of 223 four-bit pixels needs 112 bytes, already a multiple of four, and 112 x 63 =
    // 7056.
    EXPECT_EQ(7056u, le32(bmp, 34)) << "pixel data size";
    EXPECT_EQ(3780u, le32(bmp, 38)) << "horizontal pixels per metre";
    EXPECT_EQ(3780u, le32(bmp, 42)) << "vertical pixels per metre";
    EXPECT_EQ(0u, le32(bmp, 46)) << "colours used";
    EXPECT_EQ(0u, le32(bmp, 50)) << "important colours";

    const std::array<std::array<std::uint8_t, 3>, 16> standardRgb{{
        {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128},
        {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255},
        {0, 255, 255}, {255, 255, 255},
    }};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = 54 + 4 * i;
        // Palette entries are stored as blue, green, red, then a reserved byte.
        const std::array<std::uint8_t, 3> rgb{bmp[at + 2], bmp[at + 1], bmp[at]};
        EXPECT_EQ(standardRgb[i], rgb) << "palette entry " << i;
        EXPECT_EQ(0, bmp[at + 3]) << "palette entry " << i;
    }
}

TEST(WordMark, IsBlackOnWhiteWithGreyAndSilverEdgesWithinItsMargins)
{
    const Bytes bmp = readPictureFile("wordmark.bmp");
    ASSERT_EQ(7174u, bmp.size());
    constexpr int width = 223, height = 63, rowBytes = 112;
    // Indices into the standard palette checked in the previous test: 0 is black, 7 is
    // (128,128,128), 8 is (192,192,192) and 15 is white.
    constexpr std::uint8_t black = 0, grey = 7, silver = 8, white = 15;
    std::array<int, 16> used{};
    int left = width, right = -1, top = height, bottom = -1;
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom-up, so display row 0 is the last stored row and starts at 118 +
        // 62 x 112 = 7062.
        const std::size_t rowStart = 118 + std::size_t(height - 1 - row) * rowBytes;
        // Because the width is odd, the low nibble of each row's last byte lies past pixel 222 and
        // must be 0.
        EXPECT_EQ(0, bmp[rowStart + rowBytes - 1] & 0x0f) << "padding nibble of row " << row;
        for (int column = 0; column < width; ++column) {
            const std::uint8_t byte = bmp[rowStart + std::size_t(column / 2)];
            // Even columns use the high nibble and odd columns the low one, so column 5 is the low
            // nibble of byte 2.
            const std::uint8_t colour = column % 2 == 0 ? byte >> 4 : byte & 0x0f;
            ++used[colour];
            if (colour != white) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    for (std::uint8_t colour = 0; colour < 16; ++colour) {
        if (colour != black && colour != grey && colour != silver && colour != white) {
            EXPECT_EQ(0, used[colour]) << "palette index " << int(colour);
        }
    }
    // Letters in solid black, smoothed at their edges: all four colours appear.
    EXPECT_GT(used[black], width * height / 8);
    EXPECT_GT(used[grey], 0);
    EXPECT_GT(used[silver], 0);
    EXPECT_GT(used[white], used[black]);
    // These four values are the bounding box of all non-white pixels, in display rows and columns.
    EXPECT_EQ(5, left);
    EXPECT_EQ(214, right);
    EXPECT_EQ(6, top);
    EXPECT_EQ(55, bottom);
}
