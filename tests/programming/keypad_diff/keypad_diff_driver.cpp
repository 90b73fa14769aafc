// One side of the interpreter's differential run: keypad_diff.py starts two of these, built from
// two trees, feeds both the same stream of command strings and compares what they print. Only
// the interpreter's long-standing interfaces are used (the built-in command table, start-up's
// image, RunCommandForResult), so one source builds against an older tree as well.
//
//   keypad_diff_driver gen SEED RANDOM_PER_COMMAND [LIMIT [ONLY]]   the stream, one string a
//                                                    line; "=" ends a command's run
//   keypad_diff_driver run                           reads the stream, writes one 24-byte record
//                                                    per string and per image check
//   keypad_diff_driver replay RECORD                 reads the stream up to that record and
//                                                    prints it readably
//
// The bytes a string wrote are found by write-protecting the state's pages before each string:
// the first write to a page faults once, the page is opened and marked, and only the marked
// pages are compared with the copy of the state kept from before the string.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "programming/command_table.h"
#include "programming/state.h"
#include "settings/command_bridge.h"
#include "settings/data_image_startup.h"

namespace {

constexpr std::uint32_t kStringRecord = 0;
constexpr std::uint32_t kImageRecord = 1;
constexpr std::size_t kImageEvery = 1000;
constexpr std::uint8_t kTerminal = 1;

struct Record {
    std::uint32_t tag;
    std::uint32_t answer;
    std::uint64_t first;   // string: digest of the display line; image: digest of the state
    std::uint64_t second;  // string: digest of the bytes written; image: strings so far
};
static_assert(sizeof(Record) == 24);

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 33);
}

std::uint64_t DigestBytes(std::uint64_t h, const std::uint8_t* bytes, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        h = Mix(h, word);
    }
    for (; i < size; ++i) h = Mix(h, bytes[i]);
    return h;
}

// ----- the state in pages of its own -----

std::uint8_t* g_pages = nullptr;
std::size_t g_page_size = 0;
std::size_t g_page_count = 0;
std::vector<std::uint8_t> g_dirty;  // 1 for a page written since the last protection
std::vector<std::size_t> g_dirty_list;

