// Phone-book files that are cut, sorted or re-encoded, and data files without a body: each is
// refused with the format error, names the line, and leaves the image and the user information
// byte for byte as they were. Files of the forms the program and a transfer write load whole.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "programming/state.h"
#include "settings/command_bridge.h"
#include "settings/data_file.h"
#include "settings/data_image_startup.h"
#include "settings/key_sheet.h"
#include "settings/sheet_lines.h"
#include "settings/speed_dial.h"
#include "settings/speed_dial_lines.h"
#include "tests/settings/data_file_test_support.h"

namespace qzs {
namespace {

namespace fs = std::filesystem;

// Every byte of the image's blocks and the user information as a header records it.
std::string Snapshot(ProgrammingState& state) {
    ApplicationLock::Guard guard(state.lock);
    std::string bytes = FormatDataFileHeader(state.user_information, std::tm{});
    for (int b = 0; b < 180; ++b) {
        const auto block = state.image.Block(b);
        bytes.append(block.begin(), block.end());
    }
    return bytes;
}

// glibc's iconv, as another program would re-encode the file.
std::string Recode(const std::string& text, const char* to, const char* from) {
    iconv_t cd = ::iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = text;
    std::string out(text.size() * 4 + 16, '\0');
    char* source = in.data();
    std::size_t left = in.size();
    char* target = out.data();
    std::size_t room = out.size();
    while (left > 0) {
        if (::iconv(cd, &source, &left, &target, &room) == static_cast<std::size_t>(-1)) {
            // A character the target cannot hold becomes '?', as editors save it.
            ++source;
            --left;
            *target++ = '?';
            --room;
        }
    }
    ::iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

SpeedDialRecord Row(const std::string& number, const std::string& kana, const std::string& kanji,
                    char group) {
    SpeedDialRecord r;
    std::copy(number.begin(), number.end(), r.number.begin());
    std::copy(kana.begin(), kana.end(), r.kana.begin());
    std::copy(kanji.begin(), kanji.end(), r.kanji.begin());
    r.group = group;
    return r;
}

// Ten kanji (20 bytes) per name, 都 (93 73) and 市 (8E 73) among them, half-width kana.
std::string Kanji(int i) {
    static const char* const kCharacters[] = {"\x93\x73", "\x8e\x73", "\x93\x8c", "\x8b\x9e",
                                              "\x91\xe5", "\x8d\xe3", "\x96\xbc", "\x8c\xc3",
                                              "\x89\xae", "\x88\x9f", "\x95\x5c", "\x83\x5c"};
    std::string name;
    for (int k = 0; k < 10; ++k) name += kCharacters[(i + k) % 12];
    return name;
}

std::string Kana(int i) {
    std::string name;
    for (int k = 0; k < 20; ++k) name.push_back(static_cast<char>(0xB1 + (i + k) % 45));
    return name;
}

// An image whose every phone-book row is filled.
void FillPhoneBooks(ProgrammingState& state) {
    for (int r = 0; r < kSystemSpeedDialRows; ++r) {
        ASSERT_EQ(PutSystemSpeedDial(state, r,
                                     Row("0" + std::to_string(300000000 + r * 7), Kana(r), Kanji(r),
                                         static_cast<char>('0' + r % 8))),
                  1);
    }
    for (int t = kFirstListTelephone; t <= kLastListTelephone; ++t) {
        for (int r = kFirstTelephoneRow; r < kFirstTelephoneRow + kTelephoneRows; ++r) {
            ASSERT_EQ(PutTelephoneSpeedDial(
                          state, t, r,
                          Row(std::to_string(t * 1000 + r) + "#", Kana(t + r), Kanji(t + r), '1')),
                      1);
        }
    }
}

class PhoneBookFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qzs-phonebook-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = std::string(pattern) + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The file the program writes of the kind from a full image, with its user information.
    std::string Saved(int kind, int layout) {
        auto state = FreshState();
        FillPhoneBooks(*state);
        std::strcpy(state->user_information.user_name.data(), "Customer");
        std::strcpy(state->user_information.memo.data(), "memo");
        state->data_file.folder = dir_;
        state->data_file.name = "saved.csv";
        state->data_file.transfer_csv_layout = layout;
        EXPECT_EQ(SaveDataFile(*state, kind, FixedClock(2026, 12, 12, 9, 30)), 0);
        return Read(dir_ + "saved.csv");
    }

    // The answer of loading bytes as the kind into the state, and the reason given.
    int Load(ProgrammingState& state, int kind, const std::string& bytes, std::string* why) {
        std::ofstream(dir_ + "load.csv", std::ios::binary) << bytes;
        state.data_file.folder = dir_;
        state.data_file.name = "load.csv";
        DataFileHooks hooks;
        hooks.refused = [why](const std::string& text) { *why = text; };
        return LoadDataFile(state, kind, hooks);
    }

    std::string dir_;
};

// The byte offsets at which the lines of a text begin.
std::vector<std::size_t> LineStarts(const std::string& text, std::size_t from) {
    std::vector<std::size_t> starts{from};
    for (std::size_t at = text.find("\r\n", from); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        if (at + 2 < text.size()) starts.push_back(at + 2);
    }
    return starts;
}

std::string SwapLines(const std::string& text, const std::vector<std::size_t>& starts,
                      std::size_t a, std::size_t b) {
    const std::string first = text.substr(starts[a], starts[a + 1] - starts[a]);
    const std::string second = text.substr(starts[b], starts[b + 1] - starts[b]);
    return text.substr(0, starts[a]) + second +
           text.substr(starts[a + 1], starts[b] - starts[a + 1]) + first +
           text.substr(starts[b + 1]);
}

TEST_F(PhoneBookFiles, CutSortedOrReEncodedFilesChangeNothing) {
    for (const int kind : {kSystemSpeedDialKind, kTelephoneSpeedDialKind}) {
        SCOPED_TRACE(kind);
        const std::string good = Saved(kind, 1);
        const std::vector<std::size_t> lines = LineStarts(good, 192);  // [0] is the head line
        ASSERT_EQ(lines.size(), kind == kSystemSpeedDialKind ? 601u : 241u);
        const bool system = kind == kSystemSpeedDialKind;
        struct Case {
            std::string what;
            std::string bytes;
        };
        std::vector<Case> cases;
        // Twenty cuts inside a line, spread over the file, and one between a CR and its LF.
        for (int k = 1; k <= 20; ++k) {
            std::size_t at = 192 + (good.size() - 192) * static_cast<std::size_t>(k) / 21;
            if (good[at - 1] == '\n') ++at;
            cases.push_back({"cut inside a line at " + std::to_string(at), good.substr(0, at)});
        }
        cases.push_back({"cut between CR and LF", good.substr(0, lines[40] - 1)});
        cases.push_back({"cut in the header record", good.substr(0, 100)});
        cases.push_back({"cut at a line end", good.substr(0, lines[system ? 300 : 100])});
        cases.push_back({"two rows swapped", SwapLines(good, lines, 3, 6)});
        cases.push_back({"a row repeated", good.substr(0, lines[5]) +
                                               good.substr(lines[4], lines[5] - lines[4]) +
                                               good.substr(lines[5])});
        cases.push_back(
            {"a row beyond the range", good + (system ? "600,1,,,01\r\n" : "113,980,1,,\r\n")});
        cases.push_back({"a line without CR LF",
                         good.substr(0, lines[10] - 2) + "\n" + good.substr(lines[10])});
        cases.push_back({"UTF-8 copy", Recode(good, "UTF-8", "CP932")});
        cases.push_back(
            {"Latin-1 copy", Recode(Recode(good, "UTF-8", "CP932"), "ISO-8859-1", "UTF-8")});
        std::string latin_name = good;
        const std::size_t name_at = latin_name.find(',', latin_name.find(',', lines[7]) + 1) + 1;
        latin_name.replace(name_at, latin_name.find(',', name_at) - name_at, "Caf\xe9");
        cases.push_back({"a name typed in Latin-1", latin_name});
        cases.push_back({"empty", ""});
        cases.push_back({"header only", good.substr(0, 192)});
        cases.push_back({"header and head line only", good.substr(0, lines[1])});
        std::string letters = good;
        letters.replace(letters.find(',', lines[12] + (system ? 0 : 4)) + 1, 1, "X");
        cases.push_back({"a number with a letter", letters});
        std::string field = good;
        if (system) {
            field.replace(lines[9] - 4, 2, "09");  // the group of row 007
            cases.push_back({"a group outside 0-7", field});
        } else {
            field.replace(lines[1] + 4, 3, "970");
            cases.push_back({"a row outside 980-999", field});
        }
        std::string wide = good;
        wide.insert(lines[2] - 2, std::string(40, 'x'));
        cases.push_back({"a line longer than a row", wide});

        auto state = FreshState();
        ASSERT_EQ(PutSystemSpeedDial(*state, 5, Row("777", "\xb1", "\x88\x9f", '3')), 1);
        ASSERT_EQ(PutTelephoneSpeedDial(*state, 103, 985, Row("778", "\xb2", "\x88\x9f", '1')), 1);
        std::strcpy(state->user_information.user_name.data(), "Kept");
        const std::string before = Snapshot(*state);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string why;
            EXPECT_EQ(Load(*state, kind, c.bytes, &why), kDataFileFormatError);
            EXPECT_NE(why.find("行目: "), std::string::npos) << why;
            EXPECT_TRUE(Snapshot(*state) == before);
        }

        // The whole file loads and gives the same lists back, the user information with them.
        std::string why;
        ASSERT_EQ(Load(*state, kind, good, &why), 0) << why;
        EXPECT_TRUE(std::string(state->user_information.user_name.data()).starts_with("Customer"));
        auto full = FreshState();
        FillPhoneBooks(*full);
        if (system) {
            BuildSystemSpeedDialLines(*full, 0);
            BuildSystemSpeedDialLines(*state, 0);
        } else {
            BuildTelephoneSpeedDialLines(*full, kFirstListTelephone, kFirstTelephoneRow);
            BuildTelephoneSpeedDialLines(*state, kFirstListTelephone, kFirstTelephoneRow);
        }
        EXPECT_EQ(CopySheetLines(*state), CopySheetLines(*full));
    }
}

// What loads: every form of the files the program and a transfer write, with the rows they hold.
TEST_F(PhoneBookFiles, TheFormsThatLoad) {
    const std::string system = Saved(kSystemSpeedDialKind, 1);
    const std::string kana_first = Saved(kSystemSpeedDialKind, 0);
    const std::string telephone = Saved(kTelephoneSpeedDialKind, 1);
    const std::vector<std::size_t> system_lines = LineStarts(system, 192);
    const std::vector<std::size_t> telephone_lines = LineStarts(telephone, 192);
    // 収容位置,短縮番号,電話番号,カナ名称,漢字名称: the head a transfer writes, same columns.
    const std::string received_head =
        "\x8e\xfb\x97\x65\x88\xca\x92u,\x92Z\x8fk\x94\xd4\x8d\x86,\x93\x64\x98\x62\x94\xd4\x8d\x86,"
        "\x83J\x83i\x96\xbc\x8f\xcc,\x8a\xbf\x8e\x9a\x96\xbc\x8f\xcc\r\n";
    const std::string received =
        telephone.substr(0, 192) + received_head + telephone.substr(telephone_lines[1]);
    std::string group_digit = system;
    group_digit.erase(system_lines[2] - 4, 1);  // row 000's group "00" as "0"
    struct Case {
        const char* what;
        int kind;
        std::string bytes;
        int rows;  // the rows of the full image that come back, from the first
    };
    const Case cases[] = {
        {.what = "kanji first", .kind = kSystemSpeedDialKind, .bytes = system, .rows = 600},
        {.what = "kana first", .kind = kSystemSpeedDialKind, .bytes = kana_first, .rows = 600},
        {.what = "a trailing empty line",
         .kind = kSystemSpeedDialKind,
         .bytes = system + "\r\n",
         .rows = 600},
        {.what = "a group without its 0",
         .kind = kSystemSpeedDialKind,
         .bytes = group_digit,
         .rows = 600},
        {.what = "no header record, cut at a line end",
         .kind = kSystemSpeedDialKind,
         .bytes = system.substr(192, system_lines[251] - 192),
         .rows = 250},
        {.what = "the telephone form",
         .kind = kTelephoneSpeedDialKind,
         .bytes = telephone,
         .rows = 240},
        {.what = "the telephone form as a transfer writes it",
         .kind = kTelephoneSpeedDialKind,
         .bytes = received,
         .rows = 240},
        {.what = "the same cut at a line end",
         .kind = kTelephoneSpeedDialKind,
         .bytes = received.substr(0, received.size() - (telephone.size() - telephone_lines[31])),
         .rows = 30},
    };
    auto full = FreshState();
    FillPhoneBooks(*full);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = FreshState();
        std::string why;
        ASSERT_EQ(Load(*state, c.kind, c.bytes, &why), 0) << why;
        const bool system_kind = c.kind == kSystemSpeedDialKind;
        for (ProgrammingState* s : {state.get(), full.get()}) {
            if (system_kind) {
                BuildSystemSpeedDialLines(*s, 0);
            } else {
                BuildTelephoneSpeedDialLines(*s, kFirstListTelephone, kFirstTelephoneRow);
            }
        }
        const std::vector<SheetLine> loaded = CopySheetLines(*state);
        const std::vector<SheetLine> whole = CopySheetLines(*full);
        auto fresh = FreshState();
        if (system_kind) {
            BuildSystemSpeedDialLines(*fresh, 0);
        } else {
            BuildTelephoneSpeedDialLines(*fresh, kFirstListTelephone, kFirstTelephoneRow);
        }
        const std::vector<SheetLine> untouched = CopySheetLines(*fresh);
        ASSERT_EQ(loaded.size(), whole.size());
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_TRUE(loaded[i] ==
                        (i < static_cast<std::size_t>(c.rows) ? whole[i] : untouched[i]))
                << "line " << i;
        }
    }
}

