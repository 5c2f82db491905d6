/*
 * Tests how PictureStore parses a store of records, each a 12-byte header followed by one file,
 * and checks the embedded store built with the program. Small stores are assembled here record by
 * record with putRecord, in the order PictureStore::holderAt gives, then damaged in chosen or
 * seeded random ways. Each damaged store goes through refusal, which turns a StoreError into its
 * message so the tests can check that the record number, holder and fault are named. recordOffsets
 * walks the headers without PictureStore to find the bytes to damage.
 */
#include "PictureStore.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first: 0x00000408 is pushed as 08 04 00 00.
void put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(value >> shift));
}

// The header holds the rest length (file length + 8, covering the tag, the file-length field and
// the file), the four tag bytes, then the file length. For example, a 3-byte file gives a rest
// length of 11 and a 15-byte record.
void putRecord(Bytes& out, const Bytes& file)
{
    put32(out, std::uint32_t(file.size()) + 8);
    out.insert(out.end(), {'l', 't', 0, 0});
    put32(out, std::uint32_t(file.size()));
    out.insert(out.end(), file.begin(), file.end());
}

// A tiny stand-in file per holder, different in length and content for each.
Bytes smallFile(int holder)
{
    // Lengths run 1 to 4 by holder % 4, and the first byte is holder*10, so holder 23 gets bytes
    // 230..233 and no two holders for 0..24 share content.
    Bytes file(std::size_t(holder % 4 + 1));
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = std::uint8_t(holder * 10 + int(i));
    return file;
}

// Records in store order 0, 24, ..., 1; `records` < 25 leaves the last ones out.
Bytes smallStore(int records = PictureStore::holderCount)
{
    Bytes store;
    // With 26 records the position wraps, and a second record for position 0's holder is appended.
    for (int position = 0; position < records; ++position)
        putRecord(store, smallFile(PictureStore::holderAt(position % PictureStore::holderCount)));
    return store;
}

Bytes toBytes(std::span<const std::uint8_t> span)
{
    return {span.begin(), span.end()};
}

std::string refusal(const Bytes& store)
{
    try {
        // Only StoreError is caught; any other exception escapes and fails the test.
        PictureStore{store};
    } catch (const StoreError& error) {
        return error.what();
    }
    return "accepted";
}

// Offsets of the 25 record headers, found by walking the store by hand.
std::vector<std::size_t> recordOffsets(const Bytes& store)
{
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    // Stops once fewer than 12 bytes remain. It trusts the file-length field and ignores the rest
    // length, so it gives correct offsets only on well-formed stores.
    while (at + 12 <= store.size()) {
        offsets.push_back(at);
        const std::uint32_t fileLength = std::uint32_t(store[at + 8]) | std::uint32_t(store[at + 9]) << 8
            | std::uint32_t(store[at + 10]) << 16 | std::uint32_t(store[at + 11]) << 24;
        at += 12 + fileLength;
    }
    return offsets;
}

} // namespace

TEST(PictureStore, GivesEachHolderItsOwnFile)
{
    const Bytes store = smallStore();
    const PictureStore pictures(store);
    for (int holder = 0; holder < PictureStore::holderCount; ++holder)
        EXPECT_EQ(smallFile(holder), toBytes(pictures.file(holder))) << "holder " << holder;
    // The files stay inside the caller's bytes rather than being copied.
    EXPECT_EQ(store.data() + 12, pictures.file(0).data());
}

TEST(PictureStore, IndexOutsideTheHoldersIsOutOfRange)
{
    const Bytes store = smallStore();
    const PictureStore pictures(store);
    // Covers just past the holders, a negative index and both ends of the 16-bit range.
    for (int index : {-1, 25, 32767, -32768})
        EXPECT_THROW(pictures.file(index), std::out_of_range) << "index " << index;
}

