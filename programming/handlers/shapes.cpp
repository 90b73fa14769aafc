/*
 * Implements paired store and show handlers for programming commands, driven by tables of rows
 * that are keyed by the current descriptor's sub-type. A store handler finds its row and parses
 * fields from the record's line at offsets from FirstFieldPosition. It locates the target byte or
 * bytes in state.image through port records, keyed tables, unit callbacks or the IP settings, then
 * writes and reads back, answering kHandlerAccepted, kHandlerRejected or kHandlerMismatch. A show
 * handler locates the same bytes and appends their value to record.line. Range forms hand a
 * per-port lambda to WalkPositionRange, which combines the per-port answers under a WalkRule.
 */
#include "programming/handlers/shapes.h"

#include <algorithm>

#include "programming/character_table.h"
#include "programming/digit_fields.h"
#include "programming/packed_digits.h"
#include "programming/table_clear.h"

namespace qzs {
namespace {

// ParseByteField results are compared with this marker, and every handler checks it before
// touching a byte, so a refused field never writes anything.
constexpr std::uint8_t kFieldRefused = 255;

// The row of a shape's rows whose item is the descriptor's sub-type; nullptr when none is.
template <typename Row>
const Row* FindRow(std::span<const Row> rows, std::uint8_t item) {
    // The scan is linear and the first row whose item matches wins, so a later duplicate item in a
    // table is never reached.
    for (const Row& row : rows) {
        if (row.item == item) return &row;
    }
    return nullptr;
}

// The byte of the item's row and where the value stands; no byte for an item without a row.
FlagTarget FindFlag(ProgrammingState& state, const TerminalRecord& record,
                    std::span<const MaskFlagRow> rows) {
    // Only the first row whose item matches is used; the function returns from inside the loop
    // even when that row yields a null byte.
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    for (const MaskFlagRow& row : rows) {
        if (row.item != descriptor.SubType()) continue;
        // A row with a key callback lets the callback pick both the byte and the value offset,
        // typically from a key typed on the line.
        if (row.key != nullptr) return row.key(state, record);
        // Without a callback the byte comes from the row's fixed place and the descriptor's
        // pointer entry, and the value sits right at the first field (offset 0).
        return {ResolvePlace(state.image, row.place, descriptor.PointerEntry()), 0};
    }
    // A default FlagTarget carries a null byte, which both mask-flag handlers turn into
    // kHandlerRejected.
    return {};
}

// The bytes of port code `code`'s record from the place's byte to the record's end; empty for
// code 0 and when the byte does not lie inside the port's record.
std::span<std::uint8_t> PortBytesFrom(DataImage& image, const PortBytePlace& place,
                                      std::uint8_t code) {
    std::span<std::uint8_t> port;
    switch (place.table) {
        case PortBytePlace::Table::kBlock:
            // Block records take the port code as given.
            port = PortRecord(image, place.block, place.record_bytes, code);
            break;
        case PortBytePlace::Table::kUnitWork:
            // The two tables are indexed from 0 while port codes count from 1, so code 0 is
            // refused here before code - 1u could wrap; code 3 reads entry 2.
            if (code == 0) return {};
            port = TableEntry(image.unit_work_table, code - 1u);
            break;
        case PortBytePlace::Table::kPortOptions:
            if (code == 0) return {};
            port = TableEntry(image.port_options, code - 1u);
            break;
    }
    // An offset equal to or past the record's size gives an empty span. For example, offset 10 in
    // a 10-byte record yields nothing, while offset 9 yields the last byte alone.
    return place.offset < port.size() ? port.subspan(place.offset) : std::span<std::uint8_t>{};
}

// The bytes of a port's bit array that index 0 covers, as whole bytes (the summary compares
// whole bytes).
std::span<std::uint8_t> SummaryBytes(DataImage& image, const PortBitsRow& row, std::uint8_t code) {
    auto bytes = PortBytesFrom(image, row.place, code);
    // Bits beyond a whole byte are dropped. An all_count of 20 compares 2 bytes, and an all_count
    // below 8 compares none.
    const std::size_t count = row.all_count / 8u;
    // A record too short to hold the counted bytes gives an empty span, which both summary paths
    // treat as a refusal.
    return bytes.size() < count ? std::span<std::uint8_t>{} : bytes.first(count);
}

// Index 0 shows one bit for a range: the bit 0 of the first port's array, provided that every
// byte of every port's array holds that bit throughout.
std::uint8_t ShowPortBitsSummary(ProgrammingState& state, TerminalRecord& record,
                                 const PortBitsRow& row, const PositionRange& range) {
    // The first port of the range supplies the reference bit that every other port is measured
    // against.
    auto first = SummaryBytes(state.image, row, row.positions.map(range.first));
    if (first.empty()) return kHandlerRejected;
    const std::uint8_t reference = first[0] & 0x01;
    // Because whole bytes are compared, a reference bit of 1 demands 0xFF in every byte and a
    // reference bit of 0 demands 0x00.
    const std::uint8_t expected = reference != 0 ? 0xFF : 0x00;
    // kStopAtFailure ends the walk at the first port whose bytes differ. For example, with
    // reference 1, a port holding 0xFE makes the summary fail.
    const std::uint8_t answer =
        WalkPositionRange(range, row.positions, WalkRule::kStopAtFailure, [&](std::uint8_t c) {
            auto bytes = SummaryBytes(state.image, row, c);
            if (bytes.empty()) return kHandlerRejected;
            return std::all_of(bytes.begin(), bytes.end(),
                               [&](std::uint8_t b) { return b == expected; })
                       ? kHandlerAccepted
                       : kHandlerRejected;
        });
    // A mixed range appends nothing and is refused, so the line only ever shows a summary that
    // holds for every port walked.
    if (answer != kHandlerAccepted) return kHandlerRejected;
    record.line.Append(reference != 0 ? '1' : '0');
    return kHandlerAccepted;
}

// The byte key k names; nullptr when it lies outside the block or table.
std::uint8_t* KeyedByte(DataImage& image, const KeyedBytePlace& place, std::uint8_t k) {
    // The offset is computed in int so that a negative base can be detected. For example, base 4
    // and stride 2 with key 3 give byte 10.
    const int offset = place.base + place.stride * k;
    if (offset < 0) return nullptr;
    const auto at = static_cast<std::size_t>(offset);
    // A place with no table callback addresses a numbered block of the image instead.
    if (place.table == nullptr) return image.BlockByte(place.block, at);
    const std::span<std::uint8_t> table = place.table(image);
    // Table offsets are bounds-checked here; block offsets are left to BlockByte.
    return at < table.size() ? &table[at] : nullptr;
}

// Pairs the keyed byte with the key that chose it, so StoreKeyedByte can pick a per-key maximum.
struct KeyedByteTarget {
    std::uint8_t* byte = nullptr;
    std::uint8_t k = 0;
};

// The key is one digit at the first field, bounded by the row's key_min and key_max. A refused key
// gives a null byte, and so does a key whose offset falls outside the table.
KeyedByteTarget ParseKeyedByte(ProgrammingState& state, const TerminalRecord& record,
                               const KeyedByteRow& row) {
    const std::uint8_t k =
        ParseByteField(record, FirstFieldPosition(state), 1, row.key_min, row.key_max);
    if (k == kFieldRefused) return {};
    return {KeyedByte(state.image, row.place, k), k};
}

// Returns nullptr when no row has the descriptor's sub-type; both StoreKeyedByte and ShowKeyedByte
// check for it.
const KeyedByteRow* FindKeyedByte(const ProgrammingState& state,
                                  std::span<const KeyedByteRow> rows) {
    const std::uint8_t item = CurrentDescriptor(state).SubType();
    for (const KeyedByteRow& row : rows) {
        if (row.item == item) return &row;
    }
    return nullptr;
}

// Gives one group's row in the chosen member table; an empty span means the group has no row
// there.
std::span<std::uint8_t> MemberTableRow(DataImage& image, MemberTable table, std::uint8_t group) {
    switch (table) {
        case MemberTable::kBlock68:
            // Rows in block 68 are 16 bytes apart, but only kMemberPositions bytes of each are
            // returned. For example, group 2 starts at byte 32.
            return BlockBytes(image, 68, 16u * group, kMemberPositions);
        case MemberTable::k731:
            // members_731 is bounds-checked against the group number, since it is indexed
            // directly.
            if (group >= image.members_731.size()) return {};
            return image.members_731[group];
        case MemberTable::kBlock67:
            return BlockBytes(image, 67, std::size_t{kMemberRowEntries} * group, kMemberRowEntries);
        case MemberTable::kBlock72:
            return BlockBytes(image, 72, std::size_t{kMemberRowEntries} * group, kMemberRowEntries);
    }
    // Reached only for a MemberTable value that none of the cases lists.
    return {};
}

// Digits count from 1 and pack two per byte, odd digits in the low nibble. Digit 1 is byte 0 low,
// digit 2 is byte 0 high, and digit 3 is byte 1 low. i must be at least 1.
std::uint8_t GetGroupDigit(std::span<const std::uint8_t> group, unsigned i) {
    const std::uint8_t byte = group[(i + 1) / 2 - 1];
    return i % 2 == 1 ? GetLowNibble(byte) : GetHighNibble(byte);
}

// Writes one nibble and leaves its partner digit untouched. The result reports whether the digit
// reads back as value.
bool SetGroupDigit(std::span<std::uint8_t> group, unsigned i, std::uint8_t value) {
    std::uint8_t& byte = group[(i + 1) / 2 - 1];
    if (i % 2 == 1) {
        SetLowNibble(value, byte);
    } else {
        SetHighNibble(value, byte);
    }
    return GetGroupDigit(group, i) == value;
}

// The group's bytes in the record of port code `code`; empty when the port has no record.
std::span<std::uint8_t> DigitGroupBytes(DataImage& image, const DigitGroupRow& row,
                                        std::uint8_t code) {
    auto port = PortRecord(image, row.block, row.record_bytes, code);
    // A group of n digits spans (n + 1) / 2 bytes from first_byte, so 5 digits take 3 bytes.
    return port.empty() ? port : port.subspan(row.first_byte, (row.digits + 1u) / 2);
}

// Shares the value 255 with kFieldRefused, so a refused numeric key from ParseByteField already
// reads as kNoIpKey.
constexpr std::uint8_t kNoIpKey = 255;
constexpr std::uint8_t kOctetDigits = 3;
// Four octets of kOctetDigits each; a trailing value field starts one separator after these 12
// digits.
constexpr std::uint8_t kAddressDigits = 12;
constexpr std::uint16_t kAddressValueMax = 253;
constexpr std::uint8_t kIpPortDigits = 5;
// Non-zero ports below this are refused by StoreIpPort.
constexpr std::uint32_t kFirstFreeIpPort = 1024;
constexpr std::uint32_t kLastIpPort = 65535;

// 109-112 -> 9-12 and 137-148 -> 37-48; 000 and everything else 255. Mapped with MapSlotCodeWide.
std::uint8_t ParseIpPositionWide(const TerminalRecord& record, std::uint8_t position) {
    // The wide form accepts only indexes 9-12 and 37-48. Anything else becomes kPositionRefused
    // before mapping.
    const std::uint8_t index = ParsePositionOrSpecial(record, position);
    return (index >= 9 && index <= 12) || (index >= 37 && index <= 48) ? index : kPositionRefused;
}

// The key's value (a number, or the slot code of a position); kNoIpKey when refused. Position
// 000 has slot code 0, which owns no entry of any table and is refused with the rest.
std::uint8_t ReadIpKey(const TerminalRecord& record, std::uint8_t p, const IpKey& key) {
    switch (key.kind) {
        case IpKeyKind::kNone:
            // A keyless row consumes no digits and always uses key 0.
            return 0;
        case IpKeyKind::kNumber:
            return ParseByteField(record, p, key.digits, key.min, key.max);
        case IpKeyKind::kWidePosition: {
            const std::uint8_t code = MapSlotCodeWide(ParseIpPositionWide(record, p));
            // Both position forms refuse slot code 0 after mapping, so a mapped code never names a
            // missing table entry.
            return code == 0 ? kNoIpKey : code;
        }
        case IpKeyKind::kNarrowPosition: {
            const std::uint8_t code = MapSlotCode(ParseIpPosition(record, p));
            return code == 0 ? kNoIpKey : code;
        }
    }
    // Reached only for an IpKeyKind that no case lists.
    return kNoIpKey;
}

// The row of the sub-type, the key typed and the line position of the data after the key and
// its separator; no row when either is refused.
template <typename Row>
struct IpKeyed {
    // A null row is the single refusal signal that callers test; key and data are meaningless
    // then.
    const Row* row = nullptr;
    std::uint8_t key = 0;
    std::uint8_t data = 0;
};

template <typename Row>
IpKeyed<Row> ReadIpKeyed(const ProgrammingState& state, const TerminalRecord& record,
                         std::span<const Row> rows) {
    const Row* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return {};
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t key = ReadIpKey(record, p, row->key);
    if (key == kNoIpKey) return {};
    // Data starts at the key field itself for a keyless row. Otherwise it starts after the key's
    // digits and one separator: p 4 with a 2-digit key gives data at 7.
    const auto data =
        static_cast<std::uint8_t>(row->key.kind == IpKeyKind::kNone ? p : p + row->key.digits + 1);
    return {row, key, data};
}

// The item's row, the byte its key names and where the code or value begins; no byte when
// refused.
struct KeyedCodeTarget {
    // Null when the sub-type has no row; the byte can also be null when the key is refused or the
    // row's byte callback finds nothing.
    const KeyedCodeRow* row = nullptr;
    std::uint8_t* byte = nullptr;
    std::uint8_t data_at = 0;
};

// Every refusal yields a null byte, and both keyed-code handlers test only that.
KeyedCodeTarget FindKeyedCode(ProgrammingState& state, const TerminalRecord& record,
                              std::span<const KeyedCodeRow> rows) {
    const KeyedCodeRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return {};
    const std::uint8_t p = FirstFieldPosition(state);
    // With no key digits the byte is looked up for key 0, and the code or value starts at the
    // first field itself.
    if (row->key_digits == 0) return {row, row->byte(state.image, 0), p};
    const std::uint8_t key = ParseByteField(record, p, row->key_digits, row->key_min, row->key_max);
    if (key == kFieldRefused) return {};
    // A keyed row's data follows the key and one separator. For example, p 4 with 2 key digits
    // puts data at 7.
    return {row, row->byte(state.image, key), static_cast<std::uint8_t>(p + row->key_digits + 1)};
}

// Packs the first octet into the low byte. For example, octets 10, 0, 0, 1 give 0x0100000A.
std::uint32_t AddressWord(const IpAddress& address) {
    return std::uint32_t{address[0]} | std::uint32_t{address[1]} << 8 |
           std::uint32_t{address[2]} << 16 | std::uint32_t{address[3]} << 24;
}

}  // namespace

// Parses the value, resolves the byte, stores value minus bias into the row's bit field and reads
// it back. Reload and system marking depend on row flags.
std::uint8_t StoreOptionField(ProgrammingState& state, TerminalRecord& record,
                              std::span<const OptionRow> rows) {
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    const OptionRow* row = FindRow(rows, descriptor.SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t value =
        ParseByteField(record, FirstFieldPosition(state), row->digits, row->min, row->max);
    if (value == kFieldRefused) return kHandlerRejected;
    std::uint8_t* byte = ResolvePlace(state.image, row->place, descriptor.PointerEntry());
    if (byte == nullptr) return kHandlerRejected;
    // The bias shifts what is typed into what is stored. With bias 1, a typed 5 is stored as 4,
    // and ShowOptionField adds the 1 back.
    const auto stored = static_cast<std::uint8_t>(value - row->bias);
    row->field.set(stored, *byte);
    // A row without read_back counts as matching whatever the byte now holds.
    const bool same = !row->read_back || row->field.get(*byte) == stored;
    // The character table is reloaded before the mismatch test, so the display follows the byte
    // even when the answer is a mismatch.
    if (row->reloads_characters) ReloadCharacterTable(state.display_characters);
    if (!same) return kHandlerMismatch;
    // The system-modified mark is set only on a matching store, never on a mismatch.
    if (row->marks_system) MarkSystemModified(state.modified);
    return kHandlerAccepted;
}

std::uint8_t ShowOptionField(ProgrammingState& state, TerminalRecord& record,
                             std::span<const OptionRow> rows) {
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    const OptionRow* row = FindRow(rows, descriptor.SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t* byte = ResolvePlace(state.image, row->place, descriptor.PointerEntry());
    if (byte == nullptr) return kHandlerRejected;
    const auto value = static_cast<std::uint8_t>(row->field.get(*byte) + row->bias);
    // Multi-digit rows show a decimal number padded to row->digits.
    if (row->digits > 1) {
        AppendNumber(record, value, row->digits, 10);
        return kHandlerAccepted;
    }
    // A single digit shows at most 0x0F, so a larger stored value answers mismatch with nothing
    // appended.
    if (value > 0x0F) return kHandlerMismatch;
    AppendDigit(record, value);
    return kHandlerAccepted;
}

std::uint8_t StoreKeyedField(ProgrammingState& state, TerminalRecord& record, const KeyedRow& row) {
    // The key callback yields the byte, its bit field and a per-key upper limit. It runs before
    // the value is parsed, and its null byte is only checked afterwards.
    const KeyedTarget target = row.key(state, record);
    const std::uint8_t value =
        ParseByteField(record, static_cast<std::uint8_t>(FirstFieldPosition(state) + row.value_at),
                       1, row.min, std::min(row.max, target.max));
    if (target.byte == nullptr || value == kFieldRefused) return kHandlerRejected;
    target.field.set(value, *target.byte);
    return target.field.get(*target.byte) == value ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowKeyedField(ProgrammingState& state, TerminalRecord& record, const KeyedRow& row) {
    // Shows a single digit whatever the field's width, since the store side also takes only one
    // digit.
    const KeyedTarget target = row.key(state, record);
    if (target.byte == nullptr) return kHandlerRejected;
    AppendDigit(record, target.field.get(*target.byte));
    return kHandlerAccepted;
}

// Points at the place's byte inside the port's record, or nullptr under the same conditions that
// make PortBytesFrom empty.
std::uint8_t* ResolvePortPlace(DataImage& image, const PortBytePlace& place, std::uint8_t code) {
    const std::span<std::uint8_t> bytes = PortBytesFrom(image, place, code);
    return bytes.empty() ? nullptr : bytes.data();
}

std::uint8_t StorePortRange(ProgrammingState& state, TerminalRecord& record,
                            std::span<const PortRangeRow> rows) {
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    const PortRangeRow* row = FindRow(rows, descriptor.SubType());
    if (row == nullptr) return kHandlerRejected;
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), row->positions, 0);
    if (!range.Valid()) return kHandlerRejected;
    const std::uint8_t value =
        ParseByteField(record, range.data_at, row->digits, row->min, row->max);
    if (value == kFieldRefused) return kHandlerRejected;
    // Each port in the range is written in turn, and the row's walk rule decides whether one
    // failure stops the walk.
    return WalkPositionRange(range, row->positions, row->walk, [&](std::uint8_t code) {
        std::uint8_t* byte = ResolvePortPlace(state.image, row->place, code);
        if (byte == nullptr) return kHandlerRejected;
        // Mask-flag rows set or clear the descriptor's mask bits and leave the rest of the byte
        // alone.
        if (row->value == PortRangeValue::kMaskFlag) {
            return SetMaskBits(*byte, descriptor.Mask(), value) ? kHandlerAccepted
                                                                : kHandlerMismatch;
        }
        row->field.set(value, *byte);
        return row->field.get(*byte) == value ? kHandlerAccepted : kHandlerMismatch;
    });
}

std::uint8_t ShowPortRange(ProgrammingState& state, TerminalRecord& record,
                           std::span<const PortRangeRow> rows) {
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    const PortRangeRow* row = FindRow(rows, descriptor.SubType());
    if (row == nullptr) return kHandlerRejected;
    // Show accepts a single position only; a range has no single byte to display.
    const std::uint8_t code =
        ParseSinglePositionPort(record, FirstFieldPosition(state), row->positions, 0);
    const std::uint8_t* byte = ResolvePortPlace(state.image, row->place, code);
    if (byte == nullptr) return kHandlerRejected;
    // The display form follows the store form: a mask flag, one digit, or a padded decimal number.
    if (row->value == PortRangeValue::kMaskFlag) {
        AppendMaskFlag(record, *byte, descriptor.Mask());
    } else if (row->digits == 1) {
        AppendDigit(record, row->field.get(*byte));
    } else {
        AppendNumber(record, row->field.get(*byte), row->digits, 10);
    }
    return kHandlerAccepted;
}

std::uint8_t StoreMaskFlag(ProgrammingState& state, TerminalRecord& record,
                           std::span<const MaskFlagRow> rows) {
    const FlagTarget target = FindFlag(state, record, rows);
    if (target.byte == nullptr) return kHandlerRejected;
    // The flag is one digit, 0 or 1, at the offset FindFlag reported, which can lie past a key
    // typed first.
    const std::uint8_t value = ParseByteField(
        record, static_cast<std::uint8_t>(FirstFieldPosition(state) + target.value_at), 1, 0, 1);
    if (value == kFieldRefused) return kHandlerRejected;
    // SetMaskBits reports whether the mask bits read back as written, and that result becomes
    // accepted or mismatch.
    return SetMaskBits(*target.byte, CurrentDescriptor(state).Mask(), value) ? kHandlerAccepted
                                                                             : kHandlerMismatch;
}

std::uint8_t ShowMaskFlag(ProgrammingState& state, TerminalRecord& record,
                          std::span<const MaskFlagRow> rows) {
    const FlagTarget target = FindFlag(state, record, rows);
    if (target.byte == nullptr) return kHandlerRejected;
    AppendMaskFlag(record, *target.byte, CurrentDescriptor(state).Mask());
    return kHandlerAccepted;
}

// Index 0 sets all_count bits from all_first; any other index sets the single bit index_bit +
// index - 1. With index_bit 8, index 3 sets bit 10.
std::uint8_t StorePortBits(ProgrammingState& state, TerminalRecord& record,
                           const PortBitsRow& row) {
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), row.positions, row.index_digits);
    if (!range.Valid()) return kHandlerRejected;
    const std::uint8_t index =
        ParseByteField(record, range.index_at, row.index_digits, 0, row.index_max);
    // The bit value is one digit, 0 or 1, at the data position after the index.
    const std::uint8_t value = ParseByteField(record, range.data_at, 1, 0, 1);
    if (index == kFieldRefused || value == kFieldRefused) return kHandlerRejected;
    const std::size_t first = index == 0 ? row.all_first : row.index_bit + index - 1u;
    const std::size_t count = index == 0 ? row.all_count : 1;
    return WalkPositionRange(range, row.positions, WalkRule::kStopAtFailure, [&](std::uint8_t c) {
        auto bytes = PortBytesFrom(state.image, row.place, c);
        // A record holding fewer bits than the last one addressed is refused for that port. Two
        // bytes give 16 bits, which covers bits up to 15.
        if (bytes.size() * 8 < first + count) return kHandlerRejected;
        std::uint8_t answer = kHandlerAccepted;
        for (std::size_t bit = first; bit < first + count; ++bit) {
            SetBitFromEntry(bit, value, bytes);
            // The loop keeps writing the remaining bits after a mismatch, so a range is fully
            // attempted and only the answer records the failure.
            if (VerifyBit(bit, value, bytes) != 0) answer = kHandlerMismatch;
        }
        return answer;
    });
}

