// The memory byte stream: growth, seeking, short reads, copying and its memory block.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/core/byte_stream.h"

namespace kp {
namespace {

// Copies the stream's memory block into a vector so whole contents compare in one check; when
// GetHGlobal fails the failure is recorded and the span stays empty, so an empty vector comes
// back.
std::vector<uint8_t> Block(const ByteStream& s) {
    std::span<const uint8_t> block;
    EXPECT_EQ(s.GetHGlobal(&block), rc::kOk);
    return {block.begin(), block.end()};
}

// Before any operation GetHGlobal fails. AddRef answers 1 and Release 0 without ending the stack
// object. QueryInterface refuses and nulls the out pointer. A seek to the end of the empty stream
// reports 0, and from then on an empty block exists.
TEST(ByteStream, BlockExistsFromTheFirstOperation) {
    ByteStream s;
    std::span<const uint8_t> block;
    EXPECT_EQ(s.GetHGlobal(&block), rc::kFailed);
    EXPECT_EQ(s.AddRef(), 1);
    EXPECT_EQ(s.Release(), 0);
    void* iface = &s;
    EXPECT_EQ(s.QueryInterface(nullptr, &iface), rc::kNotImplemented);
    EXPECT_EQ(iface, nullptr);
    uint32_t pos = 99;
    EXPECT_EQ(s.Seek(0, kSeekEnd, &pos), rc::kOk);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(s.GetHGlobal(&block), rc::kOk);
    EXPECT_TRUE(block.empty());
}

// Trace: "abcdef" fills 6 bytes; writing "XY" at 2 replaces c and d without growing. Seeking 3
// past the end gives 6+3=9, so "!" lands at index 9 and indexes 6 to 8 are zero-filled, for 10
// bytes in all.
TEST(ByteStream, WritesGrowAndOverwrite) {
    ByteStream s;
    uint32_t n = 0;
    ASSERT_EQ(s.Write("abcdef", 6, &n), rc::kOk);
    EXPECT_EQ(n, 6u);
    ASSERT_EQ(s.Seek(2, kSeekSet, nullptr), rc::kOk);  // a null position pointer is allowed
    ASSERT_EQ(s.Write("XY", 2, &n), rc::kOk);
    ASSERT_EQ(s.Seek(3, kSeekEnd, nullptr), rc::kOk);  // beyond the end: the gap reads as zeros
    ASSERT_EQ(s.Write("!", 1, &n), rc::kOk);
    EXPECT_EQ(Block(s), (std::vector<uint8_t>{'a', 'b', 'X', 'Y', 'e', 'f', 0, 0, 0, '!'}));
}

// After the short read the position sits at the end, so a further 1-byte read gets 0 and fails. A
// read of 0 bytes succeeds, and a null buffer is rejected.
TEST(ByteStream, ReadsEndShortAtTheEnd) {
    ByteStream s;
    ASSERT_EQ(s.Write("0123456789", 10, nullptr), rc::kOk);
    ASSERT_EQ(s.Seek(6, kSeekSet, nullptr), rc::kOk);
    char buf[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(s.Read(buf, 8, &got), rc::kFailed);  // short read: -1 with what was there
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, got), "6789");
    EXPECT_EQ(s.Read(buf, 1, &got), rc::kFailed);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.Read(buf, 0, &got), rc::kOk);
    EXPECT_EQ(s.Read(nullptr, 1, &got), rc::kBadPointer);
}

TEST(ByteStream, SeekOrigins) {
    ByteStream s;
    ASSERT_EQ(s.Write("0123456789", 10, nullptr), rc::kOk);
    struct SeekCase {
        int32_t offset, origin, rc;
        uint32_t position;
    };
    // Each row starts where the previous one left the position.
    const SeekCase cases[] = {
        {4, kSeekSet, rc::kOk, 4},         {3, kSeekCur, rc::kOk, 7},
        {-2, kSeekCur, rc::kOk, 5},        {-1, kSeekEnd, rc::kOk, 9},
        {5, kSeekEnd, rc::kOk, 15},        {3, 3, rc::kOutOfRange, 15},
        {-1, -1, rc::kOutOfRange, 15},     {-16, kSeekCur, rc::kNotReady, 15},
        {-1, kSeekSet, rc::kNotReady, 15},
    };
    // Each row is checked through a zero seek from the current position, which shows that a failed
    // seek leaves the position unchanged. Trace of the last two kNotReady rows: from 15, -16 would
    // give -1, and -1 from the start is also below 0.
    for (const SeekCase& c : cases) {
        uint32_t pos = 12345;
        EXPECT_EQ(s.Seek(c.offset, c.origin, &pos), c.rc) << c.offset << "/" << c.origin;
        uint32_t now = 0;
        ASSERT_EQ(s.Seek(0, kSeekCur, &now), rc::kOk);
        EXPECT_EQ(now, c.position) << c.offset << "/" << c.origin;
    }
}

