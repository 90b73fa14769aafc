// Checks the hand-copied command table against the summaries the table must agree with:
// group sizes, field shapes and the list of commands that are always refused (the slot map is
// checked with the handlers' shared halves in test_handlers_check.cpp). The records are the
// built-in table's, each with the number its row of the data gives, so a slip in one row fails
// here; they are read, not expanded again here, which keeps this file quick to compile.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "programming/command_table.h"

namespace {

// A record as the built-in table holds it, with the number its row of the data gives.
struct Row {
    // Taken from BuiltInCommandNumbers at the same index as the record. A row past the end of that
    // list also gets an empty number.
    std::string number;  // empty for group ends and the catch-all
    bool end = false;
    bool catch_all = false;
    // The record's 13 bytes as these tests read them: byte 0 is the kind, byte 1 packs the key and
    // data field counts, bytes 2-7 hold one shape byte per field, byte 8 names the re-entry field
    // and byte 9 is the handler slot.
    std::array<uint8_t, 13> b{};
};

// Walks the built-in table by index, so kRows[i] is table[i]. The end flag comes from IsEndRecord,
// and the catch-all flag from comparing the index with CatchAllIndex.
std::vector<Row> ReadRows() {
    const qzs::CommandTable& table = qzs::BuiltInCommandTable();
    const std::vector<std::string_view> numbers = qzs::BuiltInCommandNumbers();
    std::vector<Row> rows;
    for (std::size_t i = 0; i < table.size(); ++i) {
        rows.push_back({std::string(i < numbers.size() ? numbers[i] : std::string_view()),
                        table[i].IsEndRecord(), i == table.CatchAllIndex(), table[i].bytes});
    }
    return rows;
}

// Read once during static initialisation and shared by every test. Commands hands out pointers
// into it, which stay valid because it is never changed.
const std::vector<Row> kRows = ReadRows();

// High nibble of byte 1: record 024's 0x31 gives 3 key fields.
int KeyFields(const Row& r) {
    return r.b[1] >> 4;
}
// Low nibble of byte 1: the same 0x31 gives 1 data field.
int DataFields(const Row& r) {
    return r.b[1] & 0x0F;
}
// Prints a field shape byte as its high nibble, a dash, then its low nibble, where a low nibble of
// 0 reads as 16: 0x44 gives "4-4", 0x1C gives "1-12" and 0x10 gives "1-16".
std::string Shape(uint8_t f) {
    int lo = f >> 4, hi = f & 0x0F;
    return std::to_string(lo) + "-" + std::to_string(hi == 0 ? 16 : hi);
}

// Keeps only real commands: group end records and the catch-all are dropped, which leaves 856 of
// the 876 rows.
std::vector<const Row*> Commands() {
    std::vector<const Row*> out;
    for (const Row& r : kRows)
        if (!r.end && !r.catch_all) out.push_back(&r);
    return out;
}

// Expands "005 066-076 9100-9139" into every number it names.
std::set<std::string> ExpandList(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        auto dash = tok.find('-');
        if (dash == std::string::npos) {
            out.insert(tok);
            continue;
        }
        std::string a = tok.substr(0, dash), b = tok.substr(dash + 1);
        // Both ends are inclusive, and every number is zero-padded to the width of the first end.
        // So "066-076" yields 066 through 076, and "9100-9139" keeps four digits.
        for (int n = std::stoi(a); n <= std::stoi(b); ++n) {
            std::string s = std::to_string(n);
            out.insert(std::string(a.size() - s.size(), '0') + s);
        }
    }
    return out;
}

