// Form posts of the settings pages: bodies applied to a fresh image, and the values the image
// shows afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "programming/state.h"
#include "settings/button_assignment.h"
#include "settings/command_strings.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_post.h"
#include "settings/forms/settings_pages.h"
#include "settings/speed_dial.h"

namespace qzs {
namespace {

class FormPostTest : public ::testing::Test {
  protected:
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();

    void SetUp() override { InitDataImage(*state); }

    std::string Shown(const std::string& command) {
        std::string value;
        if (RunCommandForValues(*state, 1, command, value) < 0) return "rejected";
        return value;
    }
    std::string Code(const std::string& button) {
        std::string label;
        std::string code;
        if (!GetKeyAssignmentText(*state, button, label, code)) return "none";
        return code;
    }
};

struct PostCase {
    const char* why;
    const char* body;
    std::vector<std::pair<std::string, std::string>> shown;  // show command, value text
};

TEST_F(FormPostTest, BodiesChangeWhatTheCommandsShow) {
    const PostCase cases[] = {
        {"a fresh image holds 1", "", {{"*002#", "1c"}}},
        {"one value", "h002=0", {{"*002#", "0c"}}},
        {"set again", "h002=0&h002x=5&x1=2&i99_101=3&h002=1", {{"*002#", "1c"}}},
        {"the last of fields of one name counts", "h002=1&h002=0", {{"*002#", "0c"}}},
        {"two digits", "h155=07", {{"*155#", "07c"}}},
        // '*' and '#' are the keypad's own: typed into a value they would run another command.
        {"a command typed into a value", "h9415=*0020", {{"*002#", "1c"}, {"*9415#", "00000c"}}},
        {"a command typed into a wide value", "h9400_0=*0020", {{"*002#", "1c"}}},
        // A number shorter than its two-digit field is the number meant: it gets its zero.
        {"a short value", "h155=7", {{"*155#", "07c"}}},
        {"a keyed field",
         "h052_1=1&h052_2=1",
         {{"*0521#", "1c"}, {"*0522#", "1c"}, {"*0523#", "0c"}}},
        {"rows of a command of two data fields",
         "h9320_01_1n1=123&h9320_01_1n2=200&h9320_02_1n1=007&h9320_02_1n2=008&h155=05",
         {{"*9320011##", "123,200c"}, {"*9320021##", "007,008c"}, {"*155#", "05c"}}},
        {"a rejected row skips that row only",
         "h002=0&h9320_01_1n1=999&h9320_01_1n2=1&h9320_02_1n1=009&h9320_02_1n2=009&h155=05",
         {{"*002#", "0c"},
          {"*9320011##", "000,000c"},
          {"*9320021##", "009,009c"},
          {"*155#", "05c"}}},
        {"a row without its second field",
         "h9320_01_1n1=5&h155=05",
         {{"*9320011##", "000,000c"}, {"*155#", "05c"}}},
        {"a rejected value skips its field", "h002=7&h155=04", {{"*002#", "1c"}, {"*155#", "04c"}}},
        {"a name that is no command digits", "h0a2=0&h00=0&h12345=0", {{"*002#", "1c"}}},
        // A decoded CR is no stop character: four characters for two digits are refused whole.
        {"an encoded CR is part of the value", "h155=0%35%0D9", {{"*155#", "03c"}}},
        {"the value ends at a stop character", "h155=0%35,9", {{"*155#", "05c"}}},
        {"a name too long for the command buffer",
         "h052_0000000000000000000000000000000000000000000000000000000000001=1",
         {{"*0521#", "0c"}}},
    };
    for (const PostCase& c : cases) {
        SetUp();
        EXPECT_GE(ApplyFormPost(*state, c.body), 0) << c.why;
        for (const auto& [command, value] : c.shown) {
            EXPECT_EQ(Shown(command), value) << c.why << ": " << command;
        }
    }
}

// A page posted from a second tab, or after a console command, carries the values it was filled
// with: only what was changed on it is stored, and a group (a row of one command, a phone-book
// row, a button) changed in one field keeps what the image holds now in the others.
TEST_F(FormPostTest, StalePostsKeepWhatChangedSince) {
    struct Stale {
        const char* why;
        const char* since;  // applied after the page was filled (another tab, the console)
        const char* body;   // the stale page's post, with the values it was filled with
        std::vector<std::pair<std::string, std::string>> shown;
        // The post typed over a value set since: stored, and the answer says what it replaced.
        bool replaced = false;
    };
    const Stale cases[] = {
        {.why = "another field of the page changed: the stale one is left alone",
         .since = "h002=0",
         .body = "fh002=1&h002=1&fh022=0&h022=1",
         .shown = {{"*002#", "0c"}, {"*022#", "1c"}}},
        {.why = "a field changed on both: the later post counts",
         .since = "h155=05",
         .body = "fh155=03&h155=07",
         .shown = {{"*155#", "07c"}},
         .replaced = true},
        {.why = "one field of a row command changed: the other keeps its new value",
         .since = "h9320_01_1n1=123&h9320_01_1n2=200",
         .body = "fh9320_01_1n1=000&h9320_01_1n1=000&fh9320_01_1n2=000&h9320_01_1n2=250",
         .shown = {{"*9320011##", "123,250c"}},
         .replaced = true},
        {.why = "a row command left as it was is not run",
         .since = "h9320_01_1n1=123&h9320_01_1n2=200",
         .body = "fh9320_01_1n1=000&h9320_01_1n1=000&fh9320_01_1n2=000&h9320_01_1n2=000",
         .shown = {{"*9320011##", "123,200c"}}},
        // The same page posted twice (a double click, a resend): the second finds what it
        // typed, stores nothing again and says nothing of a change by another hand.
        {.why = "a field posted twice",
         .since = "fh155=03&h155=07",
         .body = "fh155=03&h155=07",
         .shown = {{"*155#", "07c"}}},
        {.why = "a field posted twice, its leading zero added",
         .since = "fh155=03&h155=7",
         .body = "fh155=03&h155=7",
         .shown = {{"*155#", "07c"}}},
        {.why = "a row command posted twice",
         .since = "fh9320_01_1n1=000&h9320_01_1n1=123&fh9320_01_1n2=000&h9320_01_1n2=250",
         .body = "fh9320_01_1n1=000&h9320_01_1n1=123&fh9320_01_1n2=000&h9320_01_1n2=250",
         .shown = {{"*9320011##", "123,250c"}}},
        {.why = "without the filled values the post is taken whole",
         .since = "h002=0",
         .body = "h002=1&h022=1",
         .shown = {{"*002#", "1c"}, {"*022#", "1c"}}},
    };
    for (const Stale& c : cases) {
        SetUp();
        ASSERT_GE(ApplyFormPost(*state, c.since), 0) << c.why;
        std::vector<FormNote> notes;
        EXPECT_GE(ApplyFormPost(*state, c.body, &notes), 0) << c.why;
        ASSERT_EQ(notes.size(), c.replaced ? 1u : 0u) << c.why;
        if (c.replaced) {
            EXPECT_EQ(notes[0].kind, FormNoteKind::kChangedSince) << c.why;
        }
        for (const auto& [command, value] : c.shown) {
            EXPECT_EQ(Shown(command), value) << c.why << ": " << command;
        }
    }
}

TEST_F(FormPostTest, StaleRowsAndButtonsKeepTheFieldsLeftAsTheyWere) {
    // Tab A stores the number and kana of row 7 and assigns button 5; tab B, filled before,
    // then changes the kanji name of row 7 and the data of button 5.
    ASSERT_GE(ApplyFormPost(*state,
                            "s007n1=0312&s007n2=A&s007n3=k&s007n4=02&"
                            "i92_101_05n1=E&i92_101_05n2=5"),
              0);
    ASSERT_GE(ApplyFormPost(*state,
                            "fs007n1=&s007n1=&fs007n2=&s007n2=B&fs007n3=&s007n3=&fs007n4=01&"
                            "s007n4=01&fi92_101_05n1=A&i92_101_05n1=A&fi92_101_05n2=&"
                            "i92_101_05n2=7"),
              0);
    SpeedDialRecord record;
    ASSERT_EQ(GetSystemSpeedDial(*state, 7, record), 1);
    EXPECT_STREQ(record.number.data(), "0312");
    EXPECT_STREQ(record.kanji.data(), "B");
    EXPECT_STREQ(record.kana.data(), "k");
    EXPECT_EQ(record.group, '2');
    EXPECT_EQ(Code("i92_101_05"), "E,7");
}

// A page anywhere on the web can make the browser post here: only the commands the settings
// pages offer are run, never the memory view and edit or the confirmed choice.
TEST_F(FormPostTest, CommandsNoPageOffersAreRefused) {
    for (const char* command : {"007", "023", "024"}) EXPECT_FALSE(IsOfferedFormCommand(command));
    EXPECT_TRUE(IsOfferedFormCommand("002"));
    EXPECT_EQ(ApplyFormPost(*state, "h002=0"), 1);
    ASSERT_EQ(ApplyFormPost(*state, "h023=1&h0231=1&h024_00=55&h007=1&h155=05"), 5);
    const std::string line(state->terminals[0].line.Text());
    EXPECT_TRUE(line.starts_with("155=05")) << line;
    EXPECT_EQ(Shown("*002#"), "0c");
}

TEST_F(FormPostTest, SystemRowsGoLiveOrToTheWorkingCopy) {
    const std::string body = "s007n1=0312345678&s007n2=%41+B&s007n3=kana&s007n4=03";
    for (const int flag : {0, 1}) {
        SetUp();
        state->duplicate_check_flag = flag;
        CommitSpeedDialPage(*state, 0, 0, 2);
        ASSERT_GE(ApplyFormPost(*state, body), 0);
        SpeedDialRecord live;
        SpeedDialRecord staged;
        ASSERT_EQ(GetSystemSpeedDial(*state, 7, live), 1);
        ASSERT_EQ(GetStagedSystemSpeedDial(*state, 7, staged), 1);
        const SpeedDialRecord& posted = flag == 0 ? live : staged;
        EXPECT_STREQ(posted.number.data(), "0312345678") << flag;
        EXPECT_STREQ(posted.kanji.data(), "A B") << flag;
        EXPECT_STREQ(posted.kana.data(), "kana") << flag;
        EXPECT_EQ(posted.group, '3') << flag;
        if (flag == 1) {
            EXPECT_STREQ(live.number.data(), "") << "live row untouched until the commit";
            CommitSpeedDialPage(*state, 1, 1, 1);
            ASSERT_EQ(GetSystemSpeedDial(*state, 7, live), 1);
            EXPECT_STREQ(live.number.data(), "0312345678");
        }
    }
}

// With the duplicate check on, a page's first row clears the page's staged rows; the rows the
// installer left alone come back as they were, never committed empty.
TEST_F(FormPostTest, AStagedPageKeepsTheRowsItDidNotChange) {
    const auto row = [](const char* number) {
        SpeedDialRecord record;
        std::string(number).copy(record.number.data(), record.number.size() - 1);
        record.group = '0';
        return record;
    };
    struct Case {
        const char* why;
        bool system;  // else telephone 101's rows 980-999
        const char* body;
        std::vector<std::pair<int, std::string>> after;  // row, number
    };
    const Case cases[] = {
        {"the first row changed",
         true,
         "s000n1=0399&s000n2=&s000n3=&s000n4=00&s005n1=0355&s005n2=&s005n3=&s005n4=00",
         {{0, "0399"}, {5, "0355"}}},
        {"a later row changed",
         true,
         "s000n1=0311&s000n2=&s000n3=&s000n4=00&s005n1=0366&s005n2=&s005n3=&s005n4=00",
         {{0, "0311"}, {5, "0366"}}},
        {"a telephone's first row changed",
         false,
         "t101_980n1=99&t101_980n2=&t101_980n3=&t101_985n1=55&t101_985n2=&t101_985n3=",
         {{980, "99"}, {985, "55"}}},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.system) {
            ASSERT_EQ(PutSystemSpeedDial(*state, 0, row("0311")), 1);
            ASSERT_EQ(PutSystemSpeedDial(*state, 5, row("0355")), 1);
        } else {
            ASSERT_EQ(PutTelephoneSpeedDial(*state, 101, 980, row("11")), 1);
            ASSERT_EQ(PutTelephoneSpeedDial(*state, 101, 985, row("55")), 1);
        }
        state->duplicate_check_flag = 1;
        CommitSpeedDialPage(*state, 0, 0, 2);  // the page's fill takes its working copy
        ASSERT_GE(ApplyFormPost(*state, c.body), 0) << c.why;
        CommitSpeedDialPage(*state, 1, 1, c.system ? 1 : 0);
        for (const auto& [at, number] : c.after) {
            SpeedDialRecord live;
            ASSERT_EQ(c.system ? GetSystemSpeedDial(*state, at, live)
                               : GetTelephoneSpeedDial(*state, 101, at, live),
                      1);
            EXPECT_EQ(std::string(live.number.data()), number) << c.why << ", row " << at;
        }
    }
}

TEST_F(FormPostTest, TelephoneRowsAndTheirNames) {
    std::string ten_wide;
    for (int i = 0; i < 10; ++i) ten_wide += "%88%9F";
    // Names longer than their 20 bytes are refused, never cut: the row's other fields are
    // stored and the refused name keeps what the row held.
    const std::string body =
        "t101_980n1=123&t101_980n2=ABCDEFGHIJKLMNOPQRSTUVWXY&t101_980n3=" + std::string(20, 'k') +
        "&t102_999n1=9&t102_999n2=" + ten_wide + "&t102_999n3=z&t102_998n1=8&t102_998n2=A" +
        ten_wide + "&t102_998n3=y";
    std::vector<FormNote> notes;
    ASSERT_GE(ApplyFormPost(*state, body, &notes), 0);
    SpeedDialRecord record;
    ASSERT_EQ(GetTelephoneSpeedDial(*state, 101, 980, record), 1);
    EXPECT_STREQ(record.number.data(), "123");
    EXPECT_STREQ(record.kanji.data(), "");
    EXPECT_STREQ(record.kana.data(), std::string(20, 'k').c_str());
    ASSERT_EQ(GetTelephoneSpeedDial(*state, 102, 999, record), 1);
    EXPECT_EQ(std::string(record.kanji.data()).size(), 20u) << "ten characters of two bytes";
    ASSERT_EQ(GetTelephoneSpeedDial(*state, 102, 998, record), 1);
    EXPECT_STREQ(record.number.data(), "8");
    EXPECT_STREQ(record.kanji.data(), "") << "21 bytes";
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].field, "t101_980n2");
    EXPECT_EQ(notes[0].kind, FormNoteKind::kTooLong);
    EXPECT_EQ(notes[1].field, "t102_998n2");
    EXPECT_EQ(notes[1].kind, FormNoteKind::kTooLong);
}