std::uint8_t ShowPortBits(ProgrammingState& state, TerminalRecord& record, const PortBitsRow& row) {
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), row.positions, row.index_digits);
    if (!range.Valid()) return kHandlerRejected;
    const std::uint8_t index =
        ParseByteField(record, range.index_at, row.index_digits, 0, row.index_max);
    if (index == kFieldRefused) return kHandlerRejected;
    // Index 0 shows the range summary only for rows that allow it; other rows refuse index 0.
    if (index == 0) {
        return row.shows_summary ? ShowPortBitsSummary(state, record, row, range)
                                 : kHandlerRejected;
    }
    // A single bit can be shown for one port only, so a range is refused here.
    if (!range.single) return kHandlerRejected;
    const std::uint8_t code = row.positions.map(range.first);
    auto bytes = PortBytesFrom(state.image, row.place, code);
    if (code == kPositionRefused || bytes.empty()) return kHandlerRejected;
    // Uses the same bit numbering as StorePortBits, index_bit + index - 1.
    AppendBit(record, row.index_bit + index - 1u, bytes);
    return kHandlerAccepted;
}

std::uint8_t StoreUnitRangeField(ProgrammingState& state, TerminalRecord& record,
                                 std::span<const UnitRangeRow> rows) {
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    const UnitRangeRow* row = FindRow(rows, descriptor.SubType());
    UnitRange range;
    // A missing row and an unparsable unit range are refused alike, before any value is parsed.
    if (row == nullptr || !ParseUnitRange(state, record, row->highest, range)) {
        return kHandlerRejected;
    }
    const std::uint8_t value = ParseByteField(record, range.data, row->digits, row->min, row->max);
    if (value == kFieldRefused) return kHandlerRejected;
    const auto stored = static_cast<std::uint8_t>(value - row->bias);
    std::uint8_t answer = kHandlerAccepted;
    // Units are written in order from first to last inclusive. A null target aborts with
    // kHandlerRejected, even though earlier units in the range have already been written.
    for (unsigned u = range.first; u <= range.last; ++u) {
        const UnitTarget target = row->unit(state, static_cast<std::uint8_t>(u));
        if (target.byte == nullptr) return kHandlerRejected;
        bool same = true;
        if (row->value == PortRangeValue::kMaskFlag) {
            same = SetMaskBits(*target.byte, descriptor.Mask(), stored);
        } else {
            target.field.set(stored, *target.byte);
            same = target.field.get(*target.byte) == stored;
        }
        // Rows without read_back never report a mismatch. Under kStopAtFailure the first mismatch
        // ends the loop, and under other rules every unit is still written.
        if (!row->read_back || same) continue;
        answer = kHandlerMismatch;
        if (row->walk == WalkRule::kStopAtFailure) break;
    }
    return answer;
}

