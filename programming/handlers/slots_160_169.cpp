// Slots 160-168: the key-assignment request of *030, *711 the port a port is linked to, the
// options and codes of the seven groups, a few group-wide codes, a byte over a range of ports and
// a bit over a range of entries.
// P below is the first field position on the line. A "code" is one byte holding the two typed
// characters (PackTwoCharCode); two-digit codes are first tested against a code filter.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "programming/handlers/handler_support.h"
#include "programming/handlers/handlers.h"
#include "programming/handlers/shapes.h"
#include "programming/key_assignment.h"
#include "programming/key_layout.h"
#include "programming/packed_digits.h"
#include "programming/port_codecs.h"

namespace qzs {
namespace {

constexpr std::uint8_t kFieldRefused = 255;
constexpr std::uint8_t kGroups = 7;

// ---------------------------------------------------------------------------------------------
// Places of a keyed byte: byte stride x (key - key_base) + offset of a block, byte offset of the
// key's GroupOptionRecords record, or byte offset + key of GroupOptionBytes.

struct KeyedPlace {
    enum class Table : std::uint8_t { kBlock, kRecords, kBytes };
    Table table = Table::kBlock;
    std::uint8_t block = 0;
    std::uint8_t stride = 0;
    std::uint16_t offset = 0;
};

constexpr KeyedPlace InGroupBlock(std::uint8_t block, std::uint8_t stride, std::uint16_t offset) {
    return {KeyedPlace::Table::kBlock, block, stride, offset};
}
constexpr KeyedPlace InGroupRecord(std::uint16_t offset) {
    return {KeyedPlace::Table::kRecords, 0, 0, offset};
}
constexpr KeyedPlace InGroupBytes(std::uint16_t offset) {
    return {KeyedPlace::Table::kBytes, 0, 0, offset};
}

// The byte of key index i (the key less its base); nullptr when it lies outside its table.
std::uint8_t* KeyedByte(DataImage& image, const KeyedPlace& place, unsigned i) {
    switch (place.table) {
        case KeyedPlace::Table::kBlock:
            return image.BlockByte(place.block, std::size_t{place.stride} * i + place.offset);
        case KeyedPlace::Table::kRecords:
            if (i >= image.group_option_records.size() || place.offset >= kGroupOptionRecordBytes) {
                return nullptr;
            }
            return &image.group_option_records[i][place.offset];
        case KeyedPlace::Table::kBytes:
            if (place.offset + i >= image.group_option_bytes.size()) return nullptr;
            return &image.group_option_bytes[place.offset + i];
    }
    return nullptr;
}

// The group key a (two digits 1-7) at P; nullptr when refused or without a place.
std::uint8_t* GroupByte(ProgrammingState& state, const TerminalRecord& record,
                        const KeyedPlace& place) {
    const std::uint8_t a = ParseByteField(record, FirstFieldPosition(state), 2, 1, kGroups);
    if (a == kFieldRefused) return nullptr;
    return KeyedByte(state.image, place, a);
}

// ---------------------------------------------------------------------------------------------
// Packs the two characters of a code (its CodeRule allowed it) and answers the verification (0 or
// 2).
std::uint8_t StoreCode(const TerminalRecord& record, std::uint8_t position, std::uint8_t& byte) {
    PackTwoCharCode(record, position, byte);
    return VerifyTwoCharCode(record, position, byte);
}

// ---------------------------------------------------------------------------------------------
// Slot 160 (*030): position XYY at P, key n (two digits) at P + 4, code at P + 7: two digits
// 0-69 when P + 9 is blank, else three digits 800-999.

constexpr unsigned kKeyNumberForKey31 = 99;
constexpr unsigned kLastPlainKey = 30;
constexpr unsigned kCodeOnlyKeys[] = {31, 32};  // take code 00 and make no request
constexpr unsigned kRequestCode973 = 973;
constexpr std::uint8_t kEntryKind973 = 0x1C;
constexpr std::uint8_t kEntryKindHundreds8 = 0x8C;
constexpr std::uint8_t kEntryKindHundreds9 = 0x9C;

struct KeyOfPort {
    std::uint8_t port = 0;  // 0: refused
    unsigned key = 0;       // as typed, 1-99
};

// The port (a telephone with a key layout) and the typed key number.
KeyOfPort ParseKeyOfPort(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t position = ParsePosition36(record, p);
    const std::uint8_t n = ParseByteField(record, p + 4, 2, 1, 99);
    if (position == 0 || position == kPositionRefused || n == kFieldRefused) return {};
    // A position without a port, or one whose port has no key layout, names no telephone.
    const std::uint8_t port = MapSlotCode(position);
    if (port == 0 || port > kKeyLayoutTelephones) return {};
    return {port, n};
}

// The code typed at the position; 0xFFFF when refused.
unsigned ParseRequestCode(const TerminalRecord& record, std::uint8_t position) {
    if (record.line.At(position + 2u) == ' ') {
        const std::uint8_t code = ParseByteField(record, position, 2, 0, 69);
        return code == kFieldRefused ? 0xFFFF : code;
    }
    const std::uint8_t hundreds = ParseByteField(record, position, 1, 8, 9);
    const std::uint8_t rest = ParseByteField(record, position + 1, 2, 0, 99);
    if (hundreds == kFieldRefused || rest == kFieldRefused) return 0xFFFF;
    return hundreds * 100u + rest;
}

// ---------------------------------------------------------------------------------------------
// Slot 161 (*711): "ppp-qqq", both of the wide class; byte 13 of the first port's record holds
// the second's code, 000 unlinking it. A port is never linked to itself.
constexpr int kLinkBlock = 1;
constexpr std::size_t kLinkRecordBytes = 48;
constexpr std::size_t kLinkByte = 13;

std::uint8_t* LinkedPortByte(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    if (record.line.At(p + 3u) != '-') return nullptr;
    const std::uint8_t first = ParsePosition72(record, p);
    if (first == 0 || first == kPositionRefused ||
        first == ParsePosition72(record, static_cast<std::uint8_t>(p + 4))) {
        return nullptr;
    }
    auto bytes = PortRecord(state.image, kLinkBlock, kLinkRecordBytes, MapSlotCodeWide(first));
    return bytes.empty() ? nullptr : &bytes[kLinkByte];
}

constexpr PortCodeRow kSlot161{
    .key = &LinkedPortByte, .position_at = 4, .positions = kWidePositions};

// ---------------------------------------------------------------------------------------------
// Slot 162: one bit (descriptor byte 12) of a group's byte, the group at P and the flag at P + 3;
// *608 takes group 99 as the common byte.

template <KeyedPlace kPlace>
FlagTarget GroupFlag(ProgrammingState& state, const TerminalRecord& record) {
    return {GroupByte(state, record, kPlace), 3};
}

constexpr std::uint8_t kCommonGroup = 99;

template <KeyedPlace kPlace>
FlagTarget GroupFlagOrCommon(ProgrammingState& state, const TerminalRecord& record) {
    if (ParseByteField(record, FirstFieldPosition(state), 2, kCommonGroup, kCommonGroup) ==
        kCommonGroup) {
        return {&state.image.Setting(SettingByte::kGroupOptionCommon), 3};
    }
    return GroupFlag<kPlace>(state, record);
}

constexpr std::array kSlot162{
    MaskFlagRow{.item = 1, .key = &GroupFlag<InGroupBlock(41, 20, 0)>},    // *400
    MaskFlagRow{.item = 2, .key = &GroupFlag<InGroupBlock(82, 4, 2)>},     // *627
    MaskFlagRow{.item = 3, .key = &GroupFlag<InGroupBlock(39, 24, 17)>},   // *390
    MaskFlagRow{.item = 4, .key = &GroupFlagOrCommon<InGroupRecord(14)>},  // *608
};

// ---------------------------------------------------------------------------------------------
// Slot 163: one digit into a field of a group's byte; *404 takes three flags as bits 0-2.

struct FieldItem {
    std::uint8_t item;
    KeyedPlace place;
    BitField field;
    std::uint8_t max;
};

constexpr std::array kGroupFieldItems{
    FieldItem{1, InGroupBlock(41, 20, 4), kBits23, 3},    // *382
    FieldItem{2, InGroupBlock(41, 20, 5), kBits45, 3},    // *384
    FieldItem{3, InGroupBlock(41, 20, 1), kBits23, 3},    // *391
    FieldItem{4, InGroupRecord(14), kHighNibble, 9},      // *385
    FieldItem{5, InGroupBlock(41, 20, 9), kBits45, 3},    // *606
    FieldItem{6, InGroupBlock(82, 4, 2), kBits01, 3},     // *403
    FieldItem{7, InGroupBlock(150, 84, 78), kBits01, 3},  // *686
    FieldItem{8, InGroupBlock(150, 84, 80), kBits01, 3},  // *680
    FieldItem{9, InGroupBlock(150, 84, 77), kBits01, 3},  // *394
    FieldItem{10, InGroupRecord(19), kBits02, 7},         // *404, three flags
    FieldItem{20, InGroupBytes(8), kBits01, 3},           // *604
};
constexpr std::uint8_t kThreeFlagsItem = 10;

// The item's field of group a (01-07) and the highest value it takes.
KeyedTarget GroupField(ProgrammingState& state, const TerminalRecord& record) {
    const FieldItem* row = FindItem(kGroupFieldItems, CurrentDescriptor(state).SubType());
    if (row == nullptr) return {};
    return {GroupByte(state, record, row->place), row->field, row->max};
}

// The group, then one digit after it; the item narrows the range.
constexpr KeyedRow kSlot163{.key = &GroupField, .value_at = 3, .min = 0, .max = 9};

// ---------------------------------------------------------------------------------------------
// Slot 164: code b of a group's list in GroupOptionRecords; *396 with b = 4 sets all four.

struct CodeListItem {
    std::uint8_t item;
    std::uint16_t first_byte;
    std::uint8_t b_max;  // the highest b a store takes; shows take 0-3
    CodeRule rule;
};

constexpr std::uint8_t kCodeListLength = 4;
constexpr std::array kCodeListItems{
    CodeListItem{1, 6, 4, {9, 24, CodeFilterB}},    // *396
    CodeListItem{2, 2, 3, {9, 24, CodeFilterB}},    // *395
    CodeListItem{3, 15, 3, {10, 26, CodeFilterC}},  // *687
};

// ---------------------------------------------------------------------------------------------
// Slots 165 and 166: a code or a value under a key. Most keys are a group 01-07; *9318 takes an
// entry 01-64, *9243 a digit 0-3.

// The row's byte for key k, at key index k - kBase of the place.
template <KeyedPlace kPlace, std::uint8_t kBase = 0>
std::uint8_t* KeyedPlaceByte(DataImage& image, std::uint8_t key) {
    return KeyedByte(image, kPlace, key - kBase);
}

constexpr BitField kWholeByte{&SetByteField, [](std::uint8_t byte) { return byte; }};

// clang-format off
constexpr std::array kSlot165{
    KeyedCodeRow{.item = 1, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupBlock(41, 20, 13)>, .kind = KeyedCodeKind::kCode, .code = {.min = 0, .max = 24, .filter = CodeFilterA}},  // *340
    KeyedCodeRow{.item = 3, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupBlock(41, 20, 12)>, .kind = KeyedCodeKind::kCode, .code = {.min = 0, .max = 24, .filter = CodeFilterA}},  // *504
    KeyedCodeRow{.item = 5, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupBlock(39, 24, 17)>, .kind = KeyedCodeKind::kValue, .field = kBits02, .digits = 1, .min = 0, .max = 6},  // *393
    KeyedCodeRow{.item = 6, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupRecord(10)>, .kind = KeyedCodeKind::kValue, .field = kBits02, .digits = 1, .min = 1, .max = 2},  // *401
    KeyedCodeRow{.item = 7, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupRecord(20)>, .kind = KeyedCodeKind::kValue, .field = kBits02, .digits = 1, .min = 0, .max = 6},  // *389
};

constexpr std::array kSlot166{
    KeyedCodeRow{.item = 1, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupRecord(1)>, .kind = KeyedCodeKind::kCode, .code = {.min = 0, .max = 24, .filter = CodeFilterB, .refused = RefuseCodes({10, 20})}},  // *383
    KeyedCodeRow{.item = 2, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupRecord(13)>, .kind = KeyedCodeKind::kCode, .code = {.min = 0, .max = 24, .filter = CodeFilterB, .refused = RefuseCodes({10, 20})}},  // *605
    KeyedCodeRow{.item = 3, .key_digits = 2, .key_min = 1, .key_max = 64, .byte = &KeyedPlaceByte<InGroupBlock(57, 20, 14), 1>, .kind = KeyedCodeKind::kValue, .field = kWholeByte, .digits = 2, .min = 0, .max = 99},  // *9318
    KeyedCodeRow{.item = 7, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupRecord(11)>, .kind = KeyedCodeKind::kCode, .code = {.min = 10, .max = 24, .filter = CodeFilterB}},  // *402
    KeyedCodeRow{.item = 8, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupRecord(0)>, .kind = KeyedCodeKind::kCode, .code = {.min = 0, .max = 24, .filter = CodeFilterB, .refused = RefuseCodes({7, 8})}},  // *381
    KeyedCodeRow{.item = 11, .key_digits = 1, .key_min = 0, .key_max = 3, .byte = &KeyedPlaceByte<InGroupBlock(80, 39, 86)>, .kind = KeyedCodeKind::kCode, .code = {.min = 0, .max = 24, .filter = CodeFilterB, .refused = RefuseCodes({7, 8, 9})}},  // *9243
    KeyedCodeRow{.item = 20, .key_digits = 2, .key_min = 1, .key_max = kGroups, .byte = &KeyedPlaceByte<InGroupBytes(0)>, .kind = KeyedCodeKind::kCode, .code = {.min = 0, .max = 24, .filter = CodeFilterB, .refused = RefuseCodes({7, 8, 9})}},  // *603
};
// clang-format on

// Two-key items of slot 166: *9303 (first key 1 only, sub-entry j 1-3, a value 0-99 in block 91
// byte j - 1) and *9237 (k 0-3, j 1-3, one or two dial digits in block 80 byte 81 + 39k + j).
constexpr std::uint8_t kSubEntryItem = 5;
constexpr std::uint8_t kDialPairItem = 10;
constexpr int kSubEntryBlock = 91;
constexpr int kDialPairBlock = 80;
constexpr std::size_t kDialPairBase = 81;
constexpr std::size_t kDialPairStride = 39;

// The byte of a two-key item of slot 166 and where its data begin; nullptr when refused.
std::uint8_t* TwoKeyByte(ProgrammingState& state, const TerminalRecord& record, std::uint8_t item) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t j = ParseByteField(record, p + 2, 1, 1, 3);
    if (j == kFieldRefused) return nullptr;
    if (item == kSubEntryItem) {
        if (ParseByteField(record, p, 1, 1, 1) == kFieldRefused) return nullptr;
        return state.image.BlockByte(kSubEntryBlock, j - 1u);
    }
    const std::uint8_t k = ParseByteField(record, p, 1, 0, 3);
    if (k == kFieldRefused) return nullptr;
    return state.image.BlockByte(kDialPairBlock, kDialPairBase + kDialPairStride * k + j);
}

// ---------------------------------------------------------------------------------------------
// Slot 167 (*364): a value 0-24 for every port of a wide position range, byte 0 of its 4-byte
// entry of block 140; a port whose byte does not read back makes the answer 2, the later ports
// are written all the same.

constexpr int kPortValueBlock = 140;
constexpr std::size_t kPortValueBytes = 4;
constexpr BitField kByte{&SetByteField, &GetByteField};

// clang-format off
constexpr std::array kSlot167{
    PortRangeRow{.item = 1, .positions = kWidePositions, .place = InPortRecord(140, 4, 0), .field = kByte, .digits = 2, .min = 0, .max = 24, .walk = WalkRule::kGoOn},  // *364
};
// clang-format on

// Slot 168 (*9290): bit e - 1 of block 141 byte 0 for entries 1-8; the first that does not read
// back ends the walk.
constexpr int kEntryFlagBlock = 141;
constexpr std::uint8_t kEntryFlags = 8;

constexpr std::array kSlot168{
    UnitRangeRow{.item = 0,
                 .highest = kEntryFlags,
                 .unit = &UnitBitOfBlockByte<kEntryFlagBlock, 0>,
                 .min = 0,
                 .max = 1},  // *9290
};

}  // namespace

