/*
 * Implements the engine's memory stream as a byte vector plus a 64-bit cursor that Read, Write,
 * Seek and CopyTo share and move. Read, Write, Seek, SetSize and CopyTo mark the stream created
 * once their argument checks pass. GetHGlobal hands out the vector's bytes only after that has
 * happened. CopyTo pulls bytes through Read and pushes them to the destination's Write in a loop.
 */
#include "engine/core/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace kp {

namespace {

// Positions and sizes are handed out as 32-bit values, so the stream never grows beyond that.
constexpr uint64_t kMaxSize = std::numeric_limits<uint32_t>::max();

}  // namespace

int32_t ByteStream::QueryInterface(const plat::InterfaceId*, void** out) {
    if (out) *out = nullptr;
    return rc::kNotImplemented;
}

int32_t ByteStream::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (read) *read = 0;
    if (!buffer && count != 0) return rc::kBadPointer;
    Touch();
    // After a seek past the end, position_ can exceed the size, so available is 0 rather than
    // wrapping. Example: 10 bytes, position 8, count 5 copies 2 bytes, sets *read to 2 and answers
    // kFailed.
    const uint64_t available = position_ < data_.size() ? data_.size() - position_ : 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    if (n != 0) std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return n == count ? rc::kOk : rc::kFailed;
}

int32_t ByteStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    if (!buffer && count != 0) return rc::kBadPointer;
    Touch();
    if (count == 0) return rc::kOk;
    const uint64_t end = position_ + count;
    // position_ never exceeds kMaxSize and count fits in 32 bits, so the 64-bit sum cannot wrap;
    // an end past 32 bits is refused before any allocation.
    if (end > kMaxSize) return rc::kOutOfMemory;
    try {
        // resize zero-fills the gap left by a seek. Example: 4 bytes, position 10, writing 3 grows
        // the stream to 13 bytes, and bytes 4 to 9 are zero.
        if (end > data_.size()) data_.resize(end);
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    }
    std::memcpy(data_.data() + position_, buffer, count);
    position_ = end;
    if (written) *written = count;
    return rc::kOk;
}

int32_t ByteStream::Seek(int32_t offset, int32_t origin, uint32_t* newPosition) {
    int64_t base = 0;
    switch (origin) {
        case kSeekSet:
            base = 0;
            break;
        case kSeekCur:
            base = static_cast<int64_t>(position_);
            break;
        case kSeekEnd:
            base = static_cast<int64_t>(data_.size());
            break;
        default:
            // An unknown origin returns before Touch, so it does not mark the stream created.
            return rc::kOutOfRange;
    }
    Touch();
    const int64_t target = base + offset;
    // The offset is added in 64 bits. Example: kSeekCur with -5 at position 3 gives -3, which is
    // refused and leaves the position unchanged.
    if (target < 0 || static_cast<uint64_t>(target) > kMaxSize) return rc::kNotReady;
    position_ = static_cast<uint64_t>(target);
    if (newPosition) *newPosition = static_cast<uint32_t>(position_);
    return rc::kOk;
}

int32_t ByteStream::SetSize(uint32_t size) {
    Touch();
    try {
        data_.resize(size);
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    }
    return rc::kOk;
}

int32_t ByteStream::CopyTo(EngineStream* destination, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    if (!destination) return rc::kBadPointer;
    Touch();
    uint8_t piece[1024];
    uint32_t total = 0;
    while (total < count) {
        uint32_t got = 0;
        Read(piece, std::min<uint32_t>(sizeof piece, count - total), &got);
        // The loop ends when no bytes come back, not when Read answers kFailed, so a short final
        // read still passes its bytes on.
        if (got == 0) break;
        uint32_t put = 0;
        const int32_t rc = destination->Write(piece, got, &put);
        // total counts what the destination accepted, so *written reflects a partial write before
        // the failing code is returned.
        total += put;
        if (written) *written = total;
        if (rc != rc::kOk) return rc;
    }
    return rc::kOk;
}

int32_t ByteStream::GetHGlobal(std::span<const uint8_t>* block) const {
    if (!block) return rc::kBadPointer;
    if (!created_) {
        *block = {};
        return rc::kFailed;
    }
    *block = std::span<const uint8_t>(data_.data(), data_.size());
    return rc::kOk;
}

}  // namespace kp
