/*
 * Holds the helpers that the store and show handlers share: reading key fields off the terminal
 * line (unit ranges, position ranges, value pairs, digit fields), finding target bytes in the data
 * image, and writing values that are then read back. Refused input comes back as 255, 0xFFFF, 0,
 * an empty span or false, depending on the helper. A store usually parses its key first, takes its
 * data from the line position the parser returns, finds each record's bytes through UnitByte,
 * BlockBytes or PortRecord, and confirms every write by reading it back. The code filters are
 * constant tables built at compile time from lists of allowed codes.
 */
#include "programming/handlers/handler_support.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "programming/packed_digits.h"

namespace qzs {

namespace {

// A refused filter entry holds 255. No allowed code can equal it because the filters are at most
// 67 entries long.
constexpr std::uint8_t kCodeRefused = 255;

// A filter whose allowed entries are the values listed and the runs [first, last] given in pairs;
// every other entry refuses.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> MakeCodeFilter(
    std::initializer_list<std::uint8_t> values,
    std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> runs) {
    std::array<std::uint8_t, N> filter{};
    for (auto& entry : filter) entry = kCodeRefused;
    // A lone value v lands at index v, so PassesCodeFilter finds filter[v] == v for it.
    for (std::uint8_t v : values) filter[v] = v;
    for (const auto& [first, last] : runs) {
        // The counter is size_t, so a run that ends at 255 cannot wrap the loop variable. Both
        // ends of a run are included.
        for (std::size_t v = first; v <= last; ++v) filter[v] = static_cast<std::uint8_t>(v);
    }
    return filter;
}

}  // namespace

// Filter A allows 0 and 9 plus the runs x1 to x4 for tens 1 to 6. For example, 13 passes, while 15
// and 10 hold 255 and are refused.
constexpr std::array<std::uint8_t, kCodeFilterABytes> CodeFilterA =
    MakeCodeFilter<kCodeFilterABytes>({0, 9},
                                      {{11, 14}, {21, 24}, {31, 34}, {41, 44}, {51, 54}, {61, 64}});
constexpr std::array<std::uint8_t, kCodeFilterBBytes> CodeFilterB =
    MakeCodeFilter<kCodeFilterBBytes>({0},
                                      {{7, 14}, {20, 24}, {30, 34}, {40, 44}, {50, 54}, {60, 64}});

// Entry 50 of the third filter holds 40 in the main unit's table: it refuses 50 like the other
// entries that differ from their index, and is kept as it stands.
constexpr std::array<std::uint8_t, kCodeFilterCBytes> CodeFilterC = [] {
    // With no lone values, entry 0 stays 255, so this filter refuses code 0, unlike A and B.
    auto filter = MakeCodeFilter<kCodeFilterCBytes>(
        {}, {{10, 16}, {20, 26}, {30, 36}, {40, 46}, {51, 56}, {60, 66}});
    filter[50] = 40;
    return filter;
}();

std::uint8_t* ResolvePlace(DataImage& image, const BytePlace& place, std::uint8_t pointer_entry) {
    // An unknown kind gets no case and falls through to the nullptr below.
    switch (place.kind) {
        case BytePlace::Kind::kBlock:
            return image.BlockByte(place.block, place.offset);
        case BytePlace::Kind::kPointer:
            // The entry is widened to unsigned before the base is added, so entry 250 plus base 10
            // gives 260 instead of wrapping to 4.
            return DataBytePointer(image, unsigned{pointer_entry} + place.offset);
        case BytePlace::Kind::kSetting:
            // A default BytePlace carries kCount, so a setting place built without a setting
            // resolves to nullptr.
            if (place.setting >= SettingByte::kCount) return nullptr;
            return &image.Setting(place.setting);
    }
    return nullptr;
}

bool SetMaskBits(std::uint8_t& byte, std::uint8_t mask, std::uint8_t value) {
    // Any nonzero value sets the mask bits, not only 1.
    if (value != 0) {
        byte = static_cast<std::uint8_t>(byte | mask);
        return (byte & mask) == mask;
    }
    byte = static_cast<std::uint8_t>(byte & ~mask);
    return (byte & mask) == 0;
}

