// The keypad console's form services: a post that leaves a phone-book number on two rows of one
// book is reported as the program's warning reports it, while the rows are stored as posted (the
// console's image allows a number twice); with duplicates refused, the image's own list is what
// is reported.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programming/state.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_post.h"
#include "settings/speed_dial.h"
#include "tools/keypad_console.h"

namespace qzs::tools {
namespace {

void Post(ConsoleFormServices& forms, ProgrammingState& state, const std::string& body) {
    const std::optional<FormFields> fields = FormFields::Split(body);
    ASSERT_TRUE(fields);
    // The server applies a post and reads its duplicates under one hold of the lock.
    ApplicationLock::Guard guard(state.lock);
    forms.ApplyFormPost(*fields);
}

TEST(ConsoleFormServices, ADuplicateLeftByAPostIsReported) {
    struct Row {
        const char* name;
        std::vector<std::string> before{};  // posts that make the image first
        std::string post;
        int count;  // 0: nothing reported; else at least one, with the pair below
        int first = 0;
        int second = 0;
        int telephone = 0;
    };
    const Row rows[] = {
        {.name = "two system rows of one post",
         .post = "s000n1=0312345678&s000n2=&s000n3=&s000n4=00&"
                 "s001n1=0312345678&s001n2=&s001n3=&s001n4=00",
         .count = 1,
         .first = 0,
         .second = 1},
        {.name = "a row of another page holds the number",
         .before = {"s450n1=0455&s450n2=&s450n3=&s450n4=00"},
         .post = "s007n1=0455&s007n2=&s007n3=&s007n4=00",
         .count = 1,
         .first = 7,
         .second = 450},
        {.name = "numbers that only begin alike",
         .before = {"s450n1=0455&s450n2=&s450n3=&s450n4=00"},
         .post = "s007n1=04551&s007n2=&s007n3=&s007n4=00",
         .count = 0},
        {.name = "distinct numbers",
         .post = "s000n1=01&s000n2=&s000n3=&s000n4=00&"
                 "s001n1=02&s001n2=&s001n3=&s001n4=00",
         .count = 0},
        {.name = "empty numbers are no duplicates",
         .post = "s000n1=&s000n2=a&s000n3=&s000n4=00&s001n1=&s001n2=b&s001n3=&s001n4=00",
         .count = 0},
        {.name = "two rows of one telephone",
         .post = "t101_980n1=11&t101_980n2=&t101_980n3=&t101_981n1=11&t101_981n2=&t101_981n3=",
         .count = 1,
         .first = 980,
         .second = 981,
         .telephone = 101},
        {.name = "one number in two telephones' books",
         .before = {"t101_980n1=22&t101_980n2=&t101_980n3="},
         .post = "t102_985n1=22&t102_985n2=&t102_985n3=",
         .count = 0},
        {.name = "the system book and a telephone's book are apart",
         .before = {"s010n1=33&s010n2=&s010n3=&s010n4=00"},
         .post = "t101_990n1=33&t101_990n2=&t101_990n3=",
         .count = 0},
        {.name = "a post of settings only", .post = "h155=05", .count = 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto state = std::make_unique<ProgrammingState>();
        InitDataImage(*state);
        ConsoleFormServices forms(*state);
        for (const std::string& body : row.before) Post(forms, *state, body);
        Post(forms, *state, row.post);
        const DuplicateReport report = forms.Duplicates();
        EXPECT_EQ(report.count > 0, row.count > 0) << report.count;
        if (row.count > 0) {
            EXPECT_EQ(report.first, row.first);
            EXPECT_EQ(report.second, row.second);
            EXPECT_EQ(report.telephone, row.telephone);
        }
        // A post that left nothing twice clears what the last one reported.
        Post(forms, *state, "h155=05");
        EXPECT_EQ(forms.Duplicates().count, 0);
    }
}

TEST(ConsoleFormServices, TheRowsAreStoredAsPostedWhileDuplicatesAreAllowed) {
    const auto state = std::make_unique<ProgrammingState>();
    InitDataImage(*state);
    ConsoleFormServices forms(*state);
    Post(forms, *state,
         "s000n1=0312&s000n2=&s000n3=&s000n4=00&s001n1=0312&s001n2=&s001n3=&s001n4=00");
    EXPECT_EQ(forms.Duplicates().count > 0, true);
    SpeedDialRecord record{};
    for (const int r : {0, 1}) {
        ASSERT_EQ(GetSystemSpeedDial(*state, r, record), 1);
        EXPECT_STREQ(record.number.data(), "0312") << r;
    }
}

TEST(ConsoleFormServices, WithDuplicatesRefusedTheImagesOwnListIsReported) {
    const auto state = std::make_unique<ProgrammingState>();
    InitDataImage(*state);
    state->duplicate_check_flag = 1;
    ConsoleFormServices forms(*state);
    forms.CommitSpeedDialPage(0, 0, 2);
    Post(forms, *state,
         "s003n1=0312&s003n2=a&s003n3=b&s003n4=00&s004n1=0312&s004n2=c&s004n3=d&s004n4=00");
    const DuplicateReport report = forms.Duplicates();
    EXPECT_GE(report.count, 1);
    EXPECT_EQ(report.first, 3);
    EXPECT_EQ(report.second, 4);
}

}  // namespace
}  // namespace qzs::tools
