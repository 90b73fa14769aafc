// Slots 190-199: short number tables, the 24-digit numbers of *619, per-record fields over a
// range, the *029 unit records and the *026 unit bits (190-194); the IP network settings: the
// address and port entries, the *9419 value per position and the show of *860 (195-199).
// P below is the first field position on the line.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "programming/handlers/handler_support.h"
#include "programming/handlers/handlers.h"
#include "programming/handlers/shapes.h"
#include "programming/ip_checks.h"
#include "programming/packed_digits.h"
#include "programming/port_codecs.h"

namespace qzs {
namespace {

constexpr std::uint8_t kFieldRefused = 255;

// ---------------------------------------------------------------------------------------------
// Slot 190 (*165, *166): 16 records of 4 bytes; byte 0 bits 0-2 a kind value, bytes 1-3 six dial
// digits.

constexpr std::size_t kShortNumberRecordBytes = 4;
constexpr std::uint8_t kShortNumberRecords = 16;
constexpr std::uint8_t kShortNumberDigits = 6;
// A number shorter than this is no number; only the lone "0" (clear) is taken instead.
constexpr std::uint8_t kShortNumberMinDigits = 3;

std::span<std::uint8_t> ShortNumberRecord(ProgrammingState& state, const TerminalRecord& record) {
    const std::uint8_t item = CurrentDescriptor(state).SubType();
    const int block = item == 1 ? 89 : item == 2 ? 90 : -1;
    if (block < 0) return {};
    const std::uint8_t k =
        ParseByteField(record, FirstFieldPosition(state), 2, 1, kShortNumberRecords);
    if (k == kFieldRefused) return {};
    return BlockBytes(state.image, block, kShortNumberRecordBytes * (k - 1u),
                      kShortNumberRecordBytes);
}

// ---------------------------------------------------------------------------------------------
// Slot 191 (*619): block 150, record k1 (1-7) of 84 bytes at 84 k1; six entries of 12 bytes from
// record byte 2, each two halves of 12 dial digits.

constexpr int kLongNumberBlock = 150;
constexpr std::size_t kLongNumberRecordBytes = 84;
constexpr std::size_t kLongNumberFirstEntry = 2;
constexpr std::size_t kLongNumberEntryBytes = 12;
constexpr std::size_t kLongNumberHalfBytes = 6;
constexpr std::uint8_t kLongNumberEntries = 6;
constexpr std::uint8_t kLongNumberHalfDigits = 12;

std::span<std::uint8_t> LongNumberEntries(DataImage& image, std::uint8_t k1, std::uint8_t first,
                                          std::uint8_t count) {
    return BlockBytes(
        image, kLongNumberBlock,
        kLongNumberRecordBytes * k1 + kLongNumberFirstEntry + kLongNumberEntryBytes * first,
        kLongNumberEntryBytes * count);
}

// Clears the bytes; 2 when one reads back nonzero.
std::uint8_t ClearBytes(std::span<std::uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })
               ? kHandlerAccepted
               : kHandlerMismatch;
}

// ---------------------------------------------------------------------------------------------
// Slot 192 (*681, *693): block 82, record k (1-7) at byte 4k.

constexpr int kRecordOptionBlock = 82;
constexpr std::uint8_t kRecordOptionRecords = 7;
constexpr std::uint8_t kRecordFlagBit = 3;   // *693: byte 4k bit 3
constexpr std::size_t kRecordValueByte = 2;  // *681: byte 4k + 2 bits 4-7

UnitTarget RecordByte(ProgrammingState& state, std::uint8_t k, std::size_t byte,
                      const BitField& field) {
    auto bytes = BlockBytes(state.image, kRecordOptionBlock, 4u * k, 4);
    if (bytes.empty()) return {};
    return {&bytes[byte], field};
}
UnitTarget RecordValue(ProgrammingState& state, std::uint8_t k) {
    return RecordByte(state, k, kRecordValueByte, kHighNibble);
}
UnitTarget RecordFlag(ProgrammingState& state, std::uint8_t k) {
    return RecordByte(state, k, 0, kSingleBits[kRecordFlagBit]);
}