void AppendMaskFlag(TerminalRecord& record, std::uint8_t byte, std::uint8_t mask) {
    record.line.Append((byte & mask) != 0 ? '1' : '0');
}

void CopyLineText(const TerminalRecord& record, std::size_t position,
                  std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(record.line.At(position + i));
    }
}

void AppendStoredText(TerminalRecord& record, std::span<const std::uint8_t> bytes) {
    // Bytes of 0x20 and above are appended unchanged, including any above 0x7F.
    for (std::uint8_t b : bytes) record.line.Append(b < 0x20 ? ' ' : static_cast<char>(b));
}

namespace {
constexpr std::uint8_t kUnitDigits = 2;
// This is the value ParseByteField answers for a refused field. The checks below compare against
// it.
constexpr std::uint8_t kRefused = 255;
}  // namespace

bool ParseUnitRange(const ProgrammingState& state, const TerminalRecord& record,
                    std::uint8_t highest, UnitRange& range) {
    // With p = 4, "05-" puts the first unit at 4-5 and "-" at 7 (p+3), and the data starts at 8.
    // "05,12-" puts the last unit at 7-8, "-" at 9, and the data at 10.
    const std::uint8_t p = FirstFieldPosition(state);
    // "-" right after the first unit: no last unit; "-" one place later: a one-digit last unit.
    if (record.line.At(p + 4u) == '-') return false;
    // The first unit must lie in 1 to highest.
    const std::uint8_t first = ParseByteField(record, p, kUnitDigits, 1, highest);
    if (first == kRefused) return false;
    if (record.line.At(p + 3u) == '-') {
        range = {first, first, static_cast<std::uint8_t>(p + 4)};
        return true;
    }
    const std::uint8_t last =
        ParseByteField(record, static_cast<std::uint8_t>(p + 3), kUnitDigits, first, highest);
    if (last == kRefused) return false;
    range = {first, last, static_cast<std::uint8_t>(p + 6)};
    return true;
}

std::uint8_t ParseSingleUnit(const ProgrammingState& state, const TerminalRecord& record,
                             std::uint8_t highest) {
    const std::uint8_t p = FirstFieldPosition(state);
    // Only the single form is taken. A range such as "05,12-" has a digit at p+3 and is refused
    // before any parsing.
    if (record.line.At(p + 3u) != '-') return kRefused;
    return ParseByteField(record, p, kUnitDigits, 1, highest);
}

ValuePair ParseValuePair(const TerminalRecord& record, std::uint8_t position, std::uint8_t min,
                         std::uint8_t max) {
    const auto second_at = static_cast<std::uint8_t>(position + 2);
    ValuePair pair;
    pair.first = ParseByteField(record, position, 1, min, max);
    // For "3,5" at position 10, the second value is read at 12. For "3 " it is 3 again.
    pair.second = record.line.At(second_at) == ' ' ? pair.first
                                                   : ParseByteField(record, second_at, 1, min, max);
    return pair;
}

namespace {
std::uint8_t* UnitByte(DataImage& image, const UnitPairItem& item, unsigned unit,
                       std::uint8_t byte) {
    // Units are 1-based records. For example, with record_bytes 4, unit 3 and byte 1, the offset
    // is 4*2+1 = 9. The callers treat nullptr as a refusal.
    return image.BlockByte(item.block, std::size_t{item.record_bytes} * (unit - 1u) + byte);
}

bool IsAllowed(const UnitPairItem& item, std::uint8_t value) {
    // allowed is 16 bits wide, so a value of 16 or more has no bit and is refused.
    return value < 16 && (item.allowed >> value & 1u) != 0;
}
}  // namespace

