// The byte view every decoder of untrusted bytes reads through: its one bounds check must hold
// for sums and products of 32-bit fields that would wrap, and no read may leave the bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "base/byte_view.h"

namespace {

using qzs::base::ByteView;

// 0x01 0x02 ... 0x08: each field's value is worked out by hand from these bytes.
constexpr std::array<uint8_t, 8> kBytes = {0x01, 0x02, 0x03, 0x04, 0x85, 0x86, 0x87, 0x88};

// Each row is checked against the same eight bytes, and its `why` names it when the check fails.
TEST(ByteView, Holds) {
    struct Row {
        uint64_t offset;
        uint64_t length;
        bool holds;
        const char* why;
    };
    // kMax makes offset + length wrap modulo 2^64. 1 + kMax gives 0 and kMax + 2 gives 1, and both
    // are within 8, so a check that adds first would pass both rows.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // Last row: 0xFFFFFFFF * 4 is 0x3FFFFFFFC, which fits in 64 bits. The span would end at
    // 0x400000000, far past 8; computed in 32 bits, that end would wrap to 0.
    const Row rows[] = {
        {.offset = 0, .length = 8, .holds = true, .why = "the whole"},
        {.offset = 8, .length = 0, .holds = true, .why = "nothing at the very end"},
        {.offset = 9, .length = 0, .holds = false, .why = "nothing beyond the end"},
        {.offset = 4, .length = 5, .holds = false, .why = "one byte over"},
        {.offset = 1, .length = kMax, .holds = false, .why = "a length whose sum would wrap"},
        {.offset = kMax, .length = 2, .holds = false, .why = "an offset whose sum would wrap"},
        {.offset = 0xFFFFFFFFull * 4,
         .length = 4,
         .holds = false,
         .why = "a 32-bit count times 4, as a record's count gives it"},
    };
    const ByteView view(kBytes);
    for (const Row& r : rows) {
        EXPECT_EQ(view.Holds(r.offset, r.length), r.holds) << r.why;
    }
}

TEST(ByteView, ReadsLittleEndianAndZeroBeyondTheEnd) {
    struct Row {
        uint64_t at;
        uint32_t u32;
        int32_t i32;
        uint16_t u16;
        int16_t i16;
        const char* why;
    };
    // At 4, the bytes 85 86 87 88 read low first give 0x88878685. As int32 that is 0x88878685 −
    // 2^32 = −0x7778797B, and the 16-bit 0x8685 is −0x797B. At 5, the 16-bit read 86 87 gives
    // 0x8786, which is −0x787A.
    const Row rows[] = {
        {.at = 0,
         .u32 = 0x04030201,
         .i32 = 0x04030201,
         .u16 = 0x0201,
         .i16 = 0x0201,
         .why = "low byte first"},
        {.at = 4,
         .u32 = 0x88878685,
         .i32 = -0x7778797B,
         .u16 = 0x8685,
         .i16 = -0x797B,
         .why = "the sign bit set"},
        {.at = 5,
         .u32 = 0,
         .i32 = 0,
         .u16 = 0x8786,
         .i16 = -0x787A,
         .why = "a 32-bit field past the end, a 16-bit one inside"},
        {.at = 7, .u32 = 0, .i32 = 0, .u16 = 0, .i16 = 0, .why = "one byte left"},
        {.at = 0xFFFFFFFFFFFFFFFEull,
         .u32 = 0,
         .i32 = 0,
         .u16 = 0,
         .i16 = 0,
         .why = "an offset that wraps when the field's size is added"},
    };
    const ByteView view(kBytes);
    // Every width is read at each offset, so one row shows one width failing while another
    // succeeds.
    for (const Row& r : rows) {
        EXPECT_EQ(view.U32(r.at), r.u32) << r.why;
        EXPECT_EQ(view.I32(r.at), r.i32) << r.why;
        EXPECT_EQ(view.U16(r.at), r.u16) << r.why;
        EXPECT_EQ(view.I16(r.at), r.i16) << r.why;
    }
    // Offset 7 is the last byte. At 8 a one-byte field no longer fits, so the read gives 0.
    EXPECT_EQ(view.U8(7), 0x88);
    EXPECT_EQ(view.U8(8), 0);
}

TEST(ByteView, PartsInsideOrNone) {
    const ByteView view(kBytes);
    // Sub(2, 3) covers offsets 2 to 4, whose first byte is 0x03.
    EXPECT_EQ(view.Sub(2, 3).size(), 3u);
    EXPECT_EQ(view.Sub(2, 3).front(), 0x03);
    // 6 + 3 is 9, past 8.
    EXPECT_TRUE(view.Sub(6, 3).empty()) << "a part reaching past the end is none, not a cut one";
    EXPECT_TRUE(view.Sub(0, 0).empty());

    // From(6) keeps 0x87 0x88, so the little-endian U16 is 0x8887. A U32 needs four bytes where
    // two remain.
    const ByteView tail = view.From(6);
    EXPECT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail.U16(0), 0x8887);
    EXPECT_EQ(tail.U32(0), 0u) << "the part's own end bounds its reads";
    EXPECT_EQ(view.From(8).size(), 0u);
    // An offset past the end gives an empty view, the same as From(8).
    EXPECT_EQ(view.From(9).size(), 0u);
    // A default view holds no bytes, and its reads give 0 like any read past the end.
    EXPECT_EQ(ByteView().U32(0), 0u);
}

}  // namespace
