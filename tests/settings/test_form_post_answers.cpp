// What a post answers, over the road the local server takes (the server's form services: the post
// applied, the page filled with the answer's notes): a value counts as stored only when the
// keypad's own answer says so. Each row posts one edit as the browser sends it and says what the
// entry shows afterwards, which note the answer carries (its field and its line on the page), and
// whether the post was stored whole (answered with a redirect: no note at all). A refused row
// leaves the whole image as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "programming/state.h"
#include "settings/command_bridge.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/form_post.h"
#include "settings/forms/settings_pages.h"
#include "settings/forms/state_form_services.h"
#include "settings/speed_dial.h"

namespace qzs {
namespace {

std::string Sjis(std::string_view utf8) {
    std::string out;
    EXPECT_TRUE(base::Utf8ToCp932(utf8, &out)) << utf8;
    return out;
}

std::string Utf8(std::string_view sjis) {
    std::string out;
    EXPECT_TRUE(base::Cp932ToUtf8(sjis, &out));
    return out;
}

// The staged pages, read once.
const std::vector<std::string>& Pages() {
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> out;
        for (const std::string& name : SettingsPageNames()) {
            std::ifstream in(std::filesystem::path(QZS_HTML_DIR) / name, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            out.push_back(text.str());
        }
        return out;
    }();
    return pages;
}

// The page whose template holds the control.
std::string PageHolding(std::string_view control) {
    for (const std::string& page : Pages()) {
        if (page.find("name=\"" + std::string(control) + "\"") != std::string::npos) return page;
    }
    return {};
}

// The first control of the pages whose name begins with prefix and ends with suffix.
std::string FirstControl(std::string_view prefix, std::string_view suffix) {
    for (const std::string& page : Pages()) {
        for (std::size_t at = page.find(" name=\""); at != std::string::npos;
             at = page.find(" name=\"", at + 1)) {
            const std::size_t begin = at + 7;
            std::string name = page.substr(begin, page.find('"', begin) - begin);
            if (name.starts_with(prefix) && name.ends_with(suffix)) return name;
        }
    }
    return {};
}

class FormPostAnswers : public ::testing::Test {
  protected:
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();
    StateFormServices services{*state};

    void SetUp() override { InitDataImage(*state); }

    std::string Shown(const std::string& keys) {
        const std::string line = RunCommandForResult(*state, 1, keys).line;
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }

