/*
 * Tests the block copy layer against the block directory, covering two paths: single blocks copied
 * in and out by area and index, and groups of blocks packed into and unpacked from one flat
 * buffer. Each test starts from a default-constructed ProgrammingState. FillEveryBlock can first
 * give every block a pattern seeded by its own number, so a copy that lands in the wrong block
 * shows up as a mismatch. A refused call must return 0, set the size to 0, and leave both the
 * caller's buffer and the image as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "programming/data_image.h"
#include "programming/state.h"
#include "settings/block_copy.h"

namespace qzs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is seed*31 + i*7 + 1, kept to its low 8 bits. Seed 0 gives 1, 8, 15, and seed 1 gives 32,
// 39, 46, so blocks filled with different seeds hold different bytes.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
    return b;
}

// Copies the span out, so the result can still be compared with operator== after the image
// changes.
Bytes BlockBytes(const ProgrammingState& state, int block) {
    const auto span = state.image.Block(block);
    return Bytes(span.begin(), span.end());
}

class BlockCopyTest : public ::testing::Test {
  protected:
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();

    void FillEveryBlock() {
        for (int b = 0; b < kBlockCount; ++b) {
            const Bytes p = Pattern(BlockSize(b), static_cast<unsigned>(b));
            std::ranges::copy(p, state->image.Block(b).begin());
        }
    }
};

TEST_F(BlockCopyTest, EveryBlockCopiesInAndOutWhole) {
    for (int area = 0; area < kAreaCount; ++area) {
        for (int index = 0; index < kAreaBlockCount[area]; ++index) {
            const int block = kAreaFirstBlock[area] + index;
            // Five bytes more than the block holds: the copy in must take only BlockSize bytes and
            // report exactly that count.
            const Bytes in = Pattern(BlockSize(block) + 5, static_cast<unsigned>(block + 3));
            // A starting value the call must overwrite with the block size.
            std::size_t size = 99;
            ASSERT_EQ(CopyBlockIn(*state, area, index, in, size), 1) << block;
            EXPECT_EQ(size, BlockSize(block));
            // Three guard bytes of 0xEE after the block show whether the copy out stops at the
            // block's end.
            Bytes out(size + 3, 0xEE);
            ASSERT_EQ(CopyBlockOut(*state, area, index, out, size), 1);
            EXPECT_EQ(size, BlockSize(block));
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(size), in.begin()));
            EXPECT_EQ(out[size], 0xEE) << "nothing written past the block";
        }
    }
}

TEST_F(BlockCopyTest, SharedBlocksStayShared) {
    const Bytes in{1, 2, 3, 4};
    std::size_t size = 0;
    // Area 2 index 0 is block 158, whose storage is shared with 159, so the same four bytes must
    // read back through 159.
    ASSERT_EQ(CopyBlockIn(*state, 2, 0, in, size), 1);  // block 158
    EXPECT_EQ(BlockBytes(*state, 159), in);
    ASSERT_EQ(CopyBlockIn(*state, 3, 1, Pattern(27, 9), size), 1);  // block 179
    EXPECT_EQ(BlockBytes(*state, 178), Pattern(27, 9));
}

TEST_F(BlockCopyTest, PlacesOutsideTheDirectoryAndShortBuffersAreRefused) {
    FillEveryBlock();
    // A copy of the whole image taken before the refusals, compared at the end to show that no
    // refused call wrote anything.
    const auto before = std::make_unique<DataImage>(state->image);
    struct Case {
        int area;
        int index;
        std::size_t buffer;
    };
    const Case cases[] = {
        {-1, 0, 8}, {4, 0, 8},    {0, -1, 8}, {0, 119, 8},  // area 0 has 119 blocks
        {1, 39, 8}, {2, 20, 8},   {3, 2, 64}, {100, 0, 8},
        {0, 0, 3},  {2, 11, 100},  // block 0 has 4 bytes, block 169 133,480
    };
    for (const Case& c : cases) {
        Bytes buffer(c.buffer, 0x55);
        // Each refused call must reset 77 to 0, in and out alike.
        std::size_t size = 77;
        EXPECT_EQ(CopyBlockIn(*state, c.area, c.index, buffer, size), 0)
            << c.area << " " << c.index;
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(CopyBlockOut(*state, c.area, c.index, buffer, size), 0);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(buffer, Bytes(c.buffer, 0x55));
    }
    EXPECT_TRUE(state->image == *before);
}

TEST_F(BlockCopyTest, GroupSizes) {
    struct Case {
        int group;
        std::size_t size;
    };
    const Case cases[] = {
        {1, 41247},
        {2, 173684},
        {4, 133480},
        {8, 27},
        {48, 40311},
        {153, 191348},  // the unpacking of group 2
        {9, 181298},
        {10, 0x9000},
        {11, 108},
        {12, 0},
        {-1, 0},
        // Counted from the directory: the area 0 blocks 0-105 and 116-118, area 2 2-8 and 11-13,
        // 1-8 and 11-13, 14-18.
        {0, 40311},
        {5, 144414},
        {6, 144418},
        {7, 29250},
        {3, 40311 + 41247 + 173684},
        {51, 40311 + 41247 + 191348},
    };
    // The compound groups are sums of their parts: group 3 is groups 0, 1 and 2, and 51 is groups
    // 0, 1 and 153. Unknown numbers such as -1 and 12 report 0.
    for (const Case& c : cases) EXPECT_EQ(BlockGroupSize(c.group), c.size) << c.group;
}

TEST_F(BlockCopyTest, GroupsPackAndUnpackBackToBack) {
    FillEveryBlock();
    auto target = std::make_unique<ProgrammingState>();
    for (int group : {1, 4, 5, 6, 8}) {
        // Ten spare bytes, so the reported size must be exactly BlockGroupSize and not the buffer
        // length.
        Bytes packed(BlockGroupSize(group) + 10, 0);
        std::size_t size = 0;
        ASSERT_EQ(SerializeBlockGroup(*state, group, packed, size), 1) << group;
        EXPECT_EQ(size, BlockGroupSize(group));
        std::size_t read = 0;
        ASSERT_EQ(DeserializeBlockGroup(*target, group, packed, read), 1) << group;
        EXPECT_EQ(read, size);
    }
    // Groups 1, 4, 5, 6 and 8 cover area 1 from index 1, area 2 indexes 1-8 and 11-13, area 3
    // index 1; blocks 119, 158 and 178 share storage with 120, 159 and 179.
    for (int b = 0; b < kBlockCount; ++b) {
        const bool covered = (b >= 119 && b <= 157) || (b >= 159 && b <= 166) ||
                             (b >= 169 && b <= 171) || b == 158 || b >= 178;
        // Outside the groups the fresh target keeps its starting bytes, which differ from the
        // patterned source, so equality marks exactly the covered blocks.
        EXPECT_EQ(BlockBytes(*target, b) == BlockBytes(*state, b), covered) << b;
    }

    // Group 1 lays its blocks back to back: block 120 first, then 121.
    Bytes packed(BlockGroupSize(1));
    std::size_t size = 0;
    ASSERT_EQ(SerializeBlockGroup(*state, 1, packed, size), 1);
    EXPECT_TRUE(
        std::ranges::equal(Bytes(packed.begin(), packed.begin() + 2048), BlockBytes(*state, 120)));
    EXPECT_TRUE(std::ranges::equal(Bytes(packed.begin() + 2048, packed.begin() + 2048 + 96),
                                   BlockBytes(*state, 121)));
}

TEST_F(BlockCopyTest, UnpackingListsAndRefusals) {
    FillEveryBlock();
    std::size_t size = 0;
    // Group 7 unpacks the paged-button block (area 2 index 10) before the key tables.
    const Bytes source = Pattern(16384 + 29250, 5);
    auto target = std::make_unique<ProgrammingState>();
    ASSERT_EQ(DeserializeBlockGroup(*target, 7, source, size), 1);
    EXPECT_EQ(size, 16384u + 29250u);
    // The key-table part starts right after the 16384 bytes, and block 172 takes the first 2 bytes
    // of it.
    EXPECT_EQ(BlockBytes(*target, 168), Bytes(source.begin(), source.begin() + 16384));
    EXPECT_EQ(BlockBytes(*target, 172), Bytes(source.begin() + 16384, source.begin() + 16386));

    // A group-2 pack is shorter than what its unpacking reads: refused, nothing changed.
    Bytes packed(BlockGroupSize(2));
    ASSERT_EQ(SerializeBlockGroup(*state, 2, packed, size), 1);
    auto fresh = std::make_unique<ProgrammingState>();
    EXPECT_EQ(DeserializeBlockGroup(*fresh, 2, packed, size), 0);
    EXPECT_EQ(size, 0u);
    // The fresh state's block 160 is still all zero, so the refusal came before any write.
    EXPECT_TRUE(std::ranges::all_of(fresh->image.Block(160), [](auto b) { return b == 0; }));

    struct Case {
        int group;
        std::size_t buffer;
    };
    // Groups 48, 51, 11 and 9 are refused although each buffer is larger than BlockGroupSize
    // reports. Group 1 is one byte short of 41247, and group 12 has size 0.
    for (const Case& c : {Case{48, 50000}, Case{51, 400000}, Case{11, 200}, Case{9, 200000},
                          Case{1, 41246}, Case{12, 10}}) {
        Bytes out(c.buffer, 0x5A);
        size = 1;
        EXPECT_EQ(SerializeBlockGroup(*state, c.group, out, size), 0) << c.group;
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(out, Bytes(c.buffer, 0x5A));
    }
    // One byte short of group 4's size is enough for the unpacking to be refused.
    Bytes short_source(BlockGroupSize(4) - 1, 1);
    EXPECT_EQ(DeserializeBlockGroup(*fresh, 4, short_source, size), 0);
    EXPECT_EQ(DeserializeBlockGroup(*fresh, 11, Bytes(200), size), 0);
}

}  // namespace
}  // namespace qzs
