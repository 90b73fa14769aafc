// Slots 70-79: attributes of the per-port records over a range of positions (*140, *113, *325,
// *710, *718, *642, *520, *701, *719, *9140, *9253, *366, *707, *180), the *351 number table and
// the *009 counters. Slots 72, 74, 75, 77 and 79 and slot 76's show are rows of the port-range
// and port-bits shapes; the pairs written here are the slots no shape covers. P below is the
// first field position on the line.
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
#include "programming/port_codecs.h"

namespace qzs {
namespace {

constexpr std::uint8_t kFieldRefused = 255;

constexpr std::uint8_t kPortBlock = 1;  // 128 port records of 48 bytes
constexpr std::uint8_t kPortRecordBytes = 48;

// The data may follow the key fields of either form; a value read there must be whole and in
// range, so a short index or value refuses rather than reading the next separator.
std::uint8_t ReadValue(const TerminalRecord& record, std::uint8_t at, std::uint8_t digits,
                       std::uint8_t min, std::uint8_t max) {
    return ParseByteField(record, at, digits, min, max);
}

// ---------------------------------------------------------------------------------------------
// Slots 74 and 76: one value into a field of the port's record.

// *325 reads plain positions and maps them as the wide class does; on the first bank the two
// give the same codes.
constexpr PositionClass kPlainThroughWideMap{&ParsePosition36, &MapSlotCodeWide, true};

constexpr std::array kSlot74Rows{
    PortRangeRow{.item = 1,  // *325
                 .positions = kPlainThroughWideMap,
                 .place = InPortRecord(kPortBlock, kPortRecordBytes, 3),
                 .field = kLowNibble,
                 .digits = 2,
                 .min = 0,
                 .max = 4},
    PortRangeRow{.item = 2,  // *710
                 .positions = kWidePositions,
                 .place = InPortRecord(kPortBlock, kPortRecordBytes, 2),
                 .field = kLowNibble,
                 .digits = 2,
                 .min = 1,
                 .max = 3},
    PortRangeRow{.item = 3,  // *718
                 .positions = kWidePositions,
                 .place = InPortRecord(127, 4, 0),
                 .field = kLowNibble,
                 .digits = 2,
                 .min = 0,
                 .max = 3},
};

// Sub-types 1-3 carry no command; 1 and 2 write block 52 (12-byte records), 3 the low bits of
// option byte 1, which *701 also covers.
constexpr std::array kSlot76Rows{
    PortRangeRow{.item = 1,
                 .positions = kPlainPositions,
                 .place = InPortRecord(52, 12, 10),
                 .field = kBits01,
                 .min = 0,
                 .max = 3},
    PortRangeRow{.item = 2,
                 .positions = kWidePositions,
                 .place = InPortRecord(52, 12, 9),
                 .field = kBits01,
                 .min = 0,
                 .max = 3},
    PortRangeRow{.item = 3,
                 .positions = kPlainPositions,
                 .place = InPortOptions(1),
                 .field = kBits01,
                 .min = 0,
                 .max = 1},
    PortRangeRow{.item = 4,  // *9140
                 .positions = kWidePositions,
                 .place = InPortOptions(1),
                 .field = kBits46,
                 .min = 1,
                 .max = 2},
    PortRangeRow{.item = 5,  // *520
                 .positions = kWidePositions,
                 .place = InPortOptions(0),
                 .field = kBits45,
                 .min = 0,
                 .max = 2},
    PortRangeRow{.item = 6,  // *701
                 .positions = kPlainPositions,
                 .place = InPortOptions(1),
                 .field = kBits02,
                 .min = 0,
                 .max = 4},
    PortRangeRow{.item = 7,  // *719
                 .positions = kWidePositions,
                 .place = InPortOptions(5),
                 .field = kBits02,
                 .min = 0,
                 .max = 6},
    PortRangeRow{.item = 8,  // *9253
                 .positions = kWidePositions,
                 .place = InPortOptions(5),
                 .field = kBits45,
                 .min = 0,
                 .max = 2},
};

// ---------------------------------------------------------------------------------------------
// Slots 72, 75, 77 and 79: one bit of a port's bit array by index, or all of its bits by
// index 0; *366 and *180 show index 0 for a range (their summary compares 3 and 1 whole bytes).

constexpr PortBitsRow kBits113{.positions = kSpecialPositions,
                               .place = InPortRecord(kPortBlock, kPortRecordBytes, 4),
                               .index_digits = 1,
                               .index_max = 4,
                               .index_bit = 0,
                               .all_first = 0,
                               .all_count = 8};
constexpr PortBitsRow kBits642{.positions = kPlainPositions,
                               .place = InPortRecord(kPortBlock, kPortRecordBytes, 5),
                               .index_digits = 2,
                               .index_max = 7,
                               .index_bit = 1,
                               .all_first = 1,
                               .all_count = 15};
constexpr PortBitsRow kBits366{.positions = kWidePositions,
                               .place = InPortRecord(83, 116, 1),
                               .index_digits = 2,
                               .index_max = 24,
                               .index_bit = 0,
                               .all_first = 0,
                               .all_count = 24,
                               .shows_summary = true};
constexpr PortBitsRow kBits180{.positions = kSpecialPositions,
                               .place = InPortRecord(kPortBlock, kPortRecordBytes, 7),
                               .index_digits = 2,
                               .index_max = 8,
                               .index_bit = 0,
                               .all_first = 0,
                               .all_count = 8,
                               .shows_summary = true};

}  // namespace

// Slots 72, 74, 75, 77 and 79 and the show of 76 are rows of the port range and port bits
// shapes: the handler table takes their pairs from here.
std::span<const ShapeSlot> ShapeSlots070To079() {
    static constexpr std::array<ShapeSlot, 6> kSlots{{
        PortBitsSlot<kBits113>(72),
        PortRangeSlot<kSlot74Rows>(74),
        PortBitsSlot<kBits642>(75),
        {.slot = 76, .store = &StoreHandler076, .show = PortRangeSlot<kSlot76Rows>(76).show},
        PortBitsSlot<kBits366>(77),
        PortBitsSlot<kBits180>(79),
    }};
    return kSlots;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Slot 70 (*140): two values 0-6 into bits 0-2 of bytes 20 and 28 of the port record.

constexpr std::size_t kFirstValueByte = 20;
constexpr std::size_t kSecondValueByte = 28;

// ---------------------------------------------------------------------------------------------
// Slot 71 (*351): twelve numbers with a port code and a flag.

constexpr int kPortFlagBlock = 97;  // 12 entries of 4 bytes: byte 2 port code, byte 3 flags
constexpr std::size_t kPortFlagEntryBytes = 4;
constexpr std::uint8_t kNumberEntries351 = 12;
constexpr std::uint8_t kNumberDigits351 = 8;

std::span<std::uint8_t> PortFlagEntry351(DataImage& image, std::uint8_t k) {
    return BlockBytes(image, kPortFlagBlock, kPortFlagEntryBytes * (k - 1u), kPortFlagEntryBytes);
}

void ClearEntry351(DataImage& image, std::uint8_t k) {
    image.numbers_351[k - 1u].fill(0);
    auto entry = PortFlagEntry351(image, k);
    entry[2] = 0;
    entry[3] = static_cast<std::uint8_t>(entry[3] & ~0x01);
}

// ---------------------------------------------------------------------------------------------
// Slot 73 (*009): the four counters of a port.

std::span<std::uint8_t> Counters009(DataImage& image, std::uint8_t code) {
    if (code == 0 || code > image.counters_009.size()) return {};
    return image.counters_009[code - 1u];
}

std::uint8_t ClearCounters(DataImage& image, std::uint8_t code) {
    auto counters = Counters009(image, code);
    if (counters.empty()) return kHandlerRejected;
    std::fill(counters.begin(), counters.end(), std::uint8_t{0});
    return std::all_of(counters.begin(), counters.end(), [](std::uint8_t b) { return b == 0; })
               ? kHandlerAccepted
               : kHandlerMismatch;
}

bool HoldsClearData(const TerminalRecord& record, std::uint8_t at) {
    return record.line.At(at) == '0' && record.line.At(at + 1u) == '0';
}

// ---------------------------------------------------------------------------------------------
// Slot 78 (*707): a second port's code in byte 14 of the port record.

constexpr std::size_t kPartnerByte = 14;

}  // namespace

// --- Slot 70 ---------------------------------------------------------------------------------
// Special: two values into two bytes of each port, where the port-range shape takes one; the
// second value may be left out and then takes the first.

std::uint8_t StoreHandler070(ProgrammingState& state, TerminalRecord& record) {
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), kSpecialPositions, 0);
    if (!range.Valid()) return kHandlerRejected;
    const std::uint8_t first = ReadValue(record, range.data_at, 1, 0, 6);
    const std::uint8_t second = record.line.At(range.data_at + 2u) != ' '
                                    ? ReadValue(record, range.data_at + 2, 1, 0, 6)
                                    : first;
    if (first == kFieldRefused || second == kFieldRefused) return kHandlerRejected;
    // A difference in either field is a mismatch: the port then does not hold what was entered.
    return WalkPositionRange(
        range, kSpecialPositions, WalkRule::kStopAtFailure, [&](std::uint8_t c) {
            auto bytes = PortRecord(state.image, kPortBlock, kPortRecordBytes, c);
            if (bytes.empty()) return kHandlerRejected;
            SetBits02(first, bytes[kFirstValueByte]);
            SetBits02(second, bytes[kSecondValueByte]);
            return GetBits02(bytes[kFirstValueByte]) == first &&
                           GetBits02(bytes[kSecondValueByte]) == second
                       ? kHandlerAccepted
                       : kHandlerMismatch;
        });
}

