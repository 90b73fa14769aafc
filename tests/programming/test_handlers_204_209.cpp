// Slots 206, 207 and 209: the *422 values and numbers, the *699 schedule entries and the *824
// dates, typed on a started image through the command bridge.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// Each helper pairs a label with an accessor that reads byte o of one table of the image, so that
// Change can point at data outside the numbered blocks.
Place Values422(std::size_t o) {
    return T(
        "*422 values", [](DataImage& i, std::size_t b) { return TableByte(i.values_422, b); }, o);
}
Place Numbers422(std::size_t o) {
    return T(
        "*422 numbers", [](DataImage& i, std::size_t b) { return TableByte(i.numbers_422, b); }, o);
}
Place Table699(std::size_t o) {
    return T(
        "*699 table", [](DataImage& i, std::size_t b) { return TableByte(i.table_699, b); }, o);
}
Place Dates824(std::size_t o) {
    return T(
        "*824 dates", [](DataImage& i, std::size_t b) { return TableByte(i.dates_824, b); }, o);
}

// Works like a Bytes helper, but over any of the table Place helpers above: consecutive offsets
// from offset, each with mask 0xFF.
std::vector<Change> At(Place (*at)(std::size_t), std::size_t offset,
                       std::initializer_list<std::uint8_t> values) {
    std::vector<Change> changes;
    for (std::uint8_t v : values) changes.push_back({at(offset++), 0xFF, v});
    return changes;
}

