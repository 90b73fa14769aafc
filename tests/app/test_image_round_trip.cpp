// Every road an image takes out of the program and back gives the image it took. Each seed types
// a few thousand command strings into one image in a shuffled order, the values drawn the way
// installers type them (the keys of the command sheets; values that some entry of the same
// command shows on a fresh image, that another entry of the command took in this image, the
// smallest, the largest, the neighbour past the largest that the handler may refuse, one up or
// down from a value an entry holds, or random digits; and each handler's own smallest and
// largest value and the refused values beside them, found once by typing into a fresh image,
// a refused one required to leave the image as it was), stores speed-dial rows, buttons of every
// kind and user information whose names hold awkward bytes, and then takes each road once:
//   (a) the data-setting file, both phone books and the key sheet saved and loaded into a fresh
//       program;
//   (b) the files of a whole-data and a speed-dial download applied as the uploads apply them
//       into a fresh program, in one firmware form per seed (no version, "1.00", "5.01");
//   (c) a data-setting file loaded and saved again: the same bytes;
//   (d) a data-setting file and a key-sheet file loaded in that order: the key sheet file
//       carries every button, and the data-setting file's own load never writes a function
//       other than the one saved (the key tables compared byte for byte).
// The image is compared through what the files carry: every listed entry of the ten command
// groups (keys, display, value and printed form), every speed-dial list line, every key-sheet
// line and the user information. The only differences accepted are those of kExceptions.
// Beside the seeds, small images typed by hand that a replay in the files' order once lost
// take every road in every firmware form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/transfer_file_services.h"
#include "net/transfer_files.h"
#include "programming/state.h"
#include "settings/button_assignment.h"
#include "settings/command_bridge.h"
#include "settings/data_file.h"
#include "settings/data_image_startup.h"
#include "settings/key_sheet.h"
#include "settings/sheet_lines.h"
#include "settings/speed_dial.h"
#include "settings/speed_dial_lines.h"
#include "tests/settings/data_file_test_support.h"
#include "tools/keypad_console.h"