std::uint8_t ShowHandler070(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t code =
        ParseSinglePositionPort(record, FirstFieldPosition(state), kSpecialPositions, 0);
    auto bytes = PortRecord(state.image, kPortBlock, kPortRecordBytes, code);
    if (bytes.empty()) return kHandlerRejected;
    AppendDigit(record, GetBits02(bytes[kFirstValueByte]));
    record.line.Append(',');
    AppendDigit(record, GetBits02(bytes[kSecondValueByte]));
    return kHandlerAccepted;
}

// --- Slot 71 ---------------------------------------------------------------------------------
// Special: a number table whose entries also keep a port code and a flag that moves between
// entries of one port, and a number typed again leaves its old entry. Line: entry (2 digits),
// position (3), flag (1), then up to eight digits: "kk,ppp,f,dddddddd".

std::uint8_t StoreHandler071(ProgrammingState& state, TerminalRecord& record) {
    DataImage& image = state.image;
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t k = ParseByteField(record, p, 2, 0, kNumberEntries351);
    const std::uint8_t position = ParsePosition72(record, static_cast<std::uint8_t>(p + 3));
    if (k == kFieldRefused || position == kPositionRefused) return kHandlerRejected;
    const std::uint8_t code = MapSlotCodeWide(position);
    const std::uint8_t flag_at = p + 7;
    const std::uint8_t digits_at = p + 9;
    const std::uint8_t flag = ParseByteField(record, flag_at, 1, 0, 1);

    const bool no_flag = record.line.At(flag_at) == ' ';
    const bool no_digits = record.line.At(digits_at) == ' ';
    if (code == 0 && (no_flag || (flag == 0 && no_digits))) {
        if (k == 0) {
            for (std::uint8_t e = 1; e <= kNumberEntries351; ++e) ClearEntry351(image, e);
        } else {
            ClearEntry351(image, k);
        }
        return kHandlerAccepted;
    }
    // A position that names no port (255 from the map) has nothing to store either.
    if (k == 0 || code == 0 || code == kPositionRefused || flag == kFieldRefused) {
        return kHandlerRejected;
    }
    const std::uint8_t typed =
        CountLeadingDigits(record.line.Text().substr(digits_at), kNumberDigits351);
    // The typed run must end there: a ninth character or a non-digit inside the field is not
    // part of a number of the counted length.
    const char after = record.line.At(std::size_t{digits_at} + typed);
    if (typed != GetLowNibble(image.Setting(SettingByte::k351Digits)) ||
        (typed < kNumberDigits351 && after != ' ' && after != '\0')) {
        return kHandlerRejected;
    }

    std::array<std::uint8_t, 4> number{};
    PackDialDigits(record, kNumberDigits351, digits_at, number);
    const std::uint8_t mask = CurrentDescriptor(state).Mask();
    if (flag == 1) {
        for (std::uint8_t e = 1; e <= kNumberEntries351; ++e) {
            auto entry = PortFlagEntry351(image, e);
            if (e != k && entry[2] == code) entry[3] = static_cast<std::uint8_t>(entry[3] & ~0x01);
        }
    }
    for (std::uint8_t e = 1; e <= kNumberEntries351; ++e) {
        if (image.numbers_351[e - 1u] == number) {
            ClearEntry351(image, e);
            break;
        }
    }
    auto entry = PortFlagEntry351(image, k);
    PackDialDigits(record, kNumberDigits351, digits_at, image.numbers_351[k - 1u]);
    entry[2] = code;
    const bool flag_ok = SetMaskBits(entry[3], mask, flag);
    if (VerifyDialDigits(record, kNumberDigits351, digits_at, image.numbers_351[k - 1u]) != 0 ||
        entry[2] != code || !flag_ok) {
        return kHandlerMismatch;
    }
    return kHandlerAccepted;
}