// *681 a value 1-4, read back, the first mismatch ending the walk; *693 a flag the main unit
// does not read back.
constexpr std::array kRecordOptionRows{
    UnitRangeRow{
        .item = 0, .highest = kRecordOptionRecords, .unit = &RecordValue, .min = 1, .max = 4},
    UnitRangeRow{.item = 1,
                 .highest = kRecordOptionRecords,
                 .unit = &RecordFlag,
                 .min = 0,
                 .max = 1,
                 .read_back = false},
};

// ---------------------------------------------------------------------------------------------
// Slot 193 (*029): eight unit records of 50 four-byte entries and a count.

constexpr std::uint8_t kUnitRecordUnits = 8;
constexpr std::uint8_t kUnitRecordEntries = 50;
constexpr std::size_t kUnitRecordCountByte = 200;
constexpr std::uint8_t kEmptyEntryByte = 0xFF;

// ---------------------------------------------------------------------------------------------
// Slot 194 (*026): block 117 byte 0, bit k - 1 for unit k.

constexpr int kUnitBitBlock = 117;
constexpr std::uint8_t kUnitBitUnits = 8;

constexpr std::array kUnitBitRows{
    UnitRangeRow{.item = 0,
                 .highest = kUnitBitUnits,
                 .unit = &UnitBitOfBlockByte<kUnitBitBlock, 0>,
                 .min = 0,
                 .max = 1},
};

// ---------------------------------------------------------------------------------------------
// Slots 195 and 198: IP addresses (the shape's rows), each with its octet ranges and the place
// it is checked as.

constexpr IpOctetRanges kSettingOctets{{0, 0, 0, 1}, {223, 255, 255, 254}};  // *9400 0 and 2
constexpr IpOctetRanges kMaskOctets{{128, 0, 0, 0}, {255, 255, 255, 254}};   // *9400 1
constexpr IpOctetRanges kHostOctets{{0, 0, 0, 0}, {223, 255, 255, 254}};
constexpr IpOctetRanges kPairOctets{{0, 0, 0, 0}, {239, 255, 255, 255}};  // *9422
constexpr IpOctetRanges kListOctets{{0, 0, 0, 0}, {223, 255, 255, 255}};  // *9435

IpAddressTarget Unchecked(std::uint8_t* bytes, const IpOctetRanges& octets) {
    return {bytes, &octets, false, IpAddressPlace::kSetting1, 0};
}
IpAddressTarget Checked(std::uint8_t* bytes, const IpOctetRanges& octets, IpAddressPlace place,
                        unsigned own) {
    return {bytes, &octets, true, place, own};
}

constexpr std::array<IpAddressPlace, kIpSettingCount> kSettingPlaces{
    IpAddressPlace::kSetting0, IpAddressPlace::kSetting1, IpAddressPlace::kSetting2};

// The *9420 key names the unit code 13, whose address is slot entry 0.
constexpr std::uint8_t kSlotAddressUnit = 13;

// *9433: a value 0-253 follows the address.
std::uint8_t* Value9433(IpNetworkSettings& ip) {
    return &ip.value_9433;
}