// Cutting to 3 drops "def" for good; growing back to 5 adds zeros rather than restoring "de".
TEST(ByteStream, SetSizeCutsAndExtends) {
    ByteStream s;
    ASSERT_EQ(s.Write("abcdef", 6, nullptr), rc::kOk);
    ASSERT_EQ(s.SetSize(3), rc::kOk);
    EXPECT_EQ(Block(s), (std::vector<uint8_t>{'a', 'b', 'c'}));
    ASSERT_EQ(s.SetSize(5), rc::kOk);
    EXPECT_EQ(Block(s), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0}));
}

// Takes what it is given until its limit, then fails with a code of its own.
class LimitedSink final : public EngineStream {
  public:
    // Write records each requested count in pieces, even one it refuses. A piece that would take
    // data past limit_ is refused whole. Reference counts are constant, so the sink lives on the
    // stack.
    explicit LimitedSink(uint32_t limit) : limit_(limit) {}
    int32_t QueryInterface(const plat::InterfaceId*, void**) override {
        return rc::kNotImplemented;
    }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 0; }
    int32_t Read(void*, uint32_t, uint32_t*) override { return rc::kNotImplemented; }
    int32_t Write(const void* buffer, uint32_t count, uint32_t* written) override {
        pieces.push_back(count);
        // Trace at limit 2000: the first piece of 1024 is stored, then 1024+1024=2048 exceeds
        // 2000, so nothing of the second is kept.
        if (data.size() + count > limit_) {
            *written = 0;
            return rc::kFileIo;
        }
        const auto* p = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), p, p + count);
        *written = count;
        return rc::kOk;
    }
    int32_t Seek(int32_t, int32_t, uint32_t*) override { return rc::kNotImplemented; }
    int32_t SetSize(uint32_t) override { return rc::kNotImplemented; }
    int32_t CopyTo(EngineStream*, uint32_t, uint32_t*) override { return rc::kNotImplemented; }

    std::vector<uint8_t> data;
    std::vector<uint32_t> pieces;

  private:
    uint32_t limit_;
};

// CopyTo takes count bytes from the current position, or fewer when the end comes first, and hands
// them to the destination in pieces of at most 1024. So 3000 splits as 1024+1024+952, and from
// 2500 only 500 remain. The reported count covers only what was accepted before a failure.
TEST(ByteStream, CopyToGoesInPiecesAndStops) {
    std::vector<uint8_t> bytes(3000);
    // The uint8_t values wrap, repeating 0 to 255 along the 3000 bytes.
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    struct CopyCase {
        uint32_t start, count, limit;
        int32_t rc;
        uint32_t written;
        std::vector<uint32_t> pieces;
        const char* why;
    };
    const CopyCase cases[] = {
        {0, 3000, 100000, rc::kOk, 3000, {1024, 1024, 952}, "whole stream in 1024-byte pieces"},
        {100, 1500, 100000, rc::kOk, 1500, {1024, 476}, "count bytes from the position"},
        {2500, 1000, 100000, rc::kOk, 500, {500}, "stops at the end of the stream"},
        {3000, 10, 100000, rc::kOk, 0, {}, "nothing left"},
        {0, 3000, 2000, rc::kFileIo, 1024, {1024, 1024}, "the destination's failure is the result"},
    };
    for (const CopyCase& c : cases) {
        ByteStream s;
        ASSERT_EQ(s.Write(bytes.data(), 3000, nullptr), rc::kOk);
        ASSERT_EQ(s.Seek(static_cast<int32_t>(c.start), kSeekSet, nullptr), rc::kOk);
        LimitedSink sink(c.limit);
        // Starting at 99 shows that CopyTo sets the count even when nothing is copied.
        uint32_t written = 99;
        EXPECT_EQ(s.CopyTo(&sink, c.count, &written), c.rc) << c.why;
        EXPECT_EQ(written, c.written) << c.why;
        EXPECT_EQ(sink.pieces, c.pieces) << c.why;
        ASSERT_GE(sink.data.size(), c.written) << c.why;
        EXPECT_TRUE(
            std::equal(sink.data.begin(), sink.data.begin() + c.written, bytes.begin() + c.start))
            << c.why;
    }
    ByteStream s;
    // A null destination is rejected before anything is read.
    EXPECT_EQ(s.CopyTo(nullptr, 1, nullptr), rc::kBadPointer);
}

}  // namespace
}  // namespace kp