namespace qzs::app {
namespace {

namespace fs = std::filesystem;
using tools::KeypadConsole;
using tools::TransferIn;
using tools::TransferOut;

// Names as an installer may type them: ダ (83 5F, a trail byte "_"), 市 (8E 73, a trail byte
// "s"), "&", "<", half-width kana, and one byte CP932 has no character for.
constexpr std::string_view kInvalidByte = "\xA0";
constexpr std::array<std::string_view, 5> kNames = {
    "\x83\x5F\x8E\x73&<\xB1\xB2",  // ダ市&<ｱｲ
    "\xB6\xC5&\x83\x5F",           // ｶﾅ&ダ
    "A<B>\x8E\x73",                // A<B>市
    "\xB3\xB4\xB5",                // ｳｴｵ
    "ab\xB1xyz~",                  // abｱxyz~: lower-case letters, which a kana name keeps
};

// What a form cannot carry, and what comes back in its place. One row per value; nothing else
// may differ.
struct Exception {
    std::string_view road;     // the road it applies to
    std::string_view value;    // the value not carried
    std::string_view becomes;  // what comes back
    std::string_view reason;
};
constexpr Exception kExceptions[] = {
    {.road = "(b) every firmware form",
     .value = "a name byte CP932 has no character for",
     .becomes = "?",
     .reason = "the received XML is read as text: the byte is the codecs' replacement "
               "character U+FFFD, which CP932 writes as ?"},
    {.road = "(b) firmware 1.00",
     .value = "a phone-book row whose name holds the byte s (also the trail byte of many kanji)",
     .becomes = "not compared",
     .reason = "that form writes every separator as s and turns every s back into one"},
    {.road = "(b) every firmware form",
     .value = "the address of *9401 137-148",
     .becomes = "what the receiver held",
     .reason = "the dset files leave those ports out"},
    {.road = "(b) every firmware form",
     .value = "key 31 of a telephone (980 at the factory)",
     .becomes = "not compared (no function where a *030 item reached it)",
     .reason = "the received *030 items list it as 00, which the *030 rule writes into the key, "
               "and the one-touch file carries keys 1-30"},
    {.road = "(b) without firmware 5.01",
     .value = "a night-switch button D,938",
     .becomes = "what the button held before",
     .reason = "those forms send it as F,999, which names no telephone"},
};

std::mt19937& Random() {
    static std::mt19937 random;
    return random;
}

int Pick(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(Random());
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- The image as the files carry it -------------------------------------------------------

struct Image {
    std::vector<std::string> listings;  // columns 0-127 of every command-sheet line
    std::vector<std::string> speed_dial;
    std::vector<std::string> key_sheet;
    UserInformation user;
    // The buttons' entries: the 32 one-touch keys of each telephone's row of the key layout
    // (its feature map, which follows the keys, is not a button), then every paged button.
    std::vector<std::uint8_t> keys;
};

std::vector<std::string> Lines(const std::vector<SheetLine>& lines, std::size_t width) {
    std::vector<std::string> out;
    for (const SheetLine& line : lines) out.emplace_back(line.data(), width);
    return out;
}

Image Capture(ProgrammingState& state) {
    ApplicationLock::Guard guard(state.lock);
    Image image;
    for (char g = '0'; g <= '9'; ++g) {
        ListCommandGroup(state, g);
        for (std::string& line : Lines(CopySheetLines(state), kSheetReplayColumn)) {
            image.listings.push_back(std::move(line));
        }
    }
    BuildSystemSpeedDialLines(state, 0);
    image.speed_dial = Lines(CopySheetLines(state), kSheetPrintedColumn);
    BuildTelephoneSpeedDialLines(state, 101, 980);
    for (std::string& line : Lines(CopySheetLines(state), kSheetPrintedColumn)) {
        image.speed_dial.push_back(std::move(line));
    }
    BuildKeySheet(state, kKeySheetKind);
    image.key_sheet = Lines(CopyKeySheetLines(state), kSheetPrintedColumn);
    image.user = state.user_information;
    const auto layout = state.image.Block(176);
    for (std::size_t row = 0; row + 256 <= layout.size(); row += 256) {
        image.keys.insert(image.keys.end(), layout.begin() + static_cast<long>(row),
                          layout.begin() + static_cast<long>(row + 64));
    }
    const auto paged = state.image.Block(168);
    image.keys.insert(image.keys.end(), paged.begin(), paged.end());
    return image;
}

// --- Random stores --------------------------------------------------------------------------

// The ends of the runs of values an entry's handler takes at the field's full width, as a fresh
// image answers them: the smallest and the largest value it takes and the ends of the runs
// between them, and the values one beyond each end that it refuses with "--P" (none where a run
// reaches the end of the width).
struct Ends {
    std::vector<std::string> taken;
    std::vector<std::string> refused;
};

// A catalogue entry whose printed form takes a value, with the values its command shows on a
// fresh image (the value columns of the command's entries) and the ends of its handler's range.
struct Entry {
    std::string printed;
    std::size_t blanks = 0;
    const std::vector<std::string>* shown = nullptr;
    std::optional<Ends> ends;
};

struct Catalogue {
    std::vector<std::vector<Entry>> commands;               // the entries of each command
    std::map<std::string, std::vector<std::string>> shown;  // by command number
};

std::string CommandNumber(std::string_view keys) {
    const std::size_t digits = keys.size() > 1 && keys[1] == '9' ? 4 : 3;
    return std::string(keys.substr(1, digits));
}

// The printed form with its blanks filled from the front, as a data-setting file replays it.
std::string Filled(std::string_view printed, std::string_view value) {
    std::string command(printed);
    std::size_t v = 0;
    for (char& c : command) {
        if (c == ' ' && v < value.size()) c = value[v++];
    }
    return command;
}

// Finds the runs of values each entry's handler takes at the field's full width by typing them
// into a fresh image, as an installer would. A field of up to three digits is typed whole; a
// wider one is searched from each value of 0, 1, 10...0, 9...9 and the factory's value that the
// handler takes, up to the first value above it and down to the first below it that it
// refuses (a binary search), then values spread over the run, which must all be taken. Fields
// whose full-width values fall into more than four runs, or leave holes in a run, have no ends
// to draw and are left without: the code-like ones (addresses of four 0-255 parts as *9400-
// *9437, hours and minutes as *698, digits each with a range of its own as *300, *699 and
// *030's function codes, dial codes and numbers whose length is their meaning as *082 and
// *351), and the fields that take no full-width value. The first entry of a command is
// searched; every other entry keeps its ends when it takes and refuses the same values, and is
// searched on its own otherwise (on a fresh image again).
class RangeProbe {
  public:
    explicit RangeProbe(ProgrammingState& state) : state_(state) {}

    std::optional<Ends> Search(const Entry& entry) {
        if (entry.blanks == 0 || entry.blanks > 18) return std::nullopt;
        const std::uint64_t end = Power(entry.blanks);
        // Each run: its first and last taken value, and whether the values beside them are
        // refused with "--P".
        struct Run {
            std::uint64_t first, last;
            bool refused_below, refused_above;
        };
        std::vector<Run> runs;
        if (entry.blanks <= 3) {
            std::vector<CommandResult> results;
            for (std::uint64_t v = 0; v < end; ++v) results.push_back(Try(entry, v));
            for (std::uint64_t v = 0; v < end; ++v) {
                if (results[v] != CommandResult::kStored) continue;
                std::uint64_t last = v;
                while (last + 1 < end && results[last + 1] == CommandResult::kStored) ++last;
                runs.push_back({v, last, v > 0 && results[v - 1] == CommandResult::kRejected,
                                last + 1 < end && results[last + 1] == CommandResult::kRejected});
                v = last;
            }
        } else {
            std::vector<std::uint64_t> seeds = {0, 1, end / 10, end - 1};
            if (entry.shown != nullptr) {
                for (const std::string& v : *entry.shown) {
                    if (v.size() == entry.blanks && std::ranges::all_of(v, IsDigit)) {
                        seeds.push_back(std::stoull(v));
                    }
                }
            }
            for (const std::uint64_t seed : seeds) {
                if (std::ranges::any_of(
                        runs, [&](const Run& r) { return seed >= r.first && seed <= r.last; }) ||
                    Try(entry, seed) != CommandResult::kStored) {
                    continue;
                }
                Run run{seed, seed, false, false};
                // Up: `run.last` taken, `high` refused or past the width.
                std::uint64_t high = end;
                while (high - run.last > 1) {
                    const std::uint64_t mid = run.last + (high - run.last) / 2;
                    const CommandResult r = Try(entry, mid);
                    if (r == CommandResult::kStored) {
                        run.last = mid;
                    } else {
                        high = mid;
                        run.refused_above = r == CommandResult::kRejected;
                    }
                }
                // Down: `run.first` taken, `low` refused (`low` == first: none below it tried).
                std::uint64_t low = 0;
                bool below = false;
                if (run.first > 0) {
                    const CommandResult r = Try(entry, 0);
                    if (r == CommandResult::kStored) {
                        run.first = 0;
                    } else {
                        below = true;
                        run.refused_below = r == CommandResult::kRejected;
                    }
                }
                while (below && run.first - low > 1) {
                    const std::uint64_t mid = low + (run.first - low) / 2;
                    const CommandResult r = Try(entry, mid);
                    if (r == CommandResult::kStored) {
                        run.first = mid;
                    } else {
                        low = mid;
                        run.refused_below = r == CommandResult::kRejected;
                    }
                }
                for (std::uint64_t k = 1; k < 8; ++k) {
                    if (Try(entry, run.first + (run.last - run.first) / 8 * k) !=
                        CommandResult::kStored) {
                        return std::nullopt;
                    }
                }
                runs.push_back(run);
            }
        }
        if (runs.empty() || runs.size() > 4) return std::nullopt;
        Ends ends;
        for (const Run& run : runs) {
            ends.taken.push_back(Digits(run.first, entry.blanks));
            if (run.last != run.first) ends.taken.push_back(Digits(run.last, entry.blanks));
            if (run.refused_below) ends.refused.push_back(Digits(run.first - 1, entry.blanks));
            if (run.refused_above) ends.refused.push_back(Digits(run.last + 1, entry.blanks));
        }
        return ends;
    }

    // The same ends hold for this entry: it takes and refuses the same values.
    bool Holds(const Entry& entry, const Ends& ends) {
        const auto result = [&](const std::string& v) {
            return RunCommandForResult(state_, 1, Filled(entry.printed, v)).result;
        };
        return std::ranges::all_of(
                   ends.taken,
                   [&](const std::string& v) { return result(v) == CommandResult::kStored; }) &&
               std::ranges::all_of(ends.refused, [&](const std::string& v) {
                   return result(v) == CommandResult::kRejected;
               });
    }

  private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static std::uint64_t Power(std::size_t digits) {
        std::uint64_t p = 1;
        for (std::size_t i = 0; i < digits; ++i) p *= 10;
        return p;
    }
    static std::string Digits(std::uint64_t v, std::size_t width) {
        std::string s(width, '0');
        for (std::size_t i = width; i-- > 0 && v > 0; v /= 10) {
            s[i] = static_cast<char>('0' + v % 10);
        }
        return s;
    }
    CommandResult Try(const Entry& entry, std::uint64_t v) {
        return RunCommandForResult(state_, 1, Filled(entry.printed, Digits(v, entry.blanks)))
            .result;
    }

    ProgrammingState& state_;
};

// The ends of every entry's range, each command searched on a fresh image of its own.
void FindEnds(std::vector<std::vector<Entry>>& commands) {
    ProgrammingState probe;
    InitDataImage(probe);
    ApplicationLock::Guard guard(probe.lock);
    const auto fresh = std::make_unique<DataImage>(probe.image);
    RangeProbe ranges(probe);
    for (std::vector<Entry>& entries : commands) {
        probe.image = *fresh;
        entries.front().ends = ranges.Search(entries.front());
        if (!entries.front().ends) continue;
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if (ranges.Holds(entries[i], *entries.front().ends)) {
                entries[i].ends = entries.front().ends;
            } else {
                probe.image = *fresh;
                entries[i].ends = ranges.Search(entries[i]);
            }
        }
    }
}

const Catalogue& FreshCatalogue() {
    static const Catalogue catalogue = [] {
        Catalogue c;
        ProgrammingState fresh;
        InitDataImage(fresh);
        for (char g = '0'; g <= '9'; ++g) {
            ListCommandGroup(fresh, g);
            for (const SheetLine& line : CopySheetLines(fresh)) {
                std::string value(line.data() + kSheetValueColumn, kSheetValueWidth);
                value.erase(value.find_last_not_of(' ') + 1);
                std::erase(value, ',');
                const std::string keys(line.data(), kSheetKeyWidth);
                if (!value.empty()) c.shown[CommandNumber(keys)].push_back(value);
            }
        }
        for (int g = 0; g <= 9; ++g) {
            for (const SheetCatalogueEntry& e : CommandSheetCatalogue(g)) {
                Entry entry;
                entry.printed = e.printed;
                entry.blanks = static_cast<std::size_t>(std::ranges::count(entry.printed, ' '));
                if (entry.blanks == 0) continue;
                const auto it = c.shown.find(CommandNumber(entry.printed));
                if (it != c.shown.end()) entry.shown = &it->second;
                if (c.commands.empty() ||
                    CommandNumber(c.commands.back().front().printed) != CommandNumber(e.printed)) {
                    c.commands.emplace_back();
                }
                c.commands.back().push_back(std::move(entry));
            }
        }
        FindEnds(c.commands);
        return c;
    }();
    return catalogue;
}

// Commands whose range is bound to what other entries hold, so that a value one beyond an end
// of the range on a fresh image may be taken in another.
struct BoundRange {
    std::string_view command;
    std::string_view bound;
};
constexpr BoundRange kBoundRanges[] = {
    {.command = "081",
     .bound = "a code's length follows the digit count *080 gives its first digit"},
    {.command = "9500", .bound = "a unit's pair must differ from every other unit's in use"},
    {.command = "9501", .bound = "as *9500: on a fresh image every unit holds the same pair"},
    {.command = "9502", .bound = "as *9500, and a unit taken out of use no longer clashes"},
};

// The values the entries of each command took in this image, by command number.
std::map<std::string, std::vector<std::string>>& Taken() {
    static std::map<std::string, std::vector<std::string>> taken;
    return taken;
}

// The printed form with its blanks filled from the front, as a data-setting file replays it;
// `refused` tells a value that the handler refused on a fresh image.
std::string RandomCommand(const Entry& entry, bool& refused) {
    std::string value;
    const std::vector<std::string>& taken = Taken()[CommandNumber(entry.printed)];
    const auto blanks = static_cast<int>(entry.blanks);
    const int how = Pick(12);
    refused = false;
    const auto any = [](const std::vector<std::string>& values) {
        return values[static_cast<std::size_t>(Pick(static_cast<int>(values.size())))];
    };
    if (how == 10 && entry.ends) {
        // The handler's own smallest or largest value, or an end of a run between them.
        value = any(entry.ends->taken);
    } else if (how == 11 && entry.ends && !entry.ends->refused.empty()) {
        // The value one beyond an end, which must leave the image as it was.
        value = any(entry.ends->refused);
        refused = true;
    } else if (entry.shown != nullptr && how < 2) {
        value =
            (*entry.shown)[static_cast<std::size_t>(Pick(static_cast<int>(entry.shown->size())))];
    } else if (how == 9 && (entry.shown != nullptr || !taken.empty())) {
        // A neighbour of a value the command holds, one up or one down in its last digit: past
        // the end of a range whose end the factory or another entry holds, the handler refuses.
        value = !taken.empty() && (entry.shown == nullptr || Pick(2) == 0)
                    ? taken[static_cast<std::size_t>(Pick(static_cast<int>(taken.size())))]
                    : (*entry.shown)[static_cast<std::size_t>(
                          Pick(static_cast<int>(entry.shown->size())))];
        if (!value.empty() && value.back() >= '0' && value.back() <= '9') {
            const char d = value.back();
            value.back() = d == '9' || (d != '0' && Pick(2) == 0) ? static_cast<char>(d - 1)
                                                                  : static_cast<char>(d + 1);
        }
    } else if (how == 2 && !taken.empty()) {
        // What another entry of the command holds: the values the uniqueness rules meet.
        value = taken[static_cast<std::size_t>(Pick(static_cast<int>(taken.size())))];
    } else if (how == 3) {
        // Zeros: the short forms that clear a value ("0", "00"), and the smallest values.
        value.assign(1 + static_cast<std::size_t>(Pick(blanks)), '0');
    } else if (how == 4) {
        // The smallest non-zero value of the full width.
        value.assign(static_cast<std::size_t>(blanks), '0');
        value.back() = '1';
    } else if (how == 5) {
        // The largest value of the full width, which the handler may refuse: the refused
        // neighbour of a range that ends below it.
        value.assign(static_cast<std::size_t>(blanks), '9');
    } else if (how == 6) {
        // Every digit typed: the longest values (a number of all its digits).
        for (int i = 0; i < blanks; ++i) value.push_back(static_cast<char>('0' + Pick(10)));
    } else {
        const int digits = 1 + Pick(blanks);
        for (int i = 0; i < digits; ++i) value.push_back(static_cast<char>('0' + Pick(10)));
    }
    return Filled(entry.printed, value);
}

SpeedDialRecord Row(const std::string& number, std::string_view kana, std::string_view kanji,
                    char group) {
    SpeedDialRecord r;
    std::ranges::copy(number, r.number.begin());
    std::ranges::copy(kana.substr(0, r.kana.size()), r.kana.begin());
    std::ranges::copy(kanji.substr(0, r.kanji.size()), r.kanji.begin());
    r.group = group;
    return r;
}

std::string RandomNumber() {
    std::string number;
    const int digits = 3 + Pick(10);
    for (int i = 0; i < digits; ++i) number.push_back(static_cast<char>('0' + Pick(10)));
    return number;
}

template <std::size_t N>
void Put(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    std::ranges::copy(text.substr(0, N - 1), field.begin());
}

void Change(ProgrammingState& state, int commands) {
    ApplicationLock::Guard guard(state.lock);
    const Catalogue& catalogue = FreshCatalogue();
    const auto before = std::make_unique<DataImage>();
    for (int i = 0; i < commands; ++i) {
        // A command first, then one of its entries: a command of one entry is typed as often
        // as one of hundreds.
        const std::vector<Entry>& entries = catalogue.commands[static_cast<std::size_t>(
            Pick(static_cast<int>(catalogue.commands.size())))];
        const Entry& entry =
            entries[static_cast<std::size_t>(Pick(static_cast<int>(entries.size())))];
        bool refused = false;
        const std::string command = RandomCommand(entry, refused);
        if (refused) *before = state.image;
        const CommandResult result = RunCommandForResult(state, 1, command).result;
        if (refused && result != CommandResult::kStored) {
            EXPECT_TRUE(*before == state.image) << command;
        } else if (refused) {
            // Taken here though a fresh image refused it: only where the range is bound to
            // what other entries hold, and then it must come back like every other store.
            EXPECT_TRUE(std::ranges::any_of(
                kBoundRanges,
                [&](const BoundRange& b) { return b.command == CommandNumber(entry.printed); }))
                << command << " was refused on a fresh image";
        }
        if (result == CommandResult::kStored) {
            std::string value;
            for (std::size_t k = 0; k < command.size() && k < entry.printed.size(); ++k) {
                if (entry.printed[k] == ' ') value.push_back(command[k]);
            }
            Taken()[CommandNumber(entry.printed)].push_back(value);
        }
    }
    // Buttons of every kind, on the pages' telephones, as the pages and the transfer files
    // write them: no function, speed dial, 800 and 900 functions, a dial key, DSS, voice and
    // box buttons (the box data 229-255 too).
    static constexpr std::string_view kOneTouch[] = {
        "A,",    "1,123", "1,045", "C,13",  "D,973", "E,5",   "E,#",   "F,103",
        "F,148", "G,3F",  "G,01",  "H,012", "H,038", "H,105", "H,888", "B,00"};
    static constexpr std::string_view kPaged[] = {"E_5",  "F_103", "G_3F", "D_973",
                                                  "C_13", "H_012", "1_123"};
    static constexpr int kTelephones[] = {101, 102, 103, 104, 105, 106, 109, 110, 111, 112};
    for (int i = 0; i < 60; ++i) {
        char text[32];
        std::snprintf(
            text, sizeof text, "i92_%d_%02d-%s", kTelephones[Pick(10)], 1 + Pick(30),
            std::string(kOneTouch[static_cast<std::size_t>(Pick(std::ssize(kOneTouch)))]).c_str());
        ApplyKeyAssignment(state, text, false);
        std::snprintf(text, sizeof text, "i14_%d_%d%02d-%s", kTelephones[Pick(10)], 1 + Pick(8),
                      1 + Pick(16), std::string(kPaged[static_cast<std::size_t>(Pick(7))]).c_str());
        ApplyKeyAssignment(state, text, false);
    }
    Taken().clear();
    // Every name field holds the awkward bytes, one row in four of them an invalid one.
    for (int i = 0; i < 12; ++i) {
        std::string kana(kNames[static_cast<std::size_t>(Pick(std::ssize(kNames)))]);
        std::string kanji(kNames[static_cast<std::size_t>(Pick(std::ssize(kNames)))]);
        if (i % 4 == 0) {
            kana += kInvalidByte;
            kanji += kInvalidByte;
        }
        EXPECT_EQ(
            PutSystemSpeedDial(state, Pick(600), Row(RandomNumber(), kana, kanji, '1' + Pick(8))),
            1);
        EXPECT_EQ(PutTelephoneSpeedDial(state, 101 + Pick(12), 980 + Pick(20),
                                        Row(RandomNumber(), kana, kanji, '1')),
                  1);
    }
    Put(state.user_information.user_name, kNames[0]);
    Put(state.user_information.person_in_charge,
        std::string(kNames[1]) + std::string(kInvalidByte));
    Put(state.user_information.area_code, "03");
    Put(state.user_information.telephone_number, "12345678");
    Put(state.user_information.installation_date, "2026/12/11");
    Put(state.user_information.memo, kNames[2]);
}

// --- The roads ------------------------------------------------------------------------------

// One program with its start directory of its own (the transfer writes its local files there).
struct Program {
    fs::path dir;
    KeypadConsole console{"test"};

