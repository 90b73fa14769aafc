#include "tools/keypad_console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/data_setting_menu.h"
#include "app/installer_menu.h"
#include "app/transfer_file_services.h"
#include "base/atomic_file.h"
#include "base/cp932.h"
#include "base/file_set.h"
#include "base/termination.h"
#include "base/whole_file.h"
#include "net/http_server.h"
#include "net/transfer_session.h"
#include "net/xml_reader.h"
#include "programming/data_image.h"
#include "programming/state.h"
#include "settings/command_bridge.h"
#include "settings/data_file.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/form_post.h"
#include "settings/forms/settings_pages.h"
#include "settings/forms/state_form_services.h"
#include "settings/main_unit_files.h"
#include "settings/sheet_lines.h"
#include "settings/speed_dial.h"

namespace qzs::tools {
namespace {

using qzs::ProgrammingState;

// The display line is CP932 (ASCII and half-width katakana); a byte that does not convert shows
// as '?'.
class Cp932ToUtf8 {
  public:
    Cp932ToUtf8() {}  // NOLINT: const instances need a constructor of their own
    bool Ready() const { return base::Cp932Available(); }

    std::string Convert(std::string_view text) const {
        std::string out;
        base::Cp932ToUtf8(text, &out, base::kCp932Question);
        return out;
    }
};

std::optional<unsigned> ParseNumber(std::string_view text, int base) {
    unsigned value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A line the console refuses: what is wrong with it.
struct Refusal {
    std::string what;
};

// "@B.O" or "@B.O&MM" (without the '@').
std::string ReadImageByte(const ProgrammingState& state, std::string_view query) {
    const std::size_t dot = query.find('.');
    const std::size_t amp = query.find('&');
    if (dot == std::string_view::npos || (amp != std::string_view::npos && amp < dot)) {
        throw Refusal{"expected @B.O or @B.O&MM: @" + std::string(query)};
    }
    const auto block = ParseNumber(query.substr(0, dot), 10);
    const auto offset =
        ParseNumber(query.substr(dot + 1, amp == std::string_view::npos ? std::string_view::npos
                                                                        : amp - dot - 1),
                    10);
    std::optional<unsigned> mask = 0xFF;
    if (amp != std::string_view::npos) {
        const std::string_view mask_text = query.substr(amp + 1);
        mask = mask_text.size() <= 2 ? ParseNumber(mask_text, 16) : std::nullopt;
    }
    if (!block || !offset || !mask) {
        throw Refusal{"expected @B.O or @B.O&MM: @" + std::string(query)};
    }
    if (*block >= static_cast<unsigned>(qzs::kBlockCount)) {
        return "error: no block " + std::to_string(*block);
    }
    const std::uint8_t* byte = state.image.BlockByte(static_cast<int>(*block), *offset);
    if (byte == nullptr) {
        return "error: block " + std::to_string(*block) + " has no byte " + std::to_string(*offset);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const unsigned value = *byte & *mask;
    return std::string(query) + "=" + kHex[value >> 4] + kHex[value & 0x0F];
}

std::string RunLine(ProgrammingState& state, const Cp932ToUtf8& converter, std::string_view text) {
    qzs::ApplicationLock::Guard guard(state.lock);
    qzs::RunCommand(state, 1, text);
    // The line as a terminated string (a line no command has started holds zero bytes), without
    // its trailing blanks.
    std::string_view line = state.terminals[0].line.Text();
    line = line.substr(0, line.find('\0'));
    const std::size_t last = line.find_last_not_of(' ');
    line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
    return converter.Convert(line);
}

// The menu's message boxes on stderr, every question answered OK.
class StderrMessages : public qzs::app::MessagePort {
  public:
    int ShowMessage(std::string_view text, std::string_view caption, qzs::app::MessageIcon,
                    qzs::app::MessageButtons) override {
        while (!text.empty() && text.front() == '\n') text.remove_prefix(1);
        while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        std::cerr << "[" << caption << "] " << text << '\n';
        return qzs::app::kIdOk;
    }
};

std::optional<qzs::net::TransferKind> TransferKindOf(std::string_view form) {
    using qzs::net::TransferKind;
    if (form == "UPLOAD") return TransferKind::kUnitUpload;
    if (form == "DOWNLOAD") return TransferKind::kUnitDownload;
    if (form == "SDUPLOAD") return TransferKind::kSpeedDialUpload;
    if (form == "SDDOWNLOAD") return TransferKind::kSpeedDialDownload;
    return std::nullopt;
}

struct Session {
    ProgrammingState& state;
    const Cp932ToUtf8& converter;
    std::vector<std::string> refused;  // what the last line did not store, one text each
};

std::vector<std::string_view> Arguments(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && text[p] == ' ') ++p;
        const std::size_t q = std::min(text.find(' ', p), text.size());
        if (q > p) words.push_back(text.substr(p, q - p));
        p = q;
    }
    return words;
}

// The staged settings pages, read once, at the first question.
const std::vector<std::string>& StagedPages() {
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> out;
        for (const std::string& page : qzs::SettingsPageNames()) {
            std::ifstream in(ProgramDirectory() / "HTMLFiles" / page, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            out.push_back(text.str());
        }
        return out;
    }();
    return pages;
}

// The title a settings page gives a field (what it takes), by the field's name; empty for a name
// no page holds.
std::string PageTitle(std::string_view field) {
    static const std::map<std::string, std::string, std::less<>> titles = [] {
        std::map<std::string, std::string, std::less<>> found;
        for (const std::string& text : StagedPages()) {
            const qzs::FormTemplate form(text);
            for (const qzs::FormTemplate::Step& step : form.steps()) {
                if (!step.control || step.title_size == 0) continue;
                found.emplace(form.text().substr(step.name_begin, step.name_size),
                              form.text().substr(step.title_begin, step.title_size));
            }
        }
        return found;
    }();
    const auto it = titles.find(field);
    return it == titles.end() ? std::string() : it->second;
}

// The heads of the page that holds the note's field, as the page's answer names it.
std::string PageHeadsOf(const qzs::FormNote& note) {
    const std::string key = "name=\"" + note.field + "\"";
    for (const std::string& text : StagedPages()) {
        if (text.find(key) != std::string::npos) {
            return qzs::PageHeads(text).Of(note.field, note.group);
        }
    }
    return {};
}

// What a post did not store is said as the page says it, each on a line of its own.
std::string PostLine(Session& s, std::string_view body) {
    std::vector<qzs::FormNote> notes;
    const int answer = qzs::ApplyFormPost(s.state, body, &notes);
    for (const qzs::FormNote& note : notes) {
        if (!note.Refused()) continue;
        std::deque<std::string> titles;  // the views handed out stay valid
        s.refused.push_back(s.converter.Convert(
            qzs::FormNoteText(note,
                              qzs::FormNoteTitle(note,
                                                 [&](std::string_view field) {
                                                     titles.push_back(PageTitle(field));
                                                     return std::string_view(titles.back());
                                                 }),
                              PageHeadsOf(note))));
    }
    return "POST=" + std::to_string(answer);
}

// The page is written to a temporary name beside the file and renamed, so a failed fill leaves
// no half page behind.
std::string FillLine(Session& s, std::string_view arguments) {
    const std::vector<std::string_view> words = Arguments(arguments);
    if (words.size() != 2) throw Refusal{"FILL needs a page and a file"};
    std::string page(words[0]);
    // A page is named with or without its ".html", as the installer reads it in the address.
    const auto known = [](const std::string& name) {
        return name == qzs::kSettingsStartPage || qzs::FindSettingsPage(name).has_value();
    };
    if (!known(page) && known(page + ".html")) page += ".html";
    if (!known(page)) throw Refusal{"FILL: no settings page " + page};
    const std::filesystem::path source = ProgramDirectory() / "HTMLFiles" / page;
    std::ifstream in(source, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) throw Refusal{"FILL: cannot read " + source.string()};
    const std::filesystem::path target(words[1]);
    qzs::base::AtomicFile out(target.string());
    if (!out.Open() || out.Stream() == nullptr) {
        throw Refusal{"FILL: cannot write " + target.string()};
    }
    qzs::FillFormTemplate(s.state, text.str(), out.Stream());
    if (!out.Commit()) throw Refusal{"FILL: cannot write " + target.string()};
    std::error_code error;
    const auto size = std::filesystem::file_size(target, error);
    if (error) throw Refusal{"FILL: cannot write " + target.string()};
    return "FILL=" + std::to_string(size);
}

std::string ListLine(Session& s, std::string_view arguments) {
    const std::vector<std::string_view> words = Arguments(arguments);
    if (words.size() != 1 || words[0].size() != 1) throw Refusal{"LIST needs one group character"};
    const char group = words[0][0];
    const int answer = qzs::ListCommandGroup(s.state, group);
    std::string out;
    if (answer == 0) {
        for (const qzs::SheetLine& line : qzs::CopySheetLines(s.state)) {
            std::string_view text(line.data(), qzs::kSheetReplayColumn);
            text = text.substr(0, text.find_last_not_of(' ') + 1);
            out += s.converter.Convert(text) + "\n";
        }
    }
    return out + "LIST " + group + "=" + std::to_string(answer);
}

std::string ByteLine(Session& s, std::string_view query) {
    return ReadImageByte(s.state, query);
}

// The line forms: a line beginning with the word (and a blank, for the forms with arguments)
// goes to its handler with the rest of the line.
struct LineForm {
    std::string_view word;
    std::string (*handle)(Session&, std::string_view rest);
};
constexpr LineForm kLineForms[] = {
    {"@", ByteLine},
    {"POST ", PostLine},
    {"FILL ", FillLine},
    {"LIST ", ListLine},
};

// The data-setting file at a path: folder (with its "/") and name in the state, then the call.
int DataFile(ProgrammingState& state, const std::string& path, bool save, int kind,
             std::string* why = nullptr) {
    const std::filesystem::path p(path);
    qzs::ApplicationLock::Guard guard(state.lock);
    state.data_file.folder = p.has_parent_path() ? p.parent_path().string() + "/" : "./";
    state.data_file.name = p.filename().string();
    qzs::DataFileHooks hooks;
    if (why != nullptr) {
        hooks.refused = [why](const std::string& text) { *why = text; };
        hooks.failed = hooks.refused;
    }
    return save ? qzs::SaveDataFile(state, kind, hooks) : qzs::LoadDataFile(state, kind, hooks);
}

// The dset files of every group that lists something, then the button and phone-book files.
const std::vector<std::string>& TransferFileNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int group = 0; group <= 9; ++group) n.push_back(qzs::DsetFileName(group));
        for (const char* name : {"sys-tan.txt", "tel-tan.txt", "one-touch.txt", "nandemo.txt"}) {
            n.emplace_back(name);
        }
        return n;
    }();
    return names;
}

