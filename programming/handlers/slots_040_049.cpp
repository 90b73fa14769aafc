// Slots 40-49 and 104: the entries of *9234/*9235, the group members of *731 and *362, the
// port codes of *084, the unit codes of *081, single options (*724, *503, *130, *625) and the
// system speed-dial number of *126. Fields follow the command number's "=", each with one
// separator after it, so two-digit fields begin at offsets 0, 3 and 6.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "programming/factory_defaults.h"
#include "programming/handlers/handler_support.h"
#include "programming/handlers/handlers.h"
#include "programming/handlers/shapes.h"
#include "programming/number_index.h"
#include "programming/packed_digits.h"
#include "programming/port_codecs.h"
#include "programming/table_clear.h"

namespace qzs {
namespace {

constexpr std::uint8_t kFieldRefused = 255;

// ---------------------------------------------------------------------------------------------
// Slot 40: entry n (0-3) of block 80 at 39 n: a digit in the low nibble of byte 49 (*9234) and a
// two-character code in byte 81 (*9235).
constexpr int kEntryBlock = 80;
constexpr std::size_t kEntryStride = 39;
constexpr std::size_t kEntryDigitByte = 49;
constexpr std::size_t kEntryCodeByte = 81;

// Entry n's byte at `kByte`.
template <std::size_t kByte>
std::uint8_t* EntryByte(DataImage& image, std::uint8_t n) {
    return image.BlockByte(kEntryBlock, kEntryStride * n + kByte);
}

// Codes and values under a key: the entry n, then its digit (*9234) or its code (*9235).
// clang-format off
constexpr std::array kSlot40{
    KeyedCodeRow{.item = 1, .key_digits = 1, .key_min = 0, .key_max = 3, .byte = &EntryByte<kEntryDigitByte>, .kind = KeyedCodeKind::kValue, .field = kLowNibble, .digits = 1, .min = 0, .max = 9},  // *9234
    KeyedCodeRow{.item = 2, .key_digits = 1, .key_min = 0, .key_max = 3, .byte = &EntryByte<kEntryCodeByte>, .kind = KeyedCodeKind::kCode, .code = {.min = 9, .max = 24, .filter = CodeFilterB}},  // *9235
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Slot 41 (*731 is item 2) and slot 104 (no command): members of groups 1-3.
// clang-format off
constexpr std::array kMemberRows41{
    MemberRow{.item = 1, .table = MemberTable::kBlock68, .positions = kMemberPositions, .highest = 30},
    MemberRow{.item = 2, .table = MemberTable::k731, .positions = kMemberPositions, .highest = 30},
};
constexpr std::array kMemberRows104{
    MemberRow{.item = 1, .table = MemberTable::kBlock67, .positions = kMemberRowEntries, .highest = 24},
    MemberRow{.item = 2, .table = MemberTable::kBlock72, .positions = kMemberRowEntries, .highest = 3},
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Slot 42 (*362): rows 1-3 of block 38 (96 bytes from 96 r), entries 1-30 in bytes 0-29, values
// 0-24; value v's entry of block 37 (6 bytes from 6(v - 1)) has bit r of its byte 4 set while v
// stands in row r.
constexpr int kValueRowBlock = 38;
constexpr std::size_t kValueRowBytes = 96;
constexpr std::uint8_t kHighestRowValue = 24;
constexpr int kRowMaskBlock = 37;

std::uint8_t* RowMask(DataImage& image, std::uint8_t value) {
    // A value above 24 (from loaded data) has no entry of its own in block 37.
    if (value < 1 || value > kHighestRowValue) return nullptr;
    return image.BlockByte(kRowMaskBlock, 6u * (value - 1u) + 4u);
}

// Clears row r's bit of the value's mask; false when it stays set.
bool ClearRowBit(DataImage& image, std::uint8_t value, std::uint8_t row) {
    std::uint8_t* mask = RowMask(image, value);
    if (mask == nullptr) return true;
    return SetMaskBits(*mask, static_cast<std::uint8_t>(1u << row), 0);
}

// ---------------------------------------------------------------------------------------------
// Slot 43 (*084): rows 1-7 of block 39 (24 bytes from 24 a), entries 1-10 in bytes 0-9 holding
// port codes; a code stands at most once in rows 0-7.
constexpr int kPortRowBlock = 39;
constexpr std::size_t kPortRowBytes = 24;
constexpr std::uint8_t kPortRows = 7;
constexpr std::uint8_t kPortEntries = 10;

// ---------------------------------------------------------------------------------------------
// Slot 44 (*081): keys 0-16 and 27-54 name a byte of block 15 holding a code of one or two dial
// digits; block 14 holds, for each first digit (1-9, '0' as 10), the number of further digits in
// its bits 0-1 (the other bits come with loaded data and are not a count).
constexpr int kUnitCodeBlock = 15;
constexpr int kDigitCountBlock = 14;
constexpr std::uint8_t kRemoveCodeKey = 99;
constexpr std::uint8_t kSelectorUnitCodes = 1;
constexpr std::uint8_t kSelectorAll = 3;

bool IsUnitCodeKey(std::uint8_t key) {
    return key <= 16 || (key >= 27 && key <= 54);
}

// ---------------------------------------------------------------------------------------------
// Slot 45: *724 a two-character code in block 55 byte 13 (the code filter, and neither 10 nor
// 20); *503 a value 1-4 in bits 0-2 of block 80 byte 36.
// Codes and values under no key.
// clang-format off
constexpr std::array kSlot45{
    KeyedCodeRow{.item = 1, .key_digits = 0, .key_min = 0, .key_max = 0, .byte = &BlockByteAt<55, 13>, .kind = KeyedCodeKind::kCode, .code = {.min = 0, .max = 24, .filter = CodeFilterB, .refused = RefuseCodes({10, 20})}},  // *724
    KeyedCodeRow{.item = 2, .key_digits = 0, .key_min = 0, .key_max = 0, .byte = &BlockByteAt<80, 36>, .kind = KeyedCodeKind::kValue, .field = kBits02, .digits = 1, .min = 1, .max = 4},  // *503
};
// clang-format on

// Slot 46: a two-digit value per item; item 2 keeps it times 120 in a word.
constexpr BitField kWholeByte{&SetByteField, &GetByteField};
// clang-format off
constexpr std::array kByteValues{
    OptionRow{.item = 1, .place = InBlock(3, 8), .field = kWholeByte, .digits = 2, .min = 0, .max = 99, .read_back = false},  // *130
    OptionRow{.item = 3, .place = InBlock(35, 3), .field = kWholeByte, .digits = 2, .min = 0, .max = 99, .read_back = false},  // no command
    OptionRow{.item = 5, .place = InBlock(80, 11), .field = kWholeByte, .digits = 2, .min = 1, .max = 15, .read_back = false},  // *625
};
// clang-format on
constexpr std::uint8_t kWordItem = 2;  // no command: block 20, bytes 4-5
constexpr int kWordBlock = 20;
constexpr std::size_t kWordByte = 4;
constexpr std::uint16_t kWordUnit = 120;

// ---------------------------------------------------------------------------------------------
// Slot 47 (*126): system speed-dial rows 0-599 of block 169, 71 bytes each; bytes 0-5 the first
// 12 digits low nibble first, bytes 6-11 digits 13-24.
constexpr int kSpeedDialBlock = 169;
constexpr std::size_t kSpeedDialRecordBytes = 71;
constexpr std::uint16_t kSystemRows = 600;
constexpr std::uint8_t kTypedDigits = 12;
constexpr std::size_t kFirstDigitsBytes = 6;
constexpr int kIndexModeSystemRows = 2;

// The three-digit row; the two-digit form (a "-" after two digits) belongs to the 80-row layout,
// which this handler never takes.
std::uint16_t SpeedDialRow(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    if (record.line.At(p + 2u) == '-') return 0xFFFF;
    return ParseDigitWord(record, p, 3, 0, kSystemRows - 1);
}

std::span<std::uint8_t> SpeedDialNumber(DataImage& image, std::uint16_t row) {
    return BlockBytes(image, kSpeedDialBlock, kSpeedDialRecordBytes * row, 2 * kFirstDigitsBytes);
}

// Slot 48 (no command): three dial digits in block 40 bytes 28-29.
constexpr int kDialBlock = 40;
constexpr std::size_t kDialByte = 28;

}  // namespace

// Slots 41 and 104 are rows of the group member shape, 40 and 45 rows of codes and values under
// a key: the handler table takes their pairs from here.
std::span<const ShapeSlot> ShapeSlots040To049() {
    static constexpr std::array kSlots{KeyedCodeSlot<kSlot40>(40), MemberSlot<kMemberRows41>(41),
                                       KeyedCodeSlot<kSlot45>(45), MemberSlot<kMemberRows104>(104)};
    return kSlots;
}

// --- Slot 42 ---------------------------------------------------------------------------------
// Hand-written: besides the row's byte, a value keeps a bit per row in its block 37 entry, set and
// cleared as it comes and goes; no shape keeps such a second record.

std::uint8_t StoreHandler042(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t row_number = ParseByteField(record, p, 2, 1, kMemberGroups);
    const std::uint8_t entry = ParseByteField(record, p + 3, 2, 0, kMemberRowEntries);
    const std::uint8_t value = ParseByteField(record, p + 6, 2, 0, kHighestRowValue);
    if (row_number == kFieldRefused || entry == kFieldRefused || value == kFieldRefused) {
        return kHandlerRejected;
    }
    auto row =
        BlockBytes(state.image, kValueRowBlock, kValueRowBytes * row_number, kMemberRowEntries);
    if (row.empty()) return kHandlerRejected;
    if (entry == 0) {
        if (value != 0) return kHandlerRejected;
        for (std::uint8_t& b : row) {
            const std::uint8_t old = b;
            b = 0;
            if (b != 0) return kHandlerMismatch;
            if (old != 0 && !ClearRowBit(state.image, old, row_number)) return kHandlerMismatch;
        }
        return kHandlerAccepted;
    }
    if (value != 0) TakeOutOfGroupRows(state.image, row_number, entry, entry);
    const std::uint8_t old = row[entry - 1u];
    if (old != 0 && IsValueUnusedInRow(state.image, row_number, entry, old) &&
        !ClearRowBit(state.image, old, row_number)) {
        return kHandlerMismatch;
    }
    row[entry - 1u] = value;
    if (value == 0) return row[entry - 1u] == 0 ? kHandlerAccepted : kHandlerMismatch;
    std::uint8_t* mask = RowMask(state.image, value);
    const bool set = SetMaskBits(*mask, static_cast<std::uint8_t>(1u << row_number), 1);
    return set ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowHandler042(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t row_number = ParseByteField(record, p, 2, 1, kMemberGroups);
    const std::uint8_t entry = ParseByteField(record, p + 3, 2, 1, kMemberRowEntries);
    if (row_number == kFieldRefused || entry == kFieldRefused) return kHandlerRejected;
    AppendNumber(record,
                 *state.image.BlockByte(kValueRowBlock, kValueRowBytes * row_number + entry - 1u),
                 2, 10);
    return kHandlerAccepted;
}

// --- Slot 43 ---------------------------------------------------------------------------------
// Hand-written: a code stands once, so it leaves every row (row 0 too) before it is written.

std::uint8_t StoreHandler043(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t row = ParseByteField(record, p, 2, 1, kPortRows);
    const std::uint8_t entry = ParseByteField(record, p + 3, 2, 1, kPortEntries);
    const std::uint8_t index = ParsePosition72(record, p + 6);
    if (row == kFieldRefused || entry == kFieldRefused || index == kFieldRefused) {
        return kHandlerRejected;
    }
    const std::uint8_t code = MapSlotCodeWide(index);
    // Row 0 is searched too, though no command writes it.
    for (std::uint8_t r = 0; r <= kPortRows; ++r) {
        for (std::uint8_t& b :
             BlockBytes(state.image, kPortRowBlock, kPortRowBytes * r, kPortEntries)) {
            if (b == code) b = 0;
        }
    }
    std::uint8_t& byte = *state.image.BlockByte(kPortRowBlock, kPortRowBytes * row + entry - 1u);
    byte = code;
    return byte == code ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowHandler043(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t row = ParseByteField(record, p, 2, 1, kPortRows);
    const std::uint8_t entry = ParseByteField(record, p + 3, 2, 1, kPortEntries);
    if (row == kFieldRefused || entry == kFieldRefused) return kHandlerRejected;
    AppendPortCode(record, *state.image.BlockByte(kPortRowBlock, kPortRowBytes * row + entry - 1u));
    return kHandlerAccepted;
}

// --- Slot 44 ---------------------------------------------------------------------------------
// The code k holds the first digit's value in its high nibble and the second's (0 when there is
// none) in its low nibble; n, the number of digits typed, is RemoveUnitReferences' mode.
// Hand-written: the typed length must be the one block 14 keeps for the first digit, key 99
// removes a code's references instead of storing one, and a store first removes the older ones.

std::uint8_t StoreHandler044(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t key = ParseByteField(record, p, 2, 0, 99);
    if (key == kFieldRefused) return kHandlerRejected;
    const std::uint8_t data = p + 3;
    const char first = record.line.At(data);
    const char second = record.line.At(data + 1u);
    const std::string_view typed(record.line.Text().substr(data));
    const std::uint8_t digits = CountLeadingDigits(typed, 2);
    if (digits == 0) return kHandlerRejected;
    const auto code = static_cast<std::uint8_t>(DialDigitValue(first) * 16 +
                                                (digits == 2 ? DialDigitValue(second) : 0));
    if (key == kRemoveCodeKey) {
        RemoveUnitReferences(state.image, state.modified, code, 0, digits, kSelectorUnitCodes);
        return kHandlerAccepted;
    }
    if (!IsUnitCodeKey(key)) return kHandlerRejected;
    const std::uint8_t further =
        GetBits01(*state.image.BlockByte(kDigitCountBlock, DialDigitValue(first)));
    if (digits != further + 1u) return kHandlerRejected;
    RemoveUnitReferences(state.image, state.modified, code, 0, digits, kSelectorAll);
    auto byte = BlockBytes(state.image, kUnitCodeBlock, key, 1);
    PackDialDigits(record, 2, data, byte);
    return VerifyDialDigits(record, 2, data, byte);
}

std::uint8_t ShowHandler044(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t key = ParseByteField(record, FirstFieldPosition(state), 2, 0, 54);
    if (key == kFieldRefused || !IsUnitCodeKey(key)) return kHandlerRejected;
    UnpackDialDigits(record, 2, BlockBytes(state.image, kUnitCodeBlock, key, 1));
    return kHandlerAccepted;
}

// --- Slot 46 ---------------------------------------------------------------------------------
// Option rows but for item 2, whose value is kept times 120 in a word: the one special part.

std::uint8_t StoreHandler046(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t item = CurrentDescriptor(state).SubType();
    const std::uint8_t p = FirstFieldPosition(state);
    if (item == kWordItem) {
        const std::uint8_t value = ParseByteField(record, p, 2, 0, 99);
        if (value == kFieldRefused) return kHandlerRejected;
        auto word = BlockBytes(state.image, kWordBlock, kWordByte, 2);
        const auto stored = static_cast<std::uint16_t>(value * kWordUnit);
        SetWordField(stored, word.first<2>());
        return GetWordField(word.first<2>()) == stored ? kHandlerAccepted : kHandlerMismatch;
    }
    return StoreOptionField(state, record, kByteValues);
}

std::uint8_t ShowHandler046(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t item = CurrentDescriptor(state).SubType();
    if (item == kWordItem) {
        auto word = BlockBytes(state.image, kWordBlock, kWordByte, 2);
        AppendNumber(record, static_cast<std::uint16_t>(GetWordField(word.first<2>()) / kWordUnit),
                     2, 10);
        return kHandlerAccepted;
    }
    return ShowOptionField(state, record, kByteValues);
}

// --- Slot 47 ---------------------------------------------------------------------------------
// The number is placed in the index again whatever its read-back gave, so the index always
// follows what the row holds.
// Hand-written: a number the index holds for another row is refused.

std::uint8_t StoreHandler047(ProgrammingState& state, TerminalRecord& record) {
    const std::uint16_t row = SpeedDialRow(state, record);
    if (row == 0xFFFF) return kHandlerRejected;
    const std::uint8_t data = FirstFieldPosition(state) + 4;
    std::string_view typed = record.line.Text().substr(data, kTypedDigits);
    typed = typed.substr(0, typed.find(' '));
    if (NumberIndexOf(state.image, MakeNumberText(typed), row) != kIndexNotFound) {
        return kHandlerRejected;
    }
    auto number = SpeedDialNumber(state.image, row);
    PackDialDigitsLowFirst(record, kTypedDigits, data, number.first(kFirstDigitsBytes));
    const std::uint8_t answer =
        VerifyDialDigitsLowFirst(record, kTypedDigits, data, number.first(kFirstDigitsBytes));
    for (std::uint8_t& b : number.subspan(kFirstDigitsBytes)) b = 0;
    MoveInNumberIndex(state.image, row, kIndexModeSystemRows);
    return answer;
}

std::uint8_t ShowHandler047(ProgrammingState& state, TerminalRecord& record) {
    const std::uint16_t row = SpeedDialRow(state, record);
    if (row == 0xFFFF) return kHandlerRejected;
    UnpackDialDigitsLowFirst(record, kTypedDigits,
                             SpeedDialNumber(state.image, row).first(kFirstDigitsBytes));
    return kHandlerAccepted;
}

// --- Slot 48 ---------------------------------------------------------------------------------
// The single digit 0 clears the three digits.
// Hand-written (no command): the clear leaves the low nibble of byte 29, which no digit uses.

std::uint8_t StoreHandler048(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    auto bytes = BlockBytes(state.image, kDialBlock, kDialByte, 2);
    if (record.line.At(p) == '0' && record.line.At(p + 1u) == ' ') {
        bytes[0] = 0;
        SetHighNibble(0, bytes[1]);
        return kHandlerAccepted;
    }
    PackDialDigits(record, 3, p, bytes);
    return VerifyDialDigits(record, 3, p, bytes);
}

std::uint8_t ShowHandler048(ProgrammingState& state, TerminalRecord& record) {
    UnpackDialDigits(record, 3, BlockBytes(state.image, kDialBlock, kDialByte, 2));
    return kHandlerAccepted;
}

// --- Slot 49 ---------------------------------------------------------------------------------
// No command reaches this slot, and where its entries (a flag, a value and two port positions)
// are kept is not known; storing them anywhere, and clearing the positions' earlier holders on
// their behalf, could only damage data that other commands own. Both halves refuse.

std::uint8_t StoreHandler049(ProgrammingState&, TerminalRecord&) {
    return kHandlerRejected;
}

std::uint8_t ShowHandler049(ProgrammingState&, TerminalRecord&) {
    return kHandlerRejected;
}

}  // namespace qzs