// --- Slot 160 --------------------------------------------------------------------------------
// Hand-written: the store writes no byte; it leaves the request for whoever feeds *030, which
// assigns the key.

std::uint8_t StoreHandler160(ProgrammingState& state, TerminalRecord& record) {
    const KeyOfPort key = ParseKeyOfPort(state, record);
    const unsigned code =
        ParseRequestCode(record, static_cast<std::uint8_t>(FirstFieldPosition(state) + 7));
    if (key.port == 0 || code == 0xFFFF) return kHandlerRejected;
    // 973 is not in the list of codes a key carries, yet a key shows it (an entry of its own
    // kind) and the main unit takes it on *030: it is requested like the listed codes.
    if (!IsAssignableKeyCode(code) && code != kRequestCode973) return kHandlerRejected;
    unsigned n = key.key;
    if (n == kKeyNumberForKey31) {
        n = 31;
    } else if (n == kCodeOnlyKeys[0] || n == kCodeOnlyKeys[1]) {
        return code == 0 ? kHandlerAccepted : kHandlerRejected;
    } else if (n > kLastPlainKey) {
        return kHandlerRejected;
    }
    KeyInputBlock& input = state.key_input;
    input.notice_terminal = key.port;
    input.notice_key = static_cast<std::uint8_t>(n);
    input.notice_code = static_cast<std::uint16_t>(code);
    input.outcome = kOutcomeKeyNotice;
    return kHandlerAccepted;
}

