// Slots 0-9: the generic bit flag, the small option fields and the handlers with tables of their
// own. P below is the first field position on the line (4, or 5 after a four-digit command).
// Bit fields are read back through their getter, since a setter leaves a value it does not list
// as 0; a whole byte written from a checked value reads back as written and is not read again.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "programming/handlers/handler_support.h"
#include "programming/handlers/handlers.h"
#include "programming/handlers/shapes.h"
#include "programming/packed_digits.h"
#include "programming/port_codecs.h"

namespace qzs {
namespace {

constexpr std::uint8_t kFieldRefused = 255;

// ---------------------------------------------------------------------------------------------
// Slot 0: one bit flag per command. Descriptor byte 10 is the item, byte 11 the pointer entry,
// byte 12 the mask.

// Items 1, 2 and 6 reach block 3, block 40 and block 55 through the pointer table; every other
// item names one fixed byte. Items listed nowhere (11 among them, whose byte is not known) have
// no place and are refused.
// clang-format off
constexpr std::array kFlagItems{
    MaskFlagRow{.item = 1, .place = ThroughPointer(0)},
    MaskFlagRow{.item = 2, .place = ThroughPointer(32)},
    MaskFlagRow{.item = 6, .place = ThroughPointer(40)},
    MaskFlagRow{.item = 5, .place = InBlock(6, 0)},
    MaskFlagRow{.item = 12, .place = InBlock(40, 36)},
    MaskFlagRow{.item = 13, .place = InBlock(78, 8)},
    MaskFlagRow{.item = 14, .place = InBlock(139, 0)},
    MaskFlagRow{.item = 16, .place = InBlock(139, 2)},
    MaskFlagRow{.item = 21, .place = InBlock(132, 2)},
    MaskFlagRow{.item = 24, .place = InBlock(103, 0)},
    MaskFlagRow{.item = 28, .place = InBlock(80, 9)},
    MaskFlagRow{.item = 29, .place = InBlock(80, 20)},
    MaskFlagRow{.item = 32, .place = InBlock(80, 12)},
    MaskFlagRow{.item = 33, .place = InBlock(80, 12)},
    MaskFlagRow{.item = 36, .place = InBlock(80, 45)},
    MaskFlagRow{.item = 37, .place = InBlock(80, 45)},
    MaskFlagRow{.item = 38, .place = InBlock(80, 45)},
    MaskFlagRow{.item = 41, .place = InSetting(SettingByte::k9307)},
    MaskFlagRow{.item = 43, .place = InBlock(3, 14)},
    MaskFlagRow{.item = 45, .place = InSetting(SettingByte::k9403)},
    MaskFlagRow{.item = 46, .place = InSetting(SettingByte::k706)},
    MaskFlagRow{.item = 47, .place = InSetting(SettingByte::k9411)},
    MaskFlagRow{.item = 48, .place = InSetting(SettingByte::k405)},
    MaskFlagRow{.item = 50, .place = InSetting(SettingByte::k189)},
    MaskFlagRow{.item = 51, .place = InBlock(139, 5)},
    MaskFlagRow{.item = 52, .place = InBlock(132, 3)},
    MaskFlagRow{.item = 60, .place = InSetting(SettingByte::k427)},
    MaskFlagRow{.item = 61, .place = InSetting(SettingByte::k429)},
    MaskFlagRow{.item = 62, .place = InBlock(80, 47)},
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Slots 4 and 8: one digit into a small field of a byte, the byte and field chosen by the item.

// *092 keeps four levels as whole bytes.
constexpr std::array<std::uint8_t, 4> kLevelBytes{0x02, 0x07, 0x0A, 0x0F};
constexpr std::uint8_t kNoLevel = 0xFF;

void SetLevelByte(std::uint8_t value, std::uint8_t& byte) {
    byte = value < kLevelBytes.size() ? kLevelBytes[value] : 0;
}

// A byte that is none of the four levels (it can arrive in loaded data) has no digit to show.
std::uint8_t GetLevelByte(std::uint8_t byte) {
    for (std::size_t level = 0; level < kLevelBytes.size(); ++level) {
        if (kLevelBytes[level] == byte) return static_cast<std::uint8_t>(level);
    }
    return kNoLevel;
}

constexpr BitField kLevelByte{&SetLevelByte, &GetLevelByte};

// Items 1 (speed-dial row mode), 3-7 and 18 serve no command, and their fields are not known:
// they have no row and are refused. *189 (item 16) and *621 (item 10) are not read back.
// clang-format off
constexpr std::array kSlot4Items{
    OptionRow{.item = 15, .place = InSetting(SettingByte::k9307), .field = kBits01, .min = 0, .max = 2},  // *122
    OptionRow{.item = 16, .place = InSetting(SettingByte::k189), .field = kBits45, .min = 0, .max = 2, .read_back = false},  // *189
    OptionRow{.item = 12, .place = InBlock(80, 12), .field = kBits45, .min = 0, .max = 2},  // *412
    OptionRow{.item = 2, .place = ThroughPointer(0), .field = kBits45, .min = 0, .max = 2},  // *521
    OptionRow{.item = 10, .place = InBlock(80, 9), .field = kBits67, .min = 0, .max = 1, .read_back = false},  // *621
    OptionRow{.item = 8, .place = InBlock(80, 13), .field = kBits45, .min = 0, .max = 3},  // *688
    OptionRow{.item = 9, .place = InBlock(80, 12), .field = kBits01, .min = 0, .max = 3},  // *689
    OptionRow{.item = 19, .place = InSetting(SettingByte::k822), .field = kBits45, .min = 0, .max = 2},  // *822
    OptionRow{.item = 17, .place = InSetting(SettingByte::k822), .field = kBits67, .min = 0, .max = 2},  // *859
};
// clang-format on

// Items 1-6 name their byte through the pointer entry, 8-10 through entry + 32, 12-13 through
// entry + 40; the rest name a fixed byte. Item 14 (entry + 63) serves no command and its field is
// not known: it has no row and is refused.
// clang-format off
constexpr std::array kSlot8Items{
    OptionRow{.item = 1, .place = ThroughPointer(0), .field = kBits01, .min = 0, .max = 3},  // *091, *846
    OptionRow{.item = 2, .place = ThroughPointer(0), .field = kBits45, .min = 0, .max = 3},  // *508, *522
    OptionRow{.item = 3, .place = ThroughPointer(0), .field = kBits23, .min = 0, .max = 3},  // *095, *847
    OptionRow{.item = 4, .place = ThroughPointer(0), .field = kBits45, .min = 0, .max = 3},  // *096
    OptionRow{.item = 5, .place = ThroughPointer(0), .field = kBits34, .min = 0, .max = 3},  // *093
    OptionRow{.item = 6, .place = ThroughPointer(0), .field = kLevelByte, .min = 0, .max = 3},  // *092
    OptionRow{.item = 7, .place = InBlock(3, 7), .field = kBits67, .min = 0, .max = 3},  // *094
    OptionRow{.item = 8, .place = ThroughPointer(32), .field = kBits45, .min = 0, .max = 3},  // *348
    OptionRow{.item = 9, .place = ThroughPointer(32), .field = kBits23, .min = 0, .max = 3},  // *725, *9224
    OptionRow{.item = 10, .place = ThroughPointer(32), .field = kBits01, .min = 0, .max = 3},  // *373
    OptionRow{.item = 12, .place = ThroughPointer(40), .field = kBits67, .min = 0, .max = 3},  // *851
    OptionRow{.item = 13, .place = ThroughPointer(40), .field = kBits45, .min = 0, .max = 3},  // *132
    OptionRow{.item = 15, .place = InBlock(6, 0), .field = kBits45, .min = 0, .max = 3},  // *9206
    OptionRow{.item = 16, .place = InBlock(40, 1), .field = kBits45, .min = 0, .max = 3},  // *723
    OptionRow{.item = 17, .place = InBlock(40, 4), .field = kBits67, .min = 0, .max = 3},  // *816
    OptionRow{.item = 20, .place = InBlock(78, 8), .field = kBits01, .min = 0, .max = 3},  // *9531
    OptionRow{.item = 21, .place = InBlock(139, 3), .field = kLowNibble, .min = 0, .max = 3},  // *028
    OptionRow{.item = 24, .place = InBlock(80, 45), .field = kBits01, .min = 0, .max = 3},  // *317
    OptionRow{.item = 25, .place = InSetting(SettingByte::k673), .field = kBits46, .min = 0, .max = 5},  // *705
    OptionRow{.item = 26, .place = InSetting(SettingByte::k187), .field = kBits01, .min = 0, .max = 3},  // *187
    OptionRow{.item = 27, .place = InSetting(SettingByte::k189), .field = kBits02, .min = 1, .max = 2},  // *406
    OptionRow{.item = 29, .place = InSetting(SettingByte::k9439), .field = kBits01, .min = 0, .max = 3},  // *9439
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Slot 1 (*332): two flags (bytes 4 and 5 of a 12-byte row of block 54) over a range of rows.

constexpr int kRowFlagBlock = 54;
constexpr std::size_t kRowFlagRowBytes = 12;
constexpr std::uint8_t kRowFlagRows = 24;

std::span<std::uint8_t> RowFlagRow(DataImage& image, std::uint8_t row) {
    return BlockBytes(image, kRowFlagBlock, kRowFlagRowBytes * (row - 1u), kRowFlagRowBytes);
}

// ---------------------------------------------------------------------------------------------
// Slot 3: the port code of a position, one byte per key.

struct PortCodeItem {
    std::uint8_t item;
    std::uint8_t block;
    std::uint16_t base;
    std::uint8_t stride;
    std::uint8_t key_min;
    std::uint8_t key_max;
};

constexpr std::array kPortCodeItems{
    PortCodeItem{1, 3, 41, 1, 1, 2},    // *001: block 3 bytes 42-43, the memory-view terminals
    PortCodeItem{2, 139, 5, 1, 1, 2},   // *316: block 139 bytes 6-7
    PortCodeItem{3, 80, 51, 39, 0, 3},  // *9228: block 80 bytes 51, 90, 129, 168
};

std::uint8_t* PortCodeByte(ProgrammingState& state, const TerminalRecord& record) {
    const PortCodeItem* row = FindItem(kPortCodeItems, CurrentDescriptor(state).SubType());
    if (row == nullptr) return nullptr;
    const std::uint8_t key =
        ParseByteField(record, FirstFieldPosition(state), 1, row->key_min, row->key_max);
    if (key == kFieldRefused) return nullptr;
    return state.image.BlockByte(row->block, row->base + std::size_t{row->stride} * key);
}

// The key, its "-", then a position 1YY (ParsePosition1).
constexpr PortCodeRow kSlot3{
    .key = &PortCodeByte, .position_at = 2, .positions = {&ParsePosition1, &MapSlotCode, false}};

// ---------------------------------------------------------------------------------------------
// Slot 5 (*9319): a two-bit value per half of a 24-entry row of block 34, two values per byte.

constexpr int kHalfFieldBlock = 34;
// [entry odd][second half]: even entries use the high half of the byte.
constexpr std::array<std::array<BitField, 2>, 2> kHalfFields{
    {{kBits67, kBits45}, {kBits23, kBits01}}};

KeyedTarget ParseHalfFieldKey(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t a = ParseByteField(record, p, 1, 0, 2);
    const std::uint8_t b = ParseByteField(record, p + 2, 2, 0, 23);
    const std::uint8_t c = ParseByteField(record, p + 5, 1, 0, 1);
    if (a == kFieldRefused || b == kFieldRefused || c == kFieldRefused) return {};
    return {state.image.BlockByte(kHalfFieldBlock, 12u * a + b / 2u), kHalfFields[b % 2][c]};
}

// Keys a (0-2), b (0-23), c (0-1), then the value 1-3.
constexpr KeyedRow kSlot5{.key = &ParseHalfFieldKey, .value_at = 7, .min = 1, .max = 3};

// ---------------------------------------------------------------------------------------------
// Slot 7: tables of port codes, rows of entries.

struct PortTableItem {
    std::uint8_t item;
    std::uint8_t block;
    std::uint8_t row_digits;
    std::uint8_t row_min;
    std::uint8_t row_max;
    std::uint8_t first_row_offset;  // offset of row row_min in the block
    std::uint8_t row_stride;
    std::uint8_t entry_digits;
    std::uint8_t entry_count;
    bool second_bank_only;  // positions of the first bank are refused
    bool unique_code;       // a code stands once: it leaves every row before it is stored
};

constexpr std::array kPortTableItems{
    // *9200: block 6, row r (1-5) at 8 + 20(r - 1), ten entries.
    PortTableItem{1, 6, 1, 1, 5, 8, 20, 2, 10, false, false},
    // *9201: the ten entries after them.
    PortTableItem{2, 6, 1, 1, 5, 18, 20, 2, 10, false, false},
    // *9392: block 85, row r (0-3) at 2 + 4r, four entries.
    PortTableItem{101, 85, 2, 0, 3, 2, 4, 1, 4, true, true},
};

constexpr std::uint8_t kPortTablePositionOffset = 5;  // both layouts: "r,ee-" and "rr,e-"

std::span<std::uint8_t> PortTableRow(DataImage& image, const PortTableItem& row, std::uint8_t r) {
    return BlockBytes(image, row.block,
                      row.first_row_offset + std::size_t{row.row_stride} * (r - row.row_min),
                      row.entry_count);
}

struct PortTableKey {
    const PortTableItem* item = nullptr;
    std::span<std::uint8_t> entries;
    std::uint8_t entry = 0;
};

// The item's row and entry from the key fields; no item when a key is out of range.
PortTableKey ParsePortTableKey(ProgrammingState& state, const TerminalRecord& record,
                               std::uint8_t entry_min) {
    const PortTableItem* row = FindItem(kPortTableItems, CurrentDescriptor(state).SubType());
    if (row == nullptr) return {};
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t r = ParseByteField(record, p, row->row_digits, row->row_min, row->row_max);
    const std::uint8_t e = ParseByteField(record, p + row->row_digits + 1, row->entry_digits,
                                          entry_min, row->entry_count);
    if (r == kFieldRefused || e == kFieldRefused) return {};
    auto entries = PortTableRow(state.image, *row, r);
    if (entries.empty()) return {};
    return {row, entries, e};
}

// ---------------------------------------------------------------------------------------------
// Slots 2, 6 and 9 serve no command of the table; they are kept as the main unit has them. No
// descriptor gives their field layout, so it follows the common one: slot 2 five one-digit data
// fields at P, P + 2, ... P + 8; slot 6 the key at P and up to sixteen digits from P + 2; slot 9
// the key at P and two two-digit values at P + 2 and P + 5. Their shows list the values with ","
// between them, in the order they are entered.

// Slot 2: four flags and a value 0-6 in block 20 byte 30, then a change mark in block 147.
constexpr int kFlagSetBlock = 20;
constexpr std::size_t kFlagSetByte = 30;
constexpr std::array<std::uint8_t, 4> kFlagSetMasks{0x80, 0x40, 0x20, 0x10};
// The change mark's byte is not named; the first byte of the block is taken.
constexpr int kFlagSetMarkBlock = 147;
constexpr std::size_t kFlagSetMarkByte = 0;

// Slot 6: sixteen dial digits, low nibble first, in 8 bytes of block 45 per key 0-2.
constexpr int kDialRowBlock = 45;
constexpr std::size_t kDialRowBytes = 8;

// Slot 9: two values 0-99 per key 0-3 in block 44: bytes k and k + 4 for sub-type 1, k + 8 and
// k + 12 for the others.
constexpr int kValuePairBlock = 44;

std::uint8_t* ValuePairByte(ProgrammingState& state, std::uint8_t key, std::size_t second) {
    const std::size_t base = CurrentDescriptor(state).SubType() == 1 ? 0 : 8;
    return state.image.BlockByte(kValuePairBlock, base + key + 4 * second);
}

}  // namespace

// --- Slot 1 ----------------------------------------------------------------------------------
// Line: first row (2 digits), then either "-" at once (one row) or the last row (2 digits) and
// "-"; then the first value and an optional second one that defaults to the first.

// Hand-written: two mask flags of each row over a range of rows, the second repeating the first
// when left out; the mask flag shape takes one byte and one value.
std::uint8_t StoreHandler001(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t first = ParseByteField(record, p, 2, 1, kRowFlagRows);
    if (first == kFieldRefused) return kHandlerRejected;
    std::uint8_t last = first;
    std::uint8_t data = p + 4;
    if (record.line.At(p + 3) != '-') {
        // A one-digit last row reads as a digit and "-": refused here.
        last = ParseByteField(record, p + 3, 2, first, kRowFlagRows);
        if (last == kFieldRefused) return kHandlerRejected;
        data = p + 6;
    }
    const std::uint8_t value1 = ParseByteField(record, data, 1, 0, 1);
    const std::uint8_t value2 =
        record.line.At(data + 2u) != ' ' ? ParseByteField(record, data + 2, 1, 0, 1) : value1;
    if (value1 == kFieldRefused || value2 == kFieldRefused) return kHandlerRejected;

    const std::uint8_t mask = CurrentDescriptor(state).Mask();
    for (unsigned row = first; row <= last; ++row) {
        auto bytes = RowFlagRow(state.image, static_cast<std::uint8_t>(row));
        if (bytes.empty()) return kHandlerRejected;
        const bool ok1 = SetMaskBits(bytes[4], mask, value1);
        const bool ok2 = SetMaskBits(bytes[5], mask, value2);
        if (!ok1 || !ok2) return kHandlerMismatch;
    }
    return kHandlerAccepted;
}

std::uint8_t ShowHandler001(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t row = ParseByteField(record, p, 2, 1, kRowFlagRows);
    if (row == kFieldRefused || record.line.At(p + 3) != '-') return kHandlerRejected;
    auto bytes = RowFlagRow(state.image, row);
    if (bytes.empty()) return kHandlerRejected;
    const std::uint8_t mask = CurrentDescriptor(state).Mask();
    AppendMaskFlag(record, bytes[4], mask);
    record.line.Append(',');
    AppendMaskFlag(record, bytes[5], mask);
    return kHandlerAccepted;
}

// --- Slot 2 ----------------------------------------------------------------------------------

// Hand-written: four flags and a value of one byte, all checked before any is written, then a
// change mark in another block.
std::uint8_t StoreHandler002(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    std::array<std::uint8_t, kFlagSetMasks.size()> flags{};
    for (std::size_t i = 0; i < flags.size(); ++i) {
        flags[i] = ParseByteField(record, static_cast<std::uint8_t>(p + 2 * i), 1, 0, 1);
        if (flags[i] == kFieldRefused) return kHandlerRejected;
    }
    const std::uint8_t value = ParseByteField(record, p + 8, 1, 0, 6);
    if (value == kFieldRefused) return kHandlerRejected;

    std::uint8_t& byte = *state.image.BlockByte(kFlagSetBlock, kFlagSetByte);
    bool ok = true;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        ok = SetMaskBits(byte, kFlagSetMasks[i], flags[i]) && ok;
    }
    SetBits02(value, byte);
    if (!ok || GetBits02(byte) != value) return kHandlerMismatch;
    *state.image.BlockByte(kFlagSetMarkBlock, kFlagSetMarkByte) = 1;
    return kHandlerAccepted;
}

std::uint8_t ShowHandler002(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t byte = *state.image.BlockByte(kFlagSetBlock, kFlagSetByte);
    for (std::uint8_t mask : kFlagSetMasks) {
        AppendMaskFlag(record, byte, mask);
        record.line.Append(',');
    }
    AppendDigit(record, GetBits02(byte));
    return kHandlerAccepted;
}

// --- Slot 6 ----------------------------------------------------------------------------------

// Hand-written: the digits are kept low nibble first and "00" alone clears the entry; the dial
// digit shape keeps the first digit in the high nibble.
std::uint8_t StoreHandler006(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t key = ParseByteField(record, p, 1, 0, 2);
    if (key == kFieldRefused) return kHandlerRejected;
    auto bytes = BlockBytes(state.image, kDialRowBlock, kDialRowBytes * key, kDialRowBytes);
    const std::uint8_t data = p + 2;
    const DisplayLine& line = record.line;
    if (line.At(data) == '0' && line.At(data + 1u) == '0' &&
        (line.At(data + 2u) == ' ' || line.At(data + 2u) == '\0')) {
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        return kHandlerAccepted;
    }
    PackDialDigitsLowFirst(record, 16, data, bytes);
    return VerifyDialDigitsLowFirst(record, 16, data, bytes);
}

std::uint8_t ShowHandler006(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t key = ParseByteField(record, FirstFieldPosition(state), 1, 0, 2);
    if (key == kFieldRefused) return kHandlerRejected;
    UnpackDialDigitsLowFirst(
        record, 16, BlockBytes(state.image, kDialRowBlock, kDialRowBytes * key, kDialRowBytes));
    return kHandlerAccepted;
}

// --- Slot 7 ----------------------------------------------------------------------------------
// Row and entry keys, then a position read by ParsePosition72. Entry 0 with "000" clears the
// row; a code moves into its entry.

// Hand-written: entry 0 with "000" clears a row, *9392 refuses the first bank, and a code stands
// once in *9392's table.
std::uint8_t StoreHandler007(ProgrammingState& state, TerminalRecord& record) {
    const PortTableKey key = ParsePortTableKey(state, record, 0);
    if (key.item == nullptr) return kHandlerRejected;
    const std::uint8_t position = ParsePosition72(
        record, static_cast<std::uint8_t>(FirstFieldPosition(state) + kPortTablePositionOffset));
    if (position == kPositionRefused) return kHandlerRejected;
    if (key.item->second_bank_only && position >= 1 && position <= kFirstBankCapacity) {
        return kHandlerRejected;
    }
    const std::uint8_t code = MapSlotCodeWide(position);
    if (position != 0 && (code == 0 || code == kPositionRefused)) return kHandlerRejected;

    if (key.entry == 0) {
        if (position != 0) return kHandlerRejected;
        std::fill(key.entries.begin(), key.entries.end(), std::uint8_t{0});
        return kHandlerAccepted;
    }
    if (key.item->unique_code && code != 0) {
        for (std::uint8_t r = key.item->row_min; r <= key.item->row_max; ++r) {
            auto entries = PortTableRow(state.image, *key.item, r);
            auto held = std::find(entries.begin(), entries.end(), code);
            if (held != entries.end()) *held = 0;  // the first entry of each row that holds it
        }
    }
    key.entries[key.entry - 1u] = code;
    return kHandlerAccepted;
}

std::uint8_t ShowHandler007(ProgrammingState& state, TerminalRecord& record) {
    const PortTableKey key = ParsePortTableKey(state, record, 1);
    if (key.item == nullptr) return kHandlerRejected;
    AppendPortCode(record, key.entries[key.entry - 1u]);
    return kHandlerAccepted;
}

// --- Slot 9 ----------------------------------------------------------------------------------

// Hand-written: two two-digit values per key, their bytes chosen by the sub-type.
std::uint8_t StoreHandler009(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t key = ParseByteField(record, p, 1, 0, 3);
    const std::uint8_t first = ParseByteField(record, p + 2, 2, 0, 99);
    const std::uint8_t second = ParseByteField(record, p + 5, 2, 0, 99);
    if (key == kFieldRefused || first == kFieldRefused || second == kFieldRefused) {
        return kHandlerRejected;
    }
    *ValuePairByte(state, key, 0) = first;
    *ValuePairByte(state, key, 1) = second;
    return kHandlerAccepted;
}

std::uint8_t ShowHandler009(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t key = ParseByteField(record, FirstFieldPosition(state), 1, 0, 3);
    if (key == kFieldRefused) return kHandlerRejected;
    AppendNumber(record, *ValuePairByte(state, key, 0), 2, 10);
    record.line.Append(',');
    AppendNumber(record, *ValuePairByte(state, key, 1), 2, 10);
    return kHandlerAccepted;
}

// --- Slots 0, 3, 4, 5 and 8: rows of the mask flag, port code, option and keyed field shapes

namespace {
constexpr std::array<ShapeSlot, 5> kShapeSlots{{
    MaskFlagSlot<kFlagItems>(0),
    PortCodeSlot<kSlot3>(3),
    OptionSlot<kSlot4Items>(4),
    KeyedSlot<kSlot5>(5),
    OptionSlot<kSlot8Items>(8),
}};
}  // namespace

std::span<const ShapeSlot> ShapeSlots000To009() {
    return kShapeSlots;
}

}  // namespace qzs