    explicit Program(const fs::path& where) : dir(where) {
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ProgrammingState& state() { return console.state(); }
};

int SaveKind(ProgrammingState& state, int kind, const fs::path& file) {
    ApplicationLock::Guard guard(state.lock);
    state.data_file = {file.parent_path().string() + "/", file.filename().string(), 0};
    return SaveDataFile(state, kind, FixedClock(2026, 12, 11));
}

int LoadKind(ProgrammingState& state, int kind, const fs::path& file) {
    ApplicationLock::Guard guard(state.lock);
    state.data_file = {file.parent_path().string() + "/", file.filename().string(), 0};
    return LoadDataFile(state, kind);
}

constexpr int kKinds[] = {kDataSettingKind, kSystemSpeedDialKind, kTelephoneSpeedDialKind,
                          kKeySheetKind};

void ExpectSame(const std::vector<std::string>& after, const std::vector<std::string>& before,
                std::string_view what) {
    ASSERT_EQ(after.size(), before.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (after[i] != before[i] && reported++ < 10) {
            auto shown = [](std::string s) {
                std::ranges::replace(s, '\0', '~');
                return s;
            };
            ADD_FAILURE() << what << " line " << i << "\n  took: " << shown(before[i])
                          << "\n  gave: " << shown(after[i]);
        }
    }
}

// The buttons' entries, two bytes each: entry e < 2048 is key e % 32 + 1 of telephone row
// e / 32; the paged buttons follow.
void ExpectSameKeys(const std::vector<std::uint8_t>& after, const std::vector<std::uint8_t>& before,
                    std::string_view what) {
    ASSERT_EQ(after.size(), before.size()) << what;
    int reported = 0;
    for (std::size_t i = 0; i + 1 < before.size(); i += 2) {
        if ((after[i] != before[i] || after[i + 1] != before[i + 1]) && reported++ < 10) {
            ADD_FAILURE() << what << " entry " << i / 2 << ": " << int{after[i]} << ","
                          << int{after[i + 1]} << ", saved " << int{before[i]} << ","
                          << int{before[i + 1]};
        }
    }
}

void ExpectSameUser(const UserInformation& after, const UserInformation& before) {
    // The header keeps each text blank padded to its width; the dialog shows it without them.
    auto text = [](const auto& field) {
        std::string s(field.data(), std::ranges::find(field, '\0'));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    EXPECT_EQ(text(after.user_name), text(before.user_name));
    EXPECT_EQ(text(after.person_in_charge), text(before.person_in_charge));
    EXPECT_EQ(text(after.area_code), text(before.area_code));
    EXPECT_EQ(text(after.telephone_number), text(before.telephone_number));
    EXPECT_EQ(text(after.installation_date), text(before.installation_date));
    EXPECT_EQ(text(after.memo), text(before.memo));
}

// The lines image `before` should come back as on road (b) in the given form: the rows of
// kExceptions in place of what they name.
Image ExpectedAfterTransfer(const Image& before, const Image& fresh, const net::FirmwareFlags& f) {
    Image expected = before;
    for (std::string& line : expected.speed_dial) {
        std::ranges::replace(line, kInvalidByte[0], '?');
    }
    for (std::size_t i = 0; i < expected.listings.size(); ++i) {
        const std::string_view keys(expected.listings[i].data(), 8);
        if (keys.starts_with("*9401") && keys.substr(5, 3) >= "137" && keys.substr(5, 3) <= "148") {
            expected.listings[i] = fresh.listings[i];
        }
    }
    if (f.v501 == 0) {
        for (std::size_t i = 0; i < expected.key_sheet.size(); ++i) {
            if (expected.key_sheet[i].find("D,938") != std::string::npos) {
                expected.key_sheet[i] = fresh.key_sheet[i];
            }
        }
    }
    return expected;
}

// Rows of the phone books whose names hold the byte 's', left out of the 1.00 comparison.
void DropRowsWithS(Image& image, const std::vector<bool>& drop) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < image.speed_dial.size(); ++i) {
        if (!drop[i]) kept.push_back(image.speed_dial[i]);
    }
    image.speed_dial = std::move(kept);
}

std::vector<bool> RowsWithS(const Image& image) {
    std::vector<bool> rows;
    for (const std::string& line : image.speed_dial) {
        const std::string_view names = std::string_view(line).substr(kListKanaColumn, 48);
        rows.push_back(names.find('s') != std::string_view::npos);
    }
    return rows;
}

// A folder of its own for each test, the current directory put back after it.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/qzs-image-round-trip-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
        cwd_ = fs::current_path();
    }
    ~TempFolder() {
        fs::current_path(cwd_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& dir() const { return dir_; }

  private:
    fs::path dir_;
    fs::path cwd_;
};

constexpr const char* kFirmware[] = {"", "1.00", "5.01"};

// Commands typed into a program, each of them taken.
void Type(Program& program, std::span<const std::string_view> commands) {
    ApplicationLock::Guard guard(program.state().lock);
    for (const std::string_view command : commands) {
        ASSERT_EQ(RunCommandForResult(program.state(), 1, command).result, CommandResult::kStored)
            << command;
    }
}

// Roads (a)-(c) for the image program a holds, the transfer in the given firmware form; the
// files go into dir. Each program that takes the image in has first typed `over`.
void ExpectEveryRoad(Program& a, const fs::path& dir, const std::string& firmware,
                     std::span<const std::string_view> over = {}) {
    const Image before = Capture(a.state());
    {
        SCOPED_TRACE("(a) saved and loaded into a fresh program");
        for (const int kind : kKinds) {
            ASSERT_EQ(SaveKind(a.state(), kind, dir / ("a-" + std::to_string(kind))), 0);
        }
        Program b(dir / "b");
        Type(b, over);
        for (const int kind : kKinds) {
            ASSERT_EQ(LoadKind(b.state(), kind, dir / ("a-" + std::to_string(kind))), 0);
        }
        const Image after = Capture(b.state());
        ExpectSame(after.listings, before.listings, "listing");
        // A name byte that CP932 has no character for is written as '?', as a transfer writes
        // it: a file holding it would be refused.
        std::vector<std::string> phone_book = before.speed_dial;
        for (std::string& line : phone_book) std::ranges::replace(line, kInvalidByte[0], '?');
        ExpectSame(after.speed_dial, phone_book, "phone book");
        ExpectSame(after.key_sheet, before.key_sheet, "key sheet");
        ExpectSameKeys(after.keys, before.keys, "buttons");
        ExpectSameUser(after.user, before.user);
    }
    {
        SCOPED_TRACE("(d) a data-setting file, then a key-sheet file");
        Program e(dir / "e");
        Type(e, over);
        const Image unloaded = Capture(e.state());
        ASSERT_EQ(LoadKind(e.state(), kDataSettingKind, dir / "a-0"), 0);
        {
            // The data-setting file's own load: every button it writes is the one saved, or
            // none at all (it clears the buttons its *030 lines do not carry); the buttons it
            // does not reach keep what they held.
            const Image loaded = Capture(e.state());
            int other = 0;
            for (std::size_t i = 0; i + 1 < loaded.keys.size(); i += 2) {
                const auto is = [&](const Image& image) {
                    return loaded.keys[i] == image.keys[i] &&
                           loaded.keys[i + 1] == image.keys[i + 1];
                };
                const bool none = loaded.keys[i] == 0x0C && loaded.keys[i + 1] == 0;
                // *030 lists both forms of the voice function as 973; the load gives a key it
                // finds without either a voice button of data 00.
                const bool voice_saved = before.keys[i] == 0x1C ||
                                         (before.keys[i] == 0x9C && before.keys[i + 1] == 0x73);
                const bool voice = voice_saved && loaded.keys[i] == 0x1C && loaded.keys[i + 1] == 0;
                if (!none && !voice && !is(before) && !is(unloaded) && other++ < 5) {
                    ADD_FAILURE() << "entry " << i / 2
                                  << " of the key tables: " << int{loaded.keys[i]} << ","
                                  << int{loaded.keys[i + 1]} << ", saved " << int{before.keys[i]}
                                  << "," << int{before.keys[i + 1]};
                }
            }
        }
        ASSERT_EQ(LoadKind(e.state(), kKeySheetKind, dir / ("a-" + std::to_string(kKeySheetKind))),
                  0);
        const Image after = Capture(e.state());
        ExpectSame(after.listings, before.listings, "listing");
        ExpectSame(after.key_sheet, before.key_sheet, "key sheet");
        ExpectSameKeys(after.keys, before.keys, "buttons");
    }
    {
        std::string accepted;
        for (const Exception& e : kExceptions) {
            accepted += "\n  " + std::string(e.road) + ": " + std::string(e.value) + " -> " +
                        std::string(e.becomes);
        }
        SCOPED_TRACE("(b) transferred, firmware \"" + firmware + "\"; accepted:" + accepted);
        const net::FirmwareFlags flags = net::FirmwareFlagsOf(firmware);
        fs::current_path(a.dir);
        ASSERT_EQ(TransferOut(a.console.transfer_files(), (dir / "unit").string(), flags), "");
        Program fresh_program(dir / "fresh");
        const Image fresh = Capture(fresh_program.state());
        Program c(dir / "c");
        Type(c, over);
        ASSERT_EQ(TransferIn(c.console.transfer_files(), (dir / "unit").string(), flags), "");
        Image after = Capture(c.state());
        Image expected = ExpectedAfterTransfer(before, fresh, flags);
        // Key 31 of each telephone: see kExceptions.
        for (std::size_t row = 0; row < 64; ++row) {
            const std::size_t at = (row * 32 + 30) * 2;
            expected.keys[at] = after.keys[at];
            expected.keys[at + 1] = after.keys[at + 1];
        }
        if (flags.v100 == 1) {
            const std::vector<bool> drop = RowsWithS(before);
            DropRowsWithS(after, drop);
            DropRowsWithS(expected, drop);
        }
        ExpectSame(after.listings, expected.listings, "listing");
        ExpectSame(after.speed_dial, expected.speed_dial, "phone book");
        ExpectSame(after.key_sheet, expected.key_sheet, "key sheet");
        if (flags.v501 == 1) ExpectSameKeys(after.keys, expected.keys, "buttons");
    }
    {
        SCOPED_TRACE("(c) loaded and saved again");
        Program d(dir / "d");
        Type(d, over);
        ASSERT_EQ(LoadKind(d.state(), kDataSettingKind, dir / "a-0"), 0);
        ASSERT_EQ(SaveKind(d.state(), kDataSettingKind, dir / "d-0"), 0);
        const std::string first = Read(dir / "a-0");
        const std::string second = Read(dir / "d-0");
        ASSERT_EQ(first.size(), second.size());
        const auto [at, _] = std::ranges::mismatch(first, second);
        EXPECT_TRUE(first == second) << "first difference in record " << (at - first.begin()) / 192
                                     << ": " << first.substr((at - first.begin()) / 192 * 192, 128);
    }
}

class ImageRoundTrip : public ::testing::TestWithParam<int> {};

constexpr int kCommandsPerSeed = 5000;

TEST_P(ImageRoundTrip, EveryRoadGivesBackTheImageItTook) {
    const TempFolder folder;
    ASSERT_FALSE(folder.dir().empty());
    Random().seed(static_cast<std::mt19937::result_type>(GetParam()));
    Program a(folder.dir() / "a");
    Change(a.state(), kCommandsPerSeed);
    {
        // The stores must have taken: a seed that changed little would prove nothing.
        const Image before = Capture(a.state());
        ProgrammingState fresh;
        InitDataImage(fresh);
        const Image untouched = Capture(fresh);
        int changed = 0;
        for (std::size_t i = 0; i < before.listings.size(); ++i) {
            if (before.listings[i] != untouched.listings[i]) ++changed;
        }
        EXPECT_GT(changed, 250);
    }
    ExpectEveryRoad(a, folder.dir(), kFirmware[GetParam() % 3]);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ImageRoundTrip, ::testing::Range(1, 21));

// Images a replay in the files' order could not type back, each typed by hand, and taken in by
// programs that typed `over` first.
struct TypedImage {
    const char* name;
    std::vector<std::string_view> commands;  // each one taken
    std::vector<std::string_view> over;
    std::string_view lost;  // what the replay in file order lost
};

const TypedImage kTypedImages[] = {
    {.name = "UnitsOfOneCodeAndValue",
     .commands = {"*950210103#", "*9500101#05#", "*9501101#1#", "*9500109#05#", "*9501109#1#",
                  "*950210904#"},
     .over = {},
     .lost = "109's code: replayed while the numbers were still the factory's 00, 109 would have "
             "had 101's pair, and the store was refused"},
    {.name = "UnitsThatSwappedCodes",
     .commands = {"*950210101#", "*9500101#01#", "*9500102#02#", "*950210201#", "*9500102#03#",
                  "*9500101#02#", "*9500102#01#"},
     .over = {"*950210101#", "*9500101#01#", "*9500102#02#", "*950210201#"},
     .lost = "both codes, over the image before the swap: each would have had the other's pair"},
    {.name = "AddressAnotherEntryHeldAtTheFactory",
     .commands = {"*942013010000000071#", "*94000192168001113#"},
     .over = {},
     .lost = "*9400's address: replayed while *9420 slot 13 still held its factory 192.168.1.113, "
             "the uniqueness check refused it"},
    {.name = "LastDigitOfAPortRange",
     .commands = {"*310101148089#"},
     .over = {},
     .lost = "digit 8 of ports 101-148: the listing carried digits 1-7 only, and the index-00 "
             "line has no value once the digits differ"},
    {.name = "KeyZeroCodeBeginningWithAnother",
     .commands = {"*08092#", "*0810097#"},
     .over = {},
     .lost = "key 00's 97 on road (b): received before key 14's code 9, which took it out"},
};

void PrintTo(const TypedImage& image, std::ostream* out) {
    *out << image.name;
}

// Each image in each firmware form is a test of its own, so that they run side by side.
class TypedImageRoundTrip : public ::testing::TestWithParam<std::tuple<TypedImage, const char*>> {};

TEST_P(TypedImageRoundTrip, EveryRoadGivesItBack) {
    const auto& [image, firmware] = GetParam();
    SCOPED_TRACE(image.lost);
    const TempFolder folder;
    ASSERT_FALSE(folder.dir().empty());
    Program a(folder.dir() / "a");
    Type(a, image.commands);
    ExpectEveryRoad(a, folder.dir(), firmware, image.over);
}

INSTANTIATE_TEST_SUITE_P(Typed, TypedImageRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kTypedImages),
                                            ::testing::ValuesIn(kFirmware)),
                         [](const auto& test) {
                             const std::string_view firmware = std::get<1>(test.param);
                             std::string name = std::get<0>(test.param).name;
                             name += firmware.empty()     ? "NoVersion"
                                     : firmware == "1.00" ? "V100"
                                                          : "V501";
                             return name;
                         });

}  // namespace
}  // namespace qzs::app