std::uint8_t ShowUnitRangeField(ProgrammingState& state, TerminalRecord& record,
                                std::span<const UnitRangeRow> rows) {
    const CommandDescriptor& descriptor = CurrentDescriptor(state);
    const UnitRangeRow* row = FindRow(rows, descriptor.SubType());
    if (row == nullptr) return kHandlerRejected;
    // Show takes one unit only; the range syntax of the store side is not accepted here.
    const std::uint8_t unit = ParseSingleUnit(state, record, row->highest);
    if (unit == kFieldRefused) return kHandlerRejected;
    const UnitTarget target = row->unit(state, unit);
    if (target.byte == nullptr) return kHandlerRejected;
    if (row->value == PortRangeValue::kMaskFlag) {
        AppendMaskFlag(record, *target.byte, descriptor.Mask());
        return kHandlerAccepted;
    }
    // The bias is added back so the shown number matches what StoreUnitRangeField was given.
    const auto value = static_cast<std::uint8_t>(target.field.get(*target.byte) + row->bias);
    if (row->digits == 1) {
        AppendDigit(record, value);
    } else {
        AppendNumber(record, value, row->digits, 10);
    }
    return kHandlerAccepted;
}

std::uint8_t StoreDialDigits(ProgrammingState& state, TerminalRecord& record,
                             std::span<const DialDigitsRow> rows) {
    const DialDigitsRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    // The entry callback locates the digit bytes, and its key fields may come from the record.
    const std::span<std::uint8_t> bytes = row->entry(state, record);
    if (bytes.empty()) return kHandlerRejected;
    const auto at = static_cast<std::uint8_t>(FirstFieldPosition(state) + row->digits_at);
    // A row with a clear string lets that string, typed alone, zero the whole entry instead of
    // packing digits.
    if (!row->clear.empty() && HoldsLoneField(record, at, row->clear)) return ZeroAndCheck(bytes);
    PackDialDigits(record, row->digits, at, bytes);
    // The verify step compares the packed bytes with the typed digits, and its result is returned
    // as the answer.
    return VerifyDialDigits(record, row->digits, at, bytes);
}