constexpr std::array kAddresses195{
    // *9400: selector 1 (the mask) has ranges of its own and is compared with nothing.
    IpAddressRow{.item = 1,
                 .key = {.kind = IpKeyKind::kNumber, .digits = 1, .min = 0, .max = 2},
                 .target =
                     [](IpNetworkSettings& ip, std::uint8_t k) {
                         return Checked(ip.address_settings[k].data(),
                                        k == 1 ? kMaskOctets : kSettingOctets, kSettingPlaces[k],
                                        0);
                     }},
    // *9401: a port at 137-148 (slot codes above 64) is not compared with the other ports; the
    // check itself knows that.
    IpAddressRow{.item = 2,
                 .key = {.kind = IpKeyKind::kWidePosition, .digits = 3},
                 .target =
                     [](IpNetworkSettings& ip, std::uint8_t code) {
                         return Checked(ip.port_address_table[code - 1u].data(), kHostOctets,
                                        IpAddressPlace::kPortEntry, code);
                     }},
    IpAddressRow{
        .item = 3,
        .target = [](IpNetworkSettings& ip,
                     std::uint8_t) { return Unchecked(ip.address_9405.data(), kHostOctets); }},
    IpAddressRow{.item = 4,
                 .target =
                     [](IpNetworkSettings& ip, std::uint8_t) {
                         return Checked(ip.address_9406.data(), kHostOctets,
                                        IpAddressPlace::kAddress9406, 0);
                     }},
    // *9412: the key reads as 1-8 on the main unit, but only entry 1 exists to be set.
    IpAddressRow{
        .item = 5,
        .key = {.kind = IpKeyKind::kNumber, .digits = 1, .min = 1, .max = 1},
        .target = [](IpNetworkSettings& ip,
                     std::uint8_t) { return Unchecked(ip.table_9412[0].data(), kHostOctets); }},
    IpAddressRow{.item = 7,
                 .key = {.kind = IpKeyKind::kNumber,
                         .digits = 2,
                         .min = kSlotAddressUnit,
                         .max = kSlotAddressUnit},
                 .target =
                     [](IpNetworkSettings& ip, std::uint8_t) {
                         return Checked(ip.slot_address_table[0].data(), kHostOctets,
                                        IpAddressPlace::kSlotEntry, 0);
                     }},
    IpAddressRow{.item = 8,
                 .key = {.kind = IpKeyKind::kNumber, .digits = 1, .min = 1, .max = 2},
                 .target =
                     [](IpNetworkSettings& ip, std::uint8_t k) {
                         return Checked(ip.pair_address_table[k - 1u].data(), kPairOctets,
                                        IpAddressPlace::kPairEntry, k);
                     }},
    IpAddressRow{
        .item = 10,
        .target = [](IpNetworkSettings& ip,
                     std::uint8_t) { return Unchecked(ip.address_9414.data(), kHostOctets); }},
};
constexpr std::array kAddresses198{
    IpAddressRow{.item = 1,
                 .target =
                     [](IpNetworkSettings& ip, std::uint8_t) {
                         return Checked(ip.address_9430.data(), kHostOctets,
                                        IpAddressPlace::kAddress9430, 0);
                     }},
    IpAddressRow{
        .item = 2,
        .target = [](IpNetworkSettings& ip,
                     std::uint8_t) { return Unchecked(ip.address_9433.data(), kHostOctets); },
        .value = &Value9433},
    IpAddressRow{.item = 3,
                 .key = {.kind = IpKeyKind::kNumber, .digits = 2, .min = 1, .max = 20},
                 .target =
                     [](IpNetworkSettings& ip, std::uint8_t k) {
                         return Unchecked(ip.table_9435[k - 1u].data(), kListOctets);
                     }},
    IpAddressRow{
        .item = 4,
        .target = [](IpNetworkSettings& ip,
                     std::uint8_t) { return Unchecked(ip.address_9437.data(), kHostOctets); }},
};

// ---------------------------------------------------------------------------------------------
// Slots 196 and 199: IP port numbers (the shape's rows) and the rules of their own.

// *9402 never takes the main unit's own port, nor the one start-up reserves.
constexpr std::uint16_t kMainUnitPort = 9000;

std::span<std::uint8_t, 2> Word(std::uint8_t* bytes) {
    return std::span<std::uint8_t, 2>(bytes, 2);
}

// A nonzero number already held by another of the entries (own = the key's entry, 1-based).
template <typename Entries>
bool HeldByAnother(const Entries& entries, std::size_t offset, std::uint8_t own,
                   std::uint16_t number) {
    if (number == 0) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 == own) continue;
        const std::uint8_t* bytes = entries[i].data() + offset;
        if (GetWordField(std::span<const std::uint8_t, 2>(bytes, 2)) == number) return true;
    }
    return false;
}

