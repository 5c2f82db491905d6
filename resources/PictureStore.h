#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

// Thrown for a malformed store; what() names the record and the fault.
class StoreError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The 25 picture records, each: rest length (8 + file length), the tag "lt\0\0",
// file length, then the file's bytes; numbers little-endian. The records stand
// in holder order 0, 24, 23, ..., 1.
class PictureStore {
public:
    static constexpr int holderCount = 25;

    // Validates the whole store up front; throws StoreError.
    explicit PictureStore(std::span<const std::uint8_t> bytes);

    // The picture file bytes of holder index 0..24 (0 = word-mark BMP, 1..24 = JPEG frames); throws std::out_of_range otherwise.
    std::span<const std::uint8_t> file(int index) const;

    // Holder index of the record at position 0..24 in the store.
    static constexpr int holderAt(int position) { return position == 0 ? 0 : holderCount - position; }

private:
    std::array<std::span<const std::uint8_t>, holderCount> files_;
};

// The store linked into the executable.
std::span<const std::uint8_t> embeddedStore();

// Gives the memory of the embedded store's pages back to the system once its
// pictures are decoded; reading the store again later still works (the pages
// come back from the executable file).
void releaseEmbeddedStorePages();