    // The post through the server's services, and the page its answer would show.
    std::vector<FormNote> Post(const std::string& body, std::string_view control,
                               std::string& page) {
        std::vector<FormNote> notes = services.ApplyFormPost(*FormFields::Split(body));
        page.clear();
        services.FillFormTemplate(FormTemplate(PageHolding(control)), notes, page);
        return notes;
    }
};

struct Row {
    const char* why;
    std::string setup{};  // a post stored before the page was filled ("" for none)
    // Keys typed on the keypad after the page was filled, or "POST " and a post stored then.
    std::string since{};
    std::string body;   // the post as the browser sends it
    const char* show;   // keys whose answer shows the entry ("" for a phone-book row)
    const char* shown;  // that answer after the post
    std::optional<FormNoteKind> note{};  // none: stored whole, answered with a redirect
    const char* field = "";              // the control the note marks
    const char* line = "";               // the note's line on the answer (UTF-8)
    std::string typed = "";              // what a refused text box shows again ("" for none)
};

TEST_F(FormPostAnswers, OnlyWhatTheKeypadStoredCountsAndTheRestIsNamed) {
    const Row rows[] = {
        // Emptied fields: the keypad shows the entry for a lone "#" and stores nothing.
        {.why = "an emptied one-digit field",
         .body = "fh094=1&h094=",
         .show = "*094#",
         .shown = "094=1c",
         .note = FormNoteKind::kEmpty,
         .field = "h094",
         .line = "*094: 空欄は設定できません"},
        {.why = "an emptied two-digit field",
         .body = "fh155=03&h155=",
         .show = "*155#",
         .shown = "155=03c",
         .note = FormNoteKind::kEmpty,
         .field = "h155",
         .line = "*155: 空欄は設定できません"},
        {.why = "an emptied field of up to ten digits",
         .since = "*1420112345#",
         .body = "fh142_01=12345&h142_01=",
         .show = "*14201#",
         .shown = "142=01-12345c",
         .note = FormNoteKind::kEmpty,
         .field = "h142_01",
         .line = "*142 キー01: 空欄は設定できません"},
        // Blanks in digit fields: at the ends taken off and said, inside refused.
        {.why = "a blank before the digits of a fixed field",
         .body = "fh155=03&h155=+05",
         .show = "*155#",
         .shown = "155=05c",
         .note = FormNoteKind::kBlanksTrimmed,
         .field = "h155",
         .line = "*155: 「 05」を 05 として設定しました（前後の空白を除きました）"},
        {.why = "a blank after the digits of a fixed field",
         .body = "fh155=03&h155=05+",
         .show = "*155#",
         .shown = "155=05c",
         .note = FormNoteKind::kBlanksTrimmed,
         .field = "h155",
         .line = "*155: 「05 」を 05 として設定しました"},
        {.why = "a blank inside a fixed field",
         .body = "fh155=03&h155=0+5",
         .show = "*155#",
         .shown = "155=03c",
         .note = FormNoteKind::kBlankInside,
         .field = "h155",
         .line = "*155: 「0 5」は設定できません（数字の間に空白は入れられません）"},
        {.why = "a blank after the digits of a variable field",
         .body = "fh142_01=0990&h142_01=12+",
         .show = "*14201#",
         .shown = "142=01-12c",
         .note = FormNoteKind::kBlanksTrimmed,
         .field = "h142_01",
         .line = "*142 キー01: 「12 」を 12 として設定しました"},
        {.why = "a blank before the digits of a variable field",
         .body = "fh142_01=0990&h142_01=+12",
         .show = "*14201#",
         .shown = "142=01-12c",
         .note = FormNoteKind::kBlanksTrimmed,
         .field = "h142_01",
         .line = "*142 キー01: 「 12」を 12 として設定しました"},
        {.why = "a blank inside a variable field",
         .body = "fh142_01=0990&h142_01=09+90",
         .show = "*14201#",
         .shown = "142=01-0990c",
         .note = FormNoteKind::kBlankInside,
         .field = "h142_01",
         .line = "*142 キー01: 「09 90」は設定できません"},
        {.why = "a blank inside a variable field of a name's number",
         .body = "fh103_01=&h103_01=12+34",
         .show = "*10301#",
         .shown = "103=01-c",
         .note = FormNoteKind::kBlankInside,
         .field = "h103_01",
         .line = "*103 キー01: 「12 34」は設定できません"},
        // A row that leaves the keypad waiting stores nothing.
        {.why = "a start time of three digits leaves the schedule waiting",
         .body = "fh085_1n1=&h085_1n1=830&fh085_1n2=&h085_1n2=1700&fh085_1n3=&h085_1n3=2",
         .show = "*0851##",
         .shown = "085=1-,,c",
         .note = FormNoteKind::kIncomplete,
         .field = "h085_1n1",
         .line = "*085 キー1: 830,1700,2 は設定できません（入力が完了していません）"
                 "（2～4桁の数字、4桁の数字、1桁の数字）"},
        {.why = "the same time in four digits is stored",
         .body = "fh085_1n1=&h085_1n1=0830&fh085_1n2=&h085_1n2=1700&fh085_1n3=&h085_1n3=2",
         .show = "*0851##",
         .shown = "085=1-0830,1700,2c"},
        {.why = "one digit of a two-to-four digit field leaves its table waiting",
         .body = "fh698_01_0_1n1=0000&h698_01_0_1n1=1&fh698_01_0_1n2=0000&h698_01_0_1n2=1700",
         .show = "*6980101##",
         .shown = "698=01,0,1-0000,0000c",
         .note = FormNoteKind::kIncomplete,
         .field = "h698_01_0_1n1",
         .line = "*698 キー01 0 1: 1,1700 は設定できません（入力が完了していません）"},
        // Names.
        {.why = "blanks after a name are taken off and said",
         .body = "s001n1=&s001n2=%91%E5%8D%E3%8Ex%93X++&s001n3=&s001n4=00",
         .show = "",
         .shown = "",
         .note = FormNoteKind::kBlanksTrimmed,
         .field = "s001n2",
         .line = "短縮001 名前(漢字): 「大阪支店  」を 大阪支店 として設定しました"},
        {.why = "a blank inside a name stays",
         .body = "s001n1=&s001n2=%91%E5%8D%E3+%8Ex%93X&s001n3=&s001n4=00",
         .show = "",
         .shown = ""},
        // A one-touch button refused at its data box, with what its kind takes.
        {.why = "a telephone position that a DSS button cannot take",
         .body = "i92_101_01n1=F&i92_101_01n2=999",
         .show = "",
         .shown = "",
         .note = FormNoteKind::kRejected,
         .field = "i92_101_01n2",
         .line = "ボタン 101-01 データ: F,999 は設定できません（収容位置 101～112、137～148）",
         .typed = "999"},
        // Form rules that store beside the keypad count only with the keypad's store.
        {.why = "a unit code the keypad refuses leaves no neighbour code behind",
         .body = "fh9500_101s=00&h9500_101s=35",
         .show = "*9500101##",
         .shown = "9500=101,-00c",
         .note = FormNoteKind::kRejected,
         .field = "h9500_101s",
         .line = "*9500 キー101: 35 は設定できません",
         .typed = "35"},
        {.why = "a key code the key cannot be given is no store",
         .body = "fh030_101_01=01&h030_101_01=973",
         .show = "*03010101#",
         .shown = "030=101,01-01c",
         .note = FormNoteKind::kRejected,
         .field = "h030_101_01",
         .line = "*030 キー101 01: 973 は設定できません",
         .typed = "973"},
        {.why = "a name of 22 bytes stays in its box",
         .body = "s001n1=&s001n2=xxxxxxxxxxxyyyyyyyyyyy&s001n3=&s001n4=01",
         .show = "",
         .shown = "",
         .note = FormNoteKind::kTooLong,
         .field = "s001n2",
         .line = "短縮001 名前(漢字): xxxxxxxxxxxyyyyyyyyyyy は長すぎるため",
         .typed = "xxxxxxxxxxxyyyyyyyyyyy"},
        // Changed elsewhere since the page was filled: stored, and said.
        {.why = "a field the console changed since",
         .since = "*0981104#",
         .body = "fh098_1=000&h098_1=103",
         .show = "*0981#",
         .shown = "098=1-103c",
         .note = FormNoteKind::kChangedSince,
         .field = "h098_1",
         .line = "*098 キー1: ページを開いた後に 104 に変更されていました。103 を設定しました。"},
        {.why = "a row the console changed since",
         .since = "*9320011123200#",
         .body = "fh9320_01_1n1=000&h9320_01_1n1=124&fh9320_01_1n2=000&h9320_01_1n2=000",
         .show = "*9320011##",
         .shown = "9320=01,1-124,200c",
         .note = FormNoteKind::kChangedSince,
         .field = "h9320_01_1n1",
         .line = "*9320 キー01 1: ページを開いた後に 123,200 に変更されていました。124,200 "
                 "を設定しました。"},
        {.why = "a phone-book number another tab stored since",
         .since = "POST s001n1=0311&s001n2=&s001n3=&s001n4=00",
         .body = "fs001n1=&s001n1=0322&fs001n2=&s001n2=&fs001n3=&s001n3=&fs001n4=00&s001n4=00",
         .show = "",
         .shown = "",
         .note = FormNoteKind::kChangedSince,
         .field = "s001n1",
         .line = "短縮001 電話番号: ページを開いた後に 0311 に変更されていました。0322 "
                 "を設定しました。"},
        {.why = "a button another tab assigned since",
         .setup = "i92_101_05n1=1&i92_101_05n2=123",
         .since = "POST i92_101_05n1=E&i92_101_05n2=5",
         .body = "fi92_101_05n1=1&i92_101_05n1=F&fi92_101_05n2=123&i92_101_05n2=103",
         .show = "",
         .shown = "",
         .note = FormNoteKind::kChangedSince,
         .field = "i92_101_05n1",
         .line = "ボタン 101-05: ページを開いた後に E,5 に変更されていました。F,103 "
                 "を設定しました。"},
    };
    // Each row on its own: a row that fails stops itself only.
    const auto check = [&](const Row& row) {
        SetUp();
        if (!row.setup.empty()) {
            ASSERT_TRUE(services.ApplyFormPost(*FormFields::Split(row.setup)).empty());
        }
        if (row.since.starts_with("POST ")) {
            ASSERT_TRUE(services.ApplyFormPost(*FormFields::Split(row.since.substr(5))).empty());
        } else if (!row.since.empty()) {
            (void)RunCommandForResult(*state, 1, row.since);
        }
        const DataImage before = state->image;
        const FormFields fields = *FormFields::Split(row.body);
        const std::string control(fields[1].name);
        std::string page;
        const std::vector<FormNote> notes = Post(row.body, control, page);
        if (*row.show != '\0') {
            EXPECT_EQ(Shown(row.show), row.shown);
        }
        EXPECT_EQ(notes.empty(), !row.note) << "answered with a redirect";
        if (!row.note) return;
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].kind, *row.note);
        EXPECT_EQ(notes[0].field, row.field);
        if (notes[0].Refused()) {
            EXPECT_TRUE(before == state->image) << "a refused post changed the image";
        }
        const std::size_t block = page.find("<div id=\"notes\"");
        ASSERT_NE(block, std::string::npos);
        // A refused box is marked and keeps what was typed in it.
        if (notes[0].Refused()) {
            const std::size_t at = page.find("name=\"" + notes[0].field + "\"");
            ASSERT_NE(at, std::string::npos);
            const std::string tag = page.substr(at, page.find('>', at) - at);
            EXPECT_NE(tag.find("aria-invalid=\"true\""), std::string::npos) << tag;
            if (!row.typed.empty()) {
                EXPECT_NE(tag.find("value=\"" + row.typed + "\""), std::string::npos) << tag;
            }
        }
        EXPECT_NE(page.find(Sjis(row.line), block), std::string::npos)
            << Utf8(page.substr(block, page.find("</div>", block) - block));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        check(row);
    }
}