// A data-setting or key-sheet file without a record after its header, or empty, is refused: it
// would otherwise clear the user information without a word.
TEST_F(PhoneBookFiles, DataFilesWithoutABodyAreRefused) {
    auto source = FreshState();
    std::strcpy(source->user_information.user_name.data(), "Other");
    const std::string header = FormatDataFileHeader(source->user_information, std::tm{});
    struct Case {
        const char* what;
        int kind;
        std::string bytes;
    };
    const Case cases[] = {
        {.what = "empty data-setting file", .kind = kDataSettingKind, .bytes = ""},
        {.what = "header-only data-setting file", .kind = kDataSettingKind, .bytes = header},
        {.what = "empty key-sheet file", .kind = kKeySheetKind, .bytes = ""},
        {.what = "header-only key-sheet file", .kind = kKeySheetKind, .bytes = header},
        {.what = "a header without its CR LF",
         .kind = kDataSettingKind,
         .bytes = header.substr(0, 190) + "  "},
    };
    auto state = FreshState();
    std::strcpy(state->user_information.user_name.data(), "Kept");
    std::strcpy(state->user_information.memo.data(), "memo");
    const std::string before = Snapshot(*state);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(Load(*state, c.kind, c.bytes, &why), kDataFileFormatError);
        EXPECT_NE(why.find("行目: "), std::string::npos) << why;
        EXPECT_TRUE(Snapshot(*state) == before);
    }
}

}  // namespace
}  // namespace qzs