std::vector<Change> Join(std::vector<Change> a, const std::vector<Change>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- Slot 206 ----------------------------------------------------------------------------------

TEST_F(HandlerCheck, ValueOrNumberPerEntry) {
    // Entry n's value is expected at values_422 offset 4 * (n - 1) and its number at numbers_422
    // offset 6 * (n - 1). Numbers are packed two digits a byte with 0 written as nibble A, so
    // eleven digits end in the pad nibble 0x10. Storing one kind zeroes the other, and values 08
    // and below are accepted while 09 is refused.
    Run(Case{"*422",
             {},
             {
                 Stored("*4221105#", "422=1-1,05P", At(Values422, 0, {5})),
                 Shown("*4221#", "422=1-1,05c"),
                 Refused("*4221109#"),
                 Refused("*422115#"),  // a value has two digits
                 Stored("*4222212345678901#", "422=2-2,12345678901P",
                        At(Numbers422, 6, {0x12, 0x34, 0x56, 0x78, 0x9A, 0x10})),
                 Shown("*4222#", "422=2-2,12345678901c"),
                 // A value replaces the number and a number the value.
                 Stored("*4222108#", "422=2-1,08P",
                        Join(At(Values422, 4, {8}), At(Numbers422, 6, {0, 0, 0, 0, 0, 0}))),
                 Shown("*4222#", "422=2-1,08c"),
                 Stored("*42212777#", "422=1-2,777P",
                        Join(At(Values422, 0, {0}), At(Numbers422, 0, {0x77, 0x70}))),
                 Shown("*4221#", "422=1-2,777c"),
                 // Entry 0 with 00 clears both entries; entry 0 otherwise is refused.
                 Refused("*4220101#"),
                 Refused("*42202123#"),
                 Stored("*4220100#", "422=0-1,00P",
                        Join(At(Values422, 4, {0}), At(Numbers422, 0, {0, 0}))),
                 Shown("*4221#", "422=1-1,00c"),
                 Refused("*4220#"),
                 Refused("*4223105#"),
                 Refused("*4221305#"),
             }});
}

// --- Slot 207 ----------------------------------------------------------------------------------

// Record a, group b, entry c (1-4) of the *699 table, byte `byte` of the entry.
std::size_t Entry699(std::size_t a, std::size_t b, std::size_t c, std::size_t byte) {
    // Here a is used as given, with no minus 1, so command record 01 is record index 1; the entry
    // c is counted from 1.
    return kTable699RecordBytes * a + kTable699GroupBytes * b + kTable699EntryBytes * (c - 1) +
           byte;
}

TEST_F(HandlerCheck, ScheduleEntriesByType) {
    // The expected layout depends on the type, which sits in the low nibble of byte 4. Type 1 puts
    // its digit in byte 5, and type 2 packs both digits into byte 5 as 0x43. Type 7 writes its
    // digit to byte 6, while type 10 writes 3 to byte 6 and 5 to byte 5.
    Run(Case{
        "*699",
        {},
        {
            Shown("*6990111#", "699=01,1,1-00,,c"),
            Stored("*6990111013#", "699=01,1,1-01,3,P",
                   {{Table699(Entry699(1, 1, 1, 4)), 0x0F, 1},
                    {Table699(Entry699(1, 1, 1, 5)), 0x0F, 3}}),
            Shown("*6990111#", "699=01,1,1-01,3,c"),
            Stored("*69901120234#", "699=01,1,2-02,3,4P",
                   {{Table699(Entry699(1, 1, 2, 4)), 0x0F, 2},
                    {Table699(Entry699(1, 1, 2, 5)), 0xFF, 0x43}}),
            Shown("*6990112#", "699=01,1,2-02,3,4c"),
            Stored("*6990113070#", "699=01,1,3-07,0,P",
                   {{Table699(Entry699(1, 1, 3, 4)), 0x0F, 7},
                    {Table699(Entry699(1, 1, 3, 6)), 0x0F, 0}}),
            Shown("*6990113#", "699=01,1,3-07,0,c"),
            Stored("*69901141035#", "699=01,1,4-10,3,5P",
                   {{Table699(Entry699(1, 1, 4, 4)), 0x0F, 10},
                    {Table699(Entry699(1, 1, 4, 6)), 0x0F, 3},
                    {Table699(Entry699(1, 1, 4, 5)), 0x0F, 5}}),
            Shown("*6990114#", "699=01,1,4-10,3,5c"),
            Stored("*699076409#", "699=07,6,4-09,P", {{Table699(Entry699(7, 6, 4, 4)), 0x0F, 9}}),
            Shown("*6990764#", "699=07,6,4-09,,c"),
            Refused("*69901110134#"),  // type 1 takes no second digit
            Refused("*6990111017#"),   // first digit 1-6
            Refused("*6990111024#"),   // type 2 needs both
            Refused("*6990111074#"),   // 0-3
            Refused("*69901110934#"),  // type 9 takes none
            Refused("*6990111133#"),   // type 13
            Refused("*6990111003#"),
            Refused("*6990811013#"),
            Refused("*6990181013#"),
            Refused("*6990115013#"),
            Refused("*6990171#"),  // shows take one entry
            Refused("*6990110#"),
            Refused("*6990011#"),
        }});
}

TEST_F(HandlerCheck, ScheduleEntriesOfEveryRecordGroupAndEntry) {
    // This single line is expected to give type 1 and digit 3 to every entry of every group for
    // each record index except 0.
    const CommandRun run = RunCommandForResult(*state, 1, "*6990070013#");
    ASSERT_EQ(run.result, CommandResult::kStored) << run.line;
    for (std::size_t a = 0; a < kTable699Records; ++a) {
        for (std::size_t b = 0; b < kTable699Groups; ++b) {
            for (std::size_t c = 1; c <= kTable699Entries; ++c) {
                // Entry699(0, b, c, 0) gives the entry's offset inside a record, and indexing
                // table_699[a] selects the record.
                const std::uint8_t* entry = &state->image.table_699[a][Entry699(0, b, c, 0)];
                // Record 0 is no record of the command; the fill of the factory defaults (bytes
                // 0-2) stays beside the entry's type and digits.
                EXPECT_EQ(entry[4], a == 0 ? 0 : 1) << a << b << c;
                EXPECT_EQ(entry[5], a == 0 ? 0 : 3) << a << b << c;
                EXPECT_EQ(entry[0] & 0x0F, a == 0 ? 0 : 7) << a << b << c;
            }
        }
    }
}

// --- Slot 209 ----------------------------------------------------------------------------------

TEST_F(HandlerCheck, DatesWithoutAMonthOrDayOfZero) {
    // Each entry is three bytes, year, month and day, each kept as two packed digits, so entry 2
    // starts at 3. A month or day of 00 is refused unless the whole date is 00,00,00, and month 13
    // and day 32 are refused. Entry 3 and entry 0 are out of range.
    Run(Case{"*824",
             {},
             {
                 Stored("*8241001231#", "824=1-00,12,31P", At(Dates824, 0, {0x00, 0x12, 0x31})),
                 Shown("*8241#", "824=1-00,12,31c"),
                 Refused("*8241240031#"),
                 Refused("*8241241200#"),
                 Refused("*8241000031#"),
                 Refused("*8241241331#"),
                 Refused("*8241241232#"),
                 Stored("*8242260704#", "824=2-26,07,04P", At(Dates824, 3, {0x26, 0x07, 0x04})),
                 Stored("*8241000000#", "824=1-00,00,00P", At(Dates824, 0, {0, 0, 0})),
                 Shown("*8241#", "824=1-00,00,00c"),
                 Refused("*8243260704#"),
                 Refused("*8240#"),
             }});
}

}  // namespace
}  // namespace qzs::testing
