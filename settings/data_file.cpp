#include "settings/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "base/atomic_file.h"
#include "base/cp932.h"
#include "base/whole_file.h"
#include "programming/data_image.h"
#include "programming/key_layout.h"
#include "programming/port_codecs.h"
#include "programming/state.h"
#include "programming/terminal.h"
#include "settings/command_bridge.h"
#include "settings/key_sheet.h"
#include "settings/sheet_lines.h"
#include "settings/speed_dial.h"
#include "settings/speed_dial_lines.h"

namespace qzs {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = kDataFileRecordBytes;
constexpr std::size_t kLineEnd = 190;  // CR LF in bytes 190-191
// Big enough for every group's listing; a larger file is not a data file of ours.
constexpr std::uintmax_t kMaxFileBytes = 10 * kSheetLineCount * kRecord + kRecord;

// 短縮番号,電話番号,漢字名称,カナ名称,グループ番号 and the kana-first and telephone forms.
constexpr std::string_view kSystemHeadKanjiFirst =
    "\x92Z\x8fk\x94\xd4\x8d\x86,\x93\x64\x98\x62\x94\xd4\x8d\x86,\x8a\xbf\x8e\x9a\x96\xbc\x8f\xcc,"
    "\x83J\x83i\x96\xbc\x8f\xcc,\x83O\x83\x8b\x81[\x83v\x94\xd4\x8d\x86";
constexpr std::string_view kSystemHeadKanaFirst =
    "\x92Z\x8fk\x94\xd4\x8d\x86,\x93\x64\x98\x62\x94\xd4\x8d\x86,\x83J\x83i\x96\xbc\x8f\xcc,"
    "\x8a\xbf\x8e\x9a\x96\xbc\x8f\xcc,\x83O\x83\x8b\x81[\x83v\x94\xd4\x8d\x86";
constexpr std::string_view kTelephoneHead =
    "\x8e\xfb\x97\x65\x88\xca\x92u,\x92Z\x8fk\x94\xd4\x8d\x86,\x93\x64\x98\x62\x94\xd4\x8d\x86,"
    "\x8a\xbf\x8e\x9a\x96\xbc\x8f\xcc,\x83J\x83i\x96\xbc\x8f\xcc";
// 収容位置,短縮番号,電話番号,カナ名称,漢字名称: the telephone form as a transfer writes it, whose
// columns are those of the form above whatever its head line says.
constexpr std::string_view kTelTanHead =
    "\x8e\xfb\x97\x65\x88\xca\x92u,\x92Z\x8fk\x94\xd4\x8d\x86,\x93\x64\x98\x62\x94\xd4\x8d\x86,"
    "\x83J\x83i\x96\xbc\x8f\xcc,\x8a\xbf\x8e\x9a\x96\xbc\x8f\xcc";

constexpr std::size_t kSystemCsvLineLimit = 80;
constexpr std::size_t kTelephoneCsvLineLimit = 96;
constexpr std::size_t kNameBytes = 20;
constexpr std::size_t kNumberCharacters = 24;

bool IsKnownKind(int kind) {
    return kind == kDataSettingKind || kind == kSystemSpeedDialKind ||
           kind == kTelephoneSpeedDialKind || kind == kKeySheetKind;
}

// A name that stays inside the folder: no separator, not "." or "..".
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string FolderOf(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

void Tick(const DataFileHooks& hooks) {
    if (hooks.progress) hooks.progress();
}

// --- Writing ---------------------------------------------------------------------------------

template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
    return std::string(field.data(), std::find(field.begin(), field.end(), '\0'));
}

std::string Header(const ProgrammingState& state, const DataFileHooks& hooks) {
    std::tm t{};
    if (hooks.local_time) {
        t = hooks.local_time();
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &t);
    }
    return FormatDataFileHeader(state.user_information, t);
}

void AppendLines(std::string& out, const auto& lines, std::size_t count,
                 const DataFileHooks& hooks) {
    for (std::size_t i = 0; i < count; ++i) {
        const SheetLine& line = lines[i];
        if (line[0] == ' ') break;
        out.append(line.data(), kLineEnd);
        out.append("\r\n");
        Tick(hooks);
    }
}

// A text field of a list line: up to its 0 byte or the end of its columns.
std::string_view ListField(const SheetLine& line, std::size_t column, std::size_t width) {
    const std::string_view all(line.data() + column, width);
    return all.substr(0, all.find('\0'));
}