TEST(PictureStore, RefusesEveryTruncation)
{
    const Bytes store = smallStore();
    // Every proper prefix, including the empty one, must be refused with a message naming a
    // record.
    for (std::size_t length = 0; length < store.size(); ++length) {
        const Bytes truncated(store.begin(), store.begin() + std::ptrdiff_t(length));
        const std::string message = refusal(truncated);
        EXPECT_NE(std::string::npos, message.find("record ")) << "length " << length << ": " << message;
    }
}

TEST(PictureStore, NamesTheRecordAndTheFault)
{
    struct Case {
        const char* what;
        Bytes store;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases;

    Bytes badTag = smallStore();
    // Byte 5 of a header is the second tag character.
    badTag[recordOffsets(badTag)[2] + 5] = 'T';
    cases.push_back({"tag \"lT\"", badTag, {"record 3 of 25 (holder 23)", "wrong tag"}});

    Bytes nonZeroTag = smallStore();
    // Byte 7 is the last tag byte, which must be zero.
    nonZeroTag[recordOffsets(nonZeroTag)[0] + 7] = 1;
    cases.push_back({"tag without its zero bytes", nonZeroTag, {"record 1 of 25 (holder 0)", "wrong tag"}});

    Bytes restTooLong = smallStore();
    // Raises the low byte of the last record's rest length.
    restTooLong[recordOffsets(restTooLong)[24]] += 1;
    cases.push_back({"rest length one too many", restTooLong, {"record 25 of 25 (holder 1)", "rest length"}});

    // 0xffffffff + 8 wraps to 7 in 32 bits; the reader must not take that for a match.
    const Bytes wrapping = {7, 0, 0, 0, 'l', 't', 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 2, 3};
    cases.push_back({"file length that wraps", wrapping, {"record 1 of 25", "rest length 7 is not file length 4294967295"}});

    Bytes fileTooLong;
    putRecord(fileTooLong, smallFile(0));
    // The second record claims 1000 bytes, but only 100 follow.
    put32(fileTooLong, 1000 + 8);
    fileTooLong.insert(fileTooLong.end(), {'l', 't', 0, 0});
    put32(fileTooLong, 1000);
    fileTooLong.insert(fileTooLong.end(), 100, 0x55);
    cases.push_back({"file longer than the store", fileTooLong, {"record 2 of 25 (holder 24)", "file truncated"}});

    cases.push_back({"24 records", smallStore(24), {"record 25 of 25 (holder 1)", "missing"}});
    // The 26th record is well-formed, so the only fault is the bytes left after the 25th.
    cases.push_back({"26 records", smallStore(26), {"left over"}});
    Bytes extraByte = smallStore();
    extraByte.push_back(0);
    cases.push_back({"one byte after the last record", extraByte, {"1 byte(s) left over"}});
    cases.push_back({"empty store", {}, {"record 1 of 25 (holder 0)", "missing"}});

    for (const Case& c : cases) {
        const std::string message = refusal(c.store);
        for (const std::string& part : c.expected)
            EXPECT_NE(std::string::npos, message.find(part)) << c.what << ": " << message;
    }
}

TEST(EmbeddedStore, IsTheBuiltStoreAndHoldsTheGeneratedFiles)
{
    const auto embedded = embeddedStore();
    // The embedded bytes must equal the built pictures.store file exactly.
    EXPECT_EQ(readPictureFile("pictures.store"), toBytes(embedded));
    const PictureStore pictures(embedded);
    EXPECT_EQ(readPictureFile("wordmark.bmp"), toBytes(pictures.file(0)));
    for (int index = 1; index <= 24; ++index)
        EXPECT_EQ(readPictureFile(frameFileName(index)), toBytes(pictures.file(index))) << "frame " << index;
}

TEST(EmbeddedStore, StoresTheWordMarkFirstAndFrame24BeforeFrame1)
{
    const auto embedded = embeddedStore();
    const PictureStore pictures(embedded);
    EXPECT_EQ(embedded.data() + 12, pictures.file(0).data());
    // Frame 24's file starts 12 header bytes after the word mark's file ends, and frame 1 ends at
    // the end of the store.
    EXPECT_EQ(pictures.file(0).data() + pictures.file(0).size() + 12, pictures.file(24).data());
    EXPECT_EQ(embedded.data() + embedded.size(), pictures.file(1).data() + pictures.file(1).size());
    // Each frame lies at a lower address than the one before it, so frames run from 24 down to 1
    // in the store.
    for (int index = 2; index <= 24; ++index)
        EXPECT_LT(pictures.file(index).data(), pictures.file(index - 1).data()) << "frame " << index;
}

TEST(EmbeddedStore, RefusesSeededRandomDamageToItsStructure)
{
    const Bytes real = toBytes(embeddedStore());
    const std::vector<std::size_t> offsets = recordOffsets(real);
    ASSERT_EQ(25u, offsets.size());
    // With a fixed seed, every run applies the same 400 damages, so a failure can be reproduced
    // from its printed description.
    std::mt19937 random(20261212);
    // Uniform over 0..n-1; n must be at least 1.
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    constexpr int corruptions = 400;
    int refused = 0;
    for (int i = 0; i < corruptions; ++i) {
        Bytes store = real;
        const std::size_t record = below(offsets.size());
        const std::size_t at = offsets[record];
        std::string damage;
        // i % 5 cycles through five kinds of damage, 80 of each.
        switch (i % 5) {
        case 0: { // any change to a header byte breaks a length or the tag
            const std::size_t byte = at + below(12);
            // XOR with a value in 1..255 always changes the byte.
            store[byte] ^= std::uint8_t(1 + below(255));
            damage = "header byte " + std::to_string(byte);
            break;
        }
        case 1:
            // The new size is strictly smaller, so at least one byte is lost.
            store.resize(below(store.size()));
            damage = "truncated to " + std::to_string(store.size());
            break;
        case 2: {
            const std::size_t extra = 1 + below(64);
            for (std::size_t k = 0; k < extra; ++k)
                store.push_back(std::uint8_t(below(256)));
            damage = std::to_string(extra) + " bytes appended";
            break;
        }
        case 3: { // both lengths moved together: the next header is looked for in the wrong place
            const int delta = int(below(2001)) - 1000;
            const std::uint32_t fileLength = std::uint32_t(store[at + 8]) | std::uint32_t(store[at + 9]) << 8
                | std::uint32_t(store[at + 10]) << 16 | std::uint32_t(store[at + 11]) << 24;
            // delta lies in -1000..1000, and 0 becomes 1, so the length always moves. Both fields
            // are rewritten together, which keeps rest = file + 8 consistent within this header.
            const std::uint32_t moved = fileLength + std::uint32_t(delta == 0 ? 1 : delta);
            for (int k = 0; k < 4; ++k) {
                // Written low byte first, as put32 does.
                store[at + std::size_t(k)] = std::uint8_t((moved + 8) >> (8 * k));
                store[at + 8 + std::size_t(k)] = std::uint8_t(moved >> (8 * k));
            }
            damage = "lengths of record " + std::to_string(record + 1) + " moved by " + std::to_string(delta);
            break;
        }
        case 4: { // a record dropped or repeated
            const std::size_t end = record + 1 < offsets.size() ? offsets[record + 1] : real.size();
            const Bytes copy(real.begin() + std::ptrdiff_t(at), real.begin() + std::ptrdiff_t(end));
            if (below(2) == 0) {
                store.erase(store.begin() + std::ptrdiff_t(at), store.begin() + std::ptrdiff_t(end));
                damage = "record " + std::to_string(record + 1) + " dropped";
            } else {
                // The copy goes right after the original, giving 26 records.
                store.insert(store.begin() + std::ptrdiff_t(end), copy.begin(), copy.end());
                damage = "record " + std::to_string(record + 1) + " repeated";
            }
            break;
        }
        }
        const std::string message = refusal(store);
        // find == 0 means the message starts with the prefix; an "accepted" result fails here as
        // well.
        EXPECT_EQ(0u, message.find("picture store: ")) << damage << ": " << message;
        refused += message != "accepted";
    }
    EXPECT_EQ(corruptions, refused);
}