std::uint8_t ShowHandler160(ProgrammingState& state, TerminalRecord& record) {
    const KeyOfPort key = ParseKeyOfPort(state, record);
    if (key.port == 0) return kHandlerRejected;
    unsigned n = key.key;
    if (n == kCodeOnlyKeys[0] || n == kCodeOnlyKeys[1]) {
        record.line.Append("00");
        return kHandlerAccepted;
    }
    if (n == kKeyNumberForKey31) {
        n = 31;
    } else if (n > kLastPlainKey) {
        return kHandlerRejected;
    }
    const std::uint8_t* entry = KeyEntry(state.image, key.port, n);
    if (entry == nullptr) return kHandlerRejected;
    switch (entry[0]) {
        case kFunctionCodeEntryKind:
            AppendNumber(record, entry[1], 2, 16);
            break;
        case kEntryKindHundreds8:
        case kEntryKindHundreds9:
            record.line.Append(NibbleToHexChar(entry[0] >> 4));
            AppendNumber(record, entry[1], 2, 16);
            break;
        case kEntryKind973:
            record.line.Append("973");
            break;
        default:
            record.line.Append("00");
            break;
    }
    return kHandlerAccepted;
}

// --- Slot 163 --------------------------------------------------------------------------------
// A keyed field row but for *404, whose three flags are typed apart and shown with "," between
// them: the one special part.