// A name as the files carry it: a byte that is no CP932 character (a lone 0x80, 0xA0 or
// 0xFD-0xFF, a lead byte without its trail byte) is written as '?', as a transfer writes it, so
// that every file the program writes is one it loads.
std::string Cp932Name(std::string_view name) {
    std::string out(name);
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t bad = base::FirstNonCp932Byte(std::string_view(out).substr(at));
        if (bad == std::string_view::npos) break;
        out[at + bad] = '?';
        at += bad + 1;
    }
    return out;
}

void AppendSystemCsv(std::string& out, ProgrammingState& state, const DataFileHooks& hooks) {
    const bool kanji_first = state.data_file.transfer_csv_layout == 1;
    out.append(kanji_first ? kSystemHeadKanjiFirst : kSystemHeadKanaFirst);
    out.append("\r\n");
    for (std::size_t i = 0; i < kSheetLineCount; ++i) {
        const SheetLine& line = state.sheet_lines[i];
        if (line[0] == ' ') break;
        const std::string_view kana = ListField(line, kListKanaColumn, kListKanaWidth);
        const std::string_view kanji = ListField(line, kListKanjiColumn, kListKanjiWidth);
        out.append(line.data() + kListRowColumn, 3);
        out.push_back(',');
        out.append(ListField(line, kListNumberColumn, kListNumberWidth));
        out.push_back(',');
        out.append(Cp932Name(kanji_first ? kanji : kana));
        out.push_back(',');
        out.append(Cp932Name(kanji_first ? kana : kanji));
        out.append(",0");
        out.push_back(line[kListGroupColumn]);
        out.append("\r\n");
        Tick(hooks);
    }
}

void AppendTelephoneCsv(std::string& out, ProgrammingState& state, const DataFileHooks& hooks) {
    out.append(kTelephoneHead);
    out.append("\r\n");
    for (std::size_t i = 0; i < kSheetLineCount; ++i) {
        const SheetLine& line = state.sheet_lines[i];
        if (line[0] == ' ') break;
        out.append(line.data() + kListRowColumn, 3);
        out.push_back(',');
        out.append(line.data() + kListTelephoneRowColumn, 3);
        out.push_back(',');
        out.append(ListField(line, kListNumberColumn, kListNumberWidth));
        out.push_back(',');
        out.append(Cp932Name(ListField(line, kListKanjiColumn, kListKanjiWidth)));
        out.push_back(',');
        out.append(Cp932Name(ListField(line, kListKanaColumn, kListKanaWidth)));
        out.append("\r\n");
        Tick(hooks);
    }
}

// Written through the shared atomic writer, so that a failure at any step keeps the old file. A
// missing folder is made once and the save tried again.
int WriteWhole(const std::string& folder, const std::string& name, const std::string& text,
               const DataFileHooks& hooks) {
    constexpr int kNoFolder = -1;
    int error = 0;
    const auto save = [&]() -> int {
        base::AtomicFile file(folder + name);
        if (!file.Open()) {
            error = file.error();
            return error == ENOENT || error == ENOTDIR ? kNoFolder : kDataFileCreateError;
        }
        if (file.Write(text) && file.Commit()) return 0;
        error = file.error();
        return kDataFileWriteError;
    };
    int result = save();
    if (result == kNoFolder) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        result = save();
    }
    if (result != 0 && hooks.failed) hooks.failed(base::ErrorText(error));
    return result == kNoFolder ? kDataFileCreateError : result;
}

// --- Reading ---------------------------------------------------------------------------------

template <std::size_t N>
void TakeHeaderField(std::array<char, N>& field, std::string_view header, std::size_t at,
                     std::size_t n) {
    field.fill('\0');
    std::copy_n(header.data() + at, std::min(n, N - 1), field.begin());
}

