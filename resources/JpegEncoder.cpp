// Encodes one rendered frame (binary PPM, 8-bit RGB) as the frame file the
// viewer carries: JFIF 1.01 at 100 dpi, baseline, quality 100 (all-ones
// quantization tables), 4:2:0, the standard Huffman tables, one scan.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads one header token and skips '#' comments to the end of the line; the single whitespace that
// ends a token is consumed, so after the maximum value the next byte read is pixel data.
bool readToken(std::FILE* in, std::string& token)
{
    token.clear();
    int c = std::fgetc(in);
    while (c != EOF) {
        if (c == '#') {
            while (c != EOF && c != '\n')
                c = std::fgetc(in);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!token.empty())
                return true;
        } else {
            token.push_back(char(c));
        }
        c = std::fgetc(in);
    }
    // End of file right after a token still counts as reading it.
    return !token.empty();
}

bool readPpm(const char* path, Image& image)
{
    File in(std::fopen(path, "rb"));
    if (!in)
        return false;
    std::string magic, width, height, maxValue;
    // Only a maximum value of 255 passes, so every sample is one byte.
    if (!readToken(in.get(), magic) || magic != "P6" || !readToken(in.get(), width) || !readToken(in.get(), height)
        || !readToken(in.get(), maxValue) || maxValue != "255")
        return false;
    // A non-numeric size reads as 0 and is rejected below.
    image.width = std::atoi(width.c_str());
    image.height = std::atoi(height.c_str());
    if (image.width <= 0 || image.height <= 0)
        return false;
    // For 800 by 600 this is 1,440,000 bytes; a shorter file fails the read.
    image.rgb.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
    return std::fread(image.rgb.data(), 1, image.rgb.size(), in.get()) == image.rgb.size();
}

bool writeJpeg(const char* path, const Image& image)
{
    File out(std::fopen(path, "wb"));
    if (!out)
        return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // A fatal libjpeg error leaves through the standard handler's exit, not through a false
    // return.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out.get());
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults already give JFIF 1.01, component ids 1 to 3, Y 2 x 2 with
    // Cb and Cr 1 x 1, the standard Huffman tables and no restart interval;
    // only the density and the quality differ.
    jpeg_set_defaults(&info);
    // TRUE keeps every table entry within baseline limits.
    jpeg_set_quality(&info, 100, TRUE);
    // Left off so that the standard Huffman tables are written, not tables computed for this
    // image.
    info.optimize_coding = FALSE;
    // Unit 1 makes the densities dots per inch.
    info.density_unit = 1;
    info.X_density = 100;
    info.Y_density = 100;
    info.write_JFIF_header = TRUE;
    info.JFIF_major_version = 1;
    info.JFIF_minor_version = 1;
    info.write_Adobe_marker = FALSE;
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = std::size_t(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        // Rows are 3 bytes per pixel, so at width 800 scanline 2 starts at byte 4800.
        JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[info.next_scanline * stride]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Flushing here surfaces write errors before the closer runs; a failed write returns false.
    return std::fflush(out.get()) == 0 && !std::ferror(out.get());
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 marks wrong usage, and 1 a failed read or write.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s frame.ppm frame.jpg\n", argv[0]);
        return 2;
    }
    Image image;
    if (!readPpm(argv[1], image)) {
        std::fprintf(stderr, "%s: not a readable 8-bit binary PPM\n", argv[1]);
        return 1;
    }
    if (!writeJpeg(argv[2], image)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        // A partly written output is deleted.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
