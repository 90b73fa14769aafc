// The web server's form services over a real image: a post changes the image, the page is filled
// from it, and duplicate rows are reported as the server's warning expects them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "settings/button_assignment.h"
#include "settings/command_bridge.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/settings_pages.h"
#include "settings/forms/state_form_services.h"
#include "settings/speed_dial.h"
#include "tests/net/settings_server_support.h"

namespace qzs::net {
namespace {

std::string Sjis(std::string_view utf8) {
    std::string out;
    EXPECT_TRUE(base::Utf8ToCp932(utf8, &out)) << utf8;
    return out;
}

class StateFormServicesTest : public ::testing::Test {
  protected:
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();
    StateFormServices services{*state};

    void SetUp() override { InitDataImage(*state); }

    std::string Fill(std::string_view text) {
        std::string page;
        services.FillFormTemplate(FormTemplate(text), {}, page);
        return page;
    }
};

TEST_F(StateFormServicesTest, APostShowsInTheFilledPage) {
    const char* page = "<input type=\"text\" name=\"h155\"><br>";
    // Each control carries the value it was filled with, for the post to tell what was changed.
    EXPECT_EQ(Fill(page),
              "<input type=\"hidden\" name=\"fh155\" value=\"03\"><input type=\"text\" "
              "name=\"h155\" value=\"03\"><br>");
    (void)services.ApplyFormPost(*FormFields::Split("h155=06"));
    EXPECT_EQ(Fill(page),
              "<input type=\"hidden\" name=\"fh155\" value=\"06\"><input type=\"text\" "
              "name=\"h155\" value=\"06\"><br>");
}

// A select whose entry holds none of its options would show its first option, and a browser
// would post that: it shows an empty option, chosen and marked as not set, which its post back
// leaves alone.
TEST_F(StateFormServicesTest, ASelectOfferingNoneOfItsEntrysValueShowsItNotSet) {
    const char* page =
        "<select name=\"h094\"><option value=\"0\">0</option><option "
        "value=\"2\">2</option></select>";
    const std::string filled = Fill(page);
    EXPECT_EQ(filled,
              "<input type=\"hidden\" name=\"fh094\" value=\"\"><select name=\"h094\">" +
                  Sjis("<option value=\"\" selected>（未設定）</option>") +
                  "<option  value=\"0\">0</option><option  value=\"2\">2</option></select>");
    const DataImage before = state->image;
    EXPECT_TRUE(services.ApplyFormPost(*FormFields::Split("fh094=&h094=")).empty());
    EXPECT_TRUE(before == state->image);
    // An option that is the entry's value is chosen as ever.
    EXPECT_EQ(Fill("<select name=\"h094\"><option value=\"1\">1</option></select>"),
              "<input type=\"hidden\" name=\"fh094\" value=\"1\"><select name=\"h094\">"
              "<option  value=\"1\" selected >1</option></select>");
}

TEST_F(StateFormServicesTest, DuplicateRowsAreReportedWhileChecking) {
    EXPECT_EQ(services.DuplicateCheckFlag(), 0);
    state->duplicate_check_flag = 1;
    EXPECT_EQ(services.DuplicateCheckFlag(), 1);
    services.CommitSpeedDialPage(0, 0, 2);
    services.ApplyFormPost(
        *FormFields::Split("s003n1=0312&s003n2=a&s003n3=b&s003n4=00&"
                           "s004n1=0312&s004n2=c&s004n3=d&s004n4=00"));
    const DuplicateReport report = services.Duplicates();
    EXPECT_GE(report.count, 1);
    EXPECT_EQ(report.first, 3);
    EXPECT_EQ(report.second, 4);
    // The next post starts a new list.
    services.ApplyFormPost(*FormFields::Split("h155=06"));
    EXPECT_EQ(services.Duplicates().count, 0);
    // The rows reach the live block only with the page's commit.
    SpeedDialRecord record;
    ASSERT_EQ(GetSystemSpeedDial(*state, 4, record), 1);
    EXPECT_STREQ(record.number.data(), "");
    services.CommitSpeedDialPage(1, 1, 1);
    ASSERT_EQ(GetSystemSpeedDial(*state, 4, record), 1);
    EXPECT_STREQ(record.number.data(), "0312");
}

// The generated page that holds the control, read whole.
std::string PageHolding(const std::string& control) {
    for (const std::string& name : SettingsPageNames()) {
        std::ifstream in(std::filesystem::path(QZS_HTML_DIR) / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("name=\"" + control + "\"") != std::string::npos) return text.str();
    }
    return {};
}

// Values an installer types that the entry cannot take as they stand, each posted alone to the
// page that holds it: what the entry shows afterwards, and the line the answer gives at the top
// of the page (naming the field as the page labels it). A refused value leaves the whole image
// as it was; a value taken in another form says which.
TEST_F(StateFormServicesTest, RefusedAndReworkedInputsAreNamedOnTheAnswer) {
    struct Row {
        const char* why;
        const char* control;  // the page's control, to find the page
        std::string body;     // as the browser posts it
        const char* show;     // keys whose answer shows the entry ("" for a phone-book row)
        const char* shown;    // that answer afterwards
        const char* line;     // the answer's line (UTF-8), found in the page
        bool refused = true;
        const char* button = "";  // what a button's code fields show afterwards, joined by ","
    };
    const std::string eleven_kanji = [] {
        std::string out;
        for (int i = 0; i < 11; ++i) out += "%88%9F";
        return out;
    }();
    const Row rows[] = {
        {.why = "out of range",
         .control = "h094",
         .body = "h094=9",
         .show = "*094#",
         .shown = "094=1c",
         .line = "*094: 9 は設定できません（0～3）"},
        {.why = "more digits than the field",
         .control = "h094",
         .body = "h094=999",
         .show = "*094#",
         .shown = "094=1c",
         .line = "*094: 999 は長すぎるため設定できません（1文字まで）"},
        {.why = "a minus sign makes two characters",
         .control = "h094",
         .body = "h094=-1",
         .show = "*094#",
         .shown = "094=1c",
         .line = "*094: -1 は長すぎるため"},
        {.why = "kana in a digit field",
         .control = "h155",
         .body = "h155=%B1%B2",
         .show = "*155#",
         .shown = "155=03c",
         .line = "*155: ｱｲ は設定できません"},
        {.why = "a short number in a five-digit field is meant with its zeros",
         .control = "h9415",
         .body = "h9415=2000",
         .show = "*9415#",
         .shown = "9415=02000c",
         .line = "*9415: 2000 を 02000 として設定しました（先頭に0を補いました）",
         .refused = false},
        {.why = "a short number in a two-digit field",
         .control = "h087",
         .body = "h087=5",
         .show = "*087#",
         .shown = "087=05c",
         .line = "*087: 5 を 05 として設定しました",
         .refused = false},
        {.why = "full-width digits in a digit field",
         .control = "h155",
         .body = "h155=%82%4F%82%55",
         .show = "*155#",
         .shown = "155=06c",
         .line = "*155: 全角数字 ０６ を半角数字 06 として設定しました",
         .refused = false},
        {.why = "a dotted address in a twelve-digit field",
         .control = "h9400_0",
         .body = "h9400_0=192.168.1.50",
         .show = "*94000#",
         .shown = "9400=0-192168001050c",
         .line = "*9400 キー0: 192.168.1.50 を 192168001050 として設定しました",
         .refused = false},
        {.why = "a short address without dots cannot be placed",
         .control = "h9400_0",
         .body = "h9400_0=1921681",
         .show = "*94000#",
         .shown = "9400=0-192168001100c",
         .line = "*9400 キー0: 1921681 は設定できません（12桁すべてを入力してください）"},
        {.why = "a character Shift-JIS lacks, as the browser sends it",
         .control = "s001n2",
         .body = "s001n1=&s001n2=%26%23134071%3B&s001n3=&s001n4=01",
         .show = "",
         .shown = "",
         .line = "短縮001 名前(漢字): 「&#134071;」はShift_JISにない文字のため設定できません"},
        {.why = "a kanji name of 22 bytes",
         .control = "s001n2",
         .body = "s001n1=&s001n2=" + eleven_kanji + "&s001n3=&s001n4=01",
         .show = "",
         .shown = "",
         .line = "短縮001 名前(漢字): 亜亜亜亜亜亜亜亜亜亜亜 "
                 "は長すぎるため設定できません（20バイトまで：全角10文字／半角20文字）"},
        {.why = "a yen sign in a name",
         .control = "s001n2",
         .body = "s001n1=&s001n2=a%5Cb&s001n3=&s001n4=01",
         .show = "",
         .shown = "",
         .line = "短縮001 名前(漢字): a\\b は設定できません（「\\」は名前に使えません）"},
        {.why = "full-width katakana in a kana name",
         .control = "s001n3",
         .body = "s001n1=&s001n2=&s001n3=%83A%83C&s001n4=01",
         .show = "",
         .shown = "",
         .line = "短縮001 名前(カナ): アイ は設定できません（「ア」は全角です"},
        {.why = "kana in a telephone number",
         .control = "s001n1",
         .body = "s001n1=03%B1&s001n2=&s001n3=&s001n4=01",
         .show = "",
         .shown = "",
         .line = "短縮001 電話番号: 03ｱ は設定できません（「ｱ」は電話番号に使えません"},
        {.why = "a paged button's code without its underscore",
         .control = "i14_101_101n1",
         .body = "i14_101_101n1=F102",
         .show = "",
         .shown = "",
         .line = "ボタン 101-1-01 コード: F102 は設定できません"},
        {.why = "a function 800 button's data is the last two digits after the 8",
         .control = "i92_101_01n1",
         .body = "i92_101_01n1=C&i92_101_01n2=001",
         .show = "",
         .shown = "",
         .line = "ボタン 101-01: C,001 を C,801 として設定しました",
         .refused = false,
         .button = "C,801"},
        {.why = "a function 900 button typed with another first digit",
         .control = "i92_101_01n1",
         .body = "i92_101_01n1=D&i92_101_01n2=850",
         .show = "",
         .shown = "",
         .line = "ボタン 101-01: D,850 を D,950 として設定しました",
         .refused = false,
         .button = "D,950"},
        {.why = "a key button takes one character",
         .control = "i92_101_01n1",
         .body = "i92_101_01n1=E&i92_101_01n2=55",
         .show = "",
         .shown = "",
         .line = "ボタン 101-01: E,55 を E,5 として設定しました",
         .refused = false,
         .button = "E,5"},
        {.why = "a box number 0NN is stored as data NN + 217, shown in the 8NN form above 128",
         .control = "i92_101_01n1",
         .body = "i92_101_01n1=H&i92_101_01n2=005",
         .show = "",
         .shown = "",
         .line = "ボタン 101-01: H,005 を H,893 として設定しました",
         .refused = false,
         .button = "H,893"},
        {.why = "a function G button takes two hexadecimal characters",
         .control = "i92_101_01n1",
         .body = "i92_101_01n1=G&i92_101_01n2=1A7",
         .show = "",
         .shown = "",
         .line = "ボタン 101-01: G,1A7 を G,1A として設定しました",
         .refused = false,
         .button = "G,1A"},
        {.why = "a paged button's function 800 code",
         .control = "i14_101_101n1",
         .body = "i14_101_101n1=C_001",
         .show = "",
         .shown = "",
         .line = "ボタン 101-1-01 コード: C_001 を C_801 として設定しました",
         .refused = false,
         .button = "C_801"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        SetUp();
        const std::string page = PageHolding(row.control);
        ASSERT_FALSE(page.empty()) << row.control;
        const DataImage before = state->image;
        std::string button_label;
        std::string button_before;
        (void)GetKeyAssignmentText(*state, "i14_101_101", button_label, button_before);
        const std::vector<FormNote> notes = services.ApplyFormPost(*FormFields::Split(row.body));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].Refused(), row.refused);
        if (*row.show != '\0') {
            const std::string line = RunCommandForResult(*state, 1, row.show).line;
            EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), row.shown);
        }
        if (*row.button != '\0') {
            const std::string control = row.control;
            std::array<std::string, kFormFetchSlots> slots;
            const int count =
                GetFormFieldValues(*state, control.substr(0, control.size() - 2), slots);
            EXPECT_EQ(count == 3 ? slots[0] + "," + slots[1] : slots[0], row.button);
        }
        if (row.refused) {
            EXPECT_TRUE(before == state->image) << "a refused field changed the image";
        }
        std::string filled;
        services.FillFormTemplate(FormTemplate(page), notes, filled);
        const std::size_t block = filled.find("<div id=\"notes\"");
        ASSERT_NE(block, std::string::npos);
        EXPECT_LT(block, filled.find("<form")) << "the block stands above the form";
        EXPECT_NE(filled.find(Sjis(row.line)), std::string::npos)
            << filled.substr(block, filled.find("</div>", block) - block);
        const std::string marked = "name=\"" + notes[0].field + "\"";
        const std::size_t control = filled.find(marked);
        ASSERT_NE(control, std::string::npos);
        const std::string tag = filled.substr(control, filled.find('>', control) - control);
        EXPECT_EQ(tag.find("aria-invalid=\"true\"") != std::string::npos, row.refused) << tag;
    }
}

