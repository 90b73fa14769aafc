// Little-endian fields of untrusted bytes (metafile records, font tables): one bounds check that
// every reader of such bytes uses, and reads that never leave the bytes, so that a decoder that
// trusted a field it should have checked reads zeros instead of memory beyond the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qzs::base {

class ByteView {
  public:
    constexpr ByteView() = default;
    constexpr explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    constexpr size_t size() const { return bytes_.size(); }
    constexpr std::span<const uint8_t> bytes() const { return bytes_; }

    // [offset, offset + length) lies inside the bytes. In 64 bits, so that no sum or product of
    // 32-bit fields a caller passes wraps around.
    constexpr bool Holds(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    // A field that does not lie wholly inside reads as 0.
    constexpr uint8_t U8(uint64_t at) const { return Holds(at, 1) ? bytes_[at] : 0; }
    constexpr uint16_t U16(uint64_t at) const {
        if (!Holds(at, 2)) return 0;
        return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    constexpr int16_t I16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    constexpr uint32_t U32(uint64_t at) const {
        if (!Holds(at, 4)) return 0;
        return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8 |
               uint32_t{bytes_[at + 2]} << 16 | uint32_t{bytes_[at + 3]} << 24;
    }
    constexpr int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }

    // The bytes [offset, offset + length); empty when they do not lie wholly inside.
    constexpr std::span<const uint8_t> Sub(uint64_t offset, uint64_t length) const {
        if (!Holds(offset, length)) return {};
        return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
    }
    // From offset to the end; empty when offset lies beyond it.
    constexpr ByteView From(uint64_t offset) const {
        if (offset > bytes_.size()) return {};
        return ByteView(bytes_.subspan(static_cast<size_t>(offset)));
    }

  private:
    std::span<const uint8_t> bytes_;
};

}  // namespace qzs::base
