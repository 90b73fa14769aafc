// Slots 150-159: the two flags per unit of *600 and *331 (152), the model type, the display
// options and the per-entry settings of four entries that commands reach (153, 154), and the
// slots that no command reaches. P below is the first field position on the line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "programming/handlers/handler_support.h"
#include "programming/handlers/handlers.h"
#include "programming/handlers/shapes.h"
#include "programming/key_layout.h"
#include "programming/packed_digits.h"

namespace qzs {
namespace {

constexpr std::uint8_t kFieldRefused = 255;
constexpr std::uint8_t kUnits = 8;

// ---------------------------------------------------------------------------------------------
// Slot 152 (units 1-8): the descriptor's mask bits in a byte of unit u's block 2 record (20 bytes
// from 20(u - 1)) for the first value and in its copy eight bytes on for the second.
constexpr int kUnitFlagBlock = 2;
constexpr std::size_t kUnitRecordBytes = 20;
struct FlagPairItem {
    std::uint8_t item;
    std::uint8_t first_byte;
    std::uint8_t second_byte;
};
constexpr std::array kFlagPairs{
    FlagPairItem{1, 7, 15},  // *600
    FlagPairItem{2, 5, 13},  // *331
};

std::uint8_t& FlagByte(DataImage& image, unsigned unit, std::uint8_t byte) {
    return *image.BlockByte(kUnitFlagBlock, kUnitRecordBytes * (unit - 1u) + byte);
}

// ---------------------------------------------------------------------------------------------
// Slot 153: one digit 0-5. The start-up applies the model's key defaults from the model type byte
// (*033) and clears it again: it is not read back and makes no display characters. The display
// options reload the character table; only *044's field is read back.

constexpr std::uint8_t kModelItem = 4;
constexpr BitField kModelByte{&SetByteField, &GetByteField};

// clang-format off
constexpr std::array kDisplayOptions{
    OptionRow{.item = 2, .place = ThroughPointer(40), .field = kBits02, .min = 0, .max = 5, .reloads_characters = true},  // *044
    OptionRow{.item = kModelItem, .place = InBlock(kModelTypeBlock, 0), .field = kModelByte, .min = 0, .max = 5, .read_back = false},  // *033
    OptionRow{.item = 5, .place = InSetting(SettingByte::kDisplayOption), .field = kLowNibble, .min = 0, .max = 5, .read_back = false, .reloads_characters = true},  // *036
    OptionRow{.item = 6, .place = InSetting(SettingByte::kDisplayOption), .field = kHighNibble, .min = 0, .max = 5, .read_back = false, .reloads_characters = true},  // *037
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Slot 154: four entries c (1-4). *9230 keeps a nibble each in block 80 bytes 17-18 (odd c the
// low nibble); *9244 the low nibble of byte 1 of c's 4-byte entry of block 7, *9273 two codes in
// bytes 2 and 3 of it.

enum class EntryItem : std::uint8_t { kNibble = 2, kValue = 3, kCode = 4 };

constexpr std::uint8_t kEntries = 4;
constexpr int kEntryNibbleBlock = 80;
constexpr std::size_t kEntryNibbleByte = 17;
constexpr std::uint8_t kEntryNibbleRefused = 6;
constexpr int kEntryBlock = 7;
constexpr std::size_t kEntryBytes = 4;

struct EntryPlace {
    std::uint8_t* byte = nullptr;
    BitField field{};
    std::uint8_t data = 0;  // line position of the data
};

EntryPlace EntryByte(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t c = ParseByteField(record, p, 1, 1, kEntries);
    if (c == kFieldRefused) return {};
    auto entry = BlockBytes(state.image, kEntryBlock, kEntryBytes * (c - 1u), kEntryBytes);
    if (entry.empty()) return {};
    switch (static_cast<EntryItem>(CurrentDescriptor(state).SubType())) {
        case EntryItem::kNibble:
            return {state.image.BlockByte(kEntryNibbleBlock, kEntryNibbleByte + (c - 1u) / 2),
                    c % 2 == 1 ? kLowNibble : kHighNibble, static_cast<std::uint8_t>(p + 2)};
        case EntryItem::kValue:
            return {&entry[1], kLowNibble, static_cast<std::uint8_t>(p + 2)};
        case EntryItem::kCode: {
            const std::uint8_t f = ParseByteField(record, p + 2, 1, 0, 1);
            if (f == kFieldRefused) return {};
            return {&entry[2 + f], {}, static_cast<std::uint8_t>(p + 4)};
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Slots that no command reaches. Their descriptors give no field layout, so the data follow the
// common one: the value at P (slots 150, 151), a key and "-" or a last key, then the value
// (slot 155), a group key then the value (slot 159).

// Slot 155: entries 1-8, 16-byte records of block 53. The item picks the field: 1 byte 45 bits
// 0-2, 2 byte 45 bits 4-6, 3 byte 46 bits 0-2, 4 byte 46 bits 4-6 (the main unit's choice between
// them is not known).
constexpr int kSlot155Block = 53;
constexpr std::size_t kSlot155RecordBytes = 16;
constexpr std::uint8_t kSlot155Entries = 8;

// The field of entry e's record; no byte when it lies past the block (records 7 and 8 would
// reach bytes 141-142 and 157-158 of a block of 128).
template <std::size_t kByte, const BitField& kField>
UnitTarget Slot155Field(ProgrammingState& state, std::uint8_t e) {
    auto bytes = BlockBytes(state.image, kSlot155Block, kSlot155RecordBytes * (e - 1u) + kByte, 1);
    return {bytes.empty() ? nullptr : bytes.data(), kField};
}

// clang-format off
constexpr std::array kSlot155{
    UnitRangeRow{.item = 1, .highest = kSlot155Entries, .unit = &Slot155Field<45, kBits02>, .min = 0, .max = 7},
    UnitRangeRow{.item = 2, .highest = kSlot155Entries, .unit = &Slot155Field<45, kBits46>, .min = 0, .max = 7},
    UnitRangeRow{.item = 3, .highest = kSlot155Entries, .unit = &Slot155Field<46, kBits02>, .min = 0, .max = 7},
    UnitRangeRow{.item = 4, .highest = kSlot155Entries, .unit = &Slot155Field<46, kBits46>, .min = 0, .max = 7},
};

// Slot 150 (no command): a value 1-12 into the low nibble of the byte that pointer entry 63 plus
// descriptor byte 11 names.
constexpr std::array kSlot150{
    OptionRow{.item = 0, .place = ThroughPointer(63), .field = kLowNibble, .digits = 2, .min = 1, .max = 12, .marks_system = true},
};
// clang-format on

// Slot 159: low nibble of block 41 byte 20a + 13 for groups 1-7.
constexpr int kSlot159Block = 41;
constexpr std::size_t kSlot159Stride = 20;
constexpr std::size_t kSlot159Byte = 13;
constexpr std::uint8_t kGroups = 7;

std::uint8_t* Slot159Byte(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t a = ParseByteField(record, FirstFieldPosition(state), 2, 1, kGroups);
    if (a == kFieldRefused) return nullptr;
    return state.image.BlockByte(kSlot159Block, kSlot159Stride * a + kSlot159Byte);
}

}  // namespace

// --- Slot 151 --------------------------------------------------------------------------------
// Hand-written: a value 0-255 kept outside the blocks, read in two parts (the byte parser keeps
// 255 for a refusal).

std::uint8_t StoreHandler151(ProgrammingState& state, TerminalRecord& record) {
    // Three digits read as hundreds and the rest, since the byte parser keeps 255 for a refusal.
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t hundreds = ParseByteField(record, p, 1, 0, 2);
    const std::uint8_t rest = ParseByteField(record, p + 1, 2, 0, 99);
    if (hundreds == kFieldRefused || rest == kFieldRefused) return kHandlerRejected;
    const unsigned value = hundreds * 100u + rest;
    if (value > 255) return kHandlerRejected;
    state.image.Setting(SettingByte::kSlot151) = static_cast<std::uint8_t>(value);
    MarkSystemModified(state.modified);
    return kHandlerAccepted;
}

std::uint8_t ShowHandler151(ProgrammingState& state, TerminalRecord& record) {
    AppendNumber(record, state.image.Setting(SettingByte::kSlot151), 3, 10);
    return kHandlerAccepted;
}

// --- Slot 152 --------------------------------------------------------------------------------
// Hand-written: two flags per unit in two bytes, read back unevenly. Only the first byte is read
// back: a bit left set after clearing stops the walk at once, a bit left clear after setting lets
// it finish and answers the mismatch at the end.

std::uint8_t StoreHandler152(ProgrammingState& state, TerminalRecord& record) {
    const CommandDescriptor& d = CurrentDescriptor(state);
    const FlagPairItem* item = FindItem(kFlagPairs, d.SubType());
    if (item == nullptr) return kHandlerRejected;
    UnitRange range;
    if (!ParseUnitRange(state, record, kUnits, range)) return kHandlerRejected;
    const ValuePair values = ParseValuePair(record, range.data, 0, 1);
    if (values.Refused()) return kHandlerRejected;
    std::uint8_t answer = kHandlerAccepted;
    for (unsigned unit = range.first; unit <= range.last; ++unit) {
        const bool ok =
            SetMaskBits(FlagByte(state.image, unit, item->first_byte), d.Mask(), values.first);
        SetMaskBits(FlagByte(state.image, unit, item->second_byte), d.Mask(), values.second);
        if (!ok && values.first == 0) return kHandlerMismatch;
        if (!ok) answer = kHandlerMismatch;
    }
    return answer;
}

std::uint8_t ShowHandler152(ProgrammingState& state, TerminalRecord& record) {
    const CommandDescriptor& d = CurrentDescriptor(state);
    const FlagPairItem* item = FindItem(kFlagPairs, d.SubType());
    const std::uint8_t unit = ParseSingleUnit(state, record, kUnits);
    if (item == nullptr || unit == kFieldRefused) return kHandlerRejected;
    AppendMaskFlag(record, FlagByte(state.image, unit, item->first_byte), d.Mask());
    record.line.Append(',');
    AppendMaskFlag(record, FlagByte(state.image, unit, item->second_byte), d.Mask());
    return kHandlerAccepted;
}

// --- Slot 153 --------------------------------------------------------------------------------
// Its store is the option rows'. The show stays its own for the model type: the whole byte holds
// whatever the main unit left there and is shown as one character even above 15, where an option
// field answers the mismatch.

std::uint8_t ShowHandler153(ProgrammingState& state, TerminalRecord& record) {
    if (CurrentDescriptor(state).SubType() != kModelItem) {
        return ShowOptionField(state, record, kDisplayOptions);
    }
    const std::uint8_t* byte = state.image.BlockByte(kModelTypeBlock, 0);
    if (byte == nullptr) return kHandlerRejected;
    AppendDigit(record, *byte);
    return kHandlerAccepted;
}

// --- Slot 154 --------------------------------------------------------------------------------
// Hand-written: three kinds under one entry key: a nibble whose side the key's oddness picks
// (value 6 refused), a digit, and a two-character code under a second key.

std::uint8_t StoreHandler154(ProgrammingState& state, TerminalRecord& record) {
    const EntryPlace place = EntryByte(state, record);
    if (place.byte == nullptr) return kHandlerRejected;
    if (place.field.set == nullptr) {
        const std::uint8_t code = ParseByteField(record, place.data, 2, 10, 24);
        if (code == kFieldRefused || !PassesCodeFilter(CodeFilterB, code)) return kHandlerRejected;
        PackTwoCharCode(record, place.data, *place.byte);
        return VerifyTwoCharCode(record, place.data, *place.byte);
    }
    const bool nibble =
        CurrentDescriptor(state).SubType() == static_cast<std::uint8_t>(EntryItem::kNibble);
    const std::uint8_t value = ParseByteField(record, place.data, 1, 0, nibble ? 7 : 9);
    if (value == kFieldRefused || (nibble && value == kEntryNibbleRefused)) return kHandlerRejected;
    place.field.set(value, *place.byte);
    return place.field.get(*place.byte) == value ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowHandler154(ProgrammingState& state, TerminalRecord& record) {
    const EntryPlace place = EntryByte(state, record);
    if (place.byte == nullptr) return kHandlerRejected;
    if (place.field.get == nullptr) {
        AppendTwoCharCode(record, *place.byte);
    } else {
        AppendDigit(record, place.field.get(*place.byte));
    }
    return kHandlerAccepted;
}

// --- Slot 155 --------------------------------------------------------------------------------
// The show and the walk are the unit range rows'. The store is special twice: every entry of the
// range must have its byte inside the block before anything is written (the rows refuse only
// when the walk reaches the entry), and the display characters are made again once after the
// walk, whatever it answered.

std::uint8_t StoreHandler155(ProgrammingState& state, TerminalRecord& record) {
    const UnitRangeRow* row = FindItem(kSlot155, CurrentDescriptor(state).SubType());
    UnitRange range;
    if (row == nullptr || !ParseUnitRange(state, record, row->highest, range) ||
        ParseByteField(record, range.data, row->digits, row->min, row->max) == kFieldRefused) {
        return kHandlerRejected;
    }
    for (unsigned e = range.first; e <= range.last; ++e) {
        if (row->unit(state, static_cast<std::uint8_t>(e)).byte == nullptr) return kHandlerRejected;
    }
    const std::uint8_t answer = StoreUnitRangeField(state, record, kSlot155);
    ReloadCharacterTable(state.display_characters);
    return answer;
}

// --- Slot 159 --------------------------------------------------------------------------------
// Hand-written: one digit typed and two shown, which no keyed shape does.

std::uint8_t StoreHandler159(ProgrammingState& state, TerminalRecord& record) {
    std::uint8_t* byte = Slot159Byte(state, record);
    const std::uint8_t value =
        ParseByteField(record, static_cast<std::uint8_t>(FirstFieldPosition(state) + 3), 1, 0, 9);
    if (byte == nullptr || value == kFieldRefused) return kHandlerRejected;
    SetLowNibble(value, *byte);
    return GetLowNibble(*byte) == value ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowHandler159(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t* byte = Slot159Byte(state, record);
    if (byte == nullptr) return kHandlerRejected;
    AppendNumber(record, GetLowNibble(*byte), 2, 10);
    return kHandlerAccepted;
}

// --- Slots 150, 153 and 155: option field and unit range rows ----------------------------

namespace {
constexpr std::array<ShapeSlot, 3> kShapeSlots{{
    OptionSlot<kSlot150>(150),
    {.slot = 153, .store = OptionSlot<kDisplayOptions>(153).store, .show = &ShowHandler153},
    {.slot = 155, .store = &StoreHandler155, .show = UnitRangeSlot<kSlot155>(155).show},
}};
}  // namespace

std::span<const ShapeSlot> ShapeSlots150To159() {
    return kShapeSlots;
}

}  // namespace qzs