// The 876 records are 856 commands, one end record after each of the 19 groups, and the catch-all
// in last place.
TEST(CommandTableData, RecordCountsAndGroupLayout) {
    ASSERT_EQ(kRows.size(), 876u);
    EXPECT_TRUE(kRows.back().catch_all);
    EXPECT_EQ(Commands().size(), 856u);

    struct Group {
        const char* first;
        int count;
    };
    // Group 9480 has no commands, so its end record directly follows the previous group's end.
    const Group groups[19] = {{"000", 100}, {"100", 92},  {"300", 97},  {"400", 30},  {"500", 25},
                              {"600", 100}, {"700", 34},  {"800", 61},  {"9100", 44}, {"9200", 20},
                              {"9220", 20}, {"9240", 17}, {"9260", 20}, {"9280", 18}, {"9300", 93},
                              {"9400", 43}, {"9480", 0},  {"9490", 2},  {"9500", 40}};
    size_t i = 0;
    for (int g = 0; g < 19; ++g) {
        int first = std::stoi(groups[g].first);
        for (int k = 0; k < groups[g].count; ++k, ++i) {
            ASSERT_LT(i, kRows.size());
            std::string want = std::to_string(first + k);
            // Pads to the width of the group's first number: in group "000", k = 5 gives "5" and
            // then "005".
            want.insert(0, std::string(std::string(groups[g].first).size() - want.size(), '0'));
            ASSERT_EQ(kRows[i].number, want) << "group " << g << " record " << k;
        }
        ASSERT_TRUE(kRows[i].end) << "group " << g << " is not closed after " << groups[g].count;
        ++i;
    }
    // 856 commands plus 19 end records leave index 875, which must be the catch-all.
    EXPECT_EQ(i, 875u);
}

TEST(CommandTableData, FieldCountsReentryAndSlotBytes) {
    std::map<int, int> kinds;
    for (const Row* r : Commands()) {
        SCOPED_TRACE(r->number);
        int kind = r->b[0], kf = KeyFields(*r), df = DataFields(*r);
        ++kinds[kind];
        EXPECT_LE(kf, 3);
        EXPECT_LE(df, 4);
        // Six shape bytes, bytes 2-7, are all the fields a record can hold.
        EXPECT_LE(kf + df, 6);
        // Used field bytes must be nonzero and the rest zero. A count nibble that disagrees with
        // the shape bytes therefore fails here.
        for (int f = 0; f < 6; ++f) {
            if (f < kf + df) {
                EXPECT_NE(r->b[2 + f], 0) << "field " << f;
            } else {
                EXPECT_EQ(r->b[2 + f], 0) << "byte beyond the fields " << f;
            }
        }
        if (kind != 5) {
            if (kf > 0) {
                // Byte 8 names one of the key fields, counted from 1; record 023, with 3 key
                // fields, has 3. Without key fields it must be 0.
                EXPECT_GE(r->b[8], 1);
                EXPECT_LE(r->b[8], kf);
            } else {
                EXPECT_EQ(r->b[8], 0);
            }
        }
        // Slot 0xFF, meaning no handler, belongs to kinds 3 and 4 and to no other kind.
        EXPECT_EQ(r->b[9] == 0xFF, kind == 3 || kind == 4);
        if (r->b[9] != 0xFF) {
            EXPECT_LE(r->b[9], 210);
        }
    }
    // The kind counts sum to the 856 commands.
    EXPECT_EQ(kinds, (std::map<int, int>{{0, 850}, {1, 1}, {2, 2}, {3, 1}, {4, 1}, {15, 1}}));
}