// A file converted from one opened file into another, as the session serves the phone books.
bool ConvertFile(const std::string& from, const std::string& to,
                 int (qzs::net::TransferFileServices::*make)(std::FILE*, std::FILE*, int),
                 qzs::net::TransferFileServices& files, int flag) {
    int error = 0;
    const int fd = qzs::base::OpenRegularFile(from, &error);
    std::FILE* source = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (source == nullptr) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    qzs::base::AtomicFile target(to);
    const bool opened = target.Open() && target.Stream() != nullptr;
    const bool made = opened && (files.*make)(source, target.Stream(), flag) == 1;
    std::fclose(source);
    return made && target.Commit();
}

// Waits for the next input line unless a termination signal comes first: false then. The
// standard input is watched beside the signals' descriptor while nothing of it is buffered (a
// read of it would be taken up again after the signal and wait for ever).
bool InputOrEnd(std::istream& in) {
    if (qzs::base::TerminationSignal() != 0) return false;
    if (&in != &std::cin || in.rdbuf()->in_avail() > 0 || qzs::base::TerminationFd() < 0) {
        return true;
    }
    pollfd waits[2] = {{0, POLLIN, 0}, {qzs::base::TerminationFd(), POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    return qzs::base::TerminationSignal() == 0;
}

std::string HandleLine(Session& s, std::string_view line) {
    for (const LineForm& form : kLineForms) {
        if (line.starts_with(form.word)) return form.handle(s, line.substr(form.word.size()));
    }
    // A form's word alone, without its arguments.
    if (line == "POST") return PostLine(s, "");
    if (line == "FILL") throw Refusal{"FILL needs a page and a file"};
    if (line == "LIST") throw Refusal{"LIST needs one group character"};
    return RunLine(s.state, s.converter, line);
}

}  // namespace

// HOST:PORT:LISTENPORT with a host and two ports from 1 to 65535.
std::optional<UnitAddress> ParseUnit(std::string_view text) {
    const std::size_t second = text.rfind(':');
    if (second == std::string_view::npos || second == 0) return std::nullopt;
    const std::size_t first = text.rfind(':', second - 1);
    if (first == std::string_view::npos || first == 0) return std::nullopt;
    const auto port = ParseNumber(text.substr(first + 1, second - first - 1), 10);
    const auto listening = ParseNumber(text.substr(second + 1), 10);
    if (!port || !listening || *port == 0 || *port > 65535 || *listening == 0 ||
        *listening > 65535) {
        return std::nullopt;
    }
    return UnitAddress{std::string(text.substr(0, first)), static_cast<std::uint16_t>(*port),
                       static_cast<std::uint16_t>(*listening)};
}

// The folder of this program's file, with its trailing "/".
std::filesystem::path ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("./") : self.parent_path() / "";
}