void ApplyHeader(ProgrammingState& state, std::string_view header) {
    UserInformation& u = state.user_information;
    u = UserInformation{};
    if (header.empty()) return;
    TakeHeaderField(u.user_name, header, 13, 24);
    TakeHeaderField(u.person_in_charge, header, 38, 24);
    TakeHeaderField(u.telephone_number, header, 63, 16);
    TakeHeaderField(u.area_code, header, 79, 6);
    TakeHeaderField(u.installation_date, header, 88, 24);
    TakeHeaderField(u.memo, header, 113, 72);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The header as FormatDataFileHeader writes it: the twelve digits of the time, the commas
// between the six texts, the four blanks and CR LF. A data file with it was written by the
// program, which writes every record of its kind; one without it was made by other hands.
bool IsProgramHeader(std::string_view header) {
    if (header.size() != kRecord) return false;
    if (!std::all_of(header.begin(), header.begin() + 12, IsDigit)) return false;
    for (const std::size_t comma : std::array<std::size_t, 6>{12, 37, 62, 87, 112, 185}) {
        if (header[comma] != ',') return false;
    }
    return header.substr(186, 4) == "    " && header.substr(kLineEnd) == "\r\n";
}

unsigned Digits(std::string_view s, std::size_t at, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (i >= s.size() || !IsDigit(s[i])) return 1000;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return v;
}

constexpr unsigned kVoiceButtonShownCode = 973;
constexpr unsigned kLastListedKey = 31;
constexpr std::uint8_t kVoiceButtonKind = 0x1C;
constexpr std::uint8_t kVoiceCodeEntry[2] = {0x9C, 0x73};

// Command *030 sets a key directly as well: the key is assigned (and the same entry cleared from
// the telephone's other keys) as the keypad's deferred key assignment would.
void ApplyKeyCommand(ProgrammingState& state, std::string_view command) {
    if (!command.starts_with("*030")) return;
    const unsigned telephone = Digits(command, 5, 2);
    unsigned key = Digits(command, 7, 2);
    if (key == 99) key = 31;
    const bool short_code = command.size() > 13 && command[13] == '#';
    const unsigned code = Digits(command, 11, short_code ? 2 : 3);
    if (telephone > 255 || key > 255 || code >= 1000) return;
    state.key_input.outcome = kOutcomeKeyNotice;
    state.key_input.notice_terminal = static_cast<std::uint8_t>(telephone);
    state.key_input.notice_key = static_cast<std::uint8_t>(key);
    state.key_input.notice_code = static_cast<std::uint16_t>(code);
    if (telephone < 1 || telephone > 64 || key < 1 || key > 32) return;
    // The keypad makes no request for key 31 (key 99) with 00 and refuses it any other code:
    // the lines of key 31, which list its 980 as 00, leave it as it is.
    if (key == kLastListedKey) return;
    const unsigned t = MapSlotCode(static_cast<std::uint8_t>(telephone));
    state.key_input.notice_terminal = static_cast<std::uint8_t>(t);
    if (code == kVoiceButtonShownCode) {
        // *030 lists both forms of the voice function as 973: a voice button (kind 0x1C, whose
        // data it cannot show) and the code 973 the keypad assigns (0x9C 0x73). Assigned as a
        // code, a voice button of the file would come back as the other form, and the next one
        // of the telephone would clear it as its duplicate. A key that holds either form keeps
        // it; any other key becomes a voice button of data 00, written alone (two voice buttons
        // of one telephone are no duplicates), so that the file saved again lists the same 973;
        // the key-sheet file brings the button's own bytes back.
        std::uint8_t* entry = KeyEntry(state.image, t, key);
        if (entry != nullptr && entry[0] != kVoiceButtonKind &&
            !(entry[0] == kVoiceCodeEntry[0] && entry[1] == kVoiceCodeEntry[1])) {
            entry[0] = kVoiceButtonKind;
            entry[1] = 0;
        }
        return;
    }
    ApplyDeferredKeyAssignment(state);
}

// The kana name keeps what the settings page stores for it: single-byte characters 0x20-0x7E
// (lower-case letters too, which the page keeps) and half-width kana; a two-byte character that
// cannot be shown (lead byte 0x80-0xA0) becomes two blanks, as the page makes it; a two-byte
// character of lead byte 0xE0-0xFC stays whole, as the page leaves it, so that a name loaded
// back is the name that was saved. Other bytes (control characters, 0x7F, 0xFD-0xFF) are dropped.
std::string FilterKana(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) {
            out.push_back(static_cast<char>(b));
        } else if (b >= 0x80 && b <= 0xA0) {
            out.append(i + 1 < name.size() ? "  " : " ");
            ++i;
        } else if (b >= 0xE0 && b <= 0xFC) {
            out.append(name.substr(i, 2));
            ++i;
        }
    }
    return out;
}

bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// At most 20 bytes without cutting a two-byte character in half.
std::string CutName(std::string_view name) {
    std::size_t i = 0;
    while (i < name.size() && i < kNameBytes) {
        const std::size_t step = IsLeadByte(static_cast<unsigned char>(name[i])) ? 2 : 1;
        if (i + step > kNameBytes) break;
        i += step;
    }
    return std::string(name.substr(0, std::min(i, name.size())));
}

template <std::size_t N>
void SetText(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field.begin());
}

std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        parts.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return parts;
}

bool IsNumberCharacter(char c) {
    return IsDigit(c) || c == '*' || c == '#' || c == '-' || c == 'M' || c == 'P';
}

// A speed-dial CSV checked whole: its rows' fields, or why it was refused. Nothing is stored
// from a file until every line of it has passed, so a file cut, sorted or re-encoded changes
// nothing.
struct CsvRows {
    std::vector<std::vector<std::string_view>> rows;  // each row's five fields
    bool kanji_first = true;                          // the system form's name columns
    std::string refusal;                              // empty when the file passed
};