std::uint8_t StoreHandler163(ProgrammingState& state, TerminalRecord& record) {
    if (CurrentDescriptor(state).SubType() != kThreeFlagsItem) {
        return StoreKeyedField(state, record, kSlot163);
    }
    const FieldItem* row = FindItem(kGroupFieldItems, kThreeFlagsItem);
    std::uint8_t* byte = GroupByte(state, record, row->place);
    if (byte == nullptr) return kHandlerRejected;
    const std::uint8_t p = FirstFieldPosition(state);
    std::uint8_t value = 0;
    for (unsigned f = 0; f < 3; ++f) {
        const std::uint8_t flag = ParseByteField(record, p + 3 + 2 * f, 1, 0, 1);
        if (flag == kFieldRefused) return kHandlerRejected;
        value = static_cast<std::uint8_t>(value | flag << f);
    }
    row->field.set(value, *byte);
    return row->field.get(*byte) == value ? kHandlerAccepted : kHandlerMismatch;
}
std::uint8_t ShowHandler163(ProgrammingState& state, TerminalRecord& record) {
    if (CurrentDescriptor(state).SubType() != kThreeFlagsItem) {
        return ShowKeyedField(state, record, kSlot163);
    }
    const FieldItem* row = FindItem(kGroupFieldItems, kThreeFlagsItem);
    const std::uint8_t* byte = GroupByte(state, record, row->place);
    if (byte == nullptr) return kHandlerRejected;
    const std::uint8_t value = row->field.get(*byte);
    for (unsigned f = 0; f < 3; ++f) {
        if (f > 0) record.line.Append(',');
        record.line.Append((value >> f & 1) != 0 ? '1' : '0');
    }
    return kHandlerAccepted;
}

