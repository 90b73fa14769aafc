// A real browser on the settings pages: headless Chromium, driven by browser_forms.js, opens the
// start page, goes to a settings page, changes a value and submits; the image then holds the new
// value (read through the keypad road) and the page comes back showing it. The same for a phone
// book page with duplicate numbers refused: the warning is reported and the rows are committed;
// and an entry of a line table and a unit's code, each on the page that holds it. A page framed
// by another site is not shown in the frame; every control of the largest button and phone-book
// pages has the name its row and column give it in the browser's accessibility tree, and the
// Tab key passes over the read-only boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/http_server.h"
#include "programming/state.h"
#include "settings/command_bridge.h"
#include "settings/data_image_startup.h"
#include "settings/forms/settings_pages.h"
#include "settings/forms/state_form_services.h"
#include "settings/speed_dial.h"

namespace qzs::net {
namespace {

std::string NodeModules() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = cache != nullptr ? cache : std::string(home ? home : ".") + "/.cache";
    return base + "/korva-qzs/node/node_modules";
}

class BrowserTest : public ::testing::Test {
  protected:
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();
    std::unique_ptr<StateFormServices> forms;
    std::unique_ptr<CEasyHttpServer> server;
    std::vector<std::string> reports;

    void SetUp() override {
        if (::access("/usr/bin/chromium", X_OK) != 0 ||
            ::access((NodeModules() + "/playwright-core").c_str(), R_OK) != 0) {
            // CI has to run these: there a missing browser is a failure, not a skip.
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string_view(ci) == "true") {
                FAIL() << "CI=true: chromium or playwright-core is not installed";
            }
            GTEST_SKIP() << "chromium or playwright-core is not installed (scripts/qzs.sh test)";
        }
        InitDataImage(*state);
        forms = std::make_unique<StateFormServices>(*state);
        ServerPorts ports;
        ports.report_duplicate = [this](std::string_view text) { reports.emplace_back(text); };
        server = std::make_unique<CEasyHttpServer>(state->lock, forms.get(), ports);
        server->SetPort(0);
        server->SetDocumentRoot(std::string(QZS_HTML_DIR) + "/");
        server->SetDefaultPage("01hosyu.html");
        for (const std::string& page :
             {PageOffering("h310_101s_01"), PageOffering("h9500_101s"), PageOffering("h094")}) {
            ASSERT_FALSE(page.empty());
        }
        for (const std::string& page : SettingsPageNames()) {
            server->AddDynamicPage(page, "dlltest.dll");
        }
        ASSERT_EQ(server->Start(), 1);
    }