// A port number 1-65535 written in digits only.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// A folder of this run's own under TMPDIR (or /tmp), removed with what it holds.
class ScratchFolder {
  public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string name =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qzs-keypad-out.XXXXXX";
        if (::mkdtemp(name.data()) != nullptr) path_ = name;
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The record of a set of files --transfer-out gives DIR, kept there while the set takes its names.
constexpr const char* kTransferOutRecordName = ".qzs-transfer-out-set";
// More than any transfer file holds.
constexpr std::size_t kTransferFileLimit = std::size_t{64} << 20;

// A set of files written into DIR that a kill cut off is finished before DIR is read or written
// again: empty, or why it could not be.
std::string FinishTransferOutSet(const std::string& dir) {
    int error = 0;
    switch (qzs::base::RecoverFileSet(dir + "/" + kTransferOutRecordName, &error)) {
        case qzs::base::FileSetRecovery::kNone:
            return {};
        case qzs::base::FileSetRecovery::kRolledForward:
            std::cerr << "qzs-keypad: " << dir
                      << ": the files of a --transfer-out cut off after they were whole now all "
                         "hold its bytes\n";
            return {};
        case qzs::base::FileSetRecovery::kRolledBack:
            std::cerr << "qzs-keypad: " << dir
                      << ": the files of a --transfer-out cut off before they were whole all hold "
                         "what they held before it again\n";
            return {};
        case qzs::base::FileSetRecovery::kFailed:
            break;
    }
    return "cannot finish the files a --transfer-out cut off left: " + qzs::base::ErrorText(error);
}

// What a whole-data and a speed-dial download give the main unit, through the roads the menus
// and the session take: the phone books saved into the current directory and converted, the
// dset files and the button files written. The empty groups (2 and 4) have no file. The files
// for DIR are made in a scratch folder and take their names in DIR as one set, so that a kill or
// a failed write never leaves DIR part old and part new (--transfer-in would read the mix).
std::string TransferOut(qzs::net::TransferFileServices& files, const std::string& dir,
                        const qzs::net::FirmwareFlags& firmware) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // DIR's phone books bear the local ones' names, in the main unit's form.
    struct stat here {};
    struct stat there {};
    if (::stat(".", &here) == 0 && ::stat(dir.c_str(), &there) == 0 &&
        here.st_dev == there.st_dev && here.st_ino == there.st_ino) {
        return "is the current directory, where the local phone books are saved";
    }
    if (std::string failed = FinishTransferOutSet(dir); !failed.empty()) return failed;
    if (files.SaveDataFile(qzs::kSystemSpeedDialKind, "./", "sys-tan.txt", 1) != 0) {
        return "cannot save sys-tan.txt";
    }
    if (files.SaveDataFile(qzs::kTelephoneSpeedDialKind, "./", "tel-tan.txt", 1) != 0) {
        return "cannot save tel-tan.txt";
    }
    const ScratchFolder scratch;
    if (scratch.path().empty()) {
        return "cannot make a scratch folder: " + qzs::base::ErrorText(errno);
    }
    for (int group = 0; group <= 9; ++group) {
        const int flag501 = group == 9 ? firmware.v501 : 0;
        if (files.WriteDataSetFile(group, scratch.path(), 0, flag501) != 1 && group != 2 &&
            group != 4) {
            return "cannot write " + qzs::DsetFileName(group);
        }
    }
    const std::string out = scratch.path() + "/";
    if (!ConvertFile("sys-tan.txt", out + "sys-tan.txt",
                     &qzs::net::TransferFileServices::MakeSysTanXml, files, firmware.v100) ||
        !ConvertFile("tel-tan.txt", out + "tel-tan.txt",
                     &qzs::net::TransferFileServices::MakeTelTanXml, files, firmware.v100)) {
        return "cannot write the phone books";
    }
    if (files.MakeKeySheetFiles(out + "one-touch.txt", out + "nandemo.txt", firmware.below4, 0,
                                firmware.v501) != 1) {
        return "cannot write the button files";
    }
    qzs::base::FileSet set(dir + "/" + kTransferOutRecordName);
    for (const std::string& name : TransferFileNames()) {
        std::string bytes;
        const int read = qzs::base::ReadWholeFile(out + name, kTransferFileLimit, &bytes);
        if (read == ENOENT) continue;
        if (read != 0) return "cannot read back " + name + ": " + qzs::base::ErrorText(read);
        qzs::base::AtomicFile* target = set.Add(dir + "/" + name);
        if (target == nullptr)
            return "cannot write " + name + ": " + qzs::base::ErrorText(set.error());
        if (!target->Write(bytes)) {
            return "cannot write " + name + ": " + qzs::base::ErrorText(target->error());
        }
    }
    if (!set.Commit()) return "cannot write the files: " + qzs::base::ErrorText(set.error());
    return {};
}