// --- Slot 164 --------------------------------------------------------------------------------
// Group a at P, b at P + 3, the code at P + 5.
// Hand-written: code b of a list, b = 4 setting the whole list.

std::uint8_t StoreHandler164(ProgrammingState& state, TerminalRecord& record) {
    const CodeListItem* row = FindItem(kCodeListItems, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t b = ParseByteField(record, p + 3, 1, 0, row->b_max);
    const auto data = static_cast<std::uint8_t>(p + 5);
    std::uint8_t* first = GroupByte(state, record, InGroupRecord(row->first_byte));
    if (b == kFieldRefused || first == nullptr || !CodeAllowed(record, data, row->rule)) {
        return kHandlerRejected;
    }
    if (b < kCodeListLength) return StoreCode(record, data, first[b]);
    // b = 4 sets the whole list; any entry that does not read back is the answer.
    std::uint8_t answer = kHandlerAccepted;
    for (unsigned i = 0; i < kCodeListLength; ++i) {
        const std::uint8_t result = StoreCode(record, data, first[i]);
        if (answer == kHandlerAccepted) answer = result;
    }
    return answer;
}

std::uint8_t ShowHandler164(ProgrammingState& state, TerminalRecord& record) {
    const CodeListItem* row = FindItem(kCodeListItems, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t b =
        ParseByteField(record, FirstFieldPosition(state) + 3, 1, 0, kCodeListLength - 1);
    const std::uint8_t* first = GroupByte(state, record, InGroupRecord(row->first_byte));
    if (b == kFieldRefused || first == nullptr) return kHandlerRejected;
    AppendTwoCharCode(record, first[b]);
    return kHandlerAccepted;
}

// --- Slot 166 --------------------------------------------------------------------------------
// Rows of codes and values under a key but for two items under two keys (*9303 a value, *9237
// one or two dial digits): the special part.

std::uint8_t StoreHandler166(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t item = CurrentDescriptor(state).SubType();
    if (item != kSubEntryItem && item != kDialPairItem) {
        return StoreKeyedCode(state, record, kSlot166);
    }
    std::uint8_t* byte = TwoKeyByte(state, record, item);
    if (byte == nullptr) return kHandlerRejected;
    const auto data = static_cast<std::uint8_t>(FirstFieldPosition(state) + 4);
    if (item == kSubEntryItem) {
        const std::uint8_t value = ParseByteField(record, data, 2, 0, 99);
        if (value == kFieldRefused) return kHandlerRejected;
        *byte = value;
        return kHandlerAccepted;
    }
    // One digit leaves a blank in the second place, which packs as the end nibble.
    if (ParseByteField(record, data, 1, 0, 9) == kFieldRefused) return kHandlerRejected;
    if (record.line.At(data + 1u) != ' ' &&
        ParseByteField(record, data + 1, 1, 0, 9) == kFieldRefused) {
        return kHandlerRejected;
    }
    PackDialDigits(record, 2, data, std::span(byte, 1));
    return VerifyDialDigits(record, 2, data, std::span<const std::uint8_t>(byte, 1));
}

std::uint8_t ShowHandler166(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t item = CurrentDescriptor(state).SubType();
    if (item != kSubEntryItem && item != kDialPairItem) {
        return ShowKeyedCode(state, record, kSlot166);
    }
    const std::uint8_t* byte = TwoKeyByte(state, record, item);
    if (byte == nullptr) return kHandlerRejected;
    if (item == kSubEntryItem) {
        AppendNumber(record, *byte, 2, 10);
    } else {
        UnpackDialDigits(record, 2, std::span<const std::uint8_t>(byte, 1));
    }
    return kHandlerAccepted;
}

// --- Slot 167 --------------------------------------------------------------------------------
// The store is the port range rows'. The show stays its own: it maps its one position through
// MapCrCode as the store's walk does (so it shows the byte a store to the same position wrote),
// where the port range show takes the position's code as it stands.

std::uint8_t ShowHandler167(ProgrammingState& state, TerminalRecord& record) {
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), kWidePositions, 0);
    if (!range.Valid() || !range.single) return kHandlerRejected;
    const std::uint8_t code = MapSlotCodeWide(MapCrCode(range.first));
    if (code == kPositionRefused) return kHandlerRejected;
    auto entry = PortRecord(state.image, kPortValueBlock, kPortValueBytes, code);
    if (entry.empty()) return kHandlerRejected;
    AppendNumber(record, entry[0], 2, 10);
    return kHandlerAccepted;
}

// --- Slots 161, 162 and 165-168: port code, mask flag, keyed code, port range and unit range
// rows

namespace {
constexpr std::array<ShapeSlot, 5> kShapeSlots{{
    PortCodeSlot<kSlot161>(161),
    MaskFlagSlot<kSlot162>(162),
    KeyedCodeSlot<kSlot165>(165),
    {.slot = 167, .store = PortRangeSlot<kSlot167>(167).store, .show = &ShowHandler167},
    UnitRangeSlot<kSlot168>(168),
}};
}  // namespace

std::span<const ShapeSlot> ShapeSlots160To169() {
    return kShapeSlots;
}

}  // namespace qzs