std::uint8_t ShowDialDigits(ProgrammingState& state, TerminalRecord& record,
                            std::span<const DialDigitsRow> rows) {
    const DialDigitsRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::span<std::uint8_t> bytes = row->entry(state, record);
    if (bytes.empty()) return kHandlerRejected;
    // Unpacks up to row->digits digits from the entry onto the line.
    UnpackDialDigits(record, row->digits, bytes);
    return kHandlerAccepted;
}

std::uint8_t StoreKeyedByte(ProgrammingState& state, TerminalRecord& record,
                            const KeyedByteRow* row) {
    if (row == nullptr) return kHandlerRejected;
    const KeyedByteTarget target = ParseKeyedByte(state, record, *row);
    if (target.byte == nullptr) return kHandlerRejected;
    // A non-zero high_key_max replaces the maximum for keys 3 and above. With max 10 and
    // high_key_max 5, key 4 accepts up to 5.
    const std::uint8_t max = row->high_key_max != 0 && target.k >= 3 ? row->high_key_max : row->max;
    const std::uint8_t value =
        ParseByteField(record, static_cast<std::uint8_t>(FirstFieldPosition(state) + 2),
                       row->digits, row->min, max);
    // A non-zero gap_min refuses the closed band gap_min to gap_max. With a gap of 5 to 7, a value
    // of 6 is refused while 4 and 8 pass.
    if (value == kFieldRefused ||
        (row->gap_min != 0 && value >= row->gap_min && value <= row->gap_max)) {
        return kHandlerRejected;
    }
    row->field.set(value, *target.byte);
    const bool same = row->field.get(*target.byte) == value;
    // As with option fields, the character table is reloaded before the answer is decided.
    if (row->reloads_characters) ReloadCharacterTable(state.display_characters);
    return same ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowKeyedByte(ProgrammingState& state, TerminalRecord& record,
                           const KeyedByteRow* row) {
    if (row == nullptr) return kHandlerRejected;
    const KeyedByteTarget target = ParseKeyedByte(state, record, *row);
    if (target.byte == nullptr) return kHandlerRejected;
    const std::uint8_t value = row->field.get(*target.byte);
    if (row->digits == 1) {
        AppendDigit(record, value);
    } else {
        // Any multi-digit row is shown as exactly two digits, whatever row->digits holds.
        AppendNumber(record, value, 2, 10);
    }
    return kHandlerAccepted;
}

std::uint8_t StoreKeyedByte(ProgrammingState& state, TerminalRecord& record,
                            std::span<const KeyedByteRow> rows) {
    // A sub-type with no row gives nullptr, which the pointer overload refuses.
    return StoreKeyedByte(state, record, FindKeyedByte(state, rows));
}

std::uint8_t ShowKeyedByte(ProgrammingState& state, TerminalRecord& record,
                           std::span<const KeyedByteRow> rows) {
    return ShowKeyedByte(state, record, FindKeyedByte(state, rows));
}

void TakeOutOfGroupRows(DataImage& image, std::uint8_t group, std::uint8_t value,
                        std::uint8_t entry) {
    // Blocks 68 and 731 store member values, so every byte equal to value is cleared in this
    // group's rows.
    for (MemberTable table : {MemberTable::kBlock68, MemberTable::k731}) {
        for (std::uint8_t& b : MemberTableRow(image, table, group)) {
            if (b == value) b = 0;
        }
    }
    // Blocks 67 and 72 are indexed by entry from 1; an entry outside 1 to kMemberRowEntries leaves
    // them untouched.
    if (entry < 1 || entry > kMemberRowEntries) return;
    for (MemberTable table : {MemberTable::kBlock67, MemberTable::kBlock72}) {
        auto bytes = MemberTableRow(image, table, group);
        // A group with no row in a table is skipped rather than refused.
        if (!bytes.empty()) bytes[entry - 1u] = 0;
    }
}

std::uint8_t StoreGroupMember(ProgrammingState& state, TerminalRecord& record,
                              std::span<const MemberRow> rows) {
    const MemberRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t p = FirstFieldPosition(state);
    // Three two-digit fields follow one another with one separator each: group at p, position at p
    // + 3 and value at p + 6.
    const std::uint8_t group = ParseByteField(record, p, 2, 1, kMemberGroups);
    const std::uint8_t position = ParseByteField(record, p + 3, 2, 0, row->positions);
    const std::uint8_t value = ParseByteField(record, p + 6, 2, 0, row->highest);
    if (group == kFieldRefused || position == kFieldRefused || value == kFieldRefused) {
        return kHandlerRejected;
    }
    auto members = MemberTableRow(state.image, row->table, group);
    // A row shorter than the row's position count is refused, so the indexing below stays inside
    // the span.
    if (members.size() < row->positions) return kHandlerRejected;
    // Position 0 means clear every position of the group, and it is only accepted with value 0.
    if (position == 0) {
        if (value != 0) return kHandlerRejected;
        for (std::size_t i = 0; i < row->positions; ++i) {
            members[i] = 0;
            if (members[i] != 0) return kHandlerMismatch;
        }
        return kHandlerAccepted;
    }
    // A non-zero value is first removed from the group's other rows and from its membership, so
    // after the store it is held only at the new position.
    if (value != 0) {
        TakeOutOfGroupRows(state.image, group, value, value);
        RemoveGroupMembership(state.image, group, value);
    }
    // A value of 0 simply empties the one position without touching other tables.
    members[position - 1u] = value;
    return members[position - 1u] == value ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowGroupMember(ProgrammingState& state, TerminalRecord& record,
                             std::span<const MemberRow> rows) {
    const MemberRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t p = FirstFieldPosition(state);
    const std::uint8_t group = ParseByteField(record, p, 2, 1, kMemberGroups);
    // Unlike the store side, position 0 is refused here, so a real slot is always shown.
    const std::uint8_t position = ParseByteField(record, p + 3, 2, 1, row->positions);
    if (group == kFieldRefused || position == kFieldRefused) return kHandlerRejected;
    auto members = MemberTableRow(state.image, row->table, group);
    if (members.size() < row->positions) return kHandlerRejected;
    AppendNumber(record, members[position - 1u], 2, 10);
    return kHandlerAccepted;
}

std::uint8_t StoreLoneZeroValue(ProgrammingState& state, TerminalRecord& record,
                                std::span<const LoneZeroValueRow> rows) {
    const LoneZeroValueRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    std::uint8_t* byte = row->byte(state, record);
    if (byte == nullptr) return kHandlerRejected;
    const auto at = static_cast<std::uint8_t>(FirstFieldPosition(state) + row->value_at);
    // A lone 0 clears both the value field and the set_mask bits, and both must read back as
    // clear.
    if (HoldsLoneField(record, at, "0")) {
        row->field.set(0, *byte);
        *byte = static_cast<std::uint8_t>(*byte & ~row->set_mask);
        return row->field.get(*byte) == 0 && (*byte & row->set_mask) == 0 ? kHandlerAccepted
                                                                          : kHandlerMismatch;
    }
    // Apart from the lone 0, the field must go on past its first digit. The value is then read as
    // two digits from 1 to max.
    if (IsEmptyField(record, at + 1u)) return kHandlerRejected;
    const std::uint8_t value = ParseByteField(record, at, 2, 1, row->max);
    if (value == kFieldRefused) return kHandlerRejected;
    *byte = static_cast<std::uint8_t>(*byte | row->set_mask);
    row->field.set(value, *byte);
    return (*byte & row->set_mask) == row->set_mask && row->field.get(*byte) == value
               ? kHandlerAccepted
               : kHandlerMismatch;
}

std::uint8_t ShowLoneZeroValue(ProgrammingState& state, TerminalRecord& record,
                               std::span<const LoneZeroValueRow> rows) {
    const LoneZeroValueRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    const std::uint8_t* byte = row->byte(state, record);
    if (byte == nullptr) return kHandlerRejected;
    const std::uint8_t value = row->field.get(*byte);
    // Rows with a mask judge the set state by the mask bits; rows without one treat a value of 0
    // as unset.
    const bool set = row->set_mask != 0 ? (*byte & row->set_mask) != 0 : value != 0;
    if (set) {
        AppendNumber(record, value, 2, 10);
    } else {
        // The unset state shows as a single 0, the same form StoreLoneZeroValue accepts for
        // clearing.
        record.line.Append('0');
    }
    return kHandlerAccepted;
}

std::uint8_t StoreText(ProgrammingState& state, TerminalRecord& record, const TextRow& row) {
    const std::span<std::uint8_t> bytes = row.entry(state, record);
    if (bytes.empty()) return kHandlerRejected;
    // The text is copied from text_at past the first field with no read-back, so any non-empty
    // entry is accepted.
    CopyLineText(record, std::size_t{FirstFieldPosition(state)} + row.text_at, bytes);
    return kHandlerAccepted;
}

std::uint8_t ShowText(ProgrammingState& state, TerminalRecord& record, const TextRow& row) {
    const std::span<std::uint8_t> bytes = row.entry(state, record);
    if (bytes.empty()) return kHandlerRejected;
    // A non-zero shown count caps the bytes displayed, and the min keeps it within the entry. With
    // shown 8 and a 12-byte entry, 8 bytes are shown.
    AppendStoredText(record, row.shown != 0
                                 ? bytes.first(std::min<std::size_t>(row.shown, bytes.size()))
                                 : bytes);
    return kHandlerAccepted;
}

std::uint8_t StoreDigitGroup(ProgrammingState& state, TerminalRecord& record,
                             std::span<const DigitGroupRow> rows) {
    const DigitGroupRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), row->positions, 2);
    if (!range.Valid()) return kHandlerRejected;
    // The digit number takes two index digits, 0 to row->digits, and the digit value is one
    // decimal digit.
    const std::uint8_t d = ParseByteField(record, range.index_at, 2, 0, row->digits);
    const std::uint8_t e = ParseByteField(record, range.data_at, 1, 0, 9);
    if (d == kFieldRefused || e == kFieldRefused) return kHandlerRejected;
    // A digit number of 0 writes the same value into every digit of the group, from 1 to
    // row->digits.
    const unsigned first = d == 0 ? 1 : d;
    const unsigned last = d == 0 ? row->digits : d;
    return WalkPositionRange(range, row->positions, WalkRule::kStopAtFailure,
                             [&](std::uint8_t code) -> std::uint8_t {
                                 auto group = DigitGroupBytes(state.image, *row, code);
                                 if (group.empty()) return kHandlerRejected;
                                 bool ok = true;
                                 for (unsigned i = first; i <= last; ++i) {
                                     // SetGroupDigit comes before && ok so that it still runs
                                     // after an earlier failure; with the operands swapped, one
                                     // mismatch would skip every later digit.
                                     ok = SetGroupDigit(group, i, e) && ok;
                                 }
                                 return ok ? kHandlerAccepted : kHandlerMismatch;
                             });
}