std::uint8_t ShowHandler071(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t k =
        ParseByteField(record, FirstFieldPosition(state), 2, 1, kNumberEntries351);
    if (k == kFieldRefused) return kHandlerRejected;
    auto entry = PortFlagEntry351(state.image, k);
    AppendPortCode(record, entry[2]);
    record.line.Append(',');
    AppendMaskFlag(record, entry[3], CurrentDescriptor(state).Mask());
    record.line.Append(',');
    UnpackDialDigits(record, kNumberDigits351, state.image.numbers_351[k - 1u]);
    return kHandlerAccepted;
}

// --- Slot 73 ---------------------------------------------------------------------------------
// Special: the data is the clear form "00" only and the answer travels as a notice:
// "ppp,-00" clears one port and names it in the notice; "ppp,qqq-00" clears a range.

std::uint8_t StoreHandler073(ProgrammingState& state, TerminalRecord& record) {
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), kPlainPositions, 0);
    if (!range.Valid() || !HoldsClearData(record, range.data_at)) return kHandlerRejected;
    if (range.single) {
        // A first-bank position always has a port; the check keeps the notice to real ports.
        const std::uint8_t code = MapSlotCode(range.first);
        const std::uint8_t answer = ClearCounters(state.image, code);
        if (answer != kHandlerAccepted) return answer;
        state.key_input.outcome = kOutcomeTerminalNotice;
        state.key_input.notice_terminal = code;
        return kHandlerAccepted;
    }
    state.key_input.outcome = kOutcomePortsCleared;
    return WalkPositionRange(range, kPlainPositions, WalkRule::kStopAtFailure,
                             [&](std::uint8_t c) { return ClearCounters(state.image, c); });
}