constexpr std::size_t kPortEntryPortByte = 6;  // PortAddressTable: bytes 6-7
constexpr std::size_t kPairPortByte = 4;       // *9412 and pair entries: bytes 4-5

constexpr std::array kPorts196{
    IpPortRow{
        .item = 1,
        .place = [](IpNetworkSettings& ip, std::uint8_t) { return Word(ip.port_9402.data()); },
        .refuses =
            [](const IpNetworkSettings& ip, std::uint8_t, std::uint16_t number) {
                return number == kMainUnitPort ||
                       number == GetWordField(std::span<const std::uint8_t, 2>(
                                     ip.reserved_port_number.data(), 2));
            }},
    IpPortRow{
        .item = 2,
        .place = [](IpNetworkSettings& ip, std::uint8_t) { return Word(ip.port_9404.data()); }},
    IpPortRow{
        .item = 3,
        .zero_allowed = false,
        .place = [](IpNetworkSettings& ip, std::uint8_t) { return Word(ip.port_9409.data()); }},
    IpPortRow{.item = 4,
              .key = {.kind = IpKeyKind::kNumber, .digits = 1, .min = 1, .max = 1},
              .place = [](IpNetworkSettings& ip,
                          std::uint8_t) { return Word(ip.table_9412[0].data() + kPairPortByte); }},
    IpPortRow{.item = 5,
              .key = {.kind = IpKeyKind::kNarrowPosition, .digits = 3},
              .place =
                  [](IpNetworkSettings& ip, std::uint8_t code) {
                      return Word(ip.port_address_table[code - 1u].data() + kPortEntryPortByte);
                  },
              .refuses =
                  [](const IpNetworkSettings& ip, std::uint8_t code, std::uint16_t number) {
                      return HeldByAnother(ip.port_address_table, kPortEntryPortByte, code, number);
                  }},
    IpPortRow{.item = 6,
              .key = {.kind = IpKeyKind::kNumber, .digits = 1, .min = 1, .max = 2},
              .place =
                  [](IpNetworkSettings& ip, std::uint8_t k) {
                      return Word(ip.pair_address_table[k - 1u].data() + kPairPortByte);
                  }},
    IpPortRow{
        .item = 10,
        .place = [](IpNetworkSettings& ip, std::uint8_t) { return Word(ip.port_9415.data()); }},
};
constexpr std::array kPorts199{
    IpPortRow{
        .item = 1,
        .key = {.kind = IpKeyKind::kNumber, .digits = 1, .min = 1, .max = 2},
        .place = [](IpNetworkSettings& ip,
                    std::uint8_t k) { return Word(ip.ports_9431[k - 1u].data()); },
        .refuses = [](const IpNetworkSettings& ip, std::uint8_t k,
                      std::uint16_t number) { return HeldByAnother(ip.ports_9431, 0, k, number); }},
    IpPortRow{
        .item = 2,
        .key = {.kind = IpKeyKind::kNumber, .digits = 1, .min = 1, .max = 4},
        .place = [](IpNetworkSettings& ip,
                    std::uint8_t k) { return Word(ip.ports_9432[k - 1u].data()); },
        .refuses = [](const IpNetworkSettings& ip, std::uint8_t k,
                      std::uint16_t number) { return HeldByAnother(ip.ports_9432, 0, k, number); }},
};

// ---------------------------------------------------------------------------------------------
// *9419 (slot 195, sub-type 6): bits 0-1 of the entry of a slot code; the values 2 and 3 may
// each stand at one position only.

constexpr std::uint8_t kPositionValueItem = 6;
constexpr std::uint8_t kUniquePositionValue = 2;  // this value and those above it

struct IpPositionRange {
    std::uint8_t first = kPositionRefused;
    std::uint8_t last = kPositionRefused;
    std::uint8_t data = 0;
    bool single = false;
};

// Position 000 maps to slot code 0, which has no entry in the table (it would be entry -1), so
// it is refused like a position that is not there; a range then lies within 109-112.
bool IsIpPositionEntry(std::uint8_t index) {
    const std::uint8_t code = MapSlotCode(index);
    return code != 0 && code != kPositionRefused;
}