std::uint8_t ShowDigitGroup(ProgrammingState& state, TerminalRecord& record,
                            std::span<const DigitGroupRow> rows) {
    const DigitGroupRow* row = FindRow(rows, CurrentDescriptor(state).SubType());
    if (row == nullptr) return kHandlerRejected;
    const PositionRange range =
        ParsePositionRange(record, FirstFieldPosition(state), row->positions, 2);
    // Show works on a single port only; a range is refused.
    if (!range.Valid() || !range.single) return kHandlerRejected;
    const std::uint8_t d = ParseByteField(record, range.index_at, 2, 0, row->digits);
    auto group = DigitGroupBytes(state.image, *row, row->positions.map(range.first));
    if (d == kFieldRefused || group.empty()) return kHandlerRejected;
    // A non-zero digit number shows that one digit.
    if (d != 0) {
        AppendNumber(record, GetGroupDigit(group, d), 1, 10);
        return kHandlerAccepted;
    }
    // Digit number 0 shows the shared digit, but only when all digits agree. For example, 3333
    // shows 3, while 3334 is refused.
    const std::uint8_t common = GetGroupDigit(group, 1);
    for (unsigned i = 2; i <= row->digits; ++i) {
        if (GetGroupDigit(group, i) != common) return kHandlerRejected;
    }
    AppendNumber(record, common, 1, 10);
    return kHandlerAccepted;
}