std::uint8_t ShowHandler073(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t code =
        ParseSinglePositionPort(record, FirstFieldPosition(state), kPlainPositions, 0);
    auto counters = Counters009(state.image, code);
    if (counters.empty()) return kHandlerRejected;
    for (std::size_t i = 0; i < counters.size(); ++i) {
        if (i != 0) record.line.Append(',');
        AppendNumber(record, counters[i], 3, 10);
    }
    return kHandlerAccepted;
}

// --- Slot 76 ---------------------------------------------------------------------------------
// The store is the shape's, but sub-type 1 holds a display setting: the character table is
// reloaded after a store of it is accepted (the shape never reloads).

std::uint8_t StoreHandler076(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t result = StorePortRange(state, record, kSlot76Rows);
    if (result == kHandlerAccepted && CurrentDescriptor(state).SubType() == 1) {
        ReloadCharacterTable(state.display_characters);
    }
    return result;
}

// --- Slot 78 ---------------------------------------------------------------------------------
// Special: the data is a second position, stored as its port code over the whole byte and shown
// as a position; 000 clears the link.

std::uint8_t StoreHandler078(ProgrammingState& state, TerminalRecord& record) {
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), kPlainPositions, 0);
    if (!range.Valid()) return kHandlerRejected;
    const std::uint8_t partner = MapSlotCode(ParsePosition36(record, range.data_at));
    if (partner == kPositionRefused) return kHandlerRejected;
    return WalkPositionRange(range, kPlainPositions, WalkRule::kStopAtFailure, [&](std::uint8_t c) {
        auto bytes = PortRecord(state.image, kPortBlock, kPortRecordBytes, c);
        if (bytes.empty()) return kHandlerRejected;
        bytes[kPartnerByte] = partner;
        return kHandlerAccepted;
    });
}

std::uint8_t ShowHandler078(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t code =
        ParseSinglePositionPort(record, FirstFieldPosition(state), kPlainPositions, 0);
    auto bytes = PortRecord(state.image, kPortBlock, kPortRecordBytes, code);
    if (bytes.empty()) return kHandlerRejected;
    AppendPortCode(record, bytes[kPartnerByte]);
    return kHandlerAccepted;
}

}  // namespace qzs
