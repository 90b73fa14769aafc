// The check the page generator makes of each offered choice: a value the command refuses for every
// key of the rows is found, one some key (or the image the item's commands make) takes is not.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "programming/command_table.h"
#include "settings/forms/page_offers.h"
#include "settings/forms/settings_pages.h"

namespace qzs {
namespace {

TEST(PageOffers, AChoiceRefusedForEveryKeyIsFound) {
    struct Case {
        const char* why;
        const char* description;  // one line of a page's description
        std::vector<std::string> refused;
    };
    const Case cases[] = {
        {.why = "*152 as an on-off pair: it stores 0 and 4-8, never 1",
         .description = "h 152 0-9 /r",
         .refused = {"1"}},
        {.why = "*152 offering 1 among its own values",
         .description = "h 152 0-9 /s0-1,4-8",
         .refused = {"1"}},
        {.why = "*153 as an on-off pair: it stores 0 and 3-8",
         .description = "h 153 0-9 /r",
         .refused = {"1"}},
        {.why = "*152 and *153 with the values they store",
         .description = "h 152 0-9 /s0,4-8\nh 153 0-9 /s0,3-8",
         .refused = {}},
        {.why = "*112 keys 01-08 offering 0", .description = "h 112 1-8 s /s0-4", .refused = {"0"}},
        {.why = "*112 key 01 alone offering 0 and 5",
         .description = "h 112 1 s /s0-5",
         .refused = {"0", "5"}},
        {.why = "*681 keys 01-07 offering 0", .description = "h 681 1-7 s /s0-4", .refused = {"0"}},
        {.why = "*112 and *681 from 1",
         .description = "h 112 1-8 s /s1-4\nh 681 1-7 s /s1-4",
         .refused = {}},
        {.why = "*9501 once a unit has a pair of its own",
         .description = "h 9501 101-106 s +*950010110101# /s0-7",
         .refused = {}},
    };
    OfferProber prober;
    const CommandTable& table = BuiltInCommandTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        const auto items = ParsePageDescription(c.description, &error);
        ASSERT_TRUE(items.has_value()) << error;
        std::vector<std::string> refused;
        for (const PageItem& item : *items) {
            const CommandDescriptor& d = table.At(table.Lookup(item.text));
            for (std::string& value : OffersRefusedForEveryKey(d, item, prober)) {
                refused.push_back(std::move(value));
            }
        }
        EXPECT_EQ(refused, c.refused);
    }
}

// The commands typed to make an item's image must be taken: the check does not go on without it.
TEST(PageOffers, ARefusedCommandTypedFirstStopsTheCheck) {
    const auto items = ParsePageDescription("h 9501 101-106 s +*9500101101# /s0-7");
    ASSERT_TRUE(items.has_value());
    OfferProber prober;
    const CommandTable& table = BuiltInCommandTable();
    const CommandDescriptor& d = table.At(table.Lookup(items->front().text));
    EXPECT_THROW(OffersRefusedForEveryKey(d, items->front(), prober), std::runtime_error);
}

}  // namespace
}  // namespace qzs