namespace {

// Why a phone book the transfer services refused cannot be loaded, in the loader's own words
// (the line and what is wrong, or why the file cannot be read): the same load run again on a
// scratch image, which the services do not report.
std::string LoadRefusal(int kind, const std::string& path) {
    const auto scratch_state = std::make_unique<ProgrammingState>();
    ProgrammingState& scratch = *scratch_state;
    qzs::InitDataImage(scratch);
    const std::size_t slash = path.rfind('/');
    scratch.data_file.folder = path.substr(0, slash + 1);
    scratch.data_file.name = path.substr(slash + 1);
    scratch.data_file.transfer_csv_layout = 1;
    std::string why;
    qzs::DataFileHooks hooks;
    hooks.refused = [&why](const std::string& text) { why = text; };
    hooks.failed = hooks.refused;
    (void)qzs::LoadDataFile(scratch, kind, hooks);
    return why.empty() ? "refused" : why;
}

}  // namespace

// Every transfer file found in DIR applied as the session applies the files of a run, each local
// file written into the current directory; then the phone books loaded as after a speed-dial
// upload. Every file is read and checked before anything changes, and the local files take
// their names only when all of them are whole and the phone books loaded from them: a file
// that is refused, or a local file that cannot be written, leaves the image and the local files
// as they were.
std::string TransferIn(qzs::net::TransferFileServices& files, const std::string& dir,
                       const qzs::net::FirmwareFlags& firmware) {
    struct Received {
        std::string name;
        qzs::net::CXmlReader reader;
    };
    if (std::string failed = FinishTransferOutSet(dir); !failed.empty()) return failed;
    std::deque<Received> received;
    for (const std::string& name : TransferFileNames()) {
        const std::string path = dir + "/" + name;
        // Any name that is there is taken, a link that leads nowhere or round in a loop too: it
        // is refused below with its reason, as a file the user meant and cannot be read.
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        Received& file = received.emplace_back();
        file.name = name;
        if (!file.reader.Load(path)) {
            // A FIFO or a device named like a transfer file is refused at once, not waited on.
            int error = 0;
            const int fd = qzs::base::OpenRegularFile(path, &error);
            if (fd >= 0) ::close(fd);
            return name + (error != 0 ? ": " + qzs::base::ErrorText(error) : " is not well-formed");
        }
        if (!qzs::net::HoldsItsElements(file.reader, name)) {
            return name + " holds no element of its kind";
        }
    }

    const std::unique_ptr<qzs::net::ImageCheckpoint> checkpoint = files.Checkpoint();
    // The local files are one set, as an upload's: their temporaries go with `locals` on every
    // way out before the commit.
    qzs::base::FileSet locals(qzs::net::kReceivedSetRecordName);
    const auto give_up = [&](std::string failed) {
        if (checkpoint) checkpoint->Restore();
        return failed;
    };
    const auto write_error = [](const std::string& name, int error) {
        return "cannot write " + name + ": " + qzs::base::ErrorText(error != 0 ? error : EIO);
    };
    const qzs::base::AtomicFile* phone_book[2] = {nullptr, nullptr};
    for (const Received& file : received) {
        qzs::base::AtomicFile* local = locals.Add(file.name);
        if (local == nullptr) return give_up(write_error(file.name, locals.error()));
        if (!local->Write(files.DataFileHeader()) || local->Stream() == nullptr) {
            return give_up(write_error(file.name, local->error()));
        }
        qzs::net::ApplyReceivedFile(files, file.reader, file.name, local->Stream(), firmware);
        // Whole on disk before the phone books are read from it or any file takes its name.
        if (std::fflush(local->Stream()) != 0 || std::ferror(local->Stream()) != 0) {
            return give_up(write_error(file.name, local->error() != 0 ? local->error() : errno));
        }
        if (file.name == "sys-tan.txt") phone_book[0] = local;
        if (file.name == "tel-tan.txt") phone_book[1] = local;
    }
    // A phone book received now is loaded from its new local file; one not received, from the
    // local file already there.
    if (phone_book[0] != nullptr || phone_book[1] != nullptr) {
        const int kinds[2] = {qzs::kSystemSpeedDialKind, qzs::kTelephoneSpeedDialKind};
        const char* names[2] = {"sys-tan.txt", "tel-tan.txt"};
        for (int i = 0; i < 2; ++i) {
            std::string folder = "./";
            std::string name = names[i];
            if (phone_book[i] != nullptr) {
                const std::string& temporary = phone_book[i]->temporary();
                const std::size_t slash = temporary.rfind('/');
                if (slash != std::string::npos) {
                    folder = temporary.substr(0, slash + 1);
                    name = temporary.substr(slash + 1);
                } else {
                    name = temporary;
                }
            } else {
                struct stat info {};
                if (::lstat(name.c_str(), &info) != 0) continue;
            }
            if (files.LoadDataFile(kinds[i], folder, name, 1) != 0) {
                return give_up(std::string("cannot load ") + names[i] + ": " +
                               LoadRefusal(kinds[i], folder + name));
            }
        }
    }
    if (!locals.Commit()) return give_up(write_error("the received files", locals.error()));
    return {};
}

