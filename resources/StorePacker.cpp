// Packs the 25 picture files, given in holder order 0..24, into one store of
// picture records in the stored order 0, 24, 23, ..., 1.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Equal to PictureStore::holderCount, since PictureStore reads the stores this program writes.
constexpr int holderCount = 25;

void appendLittleEndian32(std::vector<char>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char((value >> shift) & 0xff));
}

} // namespace

int main(int argc, char** argv)
{
    // argv[1] is the output store and argv[2] to argv[26] the pictures by holder index, 27
    // arguments in all.
    if (argc != 2 + holderCount) {
        std::fprintf(stderr, "usage: %s store picture0 picture1 ... picture24\n", argv[0]);
        return 2;
    }
    std::vector<char> store;
    for (int position = 0; position < holderCount; ++position) {
        // Same mapping as PictureStore::holderAt: position 1 takes holder 24 and position 24 takes
        // holder 1.
        const int holder = position == 0 ? 0 : holderCount - position;
        const char* path = argv[2 + holder];
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A file that fails to open leaves the stream failed without end-of-file, which is caught
        // here.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "cannot read %s\n", path);
            return 1;
        }
        // Empty files are refused, so no record ever has a zero file length.
        if (file.empty()) {
            std::fprintf(stderr, "%s is empty or missing\n", path);
            return 1;
        }
        const auto fileLength = std::uint32_t(file.size());
        // The rest length covers the tag and the file-length field, 8 bytes, so a 1000-byte file
        // gets 1008.
        appendLittleEndian32(store, fileLength + 8);
        store.insert(store.end(), {'l', 't', '\0', '\0'});
        appendLittleEndian32(store, fileLength);
        store.insert(store.end(), file.begin(), file.end());
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(store.data(), std::streamsize(store.size()));
    // Write errors surface here, because flush fails on a stream already in error.
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