std::string LineRefusal(std::size_t line, std::string_view what) {
    return std::to_string(line) + "行目: " + std::string(what);
}

// The one check of both speed-dial forms. first_line is the number of the head line in the
// whole file (2 after a header record). A file with the header record and the head line the
// program writes for the kind must hold every row the program writes: a copy cut at a line end is
// refused as one cut inside a line. A file without them (made elsewhere, or the telephone form
// as a transfer writes it) may hold fewer rows: those it holds are loaded.
CsvRows CheckSpeedDialCsv(std::string_view body, std::size_t first_line, bool with_header,
                          bool telephone) {
    CsvRows out;
    const auto refuse = [&](std::size_t index, std::string_view what) {
        out.rows.clear();
        out.refusal = LineRefusal(first_line + index, what);
        return out;
    };
    if (body.empty()) return refuse(0, "見出し行がありません");
    if (const std::size_t bad = base::FirstNonCp932Byte(body); bad != std::string_view::npos) {
        const auto line = static_cast<std::size_t>(
            std::count(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(bad), '\n'));
        return refuse(line, "Shift-JIS (CP932) ではないバイトがあります");
    }
    std::vector<std::string_view> lines;
    for (std::string_view rest = body; !rest.empty();) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        if (end == std::string_view::npos || line.find_first_of("\r\n") != std::string_view::npos) {
            return refuse(lines.size(), "CR LF で終わっていません");
        }
        lines.push_back(line);
        rest.remove_prefix(end + 2);
    }
    // One empty line may end the file; an empty line anywhere else is a row that is missing.
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    const std::string_view head = lines.front();
    if (telephone ? head != kTelephoneHead && head != kTelTanHead
                  : head != kSystemHeadKanjiFirst && head != kSystemHeadKanaFirst) {
        return refuse(0, "この種類のファイルの見出し行ではありません");
    }
    out.kanji_first = head != kSystemHeadKanaFirst;
    if (lines.size() < 2) return refuse(1, "データ行がありません");
    const std::size_t width = telephone ? kTelephoneCsvLineLimit : kSystemCsvLineLimit;
    int last_telephone = 0;
    int last_row = -1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() > width) return refuse(i, "行が長すぎます");
        std::vector<std::string_view> fields = Split(line);
        if (fields.size() != 5) return refuse(i, "項目が5つではありません");
        const auto three_digits = [](std::string_view f) {
            return f.size() == 3 && std::all_of(f.begin(), f.end(), IsDigit)
                       ? static_cast<int>(Digits(f, 0, 3))
                       : -1;
        };
        const std::string_view number = telephone ? fields[2] : fields[1];
        const std::string_view names[2] = {telephone ? fields[3] : fields[2],
                                           telephone ? fields[4] : fields[3]};
        if (number.size() > kNumberCharacters ||
            !std::all_of(number.begin(), number.end(), IsNumberCharacter)) {
            return refuse(i, "電話番号が24文字を超えるか使えない文字を含みます");
        }
        if (names[0].size() > kNameBytes || names[1].size() > kNameBytes) {
            return refuse(i, "名称が20バイトを超えています");
        }
        if (telephone) {
            const int t = three_digits(fields[0]);
            const int row = three_digits(fields[1]);
            if (t < kFirstListTelephone || t > kLastListTelephone) {
                return refuse(i, "収容位置が101-112ではありません");
            }
            if (row < kFirstTelephoneRow || row >= kFirstTelephoneRow + kTelephoneRows) {
                return refuse(i, "短縮番号が980-999の範囲外です");
            }
            if (i == 1 && t != kFirstListTelephone)
                return refuse(i, "最初の行が収容位置101の行ではありません");
            if (t < last_telephone || (t == last_telephone && row <= last_row)) {
                return refuse(i, "短縮番号の順序が違うか重複しています");
            }
            last_telephone = t;
            last_row = row;
        } else {
            const int row = three_digits(fields[0]);
            if (row < 0 || row >= kSystemSpeedDialRows)
                return refuse(i, "短縮番号が000-599の範囲外です");
            if (i == 1 && fields[0][0] != '0') return refuse(i, "最初の行が000-099ではありません");
            if (row <= last_row) return refuse(i, "短縮番号の順序が違うか重複しています");
            last_row = row;
            const std::string_view group = fields[4];
            const std::string_view digit =
                group.size() == 2 && group[0] == '0' ? group.substr(1) : group;
            if (digit.size() != 1 || digit[0] < '0' || digit[0] > '7') {
                return refuse(i, "グループ番号が0-7の範囲外です");
            }
        }
        out.rows.push_back(std::move(fields));
    }
    const bool programs_own = with_header && (telephone ? head == kTelephoneHead : true);
    const std::size_t all_rows =
        telephone ? static_cast<std::size_t>(kLastListTelephone - kFirstListTelephone + 1) *
                        kTelephoneRows
                  : static_cast<std::size_t>(kSystemSpeedDialRows);
    if (programs_own && out.rows.size() != all_rows) {
        return refuse(lines.size(), "このプログラムが書いたファイルの行が欠けています");
    }
    return out;
}

