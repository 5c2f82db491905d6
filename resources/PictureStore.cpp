/*
 * Checks a whole picture store in one pass and keeps, for each holder index, a span over that
 * picture file's bytes inside the caller's buffer. No bytes are copied, so the buffer must outlive
 * the store. Records are read in stored order and filed under holderAt(position). Any malformed
 * record or trailing byte throws StoreError, with a message naming the one-based record, its
 * holder and the byte offset.
 */
#include "PictureStore.h"

#include <string>

namespace {

constexpr std::size_t lengthFieldSize = 4;
constexpr std::size_t tagSize = 4;
// Every record header is 12 bytes: rest length, tag, file length.
constexpr std::size_t headerSize = lengthFieldSize + tagSize + lengthFieldSize;
constexpr std::uint8_t recordTag[tagSize] = {'l', 't', 0, 0};

std::uint32_t readLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
        | std::uint32_t(bytes[at + 3]) << 24;
}

// Never returns. Position is zero-based but shown one-based, so position 1 reads as record 2 of
// 25, holder 24.
[[noreturn]] void refuse(int position, std::size_t at, const std::string& fault)
{
    throw StoreError("picture store: record " + std::to_string(position + 1) + " of "
        + std::to_string(PictureStore::holderCount) + " (holder " + std::to_string(PictureStore::holderAt(position))
        + ") at byte " + std::to_string(at) + ": " + fault);
}

} // namespace

PictureStore::PictureStore(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 0;
    for (int position = 0; position < holderCount; ++position) {
        // Earlier checks keep at within bytes, so this subtraction never wraps.
        const std::size_t left = bytes.size() - at;
        if (left == 0)
            refuse(position, at, "missing, the store ends after " + std::to_string(position) + " records");
        if (left < headerSize)
            refuse(position, at, "header truncated, " + std::to_string(left) + " of " + std::to_string(headerSize)
                    + " bytes present");
        const std::uint32_t restLength = readLittleEndian32(bytes, at);
        for (std::size_t i = 0; i < tagSize; ++i) {
            if (bytes[at + lengthFieldSize + i] != recordTag[i])
                refuse(position, at, "wrong tag, expected \"lt\" and two zero bytes");
        }
        const std::uint32_t fileLength = readLittleEndian32(bytes, at + lengthFieldSize + tagSize);
        // Compared in 64 bits so that a file length near 2^32 cannot wrap around to a matching rest length.
        if (std::uint64_t(restLength) != std::uint64_t(fileLength) + tagSize + lengthFieldSize)
            refuse(position, at, "rest length " + std::to_string(restLength) + " is not file length "
                    + std::to_string(fileLength) + " + 8");
        // left is at least headerSize here, so left - headerSize cannot wrap. Example: a 1000-byte
        // file has rest length 1008 and takes 1012 bytes with its header.
        if (fileLength > left - headerSize)
            refuse(position, at, "file truncated, " + std::to_string(left - headerSize) + " of "
                    + std::to_string(fileLength) + " bytes present");
        // The span points into the caller's buffer, and holderAt puts position 1 under holder 24.
        files_[std::size_t(holderAt(position))] = bytes.subspan(at + headerSize, fileLength);
        at += headerSize + fileLength;
    }
    // Bytes after the 25th record are rejected, not ignored.
    if (at != bytes.size())
        throw StoreError("picture store: " + std::to_string(bytes.size() - at) + " byte(s) left over after record "
            + std::to_string(holderCount) + ", at byte " + std::to_string(at));
}

std::span<const std::uint8_t> PictureStore::file(int index) const
{
    // Negative indexes are refused too, not just ones past the end.
    if (index < 0 || index >= holderCount)
        throw std::out_of_range("picture holder index " + std::to_string(index) + " is outside 0 to 24");
    return files_[std::size_t(index)];
}