IpPositionRange ParseIpPositionRange(const TerminalRecord& record, std::uint8_t p) {
    IpPositionRange range;
    range.single = record.line.At(p + 4u) == '-';
    range.first = ParseIpPosition(record, p);
    range.last =
        range.single ? range.first : ParseIpPosition(record, static_cast<std::uint8_t>(p + 4));
    range.data = static_cast<std::uint8_t>(range.single ? p + 5 : p + 8);
    if (!IsIpPositionEntry(range.first) || !IsIpPositionEntry(range.last) ||
        range.last < range.first) {
        return {};
    }
    return range;
}

bool ValueHeldElsewhere(const IpNetworkSettings& ip, std::uint8_t own_code, std::uint8_t value) {
    for (std::size_t i = 0; i < ip.table_9419.size(); ++i) {
        if (i + 1 != own_code && GetBits01(ip.table_9419[i]) == value) return true;
    }
    return false;
}

std::uint8_t StorePositionValue(ProgrammingState& state, TerminalRecord& record) {
    const IpPositionRange range = ParseIpPositionRange(record, FirstFieldPosition(state));
    if (range.first == kPositionRefused) return kHandlerRejected;
    const std::uint8_t value = ParseByteField(record, range.data, 1, 0, 3);
    if (value == kFieldRefused) return kHandlerRejected;
    // A range may set 0 or 1 only.
    if (value >= kUniquePositionValue && range.first != range.last) return kHandlerRejected;
    IpNetworkSettings& ip = state.image.ip_settings;
    for (unsigned i = range.first; i <= range.last; ++i) {
        const std::uint8_t code = MapSlotCode(static_cast<std::uint8_t>(i));
        if (value >= kUniquePositionValue && ValueHeldElsewhere(ip, code, value)) {
            return kHandlerRejected;
        }
        std::uint8_t& entry = ip.table_9419[code - 1u];
        SetBits01(value, entry);
        // Positions already written keep their value: the main unit stops here as well.
        if (GetBits01(entry) != value) return kHandlerMismatch;
    }
    ip.flag_9419 = static_cast<std::uint8_t>(ip.flag_9419 | 0x01);
    return kHandlerAccepted;
}

std::uint8_t ShowPositionValue(ProgrammingState& state, TerminalRecord& record) {
    const IpPositionRange range = ParseIpPositionRange(record, FirstFieldPosition(state));
    if (range.first == kPositionRefused || !range.single) return kHandlerRejected;
    AppendDigit(record,
                GetBits01(state.image.ip_settings.table_9419[MapSlotCode(range.first) - 1u]));
    return kHandlerAccepted;
}

// ---------------------------------------------------------------------------------------------
// *860 (slot 197, show only): records 1-4 of three bytes.

constexpr std::uint8_t kLinkFlagMask = 0x08;

void AppendLinkCode(TerminalRecord& record, std::uint8_t code) {
    record.line.Append(code == 2 ? "46" : code == 3 ? "89" : "00");
}

}  // namespace

// --- Slot 190 --------------------------------------------------------------------------------
// Special: a number needs three digits, and its clear form keeps the kind.
// Key (2 digits), kind (1 digit), number from P + 5: three digits or more store it, a lone "0"
// clears it and keeps the kind.

std::uint8_t StoreHandler190(ProgrammingState& state, TerminalRecord& record) {
    auto bytes = ShortNumberRecord(state, record);
    if (bytes.empty()) return kHandlerRejected;
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t kind = ParseByteField(record, p + 3, 1, 1, 1);
    if (kind == kFieldRefused) return kHandlerRejected;
    const auto number = static_cast<std::uint8_t>(p + 5);
    const auto digits = bytes.subspan(1, 3);
    if (CountLeadingDigits(record.line.Text().substr(number), kShortNumberDigits) >=
        kShortNumberMinDigits) {
        SetBits02(kind, bytes[0]);
        if (GetBits02(bytes[0]) != kind) return kHandlerMismatch;
        PackDialDigits(record, kShortNumberDigits, number, digits);
        return VerifyDialDigits(record, kShortNumberDigits, number, digits);
    }
    if (!HoldsLoneField(record, number, "0")) return kHandlerRejected;
    std::fill(digits.begin(), digits.end(), std::uint8_t{0});
    return kHandlerAccepted;
}

