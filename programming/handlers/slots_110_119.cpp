// Slots 110-119: the shared keyed options of slot 110 with the *615 numbers and the two-field
// *9272 and *9307, and the smaller keyed options of slots 114, 116, 117 and 119. P below is the
// first field position on the line. Slots 111, 112 and 113 serve no command and are kept as the
// main unit has them; slot 118, which no command reaches either, refuses.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "programming/character_table.h"
#include "programming/handlers/handler_support.h"
#include "programming/handlers/handlers.h"
#include "programming/handlers/shapes.h"
#include "programming/packed_digits.h"

namespace qzs {
namespace {

constexpr std::uint8_t kFieldRefused = 255;

void SetBit0(std::uint8_t value, std::uint8_t& byte) {
    SetMaskBits(byte, 0x01, value);
}
std::uint8_t GetBit0(std::uint8_t byte) {
    return byte & 0x01;
}
void SetBit1(std::uint8_t value, std::uint8_t& byte) {
    SetMaskBits(byte, 0x02, value);
}
std::uint8_t GetBit1(std::uint8_t byte) {
    return (byte >> 1) & 0x01;
}

constexpr BitField kBit0{&SetBit0, &GetBit0};
constexpr BitField kBit1{&SetBit1, &GetBit1};
constexpr BitField kWholeByte{&SetByteField, &GetByteField};

// The tables outside the blocks that keyed bytes name, byte k - 1 for key k.
std::span<std::uint8_t> Table820(DataImage& image) {
    return image.table_820;
}
std::span<std::uint8_t> Table9441(DataImage& image) {
    return image.table_9441;
}
std::span<std::uint8_t> Table9212(DataImage& image) {
    return image.table_9212;
}

// Block 85 holds 12-byte records, record k - 1 for k 1-2; block 80 repeats its fields every 39
// bytes for k 0-3. Sub-types 1, 2, 3, 5, 6, 10, 11 and 15 carry no command and have no row.
// *314 takes 1-10 for keys 1 and 2 and 1-11 for keys 3 and 4; *685 refuses 91-98.
// clang-format off
constexpr std::array kSlot110Items{
    KeyedByteRow{.item = 4, .key_min = 1, .key_max = 4, .place = InBlockByKey(148, -1, 1), .field = kLowNibble, .digits = 2, .min = 1, .max = 10, .high_key_max = 11},  // *314
    KeyedByteRow{.item = 7, .key_min = 1, .key_max = 2, .place = InBlockByKey(85, 1 - 12, 12), .field = kBits46, .min = 0, .max = 6},  // *691
    KeyedByteRow{.item = 8, .key_min = 1, .key_max = 2, .place = InBlockByKey(85, 1 - 12, 12), .field = kBits02, .min = 1, .max = 6},  // *682
    KeyedByteRow{.item = 9, .key_min = 1, .key_max = 2, .place = InBlockByKey(85, 6 - 12, 12), .field = kWholeByte, .digits = 2, .min = 1, .max = 99, .gap_min = 91, .gap_max = 98},  // *685
    KeyedByteRow{.item = 12, .key_min = 1, .key_max = 2, .place = InBlockByKey(85, 7 - 12, 12), .field = kBits01, .min = 0, .max = 3},  // *683
    KeyedByteRow{.item = 14, .key_min = 0, .key_max = 3, .place = InBlockByKey(80, 52, 39), .field = kBits02, .min = 0, .max = 6},  // *9227
    KeyedByteRow{.item = 16, .key_min = 1, .key_max = 2, .place = InBlockByKey(85, 8 - 12, 12), .field = kLowNibble, .digits = 2, .min = 1, .max = 3},  // *692
    KeyedByteRow{.item = 20, .key_min = 1, .key_max = 9, .place = InTableByKey(&Table820), .field = kBits02, .min = 0, .max = 7},  // *820
    KeyedByteRow{.item = 21, .key_min = 0, .key_max = 3, .place = InBlockByKey(80, 85, 39), .field = kBits02, .min = 0, .max = 7},  // *821
    KeyedByteRow{.item = 22, .key_min = 0, .key_max = 3, .place = InBlockByKey(80, 52, 39), .field = kBits46, .min = 0, .max = 7},  // *9229
    KeyedByteRow{.item = 23, .key_min = 1, .key_max = 3, .place = InTableByKey(&Table9441), .field = kBits02, .min = 1, .max = 4},  // *9441
};

// Block 61 holds 4-byte entries, entry k - 1 for k 1-5. The display reloads its characters after
// every store that wrote, whatever the read-back gave.
constexpr std::array kSlot114Items{
    KeyedByteRow{.item = 1, .key_min = 1, .key_max = 5, .place = InBlockByKey(61, 2 - 4, 4), .field = kBits02, .min = 0, .max = 7, .reloads_characters = true},  // *050
    KeyedByteRow{.item = 2, .key_min = 1, .key_max = 5, .place = InBlockByKey(61, 3 - 4, 4), .field = kBits02, .min = 0, .max = 7, .reloads_characters = true},  // *051
    KeyedByteRow{.item = 3, .key_min = 1, .key_max = 5, .place = InBlockByKey(61, 3 - 4, 4), .field = kBits46, .min = 0, .max = 7, .reloads_characters = true},  // *052
    KeyedByteRow{.item = 4, .key_min = 1, .key_max = 5, .place = InTableByKey(&Table9212), .field = kBits02, .min = 0, .max = 7, .reloads_characters = true},  // *9212
    KeyedByteRow{.item = 5, .key_min = 1, .key_max = 5, .place = InTableByKey(&Table9212), .field = kBits46, .min = 0, .max = 7, .reloads_characters = true},  // *9213
};

constexpr std::array kSlot116Items{
    KeyedByteRow{.item = 0, .key_min = 1, .key_max = 5, .place = InBlockByKey(61, 0 - 4, 4), .field = kBits01, .min = 0, .max = 3},  // *9202
};

constexpr std::array kSlot117Items{
    KeyedByteRow{.item = 1, .key_min = 1, .key_max = 5, .place = InBlockByKey(61, 1 - 4, 4), .field = kHighNibble, .min = 1, .max = 9},  // *9203
    KeyedByteRow{.item = 2, .key_min = 1, .key_max = 5, .place = InBlockByKey(61, 1 - 4, 4), .field = kLowNibble, .min = 1, .max = 9},  // *9204
    KeyedByteRow{.item = 3, .key_min = 1, .key_max = 3, .place = InBlockByKey(80, 13, 1), .field = kBit0, .min = 0, .max = 1},  // *9208
    KeyedByteRow{.item = 4, .key_min = 1, .key_max = 3, .place = InBlockByKey(80, 13, 1), .field = kBit1, .min = 0, .max = 1},  // *9209
};

// Slots 111 and 112 serve no command: 111 has one field whatever the sub-type, 112 two.
constexpr KeyedByteRow kSlot111Item{.item = 0, .key_min = 1, .key_max = 2, .place = InBlockByKey(63, 8, 1), .field = kBits01, .min = 0, .max = 3};
constexpr std::array kSlot112Items{
    KeyedByteRow{.item = 1, .key_min = 1, .key_max = 2, .place = InBlockByKey(64, -8, 8), .field = kBits01, .min = 0, .max = 2},
    KeyedByteRow{.item = 2, .key_min = 1, .key_max = 2, .place = InBlockByKey(98, -4, 4), .field = kWholeByte, .digits = 2, .min = 0, .max = 8},
};
// clang-format on

// Slot 113 (no command): the twelve line characters from P, blanks included, in block 62
// bytes 10-21.
constexpr int kTextBlock = 62;
constexpr std::size_t kTextByte = 10;
constexpr std::size_t kTextBytes = 12;

std::span<std::uint8_t> Text113(ProgrammingState& state, const TerminalRecord& /*record*/) {
    return BlockBytes(state.image, kTextBlock, kTextByte, kTextBytes);
}

constexpr TextRow kSlot113{.entry = &Text113, .text_at = 0};

// ---------------------------------------------------------------------------------------------
// Slot 110, sub-type 13 (*684): keys 1-4 are two bits of byte 7 of the two block-85 records.

constexpr std::uint8_t kTwoBitItem = 13;

std::uint8_t* TwoBitByte(DataImage& image, std::uint8_t k, std::uint8_t& mask) {
    mask = k % 2 == 1 ? 0x04 : 0x08;
    return image.BlockByte(85, 12u * ((k - 1u) / 2u) + 7u);
}

// Sub-types 17 (*9272) and 19 (*9307): two data fields into two places, both written before
// either is read back.
constexpr std::uint8_t k9272Item = 17;
constexpr std::uint8_t k9307Item = 19;

// Sub-type 18 (*615): sixteen dial digits per entry, rows 1-7 of 20 entries.
constexpr std::uint8_t k615Item = 18;
constexpr std::uint8_t k615Rows = 7;
constexpr std::uint8_t k615Entries = 20;
constexpr std::uint8_t k615Digits = 16;

std::uint8_t StoreTwoFields(ProgrammingState& state, const TerminalRecord& record,
                            std::uint8_t sub_type) {
    const std::uint8_t p = FirstFieldPosition(state);
    DataImage& image = state.image;
    if (sub_type == k9272Item) {
        const std::uint8_t a = ParseByteField(record, p, 1, 0, 3);
        const std::uint8_t b = ParseByteField(record, p + 2, 1, 1, 2);
        if (a == kFieldRefused || b == kFieldRefused) return kHandlerRejected;
        std::uint8_t& byte = image.Setting(SettingByte::k9272);
        SetBits01(a, byte);
        SetBits46(b, byte);
        return GetBits01(byte) == a && GetBits46(byte) == b ? kHandlerAccepted : kHandlerMismatch;
    }
    const std::uint8_t a = ParseByteField(record, p, 1, 0, 2);
    const std::uint8_t b = ParseByteField(record, p + 2, 2, 0, 15);
    if (a == kFieldRefused || b == kFieldRefused) return kHandlerRejected;
    std::uint8_t& setting = image.Setting(SettingByte::k9307);
    std::uint8_t& nibble = *image.BlockByte(3, 10);
    SetBits67(a, setting);
    SetLowNibble(b, nibble);
    return GetBits67(setting) == a && GetLowNibble(nibble) == b ? kHandlerAccepted
                                                                : kHandlerMismatch;
}

std::uint8_t ShowTwoFields(ProgrammingState& state, TerminalRecord& record, std::uint8_t sub_type) {
    DataImage& image = state.image;
    if (sub_type == k9272Item) {
        const std::uint8_t byte = image.Setting(SettingByte::k9272);
        AppendDigit(record, GetBits01(byte));
        record.line.Append(',');
        AppendDigit(record, GetBits46(byte));
        return kHandlerAccepted;
    }
    AppendDigit(record, GetBits67(image.Setting(SettingByte::k9307)));
    record.line.Append(',');
    AppendNumber(record, GetLowNibble(*image.BlockByte(3, 10)), 2, 10);
    return kHandlerAccepted;
}

std::uint8_t Store615(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t row = ParseByteField(record, p, 2, 1, k615Rows);
    const std::uint8_t entry = ParseByteField(record, p + 3, 2, 0, k615Entries);
    if (row == kFieldRefused || entry == kFieldRefused) return kHandlerRejected;
    auto& entries = state.image.numbers_615[row - 1u];
    const std::uint8_t data = p + 6;
    if (record.line.At(data) == '0' && record.line.At(data + 1u) == ' ') {
        if (entry == 0) {
            for (auto& e : entries) e.fill(0);
        } else {
            entries[entry - 1u].fill(0);
        }
        return kHandlerAccepted;
    }
    if (entry == 0) return kHandlerRejected;
    PackDialDigits(record, k615Digits, data, entries[entry - 1u]);
    return VerifyDialDigits(record, k615Digits, data, entries[entry - 1u]);
}

std::uint8_t Show615(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t row = ParseByteField(record, p, 2, 1, k615Rows);
    const std::uint8_t entry = ParseByteField(record, p + 3, 2, 1, k615Entries);
    if (row == kFieldRefused || entry == kFieldRefused) return kHandlerRejected;
    UnpackDialDigits(record, k615Digits, state.image.numbers_615[row - 1u][entry - 1u]);
    return kHandlerAccepted;
}

// Slot 119 (*144): bits 5-7 of block 55 byte 7. Sub-types 1 and 4 carry no command and refuse.
// clang-format off
constexpr std::array kSlot119Items{
    OptionRow{.item = 2, .place = InBlock(55, 7), .field = kBits57, .min = 0, .max = 6},  // *144
};
// clang-format on

}  // namespace

// --- Slot 110 --------------------------------------------------------------------------------

// Hand-written: *9272 and *9307 write two fields into two places, *615 keeps numbers under a row
// and an entry, and *684's bit comes from the key; the other items are keyed byte rows.
std::uint8_t StoreHandler110(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t sub_type = CurrentDescriptor(state).SubType();
    if (sub_type == k9272Item || sub_type == k9307Item) {
        return StoreTwoFields(state, record, sub_type);
    }
    if (sub_type == k615Item) return Store615(state, record);
    if (sub_type == kTwoBitItem) {
        const std::uint8_t p = FirstFieldPosition(state);
        const std::uint8_t k = ParseByteField(record, p, 1, 1, 4);
        const std::uint8_t v = ParseByteField(record, p + 2, 1, 0, 1);
        if (k == kFieldRefused || v == kFieldRefused) return kHandlerRejected;
        std::uint8_t mask = 0;
        std::uint8_t* byte = TwoBitByte(state.image, k, mask);
        return SetMaskBits(*byte, mask, v) ? kHandlerAccepted : kHandlerMismatch;
    }
    return StoreKeyedByte(state, record, kSlot110Items);
}

std::uint8_t ShowHandler110(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t sub_type = CurrentDescriptor(state).SubType();
    if (sub_type == k9272Item || sub_type == k9307Item) {
        return ShowTwoFields(state, record, sub_type);
    }
    if (sub_type == k615Item) return Show615(state, record);
    if (sub_type == kTwoBitItem) {
        const std::uint8_t k = ParseByteField(record, FirstFieldPosition(state), 1, 1, 4);
        if (k == kFieldRefused) return kHandlerRejected;
        std::uint8_t mask = 0;
        const std::uint8_t byte = *TwoBitByte(state.image, k, mask);
        AppendMaskFlag(record, byte, mask);
        return kHandlerAccepted;
    }
    return ShowKeyedByte(state, record, kSlot110Items);
}

// --- Slot 111 -------------------------------------------------------------------------------

// Special: slot 111 takes its one row whatever the sub-type, where the shape's slots choose a row
// by it.
std::uint8_t StoreHandler111(ProgrammingState& state, TerminalRecord& record) {
    return StoreKeyedByte(state, record, &kSlot111Item);
}

std::uint8_t ShowHandler111(ProgrammingState& state, TerminalRecord& record) {
    return ShowKeyedByte(state, record, &kSlot111Item);
}

// --- Slots 112-114, 116, 117 and 119: rows of the keyed byte, text and option field shapes --

namespace {
constexpr std::array<ShapeSlot, 6> kShapeSlots{{
    KeyedByteSlot<kSlot112Items>(112),
    TextSlot<kSlot113>(113),
    KeyedByteSlot<kSlot114Items>(114),
    KeyedByteSlot<kSlot116Items>(116),
    KeyedByteSlot<kSlot117Items>(117),
    OptionSlot<kSlot119Items>(119),
}};
}  // namespace

std::span<const ShapeSlot> ShapeSlots110To119() {
    return kShapeSlots;
}

}  // namespace qzs