std::uint8_t StorePortCode(ProgrammingState& state, TerminalRecord& record,
                           const PortCodeRow& row) {
    std::uint8_t* byte = row.key(state, record);
    // The position is read at position_at past the first field using the row's own reader, then
    // mapped to the port code that is stored.
    const std::uint8_t position = row.positions.read(
        record, static_cast<std::uint8_t>(FirstFieldPosition(state) + row.position_at));
    if (byte == nullptr || position == kPositionRefused) return kHandlerRejected;
    const std::uint8_t code = row.positions.map(position);
    *byte = code;
    return *byte == code ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowPortCode(ProgrammingState& state, TerminalRecord& record, const PortCodeRow& row) {
    const std::uint8_t* byte = row.key(state, record);
    if (byte == nullptr) return kHandlerRejected;
    // Shows the stored code as it is; there is no reverse mapping step here.
    AppendPortCode(record, *byte);
    return kHandlerAccepted;
}

std::uint8_t ParseIpPosition(const TerminalRecord& record, std::uint8_t position) {
    const std::uint8_t index = ParsePosition36(record, position);
    // The narrow form lets index 0 through, and ReadIpKey later refuses its slot code 0.
    return index == 0 || (index >= 9 && index <= 12) ? index : kPositionRefused;
}

std::uint8_t StoreIpAddress(ProgrammingState& state, TerminalRecord& record,
                            std::span<const IpAddressRow> rows) {
    const IpKeyed<IpAddressRow> keyed = ReadIpKeyed(state, record, rows);
    if (keyed.row == nullptr) return kHandlerRejected;
    const IpAddressTarget target = keyed.row->target(state.image.ip_settings, keyed.key);
    IpAddress address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        const std::uint16_t octet =
            ParseWordField(record, static_cast<std::uint8_t>(keyed.data + kOctetDigits * i),
                           kOctetDigits, target.octets->min[i], target.octets->max[i]);
        // 0xFFFF is the refusal value that ParseWordField returns.
        if (octet == 0xFFFF) return kHandlerRejected;
        address[i] = static_cast<std::uint8_t>(octet);
    }
    std::uint16_t value = 0;
    if (keyed.row->value != nullptr) {
        // The optional value follows the 12 address digits and one separator. With data at 5 it is
        // read at 18, from 0 to 253.
        value = ParseWordField(record, static_cast<std::uint8_t>(keyed.data + kAddressDigits + 1),
                               3, 0, kAddressValueMax);
        if (value == 0xFFFF) return kHandlerRejected;
    }
    // For checked targets, an address already held by another entry is refused unless the IP
    // checks are set aside.
    if (target.checked && !IpChecksAside() &&
        IpAddressHeldElsewhere(state.image, target.place, target.own, address)) {
        return kHandlerRejected;
    }
    const std::span<std::uint8_t, 4> bytes(target.bytes, 4);
    const std::uint32_t word = AddressWord(address);
    // The address is written and verified before the value; if the value then mismatches, the new
    // address stays stored.
    SetDwordField(word, bytes);
    if (GetDwordField(bytes) != word) return kHandlerMismatch;
    if (keyed.row->value != nullptr) {
        std::uint8_t& byte = *keyed.row->value(state.image.ip_settings);
        SetByteField(static_cast<std::uint8_t>(value), byte);
        if (GetByteField(byte) != value) return kHandlerMismatch;
    }
    return kHandlerAccepted;
}