int ImportSystemCsv(ProgrammingState& state, const CsvRows& csv, const DataFileHooks& hooks) {
    SpeedDialFieldBuffers& f = state.speed_dial_fields;
    int k = 0;
    for (const std::vector<std::string_view>& fields : csv.rows) {
        const int n = static_cast<int>(Digits(fields[0], 0, 3));
        const std::string_view kanji = csv.kanji_first ? fields[2] : fields[3];
        const std::string_view kana = csv.kanji_first ? fields[3] : fields[2];
        const std::string_view group = fields[4];
        // Rows the file leaves out between two it holds are stored empty, as a list read from
        // the top would have them.
        for (int r = k; r < n; ++r) {
            f = SpeedDialFieldBuffers{};
            f.group = '1';
            (void)StoreSystemSpeedDialRow(state, r);  // r < n <= 599, checked
        }
        f = SpeedDialFieldBuffers{};
        SetText(f.number, fields[1]);
        SetText(f.kana, CutName(FilterKana(kana)));
        SetText(f.kanji, CutName(kanji));
        f.group = group.back();
        (void)StoreSystemSpeedDialRow(state, n);  // n <= 599, checked
        k = n + 1;
        Tick(hooks);
    }
    return 0;
}

int ImportTelephoneCsv(ProgrammingState& state, const CsvRows& csv, const DataFileHooks& hooks) {
    SpeedDialFieldBuffers& f = state.speed_dial_fields;
    for (const std::vector<std::string_view>& fields : csv.rows) {
        f = SpeedDialFieldBuffers{};
        SetText(f.number, fields[2]);
        SetText(f.kanji, CutName(fields[3]));
        SetText(f.kana, CutName(FilterKana(fields[4])));
        // Telephone and row were checked to be of the list.
        (void)StoreTelephoneSpeedDialRow(state, static_cast<int>(Digits(fields[0], 0, 3)),
                                         static_cast<int>(Digits(fields[1], 0, 3)));
        Tick(hooks);
    }
    return 0;
}

// A file whose records stop before the last one its writer puts there: refused with the line of
// its last record, the line a user finds at the end of the copy.
std::string CutRefusal(std::size_t last_line) {
    return std::to_string(last_line) + "行目で終わっています: ファイルが途中で切れています";
}

// The line the program writes last into a data-setting file: the last entry of the last group
// that lists any. Its keys stand nowhere else in the listings, so a copy cut at any record
// boundary before it ends with another line.
const SheetCatalogueEntry& LastListedEntry() {
    static const SheetCatalogueEntry& last = []() -> const SheetCatalogueEntry& {
        for (int group = 9;; --group) {
            const auto entries = CommandSheetCatalogue(group);
            if (!entries.empty()) return entries.back();
        }
    }();
    return last;
}

bool IsLastListedLine(std::string_view record) {
    const SheetCatalogueEntry& last = LastListedEntry();
    const auto column = [&](std::size_t at, std::size_t width, std::string_view text) {
        const std::string_view field = record.substr(at, width);
        return field.substr(0, text.size()) == text &&
               field.find_first_not_of(' ', text.size()) == std::string_view::npos;
    };
    return column(kSheetKeyColumn, kSheetKeyWidth, last.key) &&
           column(kSheetPrintedColumn, kSheetPrintedWidth, last.printed);
}