std::uint8_t ShowHandler190(ProgrammingState& state, TerminalRecord& record) {
    auto bytes = ShortNumberRecord(state, record);
    if (bytes.empty()) return kHandlerRejected;
    AppendDigit(record, GetBits02(bytes[0]));
    record.line.Append(',');
    UnpackDialDigits(record, kShortNumberDigits, bytes.subspan(1, 3));
    return kHandlerAccepted;
}

// --- Slot 191 --------------------------------------------------------------------------------
// Special: a number in two halves, the second needing a full first one.
// Keys k1 (2 digits), k2 (entry 0-6), k3 (half 0-2), number from P + 7. "0" with k2 = k3 = 0
// clears the six entries, with k3 = 1 one entry; a first half drops the second; a second half
// needs a full first one.

std::uint8_t StoreHandler191(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t k1 = ParseByteField(record, p, 2, 1, 7);
    const std::uint8_t k2 = ParseByteField(record, p + 3, 1, 0, kLongNumberEntries);
    const std::uint8_t k3 = ParseByteField(record, p + 5, 1, 0, 2);
    if (k1 == kFieldRefused || k2 == kFieldRefused || k3 == kFieldRefused) {
        return kHandlerRejected;
    }
    const auto number = static_cast<std::uint8_t>(p + 7);
    const bool clear = HoldsLoneField(record, number, "0");
    if (k2 == 0 && k3 == 0 && clear) {
        return ClearBytes(LongNumberEntries(state.image, k1, 0, kLongNumberEntries));
    }
    if (k2 == 0 || k3 == 0) return kHandlerRejected;
    auto entry = LongNumberEntries(state.image, k1, k2 - 1u, 1);
    if (entry.empty()) return kHandlerRejected;
    if (k3 == 1 && clear) return ClearBytes(entry);
    const auto first_half = entry.first(kLongNumberHalfBytes);
    const auto second_half = entry.subspan(kLongNumberHalfBytes);
    if (k3 == 1) {
        PackDialDigits(record, kLongNumberHalfDigits, number, first_half);
        const std::uint8_t check =
            VerifyDialDigits(record, kLongNumberHalfDigits, number, first_half);
        const std::uint8_t cleared = ClearBytes(second_half);
        return check != kHandlerAccepted ? check : cleared;
    }
    if (GetLowNibble(first_half.back()) == 0) return kHandlerRejected;
    PackDialDigits(record, kLongNumberHalfDigits, number, second_half);
    return VerifyDialDigits(record, kLongNumberHalfDigits, number, second_half);
}

std::uint8_t ShowHandler191(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t k1 = ParseByteField(record, p, 2, 1, 7);
    const std::uint8_t k2 = ParseByteField(record, p + 3, 1, 1, kLongNumberEntries);
    const std::uint8_t k3 = ParseByteField(record, p + 5, 1, 1, 2);
    if (k1 == kFieldRefused || k2 == kFieldRefused || k3 == kFieldRefused) {
        return kHandlerRejected;
    }
    auto entry = LongNumberEntries(state.image, k1, k2 - 1u, 1);
    if (entry.empty()) return kHandlerRejected;
    UnpackDialDigits(record, kLongNumberHalfDigits,
                     entry.subspan(kLongNumberHalfBytes * (k3 - 1u), kLongNumberHalfBytes));
    return kHandlerAccepted;
}

// --- Slot 193 --------------------------------------------------------------------------------
// Special: a store that only empties records; a show in hexadecimal.
// "aa,00-0" empties unit a's record (a = 00: all eight); the show lists the count (entry 00) or
// one entry as two groups of four hexadecimal digits, nothing for an empty entry.