// The application object holds the data image, the start directory (the current one) and the
// transfer session, as in the program.
struct KeypadConsole::Impl {
    explicit Impl(std::string name)
        : program(std::move(name)),
          app(Ports(messages)),
          transfer_files(InitialState(app), nullptr) {
        app.set_transfer_files(&transfer_files);
    }

    static qzs::app::ShellPorts Ports(StderrMessages& messages) {
        qzs::app::ShellPorts ports;
        ports.messages = &messages;
        return ports;
    }
    static ProgrammingState& InitialState(qzs::app::CDataSettingApp& app) {
        app.InitInstance();
        return app.state();
    }

    std::string program;
    StderrMessages messages;
    qzs::app::CDataSettingApp app;
    qzs::app::StateTransferFiles transfer_files;
    const Cp932ToUtf8 converter;
    std::optional<UnitAddress> unit;
    bool fast = false;
    std::unique_ptr<qzs::app::CInstallerMenuDialog> menu;
};

KeypadConsole::KeypadConsole(std::string program)
    : impl_(std::make_unique<Impl>(std::move(program))) {}

KeypadConsole::~KeypadConsole() = default;

bool KeypadConsole::Ready() const {
    return impl_->converter.Ready();
}

qzs::app::CDataSettingApp& KeypadConsole::app() {
    return impl_->app;
}