// The server with these services and the generated pages: a post to a page changes the image,
// and the page comes back filled with the new value.
TEST_F(StateFormServicesTest, TheServerPostsAndServesAGeneratedPage) {
    namespace fs = std::filesystem;
    std::string page;
    for (const std::string& name : SettingsPageNames()) {
        std::ifstream in(fs::path(QZS_HTML_DIR) / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("name=\"h002\"") != std::string::npos) page = name;
    }
    ASSERT_FALSE(page.empty()) << "no page carries *002";

    CEasyHttpServer server(state->lock, &services, ServerPorts{});
    ASSERT_EQ(ServeSettingsPages(server, QZS_HTML_DIR), 1);
    const std::string command = "curl --http1.0 -s -i -L -d 'h002=0' http://127.0.0.1:" +
                                std::to_string(server.BoundPort()) + "/" + page;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string answer;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) answer.append(chunk, n);
    ::pclose(pipe);
    server.Stop();
    // Stored whole, the post is answered with a redirect to the page, which then comes filled.
    EXPECT_NE(answer.find("303 See Other\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Location: /" + page + "\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("name=\"h002\"  value=\"0\" checked >"), std::string::npos) << answer;
    EXPECT_NE(answer.find("</html>"), std::string::npos);
}

}  // namespace
}  // namespace qzs::net