// whole: the file has the program's header, so it must end with the line the program writes
// last; a file made by hand keeps the record-by-record rule and loads what it holds.
int ImportDataSetting(ProgrammingState& state, std::string_view body, std::size_t first_line,
                      bool whole, std::string& refusal, const DataFileHooks& hooks) {
    std::vector<std::string> commands;
    commands.reserve(body.size() / kRecord + 1);
    for (std::size_t at = 0; at < body.size(); at += kRecord) {
        std::string command =
            body.size() - at < kRecord ? std::string() : DataFileCommand(body.substr(at, kRecord));
        if (command.empty()) {
            refusal = LineRefusal(first_line + at / kRecord,
                                  "データ設定ファイルのレコードではありません");
            return kDataFileFormatError;
        }
        commands.push_back(std::move(command));
    }
    if (whole && !IsLastListedLine(body.substr(body.size() - kRecord))) {
        refusal = CutRefusal(first_line + commands.size() - 1);
        return kDataFileFormatError;
    }
    if (!commands.empty()) ClearImageTables(state);
    // The codes of *081 and the numbers of *082 go together, shortest first, where the first
    // of them stands; each under the digit count of its own length.
    std::vector<std::string> codes;
    for (const std::string& command : commands) {
        if (command.starts_with("*081") || command.starts_with("*082")) codes.push_back(command);
    }
    SortByCodeLength(codes);
    for (const std::string& command : commands) {
        const std::string empty = EmptyPortCommand(command);
        if (!empty.empty()) RunCommandLocked(state, 1, empty);
    }
    bool codes_run = false;
    auto run = [&](const std::string& command) {
        ApplyKeyCommand(state, command);
        const CodeLengthScope code_length(state, command);
        const UnitsAsideScope units_aside(state, command);
        const IpChecksAsideScope ip_checks_aside(command);
        RunCommandLocked(state, 1, command);
    };
    for (const std::string& command : commands) {
        if (command.starts_with("*081") || command.starts_with("*082")) {
            if (!codes_run) std::ranges::for_each(codes, run);
            codes_run = true;
        } else {
            run(command);
        }
        Tick(hooks);
    }
    return 0;
}

// whole: as for a data-setting file, a file with the program's header holds every button's line.
int ImportKeySheetFile(ProgrammingState& state, std::string_view body, std::size_t first_line,
                       bool whole, std::string& refusal, const DataFileHooks& hooks) {
    // Each line's values go to the button of the same place in the sheet: a line for another
    // button would give its values to the wrong one.
    const auto catalogue = KeySheetCatalogue();
    const std::size_t lines = (body.size() + kRecord - 1) / kRecord;
    for (std::size_t at = 0, n = 0; at < body.size(); at += kRecord, ++n) {
        const std::size_t line = first_line + n;
        if (n >= catalogue.size()) {
            refusal = LineRefusal(line, "キーシートのボタンより行が多すぎます");
            return kDataFileFormatError;
        }
        const std::string_view key(catalogue[n].key);
        if (body.size() - at < kRecord || body[at] != 'i' ||
            body.compare(at, key.size(), key) != 0) {
            refusal = LineRefusal(line, "この位置のキーシートの行ではありません");
            return kDataFileFormatError;
        }
    }
    if (whole && lines != catalogue.size()) {
        refusal = CutRefusal(first_line + lines - 1);
        return kDataFileFormatError;
    }
    state.key_sheet_lines.Blank();
    for (std::size_t i = 0; i * kRecord < body.size(); ++i) {
        std::copy_n(body.data() + i * kRecord, kRecord, state.key_sheet_lines[i].begin());
        Tick(hooks);
    }
    ApplyKeySheetLines(state, kKeySheetKind);
    return 0;
}

void ZeroBytes(DataImage& image, int block, std::size_t first, std::size_t count) {
    const auto bytes = image.Block(block);
    for (std::size_t i = first; i < first + count && i < bytes.size(); ++i) bytes[i] = 0;
}

// Zeroes the first `used` bytes of each of `entries` entries of `size` bytes from `first`.
void ZeroEntries(DataImage& image, int block, std::size_t first, std::size_t entries,
                 std::size_t size, std::size_t used) {
    for (std::size_t e = 0; e < entries; ++e) ZeroBytes(image, block, first + e * size, used);
}

void SetByte(DataImage& image, int block, std::size_t offset, std::uint8_t value) {
    if (std::uint8_t* b = image.BlockByte(block, offset)) *b = value;
}

}  // namespace