ProgrammingState& KeypadConsole::state() {
    return impl_->app.state();
}

qzs::app::StateTransferFiles& KeypadConsole::transfer_files() {
    return impl_->transfer_files;
}

void KeypadConsole::SetUnit(const UnitAddress& unit, bool fast) {
    impl_->unit = unit;
    impl_->fast = fast;
}

int KeypadConsole::LoadFile(const std::string& path, int kind, std::string* why) {
    return DataFile(state(), path, false, kind, why);
}

int KeypadConsole::SaveFile(const std::string& path, int kind, std::string* why) {
    return DataFile(state(), path, true, kind, why);
}

int KeypadConsole::Run(std::istream& in, std::ostream& out) {
    Impl& c = *impl_;
    Session session{state(), c.converter, {}};
    std::string line;
    long number = 0;
    // A termination signal ends the line being run (a transfer as its failure) and the input.
    while (InputOrEnd(in) && std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.starts_with("//")) continue;
        if (const std::optional<qzs::net::TransferKind> kind = TransferKindOf(line)) {
            if (!c.unit) {
                out.flush();
                std::cerr << c.program << ": " << line << " needs --unit HOST:PORT:LISTENPORT\n";
                return 2;
            }
            if (!c.menu) {
                c.app.set_online_mode(1);
                c.app.CreateSessionIfMissing();
                auto* transfer = dynamic_cast<qzs::net::CTransferSession*>(c.app.session());
                transfer->SetHost(c.unit->host, c.unit->port);
                transfer->set_listening_port(c.unit->listening_port);
                if (c.fast) transfer->set_timings(qzs::net::TransferTimings::Fast());
                c.menu = std::make_unique<qzs::app::CInstallerMenuDialog>(c.app);
            }
            out << line << "=" << (c.menu->RunTransfer(*kind) == 0 ? 0 : -1) << '\n';
            out.flush();
            continue;
        }
        try {
            out << HandleLine(session, line) << '\n';
            // A post goes on past what it could not store, and so does the console; it ends
            // with the refusal's status all the same.
            if (!session.refused.empty()) {
                out.flush();
                for (const std::string& text : session.refused) {
                    std::cerr << c.program << ": line " << number << ": " << text << '\n';
                }
                session.refused.clear();
                refused_ = true;
            }
        } catch (const Refusal& refusal) {
            out.flush();
            std::cerr << c.program << ": line " << number << ": " << refusal.what << '\n';
            // A page that cannot be filled changes nothing: the lines after it still run and the
            // image is still saved; the console ends with the refusal's status all the same.
            if (line.starts_with("FILL")) {
                refused_ = true;
                continue;
            }
            return 2;
        }
        // The answers go out together while more lines wait in the input, and before the
        // console would wait for the next one, so that whoever types a line and waits still
        // reads its answer.
        if (in.rdbuf()->in_avail() <= 0) out.flush();
    }
    out.flush();
    return 0;
}