void OnFault(int signal, siginfo_t* info, void* /*context*/) {
    auto* address = static_cast<std::uint8_t*>(info->si_addr);
    if (address >= g_pages && address < g_pages + g_page_count * g_page_size) {
        const std::size_t page = static_cast<std::size_t>(address - g_pages) / g_page_size;
        mprotect(g_pages + page * g_page_size, g_page_size, PROT_READ | PROT_WRITE);
        if (g_dirty[page] == 0) {
            g_dirty[page] = 1;
            g_dirty_list.push_back(page);  // reserved beforehand: no allocation here
        }
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The members whose bytes are the interpreter's: plain data, compared byte by byte. A member is
// named rather than placed, so that two trees whose state is laid out differently still compare.
struct Member {
    const char* name;
    std::size_t offset;
    std::size_t size;
    // A part of the member that is no setting (a cache kept beside the data), left out of the
    // digests: its bytes are skipped and the bytes after it are placed as if it were not there,
    // so that a cache added or changed leaves the committed digest as it was.
    std::size_t hole = 0;
    std::size_t hole_size = 0;

    // The place of byte `at` (relative to the member) in the digest; false inside the hole.
    bool Place(std::size_t at, std::size_t& place) const {
        if (hole_size != 0 && at >= hole && at < hole + hole_size) return false;
        place = hole_size != 0 && at >= hole + hole_size ? at - hole_size : at;
        return true;
    }
    std::size_t DigestSize() const { return size - hole_size; }
};

#define QZS_DIFF_MEMBER(m)                                                                         \
    if constexpr (std::is_trivially_copyable_v<decltype(std::declval<qzs::ProgrammingState>().m)>) \
        members.push_back({#m,                                                                     \
                           static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(&s.m) -  \
                                                    reinterpret_cast<const std::uint8_t*>(&s)),    \
                           sizeof(s.m)});

// The relinks' cache inside the image is not the interpreter's data; a tree without one (the
// driver also builds older trees) has no hole.
template <class Image>
void LeaveOutCache(const Image& image, Member& member) {
    if constexpr (requires { image.speed_dial_chain_check; }) {
        member.hole = static_cast<std::size_t>(
            reinterpret_cast<const std::uint8_t*>(&image.speed_dial_chain_check) -
            reinterpret_cast<const std::uint8_t*>(&image));
        // To the next member, with the padding the cache brought.
        member.hole_size = static_cast<std::size_t>(
            reinterpret_cast<const std::uint8_t*>(&image.counters_009) -
            reinterpret_cast<const std::uint8_t*>(&image.speed_dial_chain_check));
    }
}

std::vector<Member> PlainMembers(const qzs::ProgrammingState& s) {
    std::vector<Member> members;
    QZS_DIFF_MEMBER(image)
    QZS_DIFF_MEMBER(modified)
    QZS_DIFF_MEMBER(terminals)
    QZS_DIFF_MEMBER(key_input)
    QZS_DIFF_MEMBER(current_command)
    QZS_DIFF_MEMBER(display_characters)
    QZS_DIFF_MEMBER(keypad)
    QZS_DIFF_MEMBER(user_information)
    QZS_DIFF_MEMBER(port619_flags)
    QZS_DIFF_MEMBER(speed_dial_working_copy)
    QZS_DIFF_MEMBER(duplicate_check_flag)
    QZS_DIFF_MEMBER(duplicate_speed_dial_list)
    QZS_DIFF_MEMBER(one_touch_lock_flags)
    QZS_DIFF_MEMBER(paged_button_lock_flags)
    QZS_DIFF_MEMBER(unit_run_time)
    QZS_DIFF_MEMBER(sheet_lines)
    QZS_DIFF_MEMBER(key_sheet_lines)
    QZS_DIFF_MEMBER(replay_rejected_line)
    QZS_DIFF_MEMBER(speed_dial_fields)
    QZS_DIFF_MEMBER(speed_dial_list_counts)
    QZS_DIFF_MEMBER(dset082_digit_count)
    for (Member& member : members)
        if (std::string_view(member.name) == "image") LeaveOutCache(s.image, member);
    return members;
}

class TrackedState {
  public:
    TrackedState() {
        g_page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        g_page_count = (sizeof(qzs::ProgrammingState) + g_page_size - 1) / g_page_size;
        void* memory = mmap(nullptr, g_page_count * g_page_size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) std::abort();
        g_pages = static_cast<std::uint8_t*>(memory);
        state_ = new (memory) qzs::ProgrammingState;
        qzs::InitDataImage(*state_);
        members_ = PlainMembers(*state_);
        copy_.assign(g_pages, g_pages + g_page_count * g_page_size);
        g_dirty.assign(g_page_count, 0);
        g_dirty_list.reserve(g_page_count);
        struct sigaction action {};
        action.sa_sigaction = &OnFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigaction(SIGSEGV, &action, nullptr);
        sigaction(SIGBUS, &action, nullptr);
        mprotect(g_pages, g_page_count * g_page_size, PROT_READ);
    }

    ~TrackedState() {
        mprotect(g_pages, g_page_count * g_page_size, PROT_READ | PROT_WRITE);
        state_->~ProgrammingState();
        munmap(g_pages, g_page_count * g_page_size);
    }
    TrackedState(const TrackedState&) = delete;
    TrackedState& operator=(const TrackedState&) = delete;

    qzs::ProgrammingState& state() { return *state_; }

    // Called after each string: the digest of every byte of a plain member that changed (member,
    // place, value; summed, so that the order in which pages are looked at does not count), the
    // copy brought up to date. A written page stays open and is compared each time while it is
    // written often (the terminal's record, the key input, the lock), so that the usual string
    // costs no fault; one left alone for a while is closed again. With a listing, each changed
    // byte is printed too.
    std::uint64_t TakeWritten(bool list) {
        std::uint64_t digest = 0;
        for (const std::size_t page : g_dirty_list) open_.push_back({page, 0});
        g_dirty_list.clear();
        std::size_t kept = 0;
        for (OpenPage& open : open_) {
            const std::size_t begin = open.page * g_page_size;
            if (std::memcmp(copy_.data() + begin, g_pages + begin, g_page_size) == 0) {
                if (++open.quiet >= kQuietStrings || open_.size() > kMaxOpenPages) {
                    g_dirty[open.page] = 0;
                    mprotect(g_pages + begin, g_page_size, PROT_READ);
                    continue;
                }
                open_[kept++] = open;
                continue;
            }
            open.quiet = 0;
            digest += PageDigest(begin, list);
            std::memcpy(copy_.data() + begin, g_pages + begin, g_page_size);
            open_[kept++] = open;
        }
        open_.resize(kept);
        return digest;
    }

    std::uint64_t ImageDigest(bool list) const {
        std::uint64_t digest = 0;
        for (std::size_t m = 0; m < members_.size(); ++m) {
            const Member& member = members_[m];
            // The member's bytes without its hole, in page-sized pieces as they are placed, so that
            // a listing narrows a difference down.
            std::vector<std::uint8_t> bytes;
            bytes.reserve(member.DigestSize());
            for (std::size_t at = 0, place = 0; at < member.size; ++at)
                if (member.Place(at, place)) bytes.push_back(g_pages[member.offset + at]);
            for (std::size_t at = 0; at < bytes.size(); at += 4096) {
                const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
                const std::uint64_t piece = DigestBytes(m, bytes.data() + at, n);
                if (list)
                    std::printf("  %s+%zu: %016llX\n", member.name, at,
                                static_cast<unsigned long long>(piece));
                digest = Mix(digest, piece);
            }
        }
        return digest;
    }

  private:
    struct OpenPage {
        std::size_t page;
        std::size_t quiet;  // strings since the page last changed
    };
    static constexpr std::size_t kQuietStrings = 256;
    static constexpr std::size_t kMaxOpenPages = 32;

    std::uint64_t PageDigest(std::size_t begin, bool list) const {
        std::uint64_t digest = 0;
        const std::size_t end = begin + g_page_size;
        for (std::size_t m = 0; m < members_.size(); ++m) {
            const Member& member = members_[m];
            const std::size_t from = std::max(begin, member.offset);
            const std::size_t to = std::min(end, member.offset + member.size);
            for (std::size_t at = from; at < to; ++at) {
                std::size_t place = 0;
                if (g_pages[at] == copy_[at] || !member.Place(at - member.offset, place)) continue;
                digest += Mix(Mix(Mix(0, m), place), g_pages[at]);
                if (list)
                    std::printf("  wrote %s+%zu: %02X -> %02X\n", member.name, at - member.offset,
                                copy_[at], g_pages[at]);
            }
        }
        return digest;
    }

    std::vector<OpenPage> open_;
    qzs::ProgrammingState* state_ = nullptr;
    std::vector<Member> members_;
    std::vector<std::uint8_t> copy_;
};

// ----- the stream -----

struct Field {
    unsigned min;
    unsigned max;
};

struct Command {
    std::string number;
    std::uint8_t kind;
    unsigned key_fields;
    std::vector<Field> fields;  // key fields first
};

std::vector<Command> Catalogue() {
    const qzs::CommandTable& table = qzs::BuiltInCommandTable();
    std::vector<Command> commands;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string number = table.NumberAt(i);
        if (number.empty()) continue;
        const qzs::CommandDescriptor& d = table[i];
        Command c{number, d.Kind(), d.KeyFieldCount(), {}};
        const unsigned count =
            std::min<unsigned>(d.KeyFieldCount() + d.DataFieldCount(), qzs::kMaxFields);
        for (unsigned f = 1; f <= count; ++f)
            c.fields.push_back({d.FieldMinDigits(f), d.FieldMaxDigits(f)});
        commands.push_back(std::move(c));
    }
    return commands;
}