// A row of a command of several fields with its first field emptied and the others holding
// digits: the keypad passes over the blanks of the empty field, so the digits after it would
// fill it instead; the row is refused whole, named once by its row, and nothing is stored.
TEST_F(FormPostAnswers, ARowWithAnEmptiedFieldIsRefusedWhole) {
    struct Command {
        const char* number;
    };
    const Command commands[] = {{"160"},  {"165"},  {"166"},  {"323"}, {"333"}, {"334"},
                                {"351"},  {"422"},  {"698"},  {"699"}, {"824"}, {"860"},
                                {"9316"}, {"9320"}, {"9321"}, {"9525"}};
    const auto check = [&](const Command& command) {
        SetUp();
        const std::string first = FirstControl("h" + std::string(command.number) + "_", "n1");
        ASSERT_FALSE(first.empty());
        const std::string prefix = first.substr(0, first.size() - 1);
        const std::string page_text = PageHolding(first);
        // The row as the page fills it, field 1 emptied, the others given digits.
        std::string body;
        std::string filled;
        services.FillFormTemplate(FormTemplate(page_text), {}, filled);
        for (int k = 1;
             page_text.find("name=\"" + prefix + std::to_string(k) + "\"") != std::string::npos;
             ++k) {
            const std::string name = prefix + std::to_string(k);
            const std::string twin = "name=\"f" + name + "\" value=\"";
            const std::size_t at = filled.find(twin);
            ASSERT_NE(at, std::string::npos) << name;
            const std::string was = filled.substr(
                at + twin.size(), filled.find('"', at + twin.size()) - at - twin.size());
            // Field 2 is changed, so that the row is an edit whatever field 1 held.
            std::string value = k == 1 ? "" : (was.empty() ? "1" : was);
            if (k == 2 && !was.empty()) value[0] = was[0] == '0' ? '1' : '0';
            body += "&f" + name + "=" + was + "&" + name + "=" + value;
        }
        body.erase(0, 1);
        const DataImage before = state->image;
        std::string page;
        const std::vector<FormNote> notes = Post(body, first, page);
        EXPECT_TRUE(before == state->image) << body;
        ASSERT_EQ(notes.size(), 1u) << body;
        EXPECT_EQ(notes[0].kind, FormNoteKind::kEmpty) << body;
        EXPECT_EQ(notes[0].field, first);
        EXPECT_TRUE(notes[0].group);
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.number);
        check(command);
    }
}

}  // namespace
}  // namespace qzs