std::vector<qzs::FormNote> ConsoleFormServices::ApplyFormPost(const FormFields& fields) {
    std::vector<qzs::FormNote> notes = StateFormServices::ApplyFormPost(fields);
    posted_.clear();
    const auto number = [](std::string_view digits) {
        int value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc() && end == digits.data() + digits.size() && digits.size() == 3
                   ? value
                   : -1;
    };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view name = fields[i].name;
        // "sRRRn1" and "tPPP_RRRn1": the number of a row.
        if (name.size() == 6 && name[0] == 's' && name.ends_with("n1") &&
            number(name.substr(1, 3)) >= 0) {
            posted_.emplace_back(0, number(name.substr(1, 3)));
        } else if (name.size() == 10 && name[0] == 't' && name[4] == '_' && name.ends_with("n1") &&
                   number(name.substr(1, 3)) >= 0 && number(name.substr(5, 3)) >= 0) {
            posted_.emplace_back(number(name.substr(1, 3)), number(name.substr(5, 3)));
        }
    }
    return notes;
}

qzs::DuplicateReport ConsoleFormServices::Duplicates() {
    qzs::DuplicateReport report = StateFormServices::Duplicates();
    if (report.count > 0 || DuplicateCheckFlag() == 1) return report;
    // The numbers of each book a posted row belongs to, by row; read once per book.
    std::map<int, std::vector<std::pair<int, std::string>>> books;
    const auto book = [&](int telephone) -> const std::vector<std::pair<int, std::string>>& {
        auto [at, fresh] = books.try_emplace(telephone);
        if (!fresh) return at->second;
        qzs::SpeedDialRecord record{};
        if (telephone == 0) {
            for (int row = 0; row < qzs::kSystemSpeedDialRows; ++row) {
                if (qzs::GetSystemSpeedDial(state_, row, record) == 1) {
                    at->second.emplace_back(row, record.number.data());
                }
            }
        } else {
            for (int row = qzs::kFirstTelephoneRow;
                 row < qzs::kFirstTelephoneRow + qzs::kTelephoneRows; ++row) {
                if (qzs::GetTelephoneSpeedDial(state_, telephone, row, record) == 1) {
                    at->second.emplace_back(row, record.number.data());
                }
            }
        }
        return at->second;
    };
    for (const std::pair<int, int>& posted : posted_) {
        const int telephone = posted.first;
        const int row = posted.second;
        const std::vector<std::pair<int, std::string>>& rows = book(telephone);
        const auto own = std::ranges::find(rows, row, &std::pair<int, std::string>::first);
        if (own == rows.end() || own->second.empty()) continue;
        const auto other = std::ranges::find_if(rows, [&](const std::pair<int, std::string>& r) {
            return r.first != row && r.second == own->second;
        });
        if (other == rows.end()) continue;
        if (++report.count == 1) {
            report.first = std::min(row, other->first);
            report.second = std::max(row, other->first);
            report.telephone = telephone;
        }
    }
    return report;
}

}  // namespace qzs::tools