TEST_F(FormPostTest, NamesAreCutWithoutSplittingACharacter) {
    const std::string wide = "\x82\xa0";
    const std::pair<std::string, std::string> cases[] = {
        {"short", "short"},
        {std::string(25, 'x'), std::string(20, 'x')},
        {"A" + wide + wide + wide + wide + wide + wide + wide + wide + wide + wide,
         "A" + wide + wide + wide + wide + wide + wide + wide + wide + wide},
        // Half-width katakana are single bytes.
        {std::string(22, '\xb1'), std::string(20, '\xb1')},
    };
    for (const auto& [name, cut] : cases) EXPECT_EQ(CutFormName(name), cut) << name;
}

TEST_F(FormPostTest, ButtonsAreAssignedAndARefusedOneIsNamed) {
    ASSERT_GE(ApplyFormPost(*state,
                            "i92_101_05n1=E&i92_101_05n2=5&i92_101_05n3=label&"
                            "i92_101_06n1=&i92_101_06n2=9&i14_101_105n1=E_5"),
              0);
    EXPECT_EQ(Code("i92_101_05"), "E,5");
    EXPECT_EQ(Code("i14_101_105"), "E,5");
    const std::string before_six = Code("i92_101_06");

    // Page 9 does not exist: the post answers -1 and names the button; the fields before and
    // after it are stored.
    std::vector<FormNote> notes;
    EXPECT_EQ(ApplyFormPost(*state,
                            "h002=0&i92_101_06n1=E&i92_101_06n2=7&i14_101_905n1=E_6&"
                            "h155=05",
                            &notes),
              -1);
    EXPECT_EQ(Shown("*002#"), "0c");
    EXPECT_EQ(Code("i92_101_06"), "E,7");
    EXPECT_EQ(Shown("*155#"), "05c");
    EXPECT_NE(before_six, "E,7");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].field, "i14_101_905n1");
    EXPECT_EQ(notes[0].value, "E_6");

    // "No function" on a button that has none already is no refusal.
    notes.clear();
    EXPECT_GE(ApplyFormPost(*state, "i92_101_07n1=A&i92_101_07n2=", &notes), 0);
    EXPECT_GE(ApplyFormPost(*state, "i92_101_07n1=A&i92_101_07n2=", &notes), 0);
    EXPECT_TRUE(notes.empty()) << notes.front().field;

    // A name past the command buffer assigns nothing and refuses nothing.
    EXPECT_GE(ApplyFormPost(*state, "i14_101_905" + std::string(60, '0') + "n1=E_6"), 0);
}