class Generator {
  public:
    Generator(std::uint64_t seed, std::size_t limit) : random_(seed), limit_(limit) {}

    void Emit(const std::string& s) {
        if (count_ >= limit_ && s != "=") return;
        out_ += s;
        out_ += '\n';
        if (out_.size() > (1U << 16)) Flush();
        if (s != "=") ++count_;
    }
    void Flush() {
        std::fwrite(out_.data(), 1, out_.size(), stdout);
        out_.clear();
    }

    std::string Digits(unsigned length) {
        std::string s(length, '0');
        for (char& c : s) c = static_cast<char>('0' + Below(10));
        return s;
    }

    unsigned Below(unsigned n) { return static_cast<unsigned>(random_() % n); }

    // A string of the command with the given field texts: a key field shorter than its maximum
    // ends with '#', the data fields run on and one '#' ends the entry; a confirmation kind gets
    // its answer.
    std::string Compose(const Command& c, const std::vector<std::string>& fields) {
        std::string s = "*" + c.number;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            s += fields[f];
            if (f < c.key_fields && fields[f].size() < c.fields[f].max) s += '#';
        }
        s += '#';
        if (c.kind == 1 || c.kind == 15) {
            s += static_cast<char>('0' + Below(3));
            s += '#';
        }
        return s;
    }

    std::vector<std::string> ValidFields(const Command& c) {
        std::vector<std::string> fields;
        for (const Field& f : c.fields) fields.push_back(Digits(f.min + Below(f.max - f.min + 1)));
        return fields;
    }

    // Every value of a short field at every length up to its maximum, the others at random.
    void Exhaustive(const Command& c, std::size_t field) {
        const unsigned max = c.fields[field].max;
        unsigned top = 1;
        for (unsigned length = 0; length <= max; ++length) {
            for (unsigned v = 0; v < top; ++v) {
                std::vector<std::string> fields = ValidFields(c);
                std::string text(length, '0');
                for (unsigned i = 0, rest = v; i < length; ++i, rest /= 10)
                    text[length - 1 - i] = static_cast<char>('0' + rest % 10);
                fields[field] = text;
                Emit(Compose(c, fields));
            }
            top *= 10;
        }
    }

    // A long field at every length: its ends, their neighbours and a few values between.
    void Ends(const Command& c, std::size_t field) {
        const unsigned max = c.fields[field].max;
        for (unsigned length = 0; length <= max; ++length) {
            std::vector<std::string> texts;
            texts.emplace_back(length, '0');
            texts.emplace_back(length, '9');
            if (length > 0) {
                std::string low(length, '0');
                low.back() = '1';
                std::string high(length, '9');
                high.back() = '8';
                std::string first(length, '0');
                first.front() = '1';
                texts.push_back(low);
                texts.push_back(high);
                texts.push_back(first);
            }
            for (int i = 0; i < 20; ++i) texts.push_back(Digits(length));
            for (const std::string& text : texts) {
                std::vector<std::string> fields = ValidFields(c);
                fields[field] = text;
                Emit(Compose(c, fields));
            }
        }
    }

    // A random string of the command: mostly well formed, else with a field too short or too long,
    // a key out of place (hex letter, backspace, '*', a stray '#', a byte no key class takes), or
    // without its leading '*' (a re-entry).
    void Random(const Command& c) {
        std::vector<std::string> fields;
        for (const Field& f : c.fields) {
            const unsigned roll = Below(10);
            unsigned length = f.min + Below(f.max - f.min + 1);
            if (roll == 0) length = Below(f.max + 2);
            fields.push_back(Digits(length));
        }
        std::string s = Compose(c, fields);
        switch (Below(12)) {
            case 0: {
                // One draw after the other: the order of a call's arguments is the compiler's,
                // and every build must write the same stream.
                const unsigned at = 1 + Below(static_cast<unsigned>(s.size()));
                s.insert(at, 1, static_cast<char>('A' + Below(6)));
                break;
            }
            case 1:
                s.insert(1 + Below(static_cast<unsigned>(s.size())), 1, '\b');
                break;
            case 2:
                s.insert(1 + Below(static_cast<unsigned>(s.size())), 1, '*');
                break;
            case 3:
                s.insert(1 + Below(static_cast<unsigned>(s.size())), 1, '#');
                break;
            case 4:
                s.erase(s.size() - 1);
                break;
            case 5:
                s = s.substr(1 + c.number.size());
                break;
            case 6: {
                const unsigned at = 1 + Below(static_cast<unsigned>(s.size()));
                s.insert(at, 1, static_cast<char>(0x80 + Below(0x80)));
                break;
            }
            case 7:
                s += Digits(1 + Below(4)) + "#";
                break;
            default:
                break;
        }
        Emit(s);
    }

    std::size_t count() const { return count_; }

  private:
    std::mt19937_64 random_;
    std::string out_;
    std::size_t limit_;
    std::size_t count_ = 0;
};