std::uint8_t ShowIpAddress(ProgrammingState& state, TerminalRecord& record,
                           std::span<const IpAddressRow> rows) {
    const IpKeyed<IpAddressRow> keyed = ReadIpKeyed(state, record, rows);
    if (keyed.row == nullptr) return kHandlerRejected;
    const IpAddressTarget target = keyed.row->target(state.image.ip_settings, keyed.key);
    for (std::size_t i = 0; i < 4; ++i) AppendNumber(record, target.bytes[i], kOctetDigits, 10);
    if (keyed.row->value != nullptr) {
        // The value, when the row has one, follows a comma, matching the store layout.
        record.line.Append(',');
        AppendNumber(record, *keyed.row->value(state.image.ip_settings), 3, 10);
    }
    return kHandlerAccepted;
}

std::uint8_t StoreIpPort(ProgrammingState& state, TerminalRecord& record,
                         std::span<const IpPortRow> rows) {
    const IpKeyed<IpPortRow> keyed = ReadIpKeyed(state, record, rows);
    if (keyed.row == nullptr) return kHandlerRejected;
    // Five digits from 0 to 65535 are read; 0xFFFFFFFF is the refusal value that ParseDwordField
    // returns.
    const std::uint32_t number = ParseDwordField(record, keyed.data, kIpPortDigits, 0, kLastIpPort);
    if (number == 0xFFFFFFFF) return kHandlerRejected;
    // Port 0 is accepted only by rows that allow it, and other ports must be at least 1024. For
    // example, 80 is refused and 8080 accepted.
    const bool valid = number == 0 ? keyed.row->zero_allowed : number >= kFirstFreeIpPort;
    if (!valid) return kHandlerRejected;
    IpNetworkSettings& ip = state.image.ip_settings;
    const auto port = static_cast<std::uint16_t>(number);
    // The row's refuses callback can veto a port for this key after the range checks pass.
    if (keyed.row->refuses != nullptr && keyed.row->refuses(ip, keyed.key, port)) {
        return kHandlerRejected;
    }
    const std::span<std::uint8_t, 2> bytes = keyed.row->place(ip, keyed.key);
    SetWordField(port, bytes);
    return GetWordField(bytes) == port ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowIpPort(ProgrammingState& state, TerminalRecord& record,
                        std::span<const IpPortRow> rows) {
    const IpKeyed<IpPortRow> keyed = ReadIpKeyed(state, record, rows);
    if (keyed.row == nullptr) return kHandlerRejected;
    // Always shows five digits, so port 8080 appears as 08080.
    AppendNumber(record, GetWordField(keyed.row->place(state.image.ip_settings, keyed.key)),
                 kIpPortDigits, 10);
    return kHandlerAccepted;
}

bool CodeAllowed(const TerminalRecord& record, std::uint8_t position, const CodeRule& rule) {
    // The code is two digits within the rule's min and max, and it must pass the rule's filter.
    const std::uint8_t v = ParseByteField(record, position, 2, rule.min, rule.max);
    if (v == kFieldRefused || !PassesCodeFilter(rule.filter, v)) return false;
    // Bit v of refused blocks code v for codes 0 to 31; a mask of 0b100 refuses code 2. Codes of
    // 32 and above are never blocked by the mask.
    return v >= 32 || (rule.refused & (1u << v)) == 0;
}

std::uint8_t StoreKeyedCode(ProgrammingState& state, TerminalRecord& record,
                            std::span<const KeyedCodeRow> rows) {
    const KeyedCodeTarget target = FindKeyedCode(state, record, rows);
    if (target.byte == nullptr) return kHandlerRejected;
    const KeyedCodeRow& row = *target.row;
    // Code rows pack the two typed characters into the byte, and the verify result is the answer.
    if (row.kind == KeyedCodeKind::kCode) {
        if (!CodeAllowed(record, target.data_at, row.code)) return kHandlerRejected;
        PackTwoCharCode(record, target.data_at, *target.byte);
        return VerifyTwoCharCode(record, target.data_at, *target.byte);
    }
    // Other rows store a plain number in the row's bit field and verify it by reading it back.
    const std::uint8_t value = ParseByteField(record, target.data_at, row.digits, row.min, row.max);
    if (value == kFieldRefused) return kHandlerRejected;
    row.field.set(value, *target.byte);
    return row.field.get(*target.byte) == value ? kHandlerAccepted : kHandlerMismatch;
}

std::uint8_t ShowKeyedCode(ProgrammingState& state, TerminalRecord& record,
                           std::span<const KeyedCodeRow> rows) {
    const KeyedCodeTarget target = FindKeyedCode(state, record, rows);
    if (target.byte == nullptr) return kHandlerRejected;
    const KeyedCodeRow& row = *target.row;
    // The display form mirrors the store form: a two-character code, one digit, or a padded
    // decimal number.
    if (row.kind == KeyedCodeKind::kCode) {
        AppendTwoCharCode(record, *target.byte);
    } else if (row.digits == 1) {
        AppendDigit(record, row.field.get(*target.byte));
    } else {
        AppendNumber(record, row.field.get(*target.byte), row.digits, 10);
    }
    return kHandlerAccepted;
}

}  // namespace qzs