// One header for every data file, the offline ones and those written from a transfer: each text
// up to its first NUL, blank padded to its width. The area code has the six bytes the reader
// takes and two blanks after it; a year beyond four digits cannot push the fields out of place.
std::string FormatDataFileHeader(const UserInformation& info, const std::tm& t) {
    char text[kDataFileRecordBytes + 1];
    const int n = std::snprintf(
        text, sizeof text,
        "%04d%02d%02d%02d%02d,%-24.24s,%-24.24s,%-16.16s%-6.6s  ,%-24.24s,%-72.72s,    \r\n",
        (t.tm_year + 1900) % 10000, (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_hour % 100,
        t.tm_min % 100, FieldText(info.user_name).c_str(), FieldText(info.person_in_charge).c_str(),
        FieldText(info.telephone_number).c_str(), FieldText(info.area_code).c_str(),
        FieldText(info.installation_date).c_str(), FieldText(info.memo).c_str());
    return std::string(text, static_cast<std::size_t>(n));
}

std::string DataFileCommand(std::string_view record) {
    if (record.size() < kSheetPrintedColumn + kSheetPrintedWidth || record[0] != '*') return {};
    // The value and the command are built in place: the replay reads thousands of records, and
    // a string per piece was a good part of its time outside the interpreter.
    std::array<char, kSheetValueWidth> value_bytes{};
    std::size_t value_size = 0;
    std::size_t c = kSheetValueColumn;
    for (; c < kSheetValueColumn + kSheetValueWidth && record[c] != ' '; ++c) {
        if (record[c] != ',') value_bytes[value_size++] = record[c];
    }
    const std::string_view value(value_bytes.data(), value_size);
    // A value that fills its columns runs on into the printed form: not a record of ours.
    if (c == kSheetValueColumn + kSheetValueWidth) return {};
    std::string_view form = record.substr(kSheetPrintedColumn, kSheetPrintedWidth);
    form = form.substr(0, form.find_last_not_of(' ') + 1);
    if (form.size() < 2 || form[0] != '*' || form.back() != '#') return {};
    std::string command;
    if (form.ends_with("##")) {
        // A show form: the first '#' not followed by a digit closes it.
        command = std::string(form.substr(0, form.find("##") + 2));
    } else {
        // The closing '#' is the last one: a '#' before it ends a key field, even one that is
        // followed by the value's blanks ("*10106#  #").
        // An empty value writes nothing over the last blank, which stays.
        const std::size_t close = form.size() - 1;
        std::size_t at = close;
        if (form[close - 1] == ' ' && !value.empty()) at = close - 1;
        command.reserve(at + value.size() + 1);
        command.append(form.substr(0, at)).append(value).push_back('#');
    }
    // The fixed patches of the commands whose printed value does not type back as it shows. An
    // empty *000 or *164 is the code cleared by its zeros ("00", "00000"): typed as blanks it
    // would be refused and leave the code the image had.
    const auto at = [&](std::size_t i) { return i < command.size() ? command[i] : '\0'; };
    if (command.starts_with("*9308") && value.empty() && command.size() >= 7) {
        command = command.substr(0, 7) + "000000#";
    } else if (command.starts_with("*083") && at(7) == ' ') {
        command = "*08300#";
    } else if (command.starts_with("*000") && at(7) == ' ') {
        command = "*00000#";
    } else if (command.starts_with("*164") && at(8) == ' ') {
        command = "*16400000#";
    } else if (command.starts_with("*9337") && command.size() > 12 &&
               command.compare(9, 3, "000") == 0) {
        command = command.substr(0, 12) + "#";
    } else if (command.starts_with("*9284") && at(9) == '#') {
        command = command.substr(0, 9) + "00000#";
    }
    return command;
}

void ClearImageTables(ProgrammingState& state) {
    ApplicationLock::Guard guard(state.lock);
    DataImage& image = state.image;
    for (std::size_t e = 0; e < 128; ++e) {
        SetByte(image, 1, e * 48 + 15, 0);
        SetByte(image, 1, e * 48 + 16, 0x90);
    }
    for (std::size_t t = 0; t < kKeyLayoutTelephones; ++t) {
        ZeroBytes(image, kKeyLayoutBlock, t * kKeyLayoutRowBytes + 144, 70);
    }
    LoadDefaultKeyLayouts(image);
    ZeroBytes(image, 15, 0, 55);
    ZeroBytes(image, 16, 0, 104 + 96);
    ZeroEntries(image, 17, 0, 128, 8, 4);
    for (const int block : {89, 90}) {
        ZeroBytes(image, block, 0, 64);
        for (std::size_t e = 0; e < 16; ++e) SetByte(image, block, e * 4, 1);
    }
    ZeroBytes(image, 122, 84, 28);
    ZeroBytes(image, 93, 0, 160);
    ZeroEntries(image, 12, 0, 32, 8, 5);
    ZeroEntries(image, 86, 0, 32, 4, 3);
    ZeroEntries(image, 151, 0, 20, 12, 8);
    ZeroBytes(image, 13, 0, 512);
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::uint8_t* b = image.BlockByte(87, i)) *b &= 0xE0;
    }
    ZeroBytes(image, 87, 4, 32 * 6);
    ZeroBytes(image, 148, 4, 32);
    ZeroEntries(image, 36, 0, 8, 15, 10);
    ZeroBytes(image, 40, 38, 16);
    for (std::size_t i = 0; i < 4; ++i) SetByte(image, 80, 48 + 39 * i, 0x50);
}