std::uint8_t StoreHandler193(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t a = ParseByteField(record, p, 2, 0, kUnitRecordUnits);
    const std::uint8_t entry = ParseByteField(record, p + 3, 2, 0, 0);
    const std::uint8_t data = ParseByteField(record, p + 6, 1, 0, 0);
    if (a == kFieldRefused || entry == kFieldRefused || data == kFieldRefused) {
        return kHandlerRejected;
    }
    auto& table = state.image.table_029;
    const std::size_t first = a == 0 ? 0 : a - 1u;
    const std::size_t last = a == 0 ? table.size() - 1 : a - 1u;
    for (std::size_t u = first; u <= last; ++u) {
        std::fill_n(table[u].begin(), kUnitRecordCountByte, kEmptyEntryByte);
        table[u][kUnitRecordCountByte] = 0;
    }
    return kHandlerAccepted;
}

std::uint8_t ShowHandler193(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t a = ParseByteField(record, p, 2, 1, kUnitRecordUnits);
    const std::uint8_t e = ParseByteField(record, p + 3, 2, 0, kUnitRecordEntries);
    if (a == kFieldRefused || e == kFieldRefused) return kHandlerRejected;
    const auto& unit = state.image.table_029[a - 1u];
    if (e == 0) {
        AppendNumber(record, unit[kUnitRecordCountByte], 2, 10);
        return kHandlerAccepted;
    }
    const std::uint8_t* bytes = unit.data() + 4 * (e - 1u);
    if (bytes[0] == kEmptyEntryByte) return kHandlerAccepted;
    AppendNumber(record, bytes[0], 2, 16);
    AppendNumber(record, bytes[1], 2, 16);
    record.line.Append(',');
    AppendNumber(record, bytes[2], 2, 16);
    AppendNumber(record, bytes[3], 2, 16);
    return kHandlerAccepted;
}

// --- Slots 195-199 ---------------------------------------------------------------------------

// *9419 (sub-type 6) is special: a value per position over a range of positions, the values 2
// and 3 held by one position only; the other items are rows of the IP address shape.
std::uint8_t StoreHandler195(ProgrammingState& state, TerminalRecord& record) {
    if (CurrentDescriptor(state).SubType() == kPositionValueItem) {
        return StorePositionValue(state, record);
    }
    return StoreIpAddress(state, record, kAddresses195);
}

std::uint8_t ShowHandler195(ProgrammingState& state, TerminalRecord& record) {
    if (CurrentDescriptor(state).SubType() == kPositionValueItem) {
        return ShowPositionValue(state, record);
    }
    return ShowIpAddress(state, record, kAddresses195);
}

// Special: show only, of records the main unit sends (the store half refuses).
// Record k: position, flag, code, digit ("109,1,46,3").
std::uint8_t ShowHandler197(ProgrammingState& state, TerminalRecord& record) {
    const std::uint8_t k = ParseByteField(record, FirstFieldPosition(state), 1, 1, 4);
    if (k == kFieldRefused) return kHandlerRejected;
    const auto& bytes = state.image.ip_settings.table_860[k - 1u];
    AppendPortCode(record, bytes[2]);
    record.line.Append(',');
    AppendMaskFlag(record, bytes[0], kLinkFlagMask);
    record.line.Append(',');
    AppendLinkCode(record, GetBits45(bytes[0]));
    record.line.Append(',');
    AppendDigit(record, GetBits02(bytes[0]));
    return kHandlerAccepted;
}

// Slots 192 and 194 are rows of the unit range shape, 196 and 199 of the IP port number shape
// and 198 of the IP address shape: the handler table takes their pairs from here.
std::span<const ShapeSlot> ShapeSlots190To199() {
    static constexpr std::array kSlots{
        UnitRangeSlot<kRecordOptionRows>(192),
        UnitRangeSlot<kUnitBitRows>(194),
        IpPortSlot<kPorts196>(196),
        IpAddressSlot<kAddresses198>(198),
        IpPortSlot<kPorts199>(199),
    };
    return kSlots;
}

}  // namespace qzs
