/*
 * Loads generated picture files from the directory named by the PICTURE_DIR build macro, and
 * builds the frame file names.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// A generated picture file from the build tree.
inline std::vector<std::uint8_t> readPictureFile(const std::string& name)
{
    const std::string path = std::string(PICTURE_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // Reads the whole file in binary mode; a file that cannot be opened throws runtime_error with
    // its path.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string frameFileName(int index)
{
    return "frame" + std::to_string(index) + ".jpg";
}