TEST_F(FormPostTest, AButtonNameLongerThanTheBufferIsSkipped) {
    const std::string before = Code("i92_101_07");
    EXPECT_GE(ApplyFormPost(*state, "i92_101_07" + std::string(60, '_') + "n1=E&i92_101_07" +
                                        std::string(60, '_') + "n2=5"),
              0);
    EXPECT_EQ(Code("i92_101_07"), before);
}

TEST_F(FormPostTest, RowsAreCollectedByTheirPrefix) {
    const std::string body = "s001n1=1&s001n2=a&x=1&s001n3=b&s002n1=2&s002n2=c&s002n4=0";
    FormRow row;
    ASSERT_TRUE(CollectFieldValues(body, 0, 3, row));
    ASSERT_EQ(row.values.size(), 3u);
    EXPECT_EQ(body.substr(row.values[2], 1), "b");
    EXPECT_EQ(body.substr(row.next, 6), "s002n1");
    EXPECT_FALSE(CollectFieldValues(body, row.next, 4, row)) << "s002 has three fields";
    EXPECT_FALSE(CollectFieldValues(body, body.find("s001n2"), 2, row)) << "not a row start";
}

TEST(FormRows, FieldsOfARowAreFoundUpToTheNextRow) {
    struct Row {
        const char* why;
        std::string body;
        std::size_t n;
        bool found;
        std::vector<std::string> values = {};  // the first character of each value
    };
    const Row rows[] = {
        {.why = "fields of other names in between",
         .body = "s001n1=1&x=9&s001n2=a&s001n3=b",
         .n = 3,
         .found = true,
         .values = {"1", "a", "b"}},
        {.why = "a field of the prefix without a value is passed over",
         .body = "s001n1=1&s001n2&s001n2=a",
         .n = 2,
         .found = true,
         .values = {"1", "a"}},
        {.why = "another row begins first",
         .body = "s001n1=1&s002n1=2&s001n2=a",
         .n = 2,
         .found = false},
        {.why = "the same row's first name again begins another row",
         .body = "s001n1=1&s001n1=2",
         .n = 2,
         .found = false},
        {.why = "no n within 15 characters: the whole name is the prefix",
         .body = "abcdefghijklmop1=1&abcdefghijklmop=7&abcdefghijklmop1x=2",
         .n = 2,
         .found = true,
         .values = {"1", "2"}},
        {.why = "an n first: every later field has the empty prefix",
         .body = "n1=1&z=2",
         .n = 2,
         .found = true,
         .values = {"1", "2"}},
        {.why = "a first name not ending in 1",
         .body = "s001n2=1&s001n3=2",
         .n = 2,
         .found = false},
        {.why = "a first field without a value", .body = "s001n1&s001n2=2", .n = 2, .found = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        FormRow found;
        EXPECT_EQ(CollectFieldValues(row.body, 0, row.n, found), row.found);
        if (!row.found) continue;
        std::vector<std::string> values;
        for (std::size_t v : found.values) values.push_back(row.body.substr(v, 1));
        EXPECT_EQ(values, row.values);
    }
}

// A body of more fields than any page posts is refused whole, the fields before the cap
// included; one at the cap is applied.
TEST_F(FormPostTest, ABodyOverTheFieldCapChangesNothing) {
    std::string body = "h002=0";
    for (std::size_t i = 1; i < kMaxFormFields; ++i)
        body += "&s" + std::to_string(i % 1000) + "1=x";
    EXPECT_FALSE(FormFields::Split(body + "&h155=05").has_value());
    EXPECT_EQ(ApplyFormPost(*state, body + "&h155=05"), -1);
    EXPECT_EQ(Shown("*002#"), "1c");
    EXPECT_EQ(Shown("*155#"), "03c");
    EXPECT_GT(ApplyFormPost(*state, body), 0);
    EXPECT_EQ(Shown("*002#"), "0c");
}

}  // namespace
}  // namespace qzs
