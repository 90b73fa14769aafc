// Slots 195 and 197: the *9419 value per position and the show of *860, typed on a started
// image through the command bridge (the address and port number commands are rows of their
// shapes, with their cases).
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/programming/test_handlers_fixture.h"

namespace qzs::testing {
namespace {

// A byte of the IP network settings, by its offset in the settings.
Place Ip(std::size_t offset) {
    return T(
        "ip_settings", [](DataImage& i, std::size_t o) { return TableByte(i.ip_settings, o); },
        offset);
}

constexpr std::size_t kTable9419 = offsetof(IpNetworkSettings, table_9419);

// --- *9419 -------------------------------------------------------------------------------------

std::vector<Change> PositionValues(std::initializer_list<std::pair<std::size_t, std::uint8_t>> v,
                                   bool flag) {
    std::vector<Change> changes;
    for (auto [code, value] : v) changes.push_back({Ip(kTable9419 + code - 1), 0x03, value});
    if (flag) changes.push_back({Ip(offsetof(IpNetworkSettings, flag_9419)), 0x01, 0x01});
    return changes;
}

TEST_F(HandlerCheck, PositionValuesWithTwoAndThreeAtOnePositionEach) {
    Run(Case{"*9419",
             {},
             {
                 Stored("*94191091121#", "9419=109,112-1P",
                        PositionValues({{33, 1}, {34, 1}, {35, 1}, {36, 1}}, true)),
                 Shown("*9419111##", "9419=111,-1c"),
                 Refused("*94191091122#"),  // a range sets 0 or 1 only
                 Stored("*9419110#2#", "9419=110,-2P", PositionValues({{34, 2}}, false)),
                 Refused("*9419111#2#"),  // 2 already stands at 110
                 Stored("*9419110#2#", "9419=110,-2P", {}),
                 Stored("*9419111#3#", "9419=111,-3P", PositionValues({{35, 3}}, false)),
                 Refused("*9419112#3#"),
                 Stored("*9419110#0#", "9419=110,-0P", PositionValues({{34, 0}}, false)),
                 Stored("*9419112#2#", "9419=112,-2P", PositionValues({{36, 2}}, false)),
                 Shown("*9419112##", "9419=112,-2c"), Refused("*9419109#4#"),
                 Refused("*94191121091#"),  // the last below the first
                 Refused("*94191091371#"), Refused("*9419108#1#"), Refused("*9419137#1#"),
                 // 000 gives slot code 0, which has no entry: never written or shown.
                 Refused("*9419000#1#"), Refused("*94190001121#"), Refused("*9419000##"),
                 Refused("*941910911#1#"),  // a last position typed short
                 Refused("*9419109110##"),  // a show takes one position
             }});
}

// --- *860 --------------------------------------------------------------------------------------

TEST_F(HandlerCheck, ReceivedRecordsAreShownButNeverStored) {
    auto& table = state->image.ip_settings.table_860;
    table[0] = {0x2B, 0x00, 33};  // flag, code 2, digit 3 at position 109
    table[1] = {0x35, 0x00, 65};  // code 3, digit 5 at 137
    table[2] = {0x17, 0x00, 0};   // code 1 shows as 00
    Run(Case{"*860",
             {},
             {
                 Shown("*8601#", "860=1-109,1,46,3c"),
                 Shown("*8602#", "860=2-137,0,89,5c"),
                 Shown("*8603#", "860=3-000,0,00,7c"),
                 Shown("*8604#", "860=4-000,0,00,0c"),
                 Refused("*8605#"),
                 Refused("*8600#"),
                 Refused("*86011091461#"),
             }});
}

}  // namespace
}  // namespace qzs::testing