    static std::string Template(const std::string& page) {
        std::ifstream in(std::string(QZS_HTML_DIR) + "/" + page, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The page of the table whose template holds the control.
    static std::string PageOffering(const std::string& control) {
        for (const std::string& page : SettingsPageNames()) {
            std::ifstream in(std::string(QZS_HTML_DIR) + "/" + page, std::ios::binary);
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            if (text.find("name=\"" + control + "\"") != std::string::npos) return page;
        }
        return {};
    }

    // The browser's JSON line for a scenario.
    std::string Drive(const std::string& scenario) {
        const std::string command = "NODE_PATH='" + NodeModules() + "' node '" + QZS_SOURCE_DIR +
                                    "/tests/net/browser_forms.js' " +
                                    "http://127.0.0.1:" + std::to_string(server->BoundPort()) +
                                    " " + scenario + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
        EXPECT_EQ(::pclose(pipe), 0) << out;
        return out;
    }

    std::string Shown(const std::string& keys) { return RunCommandForResult(*state, 1, keys).line; }

    // The scenario with a folder of its own as its last argument: once the browser makes
    // FOLDER/posted, the console types keys and makes FOLDER/changed. The console waits for the
    // browser however slowly it starts, and types nothing when the browser ends without posting.
    std::string DriveWhileTheConsoleTypes(const std::string& scenario, const std::string& keys) {
        char folder[] = "/tmp/qzs-browser-XXXXXX";
        EXPECT_NE(::mkdtemp(folder), nullptr);
        const std::string dir = folder;
        std::atomic<bool> ended = false;
        std::thread console([&] {
            while (::access((dir + "/posted").c_str(), F_OK) != 0) {
                if (ended) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            (void)RunCommandForResult(*state, 1, keys);
            std::ofstream(dir + "/changed") << "";
        });
        std::string out = Drive(scenario + " " + dir);
        ended = true;
        console.join();
        std::filesystem::remove_all(dir);
        return out;
    }
};

TEST_F(BrowserTest, ASettingChangedInTheBrowserReachesTheImage) {
    EXPECT_EQ(Shown("*002#").substr(0, 5), "002=1");
    const std::string out = Drive("setting");
    EXPECT_NE(out.find("\"before\":true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"after\":true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"page\":\"保守 1 "), std::string::npos) << out;
    EXPECT_EQ(Shown("*002#").substr(0, 5), "002=0");
}

TEST_F(BrowserTest, APhoneBookPostWithADuplicateIsWarnedAndCommitted) {
    state->duplicate_check_flag = 1;
    const std::string out = Drive("phonebook");
    ASSERT_EQ(reports.size(), 1u) << out;
    EXPECT_EQ(reports[0], "短縮番号000番と001番が重複して登録されています。");
    EXPECT_NE(out.find("\"row2\":\"0455551234\""), std::string::npos) << out;
    // The commit stored the page's rows again with duplicates refused, so the live row 001 lost
    // the number row 000 holds; the post is answered with a redirect to the page, which shows
    // what was stored.
    EXPECT_NE(out.find("\"row1\":\"\""), std::string::npos) << out;
    auto live = [this](int r) {
        SpeedDialRecord row{};
        EXPECT_EQ(GetSystemSpeedDial(*state, r, row), 1);
        return std::string(row.number.data());
    };
    EXPECT_EQ(live(0).substr(0, 10), "0312345678");
    EXPECT_EQ(live(1), "");
    EXPECT_EQ(live(2).substr(0, 10), "0455551234");
}

// A line table's entry (one key pair of *310) and a unit's code (*9500, whose post runs the form
// rule's extra command first), each on the page that holds it.
TEST_F(BrowserTest, ATableEntryAndAUnitCodeChangedInTheBrowserReachTheImage) {
    const auto shown = [&](const std::string& keys) {
        const std::string line = Shown(keys);
        return line.substr(0, line.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(shown("*310101#01#"), "310=101,,01-0c");
    EXPECT_EQ(shown("*9500101##"), "9500=101,-00c");
    const std::string out =
        Drive("tables " + PageOffering("h310_101s_01") + " " + PageOffering("h9500_101s"));
    for (const char* seen :
         {"\"lineBefore\":\"0\"", "\"lineAfter\":\"7\"", "\"unitBefore\":\"00\"",
          "\"unitAfter\":\"05\"", "\"linePage\":\"外線 ", "\"unitPage\":\"課金 "}) {
        EXPECT_NE(out.find(seen), std::string::npos) << seen << " in " << out;
    }
    EXPECT_EQ(shown("*310101#01#"), "310=101,,01-7c");
    EXPECT_EQ(shown("*310101#02#"), "310=101,,02-0c");
    EXPECT_EQ(shown("*9500101##"), "9500=101,-05c");
}

TEST_F(BrowserTest, APageFramedByAnotherSiteIsNotShown) {
    const std::string out = Drive("framed");
    EXPECT_NE(out.find("\"settingsFramed\":false"), std::string::npos) << out;
    // The other site's own page shows in the same kind of frame, and the settings page alone.
    EXPECT_NE(out.find("\"ownFramed\":true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"settingsAlone\":true"), std::string::npos) << out;
}

// The name a control must have: its row as the page writes it, then its column's head.
std::string ExpectedName(const std::string& control) {
    const std::size_t n = control.rfind('n');
    const int field = std::stoi(control.substr(n + 1));
    const auto column = [&](std::initializer_list<const char*> heads) {
        return std::string(" ") + *(heads.begin() + (field - 1));
    };
    if (control.starts_with("s")) {
        return "短縮" + control.substr(1, 3) +
               column({"電話番号", "名前(漢字)", "名前(カナ)", "グループ"});
    }
    if (control.starts_with("t")) {
        return "短縮" + control.substr(1, 3) + "-" + control.substr(5, 3) +
               column({"電話番号", "名前(漢字)", "名前(カナ)"});
    }
    if (control.starts_with("i92_")) {
        return "ボタン " + control.substr(4, 3) + "-" + control.substr(8, 2) +
               column({"種別", "データ", "現在の設定"});
    }
    if (control.starts_with("i14_")) {
        const std::string keys = control.substr(8, n - 8);  // page, then two digits of button
        return "ボタン " + control.substr(4, 3) + "-" + keys.substr(0, keys.size() - 2) + "-" +
               keys.substr(keys.size() - 2) + column({"コード", "現在の設定"});
    }
    return "?";
}

TEST_F(BrowserTest, EveryControlOfTheLargestButtonAndPhoneBookPagesIsNamed) {
    // The largest page of each kind, by its controls.
    const auto count_controls = [](const std::string& text) {
        int count = 0;
        for (std::size_t at = text.find(" name=\""); at != std::string::npos;
             at = text.find(" name=\"", at + 1)) {
            ++count;
        }
        return count;
    };
    std::string buttons;
    std::string phone_book;
    int most_buttons = 0;
    int most_rows = 0;
    for (const std::string& page : SettingsPageNames()) {
        const int count = count_controls(Template(page));
        if ((page.starts_with("18nandemo_") || page.starts_with("19one_")) &&
            count > most_buttons) {
            buttons = page;
            most_buttons = count;
        }
        if ((page.starts_with("16tansyuku_") || page.starts_with("17tel_")) && count > most_rows) {
            phone_book = page;
            most_rows = count;
        }
    }
    ASSERT_GT(most_buttons, 90);
    ASSERT_GT(most_rows, 190);

    const std::string out = Drive("names " + buttons + " " + phone_book);
    std::map<std::string, int> controls;
    std::map<std::string, int> stops;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells.size() == 5 && cells[0] == "control") {
            ++controls[cells[1]];
            EXPECT_FALSE(cells[3].empty()) << line;
            EXPECT_EQ(cells[4], ExpectedName(cells[2])) << line;
        } else if (cells.size() == 3 && cells[0] == "tab") {
            ++stops[cells[1]];
            // What a box only shows is passed over.
            const std::string_view control = cells[2];
            EXPECT_FALSE(control.starts_with("i92_") && control.ends_with("n3")) << line;
            EXPECT_FALSE(control.starts_with("i14_") && control.ends_with("n2")) << line;
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    EXPECT_EQ(controls[buttons], most_buttons) << out;
    EXPECT_EQ(controls[phone_book], most_rows) << out;
    // Every control that takes input, the link back to the menu and the submit button.
    int shown_only = 0;
    const std::string button_page = Template(buttons);
    for (std::size_t at = button_page.find(" readonly"); at != std::string::npos;
         at = button_page.find(" readonly", at + 1)) {
        ++shown_only;
    }
    EXPECT_EQ(shown_only, 32);
    EXPECT_EQ(stops[buttons], most_buttons - shown_only + 2) << out;
    EXPECT_EQ(stops[phone_book], most_rows + 2) << out;
}

// A value the command refuses is named above the form, in Japanese, with its field marked; the
// field keeps what was typed, with the value the entry holds beside it; the block has the focus
// and the title says that something was not stored, so a screen reader says it first.
TEST_F(BrowserTest, ARefusedValueIsNamedOnTheAnswer) {
    const std::string out = Drive("refused " + PageOffering("h094"));
    EXPECT_NE(out.find("*094: 9 は設定できません（0～3）"), std::string::npos) << out;
    EXPECT_NE(out.find("\"invalid\":\"true\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"value\":\"9\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"beside\":\" 設定されている値: 1\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"focus\":\"notes\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"title\":\"設定できなかった値があります - "), std::string::npos) << out;
    EXPECT_EQ(Shown("*094#").substr(0, 6), "094=1c");
}

// An emptied field is no value: the answer names it, and the entry keeps what it holds.
TEST_F(BrowserTest, AnEmptiedFieldIsNamedOnTheAnswer) {
    const std::string out = Drive("emptied " + PageOffering("h094"));
    EXPECT_NE(out.find("*094: 空欄は設定できません（0～3）"), std::string::npos) << out;
    EXPECT_EQ(Shown("*094#").substr(0, 6), "094=1c");
}

// An answer with a refusal is a page of its own: reloaded, the browser sends the post again. The
// console changed a field of it meanwhile; the post sent again still counts, and its answer says
// what it replaced.
TEST_F(BrowserTest, APostSentAgainNamesWhatItReplaced) {
    const std::string out = DriveWhileTheConsoleTypes("resent " + PageOffering("h094"), "*0951#");
    EXPECT_NE(out.find("\"reloadMethod\":\"POST\""), std::string::npos) << out;
    EXPECT_NE(out.find("*095: ページを開いた後に 1 に変更されていました。2 を設定しました。"),
              std::string::npos)
        << out;
    EXPECT_EQ(Shown("*095#").substr(0, 6), "095=2c");
}

// A stored post is answered with a redirect, so a reload asks for the page again: the change the
// console made after the post stays.
TEST_F(BrowserTest, AReloadAfterAPostPostsNothing) {
    const std::string out = DriveWhileTheConsoleTypes("reload", "*0021#");
    EXPECT_NE(out.find("\"afterPost\":true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"url\":\"http://127.0.0.1:"), std::string::npos) << out;
    EXPECT_NE(out.find("\"reloadMethod\":\"GET\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"afterReload\":true"), std::string::npos) << out;
    EXPECT_EQ(Shown("*002#").substr(0, 5), "002=1");
}

// Two tabs opened on one page: the second tab's post of another field keeps the first tab's
// change, on a page of settings and inside one phone-book row.
TEST_F(BrowserTest, ASecondTabKeepsTheFirstTabsChange) {
    const std::string out = Drive("tabs");
    for (const char* seen :
         {"\"h002\":true", "\"h022\":true", "\"number\":\"0312345678\"", "\"kanji\":\"ABC\""}) {
        EXPECT_NE(out.find(seen), std::string::npos) << seen << " in " << out;
    }
    EXPECT_EQ(Shown("*002#").substr(0, 5), "002=0");
    EXPECT_EQ(Shown("*022#").substr(0, 5), "022=1");
    SpeedDialRecord row{};
    ASSERT_EQ(GetSystemSpeedDial(*state, 5, row), 1);
    EXPECT_STREQ(row.number.data(), "0312345678");
    EXPECT_STREQ(row.kanji.data(), "ABC");
}

}  // namespace
}  // namespace qzs::net
