// Templates of the settings pages filled with the image's values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "programming/state.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/form_post.h"
#include "settings/speed_dial.h"

namespace qzs {
namespace {

// Each test starts from a fresh ProgrammingState filled by InitDataImage; the looping tests call
// SetUp again per case, so a post applied in one case never shows in the next.
class FormTemplateTest : public ::testing::Test {
  protected:
    // Owned by the fixture; Filled, ApplyFormPost and FillFormTemplate all read and write this one
    // state.
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();

    void SetUp() override { InitDataImage(*state); }

    // Fills a template through the FILE* interface: open_memstream gives a stream whose output
    // collects in a malloc'd buffer, which is copied into a string and then released with free.
    std::string Filled(std::string_view text) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        EXPECT_EQ(FillFormTemplate(*state, text, out), 0);
        // The stream must be closed before buffer and size are read, since open_memstream only
        // brings them up to date on fflush or fclose; reading earlier could miss the tail of the
        // page.
        std::fclose(out);
        std::string page(buffer, size);
        std::free(buffer);
        return page;
    }
};

// One fill case: post is a form body applied to the fresh image before filling; an empty post
// keeps the image InitDataImage built, which is why h155 fills as 03 and h002 as checked in those
// rows.
struct FillCase {
    const char* why;
    const char* post;  // applied first
    const char* text;
    const char* filled;
};

// The expected strings show the filler's spacing: where it drops a template value or adds a mark,
// a blank stays behind, e.g. name="h002" value="1" becomes name="h002"  value="1" checked, with
// two blanks before value.
TEST_F(FormTemplateTest, ControlsGetTheirValues) {
    const FillCase cases[] = {
        {"a checkbox of a set flag", "",
         "<p><input type=\"checkbox\" name=\"h002\" value=\"1\">x<br>",
         "<p><input type=\"checkbox\" name=\"h002\"  value=\"1\" checked >x<br>"},
        {"a checkbox of a cleared flag", "h002=0",
         "<p><input type=\"checkbox\" name=\"h002\" value=\"1\">x<br>",
         "<p><input type=\"checkbox\" name=\"h002\"  value=\"1\">x<br>"},
        {"a text input, unquoted", "", "<input type=text name=h155><br>",
         "<input type=text name=h155 value=\"03\"><br>"},
        {"a template value of a text input is replaced", "h155=05",
         "<input value=\"99\" type=\"text\" name=\"h155\"><br>",
         "<input type=\"text\" name=\"h155\" value=\"05\"><br>"},
        {"a select and its options", "",
         "<select name=\"h155\"><option value=\"02\">2</option><option value=\"03\">3</option>"
         "</select><br>",
         "<select name=\"h155\"><option  value=\"02\">2</option><option  value=\"03\" selected "
         ">3</option></select><br>"},
        {"a radio group of one name", "h002=0",
         "<input type=\"radio\" name=\"h002\" value=\"0\"><input type=\"radio\" name=\"h002\" "
         "value=\"1\"><br>",
         "<input type=\"radio\" name=\"h002\"  value=\"0\" checked ><input type=\"radio\" "
         "name=\"h002\"  value=\"1\"><br>"},
        {"the fields of a row", "h9320_01_1n1=123&h9320_01_1n2=200",
         "<input type=\"text\" name=\"h9320_01_1n1\"><input type=\"text\" "
         "name=\"h9320_01_1n2\"><br>",
         "<input type=\"text\" name=\"h9320_01_1n1\" value=\"123\"><input type=\"text\" "
         "name=\"h9320_01_1n2\" value=\"200\"><br>"},
        {"a hidden input loses its value", "",
         "<input type=\"hidden\" name=\"h002\" value=\"9\"><br>",
         "<input type=\"hidden\" name=\"h002\" ><br>"},
        {"an input without a type too", "", "<input name=\"h155\" value=\"9\"><br>",
         "<input name=\"h155\" ><br>"},
        {"buttons keep theirs", "", "<input type=\"submit\" value=\"Set\"><br>",
         "<input type=\"submit\"  value=\"Set\"><br>"},
        {"a comment is copied as it stands", "", "<!-- <input type=\"text\" name=\"h155\"> --><br>",
         "<!-- <input type=\"text\" name=\"h155\"> --><br>"},
        {"the last tag without a following \"<\" is not filled", "",
         "<input type=\"text\" name=\"h155\">", "<input type=\"text\" name=\"h155\">"},
        {"closing and other tags are no controls", "",
         "<s name=\"h155\">a</s><i>b</i></option><br>",
         "<s name=\"h155\">a</s><i>b</i></option><br>"},
        {"text before the first tag", "", "head<input type=\"text\" name=\"h155\"><br>",
         "head<input type=\"text\" name=\"h155\" value=\"03\"><br>"},
        {"an unclosed quote ends the filling", "", "<input type=\"text\" name=\"h155><br>",
         "<input type=\"text\" name=\"h155><br>"},
        {"a name without values leaves the control empty", "",
         "<input type=\"text\" name=\"x155\"><br>",
         "<input type=\"text\" name=\"x155\" value=\"\"><br>"},
    };
    // Each case resets the state first; a negative result from ApplyFormPost fails the case, and
    // c.why names it in any failure.
    for (const FillCase& c : cases) {
        SetUp();
        EXPECT_GE(ApplyFormPost(*state, c.post), 0) << c.why;
        EXPECT_EQ(Filled(c.text), c.filled) << c.why;
    }
}

// One post stores a phone-book row, a t row and two button fields; the filled page shows each
// field, with s007n4=05 selecting the matching option and the decoded a&b written back escaped.
TEST_F(FormTemplateTest, RowsAndButtonsFillTheirFields) {
    ASSERT_GE(ApplyFormPost(*state,
                            "s007n1=0312&s007n2=a%26b&s007n3=k&s007n4=05&"
                            "t101_980n1=99&t101_980n2=n&t101_980n3=m&"
                            "i92_101_05n1=E&i92_101_05n2=5&i14_101_105n1=E_5"),
              0);
    const std::string filled = Filled(
        "<input type=\"text\" name=\"s007n1\"><input type=\"text\" name=\"s007n2\">"
        "<input type=\"text\" name=\"s007n3\"><select name=\"s007n4\"><option value=\"04\">"
        "<option value=\"05\"></select>"
        "<input type=\"text\" name=\"t101_980n1\"><input type=\"text\" name=\"t101_980n2\">"
        "<input type=\"text\" name=\"t101_980n3\">"
        "<input type=\"text\" name=\"i92_101_05n1\"><input type=\"text\" name=\"i92_101_05n2\">"
        "<input type=\"text\" name=\"i14_101_105n1\"><br>");
    // "&" is written escaped (a quote, which the record would clean away, is refused by the
    // post).
    EXPECT_EQ(filled,
              "<input type=\"text\" name=\"s007n1\" value=\"0312\"><input type=\"text\" "
              "name=\"s007n2\" value=\"a&amp;b\"><input type=\"text\" name=\"s007n3\" "
              "value=\"k\"><select name=\"s007n4\"><option  value=\"04\"><option  value=\"05\" "
              "selected ></select><input type=\"text\" name=\"t101_980n1\" value=\"99\"><input "
              "type=\"text\" name=\"t101_980n2\" value=\"n\"><input type=\"text\" "
              "name=\"t101_980n3\" value=\"m\"><input type=\"text\" name=\"i92_101_05n1\" "
              "value=\"E\"><input type=\"text\" name=\"i92_101_05n2\" value=\"5\"><input "
              "type=\"text\" name=\"i14_101_105n1\" value=\"E_5\"><br>");
}

// The page the browser gets says what each control a post reads was filled with; a button's
// read-only label box is stored by no post and gets no twin.
TEST_F(FormTemplateTest, TwinsStandBeforeTheControlsAPostReads) {
    // With marks.twins set, the filler places a hidden f-prefixed copy of each control a post
    // reads before it, holding the filled value.
    ASSERT_GE(ApplyFormPost(*state, "i92_101_05n1=E&i92_101_05n2=5&i14_101_105n1=E_5"), 0);
    const FormTemplate form(
        "<input type=\"text\" name=\"i92_101_05n1\"><input type=\"text\" name=\"i92_101_05n2\">"
        "<input type=\"text\" name=\"i92_101_05n3\" readonly>"
        "<input type=\"text\" name=\"i14_101_105n1\"><input type=\"text\" name=\"i14_101_105n2\" "
        "readonly><input type=\"text\" name=\"h155\"><br>");
    // FillFormTemplate here writes into a string rather than a FILE*, and returns 0 on success.
    std::string page;
    FormMarks marks;
    marks.twins = true;
    ASSERT_EQ(FillFormTemplate(*state, form, page, marks), 0);
    std::vector<std::string> twins;
    // Collects every name beginning with f: at + 6 skips the six characters of name=" so that
    // name="fh155" yields fh155. The readonly n3 and n2 boxes must be absent from the list, giving
    // four twins for five read controls.
    for (std::size_t at = page.find("name=\"f"); at != std::string::npos;
         at = page.find("name=\"f", at + 1)) {
        twins.push_back(page.substr(at + 6, page.find('"', at + 6) - at - 6));
    }
    EXPECT_EQ(twins, (std::vector<std::string>{"fi92_101_05n1", "fi92_101_05n2", "fi14_101_105n1",
                                               "fh155"}));
    // The twin stands directly before its control and carries the value the post stored, E_5.
    EXPECT_NE(page.find("<input type=\"hidden\" name=\"fi14_101_105n1\" value=\"E_5\"><input "
                        "type=\"text\" name=\"i14_101_105n1\""),
              std::string::npos);
}

// Each row of four values takes four slots, and rows of new names keep taking further slots:
// 200 rows need more than the 720 slots, and the fill starts over at the first slot.
TEST_F(FormTemplateTest, ThePageSlotsAreBounded) {
    // Builds 200 phone-book rows s000 to s199, each posting n1=5 with empty n2, n3 and group 00;
    // snprintf with s%03dn gives s007n for row 7.
    std::string body;
    std::string text;
    for (int row = 0; row < 200; ++row) {
        char name[16];
        std::snprintf(name, sizeof name, "s%03dn", row);
        body += std::string(name) + "1=5&" + name + "2=&" + name + "3=&" + name + "4=00&";
        // The template holds one radio per row whose value 5 matches the stored n1, so each should
        // come out checked.
        text += "<input type=\"radio\" name=\"" + std::string(name) + "1\" value=\"5\">";
    }
    text += "<br>";
    ASSERT_GE(ApplyFormPost(*state, body), 0);
    const std::string filled = Filled(text);
    std::size_t checked = 0;
    for (std::size_t p = filled.find("checked"); p != std::string::npos;
         p = filled.find("checked", p + 1)) {
        ++checked;
    }
    // Every one of the 200 radios must be checked even though the rows outrun the slots and the
    // fill wraps; a lost or overwritten slot would show as fewer than 200.
    EXPECT_EQ(checked, 200u);
}

// BuildShowCommand turns a control name into the keys that show it, as the cases trace: h310_01
// drops the leading h and the underscore and becomes *31001#, h1s2 becomes *1#2#, h9320_01_1n2
// ends with ##, a name cut by a quote stops there, and a bare h gives *#.
TEST_F(FormTemplateTest, ShowCommandsOfNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"h002", "*002#"}, {"h310_01", "*31001#"}, {"h9320_01_1n2", "*9320011##"},
        {"h1s2", "*1#2#"}, {"h155\" x", "*155#"},  {"h", "*#"},
    };
    for (const auto& [name, command] : cases) EXPECT_EQ(BuildShowCommand(name), command) << name;
}

}  // namespace
}  // namespace qzs