std::uint8_t StoreUnitPair(ProgrammingState& state, TerminalRecord& record,
                           const UnitPairItem& item, std::uint8_t highest) {
    UnitRange range;
    if (!ParseUnitRange(state, record, highest, range)) return kHandlerRejected;
    const ValuePair values = ParseValuePair(record, range.data, 0, 9);
    if (values.Refused() || !IsAllowed(item, values.first) || !IsAllowed(item, values.second)) {
        return kHandlerRejected;
    }
    // Units before a failing one stay written. The walk simply stops and answers rejected or
    // mismatch.
    for (unsigned unit = range.first; unit <= range.last; ++unit) {
        std::uint8_t* first = UnitByte(state.image, item, unit, item.first_byte);
        std::uint8_t* second = UnitByte(state.image, item, unit, item.second_byte);
        if (first == nullptr || second == nullptr) return kHandlerRejected;
        item.field.set(values.first, *first);
        item.field.set(values.second, *second);
        // Both fields are read back through the same getter, so a setter that loses bits shows up
        // here.
        if (item.field.get(*first) != values.first || item.field.get(*second) != values.second) {
            return kHandlerMismatch;
        }
    }
    return kHandlerAccepted;
}

std::uint8_t ShowUnitPair(ProgrammingState& state, TerminalRecord& record, const UnitPairItem& item,
                          std::uint8_t highest) {
    // ParseSingleUnit refuses a range, so the show always names one unit.
    const std::uint8_t unit = ParseSingleUnit(state, record, highest);
    if (unit == kRefused) return kHandlerRejected;
    const std::uint8_t* first = UnitByte(state.image, item, unit, item.first_byte);
    const std::uint8_t* second = UnitByte(state.image, item, unit, item.second_byte);
    if (first == nullptr || second == nullptr) return kHandlerRejected;
    AppendDigit(record, item.field.get(*first));
    record.line.Append(',');
    AppendDigit(record, item.field.get(*second));
    return kHandlerAccepted;
}

std::uint16_t ParseDigitWord(const TerminalRecord& record, std::uint8_t position, std::uint8_t n,
                             std::uint16_t min, std::uint16_t max) {
    // Every one of the n characters must be a digit before the word parser sees them.
    for (std::size_t i = 0; i < n; ++i) {
        const char c = record.line.At(position + i);
        if (c < '0' || c > '9') return 0xFFFF;
    }
    return ParseWordField(record, position, n, min, max);
}

std::span<std::uint8_t> BlockBytes(DataImage& image, int block, std::size_t offset,
                                   std::size_t count) {
    auto bytes = image.Block(block);
    // offset is checked first, so size minus offset cannot underflow, and offset plus count is
    // never formed. For example, with size 10 and offset 8, a count of 2 fits and a count of 3
    // returns empty.
    if (offset > bytes.size() || count > bytes.size() - offset) return {};
    return bytes.subspan(offset, count);
}

namespace {

// Offsets from the first key field: the "-" after the key fields and the index, by form.
struct RangeLayout {
    std::uint8_t dash;
    std::uint8_t index;
};

RangeLayout SingleLayout(std::uint8_t index_digits) {
    // "101,-": the empty last position is the last key field. "101,,ii-": it is followed by ","
    // and the index.
    if (index_digits == 0) return {4, 0};
    // With an index of two digits, "101,,12-" puts the index at p+5 and the "-" at p+7.
    return {static_cast<std::uint8_t>(5 + index_digits), 5};
}

// The range form with no index is "101,112-", with the "-" at p+7. With an index it is
// "101,112,ii-", with the index at p+8 and the "-" at p+8+n.
RangeLayout RangeFormLayout(std::uint8_t index_digits) {
    if (index_digits == 0) return {7, 0};
    return {static_cast<std::uint8_t>(8 + index_digits), 8};
}

}  // namespace

PositionRange ParsePositionRange(const TerminalRecord& record, std::uint8_t p,
                                 const PositionClass& positions, std::uint8_t index_digits) {
    const RangeLayout single = SingleLayout(index_digits);
    const RangeLayout range = RangeFormLayout(index_digits);
    // The comma at p+4 separates the single form with an index from a last position typed short.
    // With one index digit, "101,11-" has "-" at p+6 but '1' at p+4, so it is not read as single.
    // The range check below then refuses it.
    const bool is_single = record.line.At(std::size_t{p} + single.dash) == '-' &&
                           (index_digits == 0 || record.line.At(std::size_t{p} + 4) == ',');
    const RangeLayout& layout = is_single ? single : range;
    if (!is_single && record.line.At(std::size_t{p} + range.dash) != '-') return {};

    const std::uint8_t first = positions.read(record, p);
    const std::uint8_t last =
        is_single ? first : positions.read(record, static_cast<std::uint8_t>(p + 4));
    // A position of 0 (typed 000) is refused like any unreadable position.
    if (first == 0 || first == kPositionRefused || last == 0 || last == kPositionRefused ||
        first > last) {
        return {};
    }
    PositionRange result;
    result.first = first;
    result.last = last;
    result.single = is_single;
    result.index_at = static_cast<std::uint8_t>(p + layout.index);
    // The data field starts right after the "-", in both forms.
    result.data_at = static_cast<std::uint8_t>(p + layout.dash + 1);
    return result;
}