TEST(CommandTableData, FieldShapeHistogram) {
    std::map<std::string, int> keys, data;
    for (const Row* r : Commands()) {
        int kf = KeyFields(*r), df = DataFields(*r);
        for (int f = 0; f < kf; ++f) ++keys[Shape(r->b[2 + f])];
        for (int f = kf; f < kf + df; ++f) ++data[Shape(r->b[2 + f])];
    }
    // 455 key fields in all. A field moved between key and data, or a shape byte changed, shifts
    // these counts.
    EXPECT_EQ(keys, (std::map<std::string, int>{{"0-2", 44},
                                                {"0-3", 71},
                                                {"1-1", 107},
                                                {"1-4", 1},
                                                {"2-2", 149},
                                                {"3-3", 81},
                                                {"4-4", 2}}));
    EXPECT_EQ(data,
              (std::map<std::string, int>{
                  {"0-1", 17}, {"0-2", 1},   {"0-3", 3},  {"0-6", 2},  {"0-8", 1},  {"0-12", 2},
                  {"1-16", 9}, {"1-1", 366}, {"1-2", 9},  {"1-4", 4},  {"1-5", 4},  {"1-6", 2},
                  {"1-8", 1},  {"1-9", 1},   {"1-10", 2}, {"1-11", 5}, {"1-12", 4}, {"2-2", 63},
                  {"2-3", 1},  {"2-4", 2},   {"3-3", 35}, {"4-4", 4},  {"4-11", 1}, {"5-5", 10},
                  {"6-6", 1},  {"12-12", 12}}));
}

// Refused commands are exactly those with slot 0x3C (60). The list expands to 330 numbers, and
// each must carry the bare record, with only the slot byte set.
TEST(CommandTableData, AlwaysRefusedCommandsHaveTheBareRecord) {
    const std::set<std::string> refused = ExpandList(
        "005 006 008 048 049 060 061 066-076 078 079 104-109 118-120 129 136 146-149 159 167 "
        "169-179 184 188 190 304 306-309 319 329 337-339 353 357 358 363 367-369 371 388 408 409 "
        "415 424 428 511-519 614 629 630 638 639 644-650 652-669 674 676 694-697 715-717 726 728 "
        "729 803-806 815 823 826-828 830-839 853-858 9100-9139 9216 9220 9221 9240 9241 "
        "9246-9250 9254 9255 9260-9268 9270 9274-9277 9279 9280 9293 9296 9297 9304 9305 9310 "
        "9311 9322-9336 9338-9360 9362-9391 9407 9408 9416-9418 9424-9429 9490 9491 9503 "
        "9505-9520 9522 9535-9539");
    ASSERT_EQ(refused.size(), 330u);
    const std::array<uint8_t, 13> bare{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0, 0, 0};
    for (const Row* r : Commands()) {
        bool listed = refused.count(r->number) != 0;
        // Checked both ways: an unlisted command with slot 0x3C fails, and so does a listed one
        // without it.
        EXPECT_EQ(r->b[9] == 0x3C, listed) << r->number;
        if (listed) {
            EXPECT_EQ(r->b, bare) << r->number;
        }
    }
}

TEST(CommandTableData, RecordsGivenByteForByte) {
    using B = std::array<uint8_t, 13>;
    const std::map<std::string, B> given = {
        {"002", {0x00, 0x01, 0x11, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x14, 0x10}},
        {"007", {0x01, 0x01, 0x22, 0, 0, 0, 0, 0, 0x00, 0x3D, 0x00, 0x00, 0x00}},
        {"023", {0x03, 0x30, 0x11, 0x11, 0x44, 0, 0, 0, 0x03, 0xFF, 0x00, 0x00, 0x00}},
        {"024", {0x04, 0x31, 0x11, 0x11, 0x44, 0x22, 0, 0, 0x03, 0xFF, 0x01, 0x00, 0x00}},
        {"679", {0x02, 0x11, 0x11, 0x1C, 0, 0, 0, 0, 0x01, 0x7F, 0x00, 0x00, 0x00}},
        {"721", {0x02, 0x11, 0x11, 0x18, 0, 0, 0, 0, 0x01, 0x0F, 0x01, 0x00, 0x00}},
        {"9361", {0x0F, 0x01, 0x11, 0, 0, 0, 0, 0, 0x00, 0xD2, 0x00, 0x00, 0x10}},
    };
    std::map<std::string, B> got;
    // Only the listed numbers are kept. A number missing from the table, or a record that differs
    // in any byte, makes the map comparison fail.
    for (const Row* r : Commands())
        if (given.count(r->number)) {
            got[r->number] = r->b;
        }
    EXPECT_EQ(got, given);
}

}  // namespace