namespace qzs {
namespace {

// A few settings of many kinds and buttons, so that the files are not the factory's.
void ChangeSettings(ProgrammingState& state) {
    for (const char* command : {"*0001234#", "*00121#", "*03010105  12#", "*10106#1#", "*08042#"}) {
        RunCommand(state, 1, command);
    }
    std::strcpy(state.user_information.user_name.data(), "Customer");
}

std::string SavedBytes(ProgrammingState& state, const std::string& dir, int kind) {
    state.data_file.folder = dir;
    state.data_file.name = "saved.bin";
    EXPECT_EQ(SaveDataFile(state, kind, FixedClock(2026, 12, 12, 9, 30)), 0);
    std::ifstream in(dir + "saved.bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A data-setting or key-sheet file the program wrote ends with the last line its writer puts
// there: a copy cut at a record boundary (every 50th boundary, and every 12,288 bytes, where
// copies stop at a page) is refused with the line it ends on, and the image and the user
// information stay as they were, down to a save of them. The same records without the header,
// as a file made by hand, load what they hold.
TEST_F(PhoneBookFiles, ProgramFilesCutAtARecordBoundaryAreRefused) {
    for (const int kind : {kDataSettingKind, kKeySheetKind}) {
        SCOPED_TRACE(kind);
        auto source = FreshState();
        ChangeSettings(*source);
        const std::string good = SavedBytes(*source, dir_, kind);
        ASSERT_EQ(good.size() % 192, 0u);
        const std::size_t records = good.size() / 192;  // the header among them
        std::vector<std::size_t> cuts;                  // the records left, the header counted
        for (std::size_t kept = 2; kept < records; ++kept) {
            if (kept % 50 == 0 || (kept * 192) % 12288 == 0) cuts.push_back(kept);
        }
        ASSERT_GT(cuts.size(), kind == kDataSettingKind ? 250u : 50u);

        auto state = FreshState();
        RunCommand(*state, 1, "*0004321#");
        std::strcpy(state->user_information.user_name.data(), "Kept");
        const std::string before = Snapshot(*state);
        const std::string saved_before = SavedBytes(*state, dir_, kDataSettingKind);
        for (const std::size_t kept : cuts) {
            SCOPED_TRACE(kept);
            // The bytes as a load reads them from the file, without writing each cut to disk.
            std::string why;
            DataFileHooks hooks;
            hooks.refused = [&why](const std::string& text) { why = text; };
            ASSERT_EQ(LoadDataFileBytes(*state, kind, std::string_view(good).substr(0, kept * 192),
                                        hooks),
                      kDataFileFormatError);
            EXPECT_EQ(why,
                      std::to_string(kept) + "行目で終わっています: ファイルが途中で切れています");
            ASSERT_TRUE(Snapshot(*state) == before);
        }
        EXPECT_TRUE(SavedBytes(*state, dir_, kDataSettingKind) == saved_before)
            << "a save after the refusals differs from one before";

        // Without the header the file is one made by hand: its records load one by one.
        for (const std::size_t kept : {cuts.front(), cuts[cuts.size() / 2]}) {
            auto hand = FreshState();
            std::string why;
            EXPECT_EQ(Load(*hand, kind, good.substr(192, (kept - 1) * 192), &why), 0) << why;
        }
    }
}

// Every file the program writes loads, of every kind, from the factory image and a changed one.
TEST_F(PhoneBookFiles, EveryFileTheProgramWritesLoads) {
    struct Row {
        const char* image;
        int kind;
    };
    const Row rows[] = {
        {.image = "factory", .kind = kDataSettingKind},
        {.image = "changed", .kind = kDataSettingKind},
        {.image = "factory", .kind = kKeySheetKind},
        {.image = "changed", .kind = kKeySheetKind},
        {.image = "factory", .kind = kSystemSpeedDialKind},
        {.image = "changed", .kind = kSystemSpeedDialKind},
        {.image = "factory", .kind = kTelephoneSpeedDialKind},
        {.image = "changed", .kind = kTelephoneSpeedDialKind},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.image) + " " + std::to_string(row.kind));
        auto source = FreshState();
        if (std::string(row.image) == "changed") {
            ChangeSettings(*source);
            FillPhoneBooks(*source);
        }
        const std::string file = SavedBytes(*source, dir_, row.kind);
        auto state = FreshState();
        std::string why;
        EXPECT_EQ(Load(*state, row.kind, file, &why), 0) << why;
        EXPECT_TRUE(SavedBytes(*state, dir_, row.kind) == file) << "loaded back as it was saved";
    }
}

}  // namespace
}  // namespace qzs