std::uint8_t ParseSinglePositionPort(const TerminalRecord& record, std::uint8_t p,
                                     const PositionClass& positions, std::uint8_t index_digits) {
    const PositionRange range = ParsePositionRange(record, p, positions, index_digits);
    if (!range.Valid() || !range.single) return 0;
    // A position that maps to no port also answers 0, the same as a malformed key.
    const std::uint8_t code = positions.map(range.first);
    return code == kPositionRefused ? 0 : code;
}

std::span<std::uint8_t> PortRecord(DataImage& image, int block, std::size_t record_bytes,
                                   std::uint8_t code) {
    if (code == 0) return {};
    // Code 1 is the first record. For example, code 3 with 6-byte records starts at offset 12.
    return BlockBytes(image, block, record_bytes * (code - 1u), record_bytes);
}

std::uint8_t TypedDigits(const TerminalRecord& record, std::size_t position, std::uint8_t n) {
    std::uint8_t count = 0;
    // The count stops at the first non-digit. For "12a" with n = 4 it is 2.
    while (count < n) {
        const char c = record.line.At(position + count);
        if (c < '0' || c > '9') break;
        ++count;
    }
    return count;
}

bool IsLoneZero(const TerminalRecord& record, std::size_t position) {
    return FieldIs(record, position, "0");
}

bool FieldIs(const TerminalRecord& record, std::size_t position, std::string_view digits) {
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (record.line.At(position + i) != digits[i]) return false;
    }
    const char after = record.line.At(position + digits.size());
    // Only a following digit fails the match. So "0," matches "0" here but not in HoldsLoneField,
    // which needs a blank or '\0' after the text.
    return after < '0' || after > '9';
}

std::uint8_t StoreDialNumber(const TerminalRecord& record, std::uint8_t n, std::uint8_t position,
                             std::span<std::uint8_t> bytes) {
    // The bytes are cleared first, so the packing only has to write the digits actually typed.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    PackDialDigits(record, n, position, bytes);
    return VerifyDialDigits(record, n, position, bytes);
}

std::uint8_t ZeroAndCheck(std::span<std::uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })
               ? kHandlerAccepted
               : kHandlerMismatch;
}

std::uint16_t BlockWord(DataImage& image, int block, std::size_t offset) {
    auto bytes = BlockBytes(image, block, offset, 2);
    // 0xFFFF is also a value a word in range can hold, so it does not by itself show that the
    // offset was out of range.
    if (bytes.empty()) return 0xFFFF;
    return GetWordField(std::span<const std::uint8_t, 2>(bytes.data(), 2));
}

std::uint8_t SetBlockWord(DataImage& image, int block, std::size_t offset, std::uint16_t value) {
    auto bytes = BlockBytes(image, block, offset, 2);
    // A word outside the block is refused before anything is written.
    if (bytes.empty()) return kHandlerMismatch;
    SetWordField(value, std::span<std::uint8_t, 2>(bytes.data(), 2));
    return GetWordField(std::span<const std::uint8_t, 2>(bytes.data(), 2)) == value
               ? kHandlerAccepted
               : kHandlerMismatch;
}

bool HoldsLoneField(const TerminalRecord& record, std::size_t position, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (record.line.At(position + i) != text[i]) return false;
    }
    return IsEmptyField(record, position + text.size());
}

bool IsEmptyField(const TerminalRecord& record, std::size_t position) {
    const char c = record.line.At(position);
    // '\0' counts as empty because it stands where the line has ended.
    return c == ' ' || c == '\0';
}

}  // namespace qzs