int SaveDataFile(ProgrammingState& state, int kind, const DataFileHooks& hooks) {
    ApplicationLock::Guard guard(state.lock);
    if (!IsKnownKind(kind)) return 0;
    const std::string folder = FolderOf(state.data_file.folder);
    if (!IsPlainName(state.data_file.name)) return kDataFileCreateError;
    std::string text = Header(state, hooks);
    switch (kind) {
        case kDataSettingKind: {
            // A record per catalogue entry: the text is sized once instead of doubling and
            // copying its megabyte and a half as it grows.
            std::size_t entries = 0;
            for (int group = 0; group <= 9; ++group) entries += CommandSheetCatalogue(group).size();
            text.reserve(text.size() + entries * kRecord);
            for (char group = '0'; group <= '9'; ++group) {
                ListCommandGroup(state, group);
                AppendLines(text, state.sheet_lines, kSheetLineCount, hooks);
            }
            break;
        }
        case kSystemSpeedDialKind:
            BuildSystemSpeedDialLines(state, 0);
            AppendSystemCsv(text, state, hooks);
            break;
        case kTelephoneSpeedDialKind:
            BuildTelephoneSpeedDialLines(state, kFirstListTelephone, kFirstTelephoneRow);
            AppendTelephoneCsv(text, state, hooks);
            break;
        default:
            BuildKeySheet(state, kKeySheetKind);
            AppendLines(text, state.key_sheet_lines, kKeySheetLineCount, hooks);
            break;
    }
    return WriteWhole(folder, state.data_file.name, text, hooks);
}

int LoadDataFile(ProgrammingState& state, int kind, const DataFileHooks& hooks) {
    ApplicationLock::Guard guard(state.lock);
    if (!IsKnownKind(kind)) return 0;
    if (!IsPlainName(state.data_file.name)) return kDataFileCreateError;
    std::string file;
    const int error = base::ReadWholeFile(FolderOf(state.data_file.folder) + state.data_file.name,
                                          static_cast<std::size_t>(kMaxFileBytes), &file);
    if (error == EFBIG) {
        if (hooks.refused) hooks.refused("この種類のファイルとしては大きすぎます");
        return kDataFileFormatError;
    }
    if (error != 0) {
        if (hooks.failed) hooks.failed(base::ErrorText(error));
        return kDataFileCreateError;
    }
    return LoadDataFileBytes(state, kind, file, hooks);
}

int LoadDataFileBytes(ProgrammingState& state, int kind, std::string_view file,
                      const DataFileHooks& hooks) {
    ApplicationLock::Guard guard(state.lock);
    if (!IsKnownKind(kind)) return 0;
    std::string refusal;
    const auto refuse = [&](const std::string& why) {
        if (hooks.refused) hooks.refused(why);
        return kDataFileFormatError;
    };
    if (file.size() > kMaxFileBytes) return refuse("この種類のファイルとしては大きすぎます");
    std::string_view body(file);
    std::string_view header;
    if (!body.empty() && body[0] == '2') {
        if (body.size() < kRecord || body.substr(kLineEnd, 2) != "\r\n") {
            return refuse(LineRefusal(1, "ヘッダーレコードが途中で切れています"));
        }
        header = body.substr(0, kRecord);
        body.remove_prefix(kRecord);
    }
    const bool programs_own = IsProgramHeader(header);
    const std::size_t first_line = header.empty() ? 1 : 2;
    // A file with nothing after its header would load as an empty one and clear the user
    // information with it.
    if (body.empty()) return refuse(LineRefusal(first_line, "ヘッダーの後にレコードがありません"));
    // Each importer checks the whole body before it changes anything; the header is taken only
    // with a body that was taken.
    const bool telephone = kind == kTelephoneSpeedDialKind;
    CsvRows csv;
    if (kind == kSystemSpeedDialKind || telephone) {
        csv = CheckSpeedDialCsv(body, first_line, !header.empty(), telephone);
        if (!csv.refusal.empty()) return refuse(csv.refusal);
    }
    const auto user_before = state.user_information;
    ApplyHeader(state, header);
    int result = 0;
    switch (kind) {
        case kDataSettingKind:
            result = ImportDataSetting(state, body, first_line, programs_own, refusal, hooks);
            break;
        case kSystemSpeedDialKind:
            result = ImportSystemCsv(state, csv, hooks);
            break;
        case kTelephoneSpeedDialKind:
            result = ImportTelephoneCsv(state, csv, hooks);
            break;
        default:
            result = ImportKeySheetFile(state, body, first_line, programs_own, refusal, hooks);
            break;
    }
    if (result != 0) {
        state.user_information = user_before;
        return refuse(refusal);
    }
    return 0;
}

}  // namespace qzs