// With a limit, the stream stops after that many strings (a smoke run); with a list of command
// numbers ("386,9286"), only those commands are run (a run on the commands of one slot file).
int Generate(std::uint64_t seed, std::size_t random_per_command, std::size_t limit,
             std::string_view only) {
    Generator g(seed, limit);
    for (const Command& c : Catalogue()) {
        if (g.count() >= limit) break;
        if (!only.empty() &&
            ("," + std::string(only) + ",").find("," + c.number + ",") == std::string::npos) {
            continue;
        }
        for (std::size_t f = 0; f < c.fields.size(); ++f) {
            if (c.fields[f].max <= 5)
                g.Exhaustive(c, f);
            else
                g.Ends(c, f);
        }
        for (std::size_t i = 0; i < random_per_command; ++i) g.Random(c);
        g.Emit("=");
    }
    g.Flush();
    return 0;
}

std::string Printable(std::string_view s) {
    std::string out;
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

// Runs the stream; writes every record, or with a replay target prints only that one.
int Run(long long target) {
    std::ios::sync_with_stdio(false);
    TrackedState tracked;
    std::vector<Record> out;
    out.reserve(4096);
    auto flush = [&] {
        if (!out.empty()) std::fwrite(out.data(), sizeof(Record), out.size(), stdout);
        out.clear();
    };
    long long index = 0;
    std::size_t strings = 0;
    std::size_t since_image = 0;
    std::string line;
    auto image = [&] {
        const bool show = index == target;
        if (show) std::printf("record %lld: image after %zu strings\n", index, strings);
        const Record r{kImageRecord, 0, tracked.ImageDigest(show), strings};
        if (target < 0) out.push_back(r);
        since_image = 0;
        return index++ == target;
    };
    while (std::getline(std::cin, line)) {
        if (line == "=") {
            if (image()) return 0;
            continue;
        }
        const bool show = index == target;
        const qzs::CommandRun run = qzs::RunCommandForResult(tracked.state(), kTerminal, line);
        if (show)
            std::printf("record %lld: string %zu \"%s\"\n  answer %u\n  line \"%s\"\n", index,
                        strings, Printable(line).c_str(), static_cast<unsigned>(run.result),
                        Printable(run.line).c_str());
        const Record r{
            kStringRecord, static_cast<std::uint32_t>(run.result),
            DigestBytes(static_cast<std::uint64_t>(run.result),
                        reinterpret_cast<const std::uint8_t*>(run.line.data()), run.line.size()),
            tracked.TakeWritten(show)};
        if (target < 0) out.push_back(r);
        if (index++ == target) return 0;
        ++strings;
        if (++since_image == kImageEvery && image()) return 0;
        if (out.size() >= 4096) flush();
    }
    flush();
    std::fflush(stdout);
    return target < 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "gen" && argc >= 4 && argc <= 6) {
        const std::size_t limit = argc >= 5 ? std::strtoull(argv[4], nullptr, 10) : 0;
        return Generate(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                        limit == 0 ? SIZE_MAX : limit, argc == 6 ? argv[5] : "");
    }
    if (mode == "run" && argc == 2) return Run(-1);
    if (mode == "replay" && argc == 3) return Run(std::strtoll(argv[2], nullptr, 10));
    std::fprintf(stderr,
                 "usage: %s gen SEED RANDOM_PER_COMMAND [LIMIT [ONLY]] | run | replay RECORD\n",
                 argv[0]);
    return 2;
}
