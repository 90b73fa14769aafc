#include <cups/cups.h>
#include <cups/ipp.h>
#include <cups/ppd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/printing/cups_module.h"
#include "platform/printing/printers.h"

namespace plat {

namespace {

PrinterInfo FromDest(const cups_dest_t& dest) {
    PrinterInfo info;
    info.name = dest.name ? dest.name : "";
    if (dest.instance) info.name += std::string("/") + dest.instance;
    if (const char* model =
            cupsGetOption("printer-make-and-model", dest.num_options, dest.options)) {
        info.makeAndModel = model;
    }
    if (const char* uri = cupsGetOption("device-uri", dest.num_options, dest.options)) {
        info.deviceUri = uri;
    }
    // A class prints through its members, not to a device of its own (the scheduler gives it
    // file:///dev/null); where its jobs go is the class.
    if (const char* type = cupsGetOption("printer-type", dest.num_options, dest.options);
        type != nullptr && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_CLASS) != 0) {
        info.deviceUri = dest.name ? dest.name : "";
    }
    info.isDefault = dest.is_default != 0;
    return info;
}

struct DestDeleter {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct InfoDeleter {
    void operator()(cups_dinfo_t* d) const { cupsFreeDestInfo(d); }
};
struct IppDeleter {
    void operator()(ipp_t* p) const { ippDelete(p); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoDeleter>;
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// How long a call waits on the scheduler: for a listing, a queue's attributes or a job's state
// and control, and for the transfer of a document.
constexpr double kAskSeconds = 5;
constexpr double kTransferSeconds = 30;

// The transfer's bound. Tests that stop the scheduler in the middle of a document set a shorter
// one in QZS_TESTS_TRANSFER_SECONDS, so that a row does not wait the product's half minute; the
// product never sets it, and nothing longer than the product's bound is taken.
double TransferSeconds() {
    static const double seconds = [] {
        const char* text = std::getenv("QZS_TESTS_TRANSFER_SECONDS");
        const double v = text != nullptr ? std::strtod(text, nullptr) : 0;
        return v >= 2 && v <= kTransferSeconds ? v : kTransferSeconds;
    }();
    return seconds;
}

// How often libcups asks whether to go on waiting while nothing arrives.
constexpr double kPollSeconds = 0.1;
// What a single libcups call may still take once a wait in it has been given up. After sending
// each request libcups waits a fixed second for "100 Continue", a wait no callback reaches, and
// then one poll before it asks; a call of several requests (a listing asks for the default, then
// for the queues) sends the next one even after the previous one was given up. Each wait is given
// up this much before the bound, so that the call as a whole ends within it.
constexpr double kUnreachedSeconds = 1 + 2 * kPollSeconds;

// A connection of our own to the scheduler for one use, every wait on it under one deadline
// counted from when the use began.
// A scheduler that accepts and then never answers (stopped, hung, a stranger on its port) would
// otherwise hold the caller without end; past the deadline the call fails as one to a scheduler
// that is not running does. libcups 2.4 also answers the localisation calls
// (cupsLocalizeDestMedia, cupsLocalizeDestValue) only on a connection of one's own, never on
// CUPS_HTTP_DEFAULT.
class Connection {
  public:
    explicit Connection(double seconds) : budget_(seconds - kUnreachedSeconds) {
        Renew();
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             static_cast<int>(budget_ * 1000), nullptr);
        if (http_ != nullptr) httpSetTimeout(http_, kPollSeconds, &Connection::KeepWaiting, this);
    }
    ~Connection() {
        if (http_ != nullptr) httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* get() const { return http_; }
    // Connected, and no wait has run past the deadline: what the calls on it answered can be
    // trusted.
    bool Answers() const { return http_ != nullptr && !timedOut_.load(); }
    // A transfer that moves on gets its whole bound again from here.
    void Renew() {
        deadline_.store(std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(budget_)));
    }

  private:
    // Called by libcups whenever a wait has gone kPollSeconds without a byte; once the deadline
    // has passed every wait on the connection is given up at its first ask, so no request libcups
    // sends after that gets more time.
    static int KeepWaiting(http_t*, void* self) {
        auto* c = static_cast<Connection*>(self);
        if (!c->timedOut_.load() && std::chrono::steady_clock::now() < c->deadline_.load()) {
            return 1;
        }
        c->timedOut_.store(true);
        return 0;
    }

    double budget_;
    http_t* http_ = nullptr;
    std::atomic<std::chrono::steady_clock::time_point> deadline_{};
    std::atomic<bool> timedOut_{false};
};

// A destination of the scheduler's list (with the user's instances and defaults), copied out of
// it: "queue/instance" names an instance of a queue, an empty name the default destination.
// The list is asked for on the given connection: cupsGetNamedDest asks for the default
// destination on libcups' own connection, whose waits no bound of ours reaches.
DestPtr NamedDest(const std::string& printer, http_t* http) {
    const auto slash = printer.find('/');
    const std::string queue = printer.substr(0, slash);
    const std::string instance = slash == std::string::npos ? "" : printer.substr(slash + 1);
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    cups_dest_t* found = cupsGetDest(queue.empty() ? nullptr : queue.c_str(),
                                     instance.empty() ? nullptr : instance.c_str(), count, dests);
    cups_dest_t* copy = nullptr;
    if (found != nullptr && cupsCopyDest(found, 0, &copy) != 1) copy = nullptr;
    cupsFreeDests(count, dests);
    return DestPtr(copy);
}

// The IPP keyword a PPD's InputSlot keyword becomes on the queue, as the scheduler makes it:
// lower case, words and numbers apart ("Tray1" "tray-1", "LargeCapacity" "large-capacity").
std::string IppKeywordOf(const std::string& ppd) {
    std::string out;
    for (size_t i = 0; i < ppd.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ppd[i]);
        const unsigned char prev = i > 0 ? static_cast<unsigned char>(ppd[i - 1]) : 0;
        if (!std::isalnum(c)) {
            if (!out.empty() && out.back() != '-') out += '-';
            continue;
        }
        const bool newWord = i > 0 && ((std::isdigit(c) && std::isalpha(prev)) ||
                                       (std::isupper(c) && std::islower(prev)));
        if (newWord && !out.empty() && out.back() != '-') out += '-';
        out += static_cast<char>(std::tolower(c));
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// The names a driver queue's PPD gives its papers and trays, translated for the user's locale
// by the PPD's own translations: the scheduler's strings for the queue do not carry them. A
// name equal to its keyword is no name (empty). Papers by their size in 0.01 mm.
struct PpdNames {
    struct Paper {
        int32_t width;
        int32_t length;
        std::string keyword;
        std::string name;  // empty when the PPD names it only by its keyword
    };
    std::vector<Paper> papers;
    std::map<std::string, std::string> sources;  // by IPP keyword

    // The name of the PPD paper of this size (within 0.05 mm) whose keyword libcups maps to
    // the media name if there is one, else of the first of that size; empty for none.
    std::string PaperName(const std::string& media, int32_t width, int32_t length) const {
        const Paper* bySize = nullptr;
        for (const auto& p : papers) {
            if (std::abs(p.width - width) > 5 || std::abs(p.length - length) > 5) continue;
            pwg_media_t* pwg = pwgMediaForPPD(p.keyword.c_str());
            if (pwg != nullptr && pwg->pwg != nullptr && media == pwg->pwg) return p.name;
            if (bySize == nullptr) bySize = &p;
        }
        return bySize != nullptr ? bySize->name : std::string();
    }
};

// The PPD interface is deprecated in libcups, yet a driver queue's own names live only there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
PpdNames ReadPpdNames(http_t* http, const std::string& queue) {
    PpdNames names;
    char path[1024] = "";
    time_t modified = 0;
    if (cupsGetPPD3(http, queue.c_str(), &modified, path, sizeof path) != HTTP_STATUS_OK) {
        return names;
    }
    ppd_file_t* ppd = ppdOpenFile(path);
    ::unlink(path);
    if (ppd == nullptr) return names;
    ppdLocalize(ppd);
    if (ppd_option_t* sizes = ppdFindOption(ppd, "PageSize")) {
        for (int i = 0; i < sizes->num_choices; ++i) {
            const ppd_choice_t& c = sizes->choices[i];
            ppd_size_t* size = ppdPageSize(ppd, c.choice);
            if (size == nullptr) continue;
            const bool named = std::strcmp(c.choice, c.text) != 0 && c.text[0] != '\0';
            names.papers.push_back({static_cast<int32_t>(std::lround(size->width * 2540.0 / 72.0)),
                                    static_cast<int32_t>(std::lround(size->length * 2540.0 / 72.0)),
                                    c.choice, named ? c.text : ""});
        }
    }
    if (ppd_option_t* slots = ppdFindOption(ppd, "InputSlot")) {
        for (int i = 0; i < slots->num_choices; ++i) {
            const ppd_choice_t& c = slots->choices[i];
            if (std::strcmp(c.choice, c.text) == 0 || c.text[0] == '\0') continue;
            names.sources.emplace(IppKeywordOf(c.choice), c.text);
        }
    }
    ppdClose(ppd);
    return names;
}
#pragma GCC diagnostic pop

// Whether a name libcups made for a size is only the size written out ("210 x 297 mm",
// "8.5 x 11 \""), which it answers where the queue has no name.
bool IsWrittenSize(const char* name) {
    if (name == nullptr) return true;
    const std::string s = name;
    const auto x = s.find(" x ");
    if (x == std::string::npos || x == 0) return false;
    return std::strspn(s.c_str(), "0123456789.") == x;
}

// Options of the user's defaults (lpoptions) that a job takes, as lp applies them; the rest of
// what a destination carries describes the printer.
bool IsUserJobOption(const char* name) {
    static const char* const kPrinterPrefixes[] = {"printer-", "marker-", "member-"};
    for (const char* prefix : kPrinterPrefixes) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return false;
    }
    return std::strcmp(name, "device-uri") != 0 && std::strcmp(name, "auth-info-required") != 0;
}

// Whether a user default (lpoptions) stands for an option the job sets itself. A driver's own
// name (PageSize=B5, InputSlot=Tray2) outranks the IPP one at the scheduler, so passed beside
// the job's media it would print the pages on the user's default paper instead of their own.
bool CoveredByJob(const char* name, const JobOptions& job) {
    static const struct {
        const char* ipp;
        const char* ppd;
    } kSame[] = {
        {"media", "PageSize"},
        {"media", "PageRegion"},
        {"media", "media-col"},
        {"media-source", "InputSlot"},
        {"media-source", "media-col"},
        {"print-color-mode", "ColorModel"},
        {"printer-resolution", "Resolution"},
        {"print-quality", "cupsPrintQuality"},
    };
    const auto sets = [&](const char* option) {
        return std::any_of(job.begin(), job.end(),
                           [&](const auto& o) { return o.first == option; });
    };
    for (const auto& s : kSame) {
        if (strcasecmp(name, s.ppd) == 0 && sets(s.ipp)) return true;
    }
    return false;
}

// The job's options as the scheduler takes them. A tray is no job attribute of its own but a
// member of media-col, the only place a scheduler looks for it (a lone media-source never
// reaches the printer); it goes there beside the paper's size, and the media name stays for
// queues that read only that.
int AddJobOptions(const JobOptions& options, cups_option_t** opts) {
    int count = 0;
    std::string media, source;
    for (const auto& [name, value] : options) {
        if (name == "media-source") {
            source = value;
            continue;
        }
        if (name == "media") media = value;
        count = cupsAddOption(name.c_str(), value.c_str(), count, opts);
    }
    if (source.empty()) return count;
    std::string col = "{";
    pwg_media_t* pwg = media.empty() ? nullptr : pwgMediaForPWG(media.c_str());
    if (pwg == nullptr && !media.empty()) pwg = pwgMediaForPPD(media.c_str());
    if (pwg != nullptr && pwg->width > 0 && pwg->length > 0) {
        col += "media-size={x-dimension=" + std::to_string(pwg->width) +
               " y-dimension=" + std::to_string(pwg->length) + "} ";
    }
    col += "media-source=" + source + "}";
    return cupsAddOption("media-col", col.c_str(), count, opts);
}

std::vector<std::string> Strings(ipp_attribute_t* attr) {
    std::vector<std::string> out;
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
        if (const char* s = ippGetString(attr, i, nullptr)) out.emplace_back(s);
    }
    return out;
}

// The smallest margin the destination supports along one edge (0.01 mm), 0 when it says none.
int32_t SmallestMargin(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* name) {
    ipp_attribute_t* attr = cupsFindDestSupported(http, dest, info, name);
    int32_t best = INT_MAX;
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
        best = std::min(best, static_cast<int32_t>(ippGetInteger(attr, i)));
    }
    return best == INT_MAX ? 0 : best;
}

PrintError FromIppStatus(ipp_status_t status) {
    switch (status) {
        case IPP_STATUS_OK:
        case IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED:
        case IPP_STATUS_OK_CONFLICTING:
            return PrintError::kOk;
        case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
        case IPP_STATUS_ERROR_TOO_MANY_JOBS:
        case IPP_STATUS_ERROR_BUSY:
            return PrintError::kQueueFull;
        case IPP_STATUS_ERROR_REQUEST_ENTITY:
            return PrintError::kNoSpace;
        case IPP_STATUS_ERROR_NOT_FOUND:
            return PrintError::kNoSuchJob;
        default:
            return PrintError::kFailed;
    }
}

// A job name is at most 255 bytes (IPP name); a longer one is cut on a character boundary, not
// refused (the scheduler then names the job "Untitled").
std::string JobName(const std::string& title) {
    if (title.size() <= 255) return title;
    size_t end = 255;
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
    return title.substr(0, end);
}

std::string JobUri(int32_t jobId) {
    return "ipp://localhost/jobs/" + std::to_string(jobId);
}

// The job must belong to the named queue, a printer's or a class's: a job id of another queue
// is no job of this printer.
bool JobOnQueue(ipp_t* response, const std::string& printer) {
    ipp_attribute_t* attr = ippFindAttribute(response, "job-printer-uri", IPP_TAG_URI);
    const char* uri = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    if (uri == nullptr) return true;
    const std::string queue = printer.substr(0, printer.find('/'));
    const std::string u = uri;
    const auto endsWith = [&](const std::string& tail) {
        return u.size() >= tail.size() && u.compare(u.size() - tail.size(), tail.size(), tail) == 0;
    };
    return endsWith("/printers/" + queue) || endsWith("/classes/" + queue);
}

// What a failed job call on a connection answers: a scheduler that stopped answering fails it
// as one that is not running.
PrintError Failed(const Connection& http, PrintError e) {
    if (!http.Answers()) return PrintError::kFailed;
    return e == PrintError::kOk ? PrintError::kFailed : e;
}

// Whether a printer takes a paper: one of its own of that name or size (within 0.05 mm), or a
// size within its custom range.
bool Takes(const PrinterCapabilities& printer, const MediaInfo& paper) {
    for (const MediaInfo& m : printer.media) {
        if (m.media == paper.media ||
            (std::abs(m.width - paper.width) <= 5 && std::abs(m.length - paper.length) <= 5)) {
            return true;
        }
    }
    return printer.customMaxWidth > 0 && paper.width >= printer.customMinWidth &&
           paper.width <= printer.customMaxWidth && paper.length >= printer.customMinLength &&
           paper.length <= printer.customMaxLength;
}

// A class's papers, trays and custom range from its members': what all of them take. The
// papers come in the members' order, each once; a default stays when every member takes it.
void TakeCommonToMembers(const std::vector<PrinterCapabilities>& members,
                         PrinterCapabilities* caps) {
    const auto byAll = [&](const MediaInfo& paper) {
        return std::all_of(members.begin(), members.end(),
                           [&](const PrinterCapabilities& m) { return Takes(m, paper); });
    };
    std::vector<MediaInfo> media;
    for (const PrinterCapabilities& m : members) {
        for (const MediaInfo& paper : m.media) {
            const bool listed = std::any_of(media.begin(), media.end(), [&](const MediaInfo& x) {
                return x.media == paper.media || (std::abs(x.width - paper.width) <= 5 &&
                                                  std::abs(x.length - paper.length) <= 5);
            });
            if (!listed && byAll(paper)) media.push_back(paper);
        }
    }
    caps->media = std::move(media);
    const std::string& firstDefault = members.front().defaultMedia;
    caps->defaultMedia.clear();
    for (const MediaInfo& m : caps->media) {
        if (m.media == firstDefault) caps->defaultMedia = firstDefault;
    }

    caps->sources.clear();
    for (const MediaSourceInfo& source : members.front().sources) {
        const bool everywhere =
            std::all_of(members.begin(), members.end(), [&](const PrinterCapabilities& m) {
                return std::any_of(
                    m.sources.begin(), m.sources.end(),
                    [&](const MediaSourceInfo& x) { return x.keyword == source.keyword; });
            });
        if (everywhere) caps->sources.push_back(source);
    }
    caps->defaultSource.clear();
    for (const MediaSourceInfo& s : caps->sources) {
        if (s.keyword == members.front().defaultSource) caps->defaultSource = s.keyword;
    }

    caps->customMinWidth = caps->customMinLength = caps->customMaxWidth = caps->customMaxLength = 0;
    caps->customMargins = MediaInfo{};
    const bool allCustom =
        std::all_of(members.begin(), members.end(),
                    [](const PrinterCapabilities& m) { return m.customMaxWidth > 0; });
    if (allCustom) {
        int32_t minW = 0, minL = 0, maxW = INT_MAX, maxL = INT_MAX;
        MediaInfo margins;
        for (const PrinterCapabilities& m : members) {
            minW = std::max(minW, m.customMinWidth);
            minL = std::max(minL, m.customMinLength);
            maxW = std::min(maxW, m.customMaxWidth);
            maxL = std::min(maxL, m.customMaxLength);
            margins.left = std::max(margins.left, m.customMargins.left);
            margins.top = std::max(margins.top, m.customMargins.top);
            margins.right = std::max(margins.right, m.customMargins.right);
            margins.bottom = std::max(margins.bottom, m.customMargins.bottom);
        }
        if (minW <= maxW && minL <= maxL) {
            caps->customMinWidth = minW;
            caps->customMinLength = minL;
            caps->customMaxWidth = maxW;
            caps->customMaxLength = maxL;
            caps->customMargins = margins;
        }
    }
}

// The job attribute that marks a job with its attempt: the scheduler keeps an attribute it does
// not know with the job and answers it to Get-Jobs, while the job's name stays the host's.
constexpr char kAttemptAttribute[] = "qzs-attempt";

// A mark no other attempt of any process has: the process, the moment and a count.
std::string NewAttemptMark() {
    static std::atomic<unsigned> count{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "-" +
           std::to_string(count.fetch_add(1));
}

ipp_t* JobRequest(ipp_op_t op, int32_t jobId) {
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 JobUri(jobId).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// Cancel-Job on a connection; what the scheduler answered, kFailed when it did not.
PrintError CancelOn(const Connection& http, int32_t jobId) {
    IppPtr response(cupsDoRequest(http.get(), JobRequest(IPP_OP_CANCEL_JOB, jobId), "/jobs/"));
    const PrintError e = FromIppStatus(cupsLastError());
    return http.Answers() ? e : PrintError::kFailed;
}

// The id of this user's unfinished job that carries the mark: 0 when the scheduler knows none,
// -1 when it did not answer.
int32_t FindMarkedJob(const Connection& http, const std::string& mark) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                 "not-completed");
    static const char* const kWanted[] = {"job-id", kAttemptAttribute};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kWanted);
    IppPtr response(cupsDoRequest(http.get(), request, "/"));
    if (!http.Answers() || !response) return -1;
    if (FromIppStatus(cupsLastError()) != PrintError::kOk) {
        return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? 0 : -1;
    }
    int32_t id = 0;
    bool marked = false;
    // The jobs come one after another, each starting with its job-id.
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a != nullptr;
         a = ippNextAttribute(response.get())) {
        const char* name = ippGetName(a);
        if (name == nullptr) {
            if (marked && id > 0) return id;
            id = 0;
            marked = false;
            continue;
        }
        if (std::strcmp(name, "job-id") == 0) id = ippGetInteger(a, 0);
        if (std::strcmp(name, kAttemptAttribute) == 0) {
            const char* value = ippGetString(a, 0, nullptr);
            marked = value != nullptr && mark == value;
        }
    }
    return marked && id > 0 ? id : 0;
}

// The jobs this process must see gone, and those it made held.
//
// Every job is made held (job-hold-until=indefinite) and released only once the scheduler has
// taken its document whole, so that a job whose print is reported failed never prints. A job
// that fails before its release, or that its program cancels, is never released by anyone here
// and is cancelled; when the cancel cannot reach the scheduler, a thread of its own tries again
// every second while the program lives. A Create-Job that the scheduler handles only after the
// call gave up makes a job whose id was never learned: each job carries a mark of its attempt
// (kAttemptAttribute), and that job is searched for by it and cancelled.
//
// The program's end waits for the attempt in flight only (one ask: kAskSeconds at most), and
// names on stderr every job it leaves. None of them prints: each is held (or has no document),
// and stays in the queue until the scheduler's own time-out or a cancel removes it.
class HeldJobs {
  public:
    static HeldJobs& Get() {
        static HeldJobs jobs;
        return jobs;
    }
    HeldJobs(const HeldJobs&) = delete;
    HeldJobs& operator=(const HeldJobs&) = delete;

    ~HeldJobs() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
        for (const Task& t : tasks_) {
            if (t.job > 0) {
                std::fprintf(stderr,
                             "qzs: print job %s-%d is left held on the print server (it will "
                             "not print); remove it with: cancel %s-%d\n",
                             Queue(t.printer).c_str(), t.job, Queue(t.printer).c_str(), t.job);
            } else {
                std::fprintf(stderr,
                             "qzs: a print job on %s that the print server made after it stopped "
                             "answering may be left held (it will not print); its %s is %s\n",
                             Queue(t.printer).c_str(), kAttemptAttribute, t.mark.c_str());
            }
        }
    }

    // A job made held, to be released by Release alone.
    void Made(const std::string& printer, int32_t job) {
        std::lock_guard guard(lock_);
        held_.insert({Queue(printer), job});
    }
    bool IsHeld(const std::string& printer, int32_t job) {
        std::lock_guard guard(lock_);
        return held_.count({Queue(printer), job}) != 0;
    }
    // The job's release begins: false when it was refused meanwhile (it is cancelled then).
    bool StartRelease(const std::string& printer, int32_t job) {
        std::lock_guard guard(lock_);
        return held_.erase({Queue(printer), job}) != 0 &&
               refused_.count({Queue(printer), job}) == 0;
    }
    // Its program wants the job gone: it is never released from here on. True when it is still
    // held (it cannot print, cancelled or not).
    bool Refuse(const std::string& printer, int32_t job) {
        std::lock_guard guard(lock_);
        refused_.insert({Queue(printer), job});
        return held_.count({Queue(printer), job}) != 0;
    }
    // Whether the thread of this class has the job's cancel in hand.
    bool Cancelling(const std::string& printer, int32_t job) {
        std::lock_guard guard(lock_);
        return std::any_of(tasks_.begin(), tasks_.end(), [&](const Task& t) {
            return t.job == job && Queue(t.printer) == Queue(printer);
        });
    }
    // Takes back the job's cancel while it waits for this class's thread, for its caller to make
    // now: true when there was one.
    bool TakeQueued(const std::string& printer, int32_t job) {
        std::lock_guard guard(lock_);
        const auto first = std::remove_if(tasks_.begin(), tasks_.end(), [&](const Task& t) {
            return t.job == job && Queue(t.printer) == Queue(printer);
        });
        const bool taken = first != tasks_.end();
        tasks_.erase(first, tasks_.end());
        return taken;
    }
    // The job goes, now or once the scheduler answers again; never released meanwhile.
    void CancelLater(const std::string& printer, int32_t job) {
        Refuse(printer, job);
        if (!Cancelling(printer, job)) Add({printer, job, {}, 0});
    }
    // A job with this mark that the scheduler may make later goes once it is found.
    void FindLater(const std::string& printer, const std::string& mark) {
        Add({printer, 0, mark, 0});
    }

  private:
    HeldJobs() = default;

    struct Task {
        std::string printer;
        int32_t job = 0;   // the job to cancel; 0 while it is searched for by its mark
        std::string mark;  // the attempt's mark of a job whose id was never learned
        int misses = 0;    // answered searches that found no job with the mark
    };

    static std::string Queue(const std::string& printer) {
        return printer.substr(0, printer.find('/'));
    }

    void Add(Task task) {
        {
            std::lock_guard guard(lock_);
            if (stop_) return;
            tasks_.push_back(std::move(task));
            if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
        }
        wake_.notify_all();
    }

    void Run() {
        std::unique_lock guard(lock_);
        while (!stop_) {
            if (tasks_.empty()) {
                wake_.wait(guard);
                continue;
            }
            Task task = std::move(tasks_.front());
            tasks_.erase(tasks_.begin());
            guard.unlock();
            const bool done = Attempt(task);
            guard.lock();
            if (done) continue;
            tasks_.push_back(std::move(task));
            wake_.wait_for(guard, std::chrono::seconds(1), [this] { return stop_; });
        }
    }

    // One try at a task: true when it is done with.
    static bool Attempt(Task& task) {
        Connection http(kAskSeconds);
        if (http.get() == nullptr) return false;
        if (task.job <= 0) {
            const int32_t found = FindMarkedJob(http, task.mark);
            if (found < 0) return false;
            // The scheduler may answer this search before it works through the Create-Job it
            // held when it stopped: three answered searches a second apart find nothing before
            // the job is taken as never made.
            if (found == 0) return ++task.misses >= 3;
            task.job = found;
        }
        // Whatever the scheduler answers ends the task: a job it no longer knows, or one that
        // has ended, is as good as cancelled.
        CancelOn(http, task.job);
        return http.Answers();
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::vector<Task> tasks_;
    std::set<std::pair<std::string, int32_t>> held_;     // made held, not yet released
    std::set<std::pair<std::string, int32_t>> refused_;  // never to be released
    std::thread worker_;
};

// The calls themselves, on the thread that makes them.
class CupsCalls : public PrinterSystem {
  public:
    bool ListPrinters(std::vector<PrinterInfo>* out) override {
        out->clear();
        Connection http(kAskSeconds);
        if (http.get() == nullptr) return false;
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(http.get(), &dests);
        const ipp_status_t status = cupsLastError();
        std::vector<PrinterInfo> printers;
        for (int i = 0; i < count; ++i) printers.push_back(FromDest(dests[i]));
        cupsFreeDests(count, dests);
        if (!http.Answers()) return false;
        // A scheduler without queues answers "not found"; any other error is no answer.
        if (count == 0 && status > IPP_STATUS_OK_CONFLICTING &&
            status != IPP_STATUS_ERROR_NOT_FOUND) {
            return false;
        }
        *out = std::move(printers);
        return true;
    }

    bool DefaultPrinter(std::string* name) override {
        Connection http(kAskSeconds);
        if (http.get() == nullptr) return false;
        DestPtr dest = NamedDest("", http.get());
        if (!dest || !http.Answers() || dest->name == nullptr) return false;
        *name = dest->name;
        if (dest->instance != nullptr) *name += std::string("/") + dest->instance;
        return true;
    }

    bool ReadCapabilities(const std::string& printer, PrinterCapabilities* out) override {
        return ReadCapabilities(printer, out, 0);
    }

    bool ReadCapabilities(const std::string& printer, PrinterCapabilities* out, int depth) {
        Connection http(kAskSeconds);
        http_t* h = http.get();
        if (h == nullptr) return false;
        DestPtr dest = NamedDest(printer, h);
        if (!dest) return false;
        InfoPtr info(cupsCopyDestInfo(h, dest.get()));
        if (!info || !http.Answers()) return false;
        cups_dest_t* d = dest.get();
        cups_dinfo_t* di = info.get();
        PrinterCapabilities caps;
        const PpdNames ppd = ReadPpdNames(h, printer.substr(0, printer.find('/')));
        if (!http.Answers()) return false;

        const int media = cupsGetDestMediaCount(h, d, di, CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < media; ++i) {
            cups_size_t size{};
            if (!cupsGetDestMediaByIndex(h, d, di, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
                continue;
            }
            MediaInfo m;
            m.media = size.media;
            // The queue's own name: its PPD's (translated) or its IPP strings'; where it has
            // none the name stays empty and the coding of the papers names the paper.
            m.name = ppd.PaperName(size.media, size.width, size.length);
            if (m.name.empty()) {
                const char* local =
                    cupsLocalizeDestMedia(h, d, di, CUPS_MEDIA_FLAGS_DEFAULT, &size);
                if (!IsWrittenSize(local) && std::strcmp(local, size.media) != 0) m.name = local;
            }
            m.width = size.width;
            m.length = size.length;
            m.left = size.left;
            m.top = size.top;
            m.right = size.right;
            m.bottom = size.bottom;
            // The same paper may come once per margin variant; the first is kept.
            const bool seen = std::any_of(caps.media.begin(), caps.media.end(),
                                          [&](const MediaInfo& x) { return x.media == m.media; });
            if (!seen) caps.media.push_back(std::move(m));
        }
        // The destination's media-default; libcups' own default query answers Letter for any
        // queue without a "media" option.
        if (ipp_attribute_t* a = cupsFindDestDefault(h, d, di, "media")) {
            if (const char* s = ippGetString(a, 0, nullptr)) caps.defaultMedia = s;
        }

        for (const auto& value : Strings(cupsFindDestSupported(h, d, di, "media"))) {
            pwg_media_t* pwg = nullptr;
            if (value.rfind("custom_min_", 0) == 0 && (pwg = pwgMediaForPWG(value.c_str()))) {
                caps.customMinWidth = pwg->width;
                caps.customMinLength = pwg->length;
            } else if (value.rfind("custom_max_", 0) == 0 &&
                       (pwg = pwgMediaForPWG(value.c_str()))) {
                caps.customMaxWidth = pwg->width;
                caps.customMaxLength = pwg->length;
            }
        }
        if (caps.customMaxWidth == 0 || caps.customMinWidth == 0) {
            caps.customMinWidth = caps.customMinLength = 0;
            caps.customMaxWidth = caps.customMaxLength = 0;
        } else {
            caps.customMargins.left = SmallestMargin(h, d, di, "media-left-margin");
            caps.customMargins.top = SmallestMargin(h, d, di, "media-top-margin");
            caps.customMargins.right = SmallestMargin(h, d, di, "media-right-margin");
            caps.customMargins.bottom = SmallestMargin(h, d, di, "media-bottom-margin");
        }

        for (const auto& keyword : Strings(cupsFindDestSupported(h, d, di, "media-source"))) {
            std::string name;
            if (const auto named = ppd.sources.find(keyword); named != ppd.sources.end()) {
                name = named->second;
            } else if (const char* local =
                           cupsLocalizeDestValue(h, d, di, "media-source", keyword.c_str());
                       local != nullptr && keyword != local) {
                name = local;
            }
            caps.sources.push_back({keyword, name});
        }
        if (ipp_attribute_t* a = cupsFindDestDefault(h, d, di, "media-source")) {
            if (const char* s = ippGetString(a, 0, nullptr)) caps.defaultSource = s;
        } else if (ipp_attribute_t* col = cupsFindDestDefault(h, d, di, "media-col")) {
            // Schedulers that give no media-source-default keep it in the default media-col.
            ipp_attribute_t* src =
                ippFindAttribute(ippGetCollection(col, 0), "media-source", IPP_TAG_ZERO);
            if (const char* s = src ? ippGetString(src, 0, nullptr) : nullptr) {
                caps.defaultSource = s;
            }
        }

        if (ipp_attribute_t* a = cupsFindDestSupported(h, d, di, "printer-resolution")) {
            for (int i = 0; i < ippGetCount(a); ++i) {
                int y = 0;
                ipp_res_t units = IPP_RES_PER_INCH;
                const int x = ippGetResolution(a, i, &y, &units);
                if (units == IPP_RES_PER_CM) {
                    caps.resolutions.push_back({static_cast<int32_t>(std::lround(x * 2.54)),
                                                static_cast<int32_t>(std::lround(y * 2.54))});
                } else {
                    caps.resolutions.push_back({x, y});
                }
            }
        }
        if (ipp_attribute_t* a = cupsFindDestDefault(h, d, di, "printer-resolution")) {
            int y = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int x = ippGetResolution(a, 0, &y, &units);
            caps.defaultResolution = {x, y};
        } else if (!caps.resolutions.empty()) {
            caps.defaultResolution = caps.resolutions.front();
        }

        if (ipp_attribute_t* a = cupsFindDestSupported(h, d, di, "copies")) {
            int upper = 1;
            if (ippGetValueTag(a) == IPP_TAG_RANGE) {
                ippGetRange(a, 0, &upper);
            } else if (ippGetValueTag(a) == IPP_TAG_INTEGER) {
                upper = ippGetInteger(a, 0);
            }
            caps.copiesMax = std::clamp(upper, 1, 32767);
        }

        for (const auto& mode : Strings(cupsFindDestSupported(h, d, di, "print-color-mode"))) {
            if (mode == "color") caps.color = true;
        }
        if (ipp_attribute_t* a = cupsFindDestDefault(h, d, di, "print-color-mode")) {
            const char* s = ippGetString(a, 0, nullptr);
            caps.colorDefault = s && std::strcmp(s, "color") == 0;
        }
        if (ipp_attribute_t* a = cupsFindDestDefault(h, d, di, "orientation-requested")) {
            if (ippGetValueTag(a) == IPP_TAG_ENUM) caps.orientationDefault = ippGetInteger(a, 0);
        }

        if (const char* s = cupsGetOption("printer-state", d->num_options, d->options)) {
            caps.state = std::atoi(s);
        }
        if (const char* s = cupsGetOption("printer-state-reasons", d->num_options, d->options)) {
            std::stringstream list(s);
            std::string reason;
            while (std::getline(list, reason, ',')) {
                if (!reason.empty() && reason != "none") caps.stateReasons.push_back(reason);
            }
        }
        if (const char* s =
                cupsGetOption("printer-is-accepting-jobs", d->num_options, d->options)) {
            caps.accepting = std::strcmp(s, "true") == 0 || std::strcmp(s, "1") == 0;
        }
        // A class prints on whichever of its members comes free: its papers and trays are those
        // every member takes, whatever the scheduler lists for the class itself.
        const char* type = cupsGetOption("printer-type", d->num_options, d->options);
        if (type != nullptr && (std::strtoul(type, nullptr, 10) & CUPS_PRINTER_CLASS) != 0 &&
            depth < 4) {
            std::vector<PrinterCapabilities> members;
            for (const std::string& member :
                 ClassMembers(h, printer.substr(0, printer.find('/')))) {
                PrinterCapabilities m;
                if (!member.empty() && ReadCapabilities(member, &m, depth + 1)) {
                    members.push_back(std::move(m));
                }
            }
            if (!http.Answers()) return false;
            if (!members.empty()) TakeCommonToMembers(members, &caps);
        }
        // The user's own defaults (lpoptions) come before the queue's, as lp applies them.
        ApplyUserDefaults(*d, &caps);
        *out = std::move(caps);
        return true;
    }

    // The queues of a class, none for a printer.
    static std::vector<std::string> ClassMembers(http_t* h, const std::string& queue) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", queue.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "member-names");
        IppPtr response(cupsDoRequest(h, request, "/"));
        if (!response) return {};
        return Strings(ippFindAttribute(response.get(), "member-names", IPP_TAG_NAME));
    }

    static void ApplyUserDefaults(const cups_dest_t& d, PrinterCapabilities* caps) {
        const char* media = cupsGetOption("media", d.num_options, d.options);
        if (media == nullptr) media = cupsGetOption("PageSize", d.num_options, d.options);
        if (media != nullptr) {
            // A PWG name, or a PPD or legacy name ("A4", "na-letter") of the same paper.
            pwg_media_t* pwg = pwgMediaForPWG(media);
            if (pwg == nullptr) pwg = pwgMediaForPPD(media);
            if (pwg == nullptr) pwg = pwgMediaForLegacy(media);
            for (const auto& m : caps->media) {
                if (m.media == media ||
                    (pwg != nullptr && pwg->pwg != nullptr && m.media == pwg->pwg)) {
                    caps->defaultMedia = m.media;
                    break;
                }
            }
        }
        const char* source = cupsGetOption("media-source", d.num_options, d.options);
        std::string keyword = source != nullptr ? source : "";
        if (source == nullptr) {
            if (const char* slot = cupsGetOption("InputSlot", d.num_options, d.options)) {
                keyword = IppKeywordOf(slot);
            }
        }
        for (const auto& s : caps->sources) {
            if (!keyword.empty() && s.keyword == keyword) caps->defaultSource = keyword;
        }
    }

    PrintError CreateJob(const std::string& printer, const std::string& title,
                         const JobOptions& options, int32_t* jobId) override {
        Connection http(kAskSeconds);
        if (http.get() == nullptr) return PrintError::kFailed;
        DestPtr dest = NamedDest(printer, http.get());
        if (!dest) return http.Answers() ? PrintError::kNoPrinter : PrintError::kFailed;
        InfoPtr info(cupsCopyDestInfo(http.get(), dest.get()));
        if (!info || !http.Answers()) return PrintError::kFailed;
        cups_option_t* opts = nullptr;
        int count = AddJobOptions(options, &opts);
        // Held until its document is whole (see HeldJobs). A destination that takes no held
        // job gets it as before, released as soon as its document is in; a job its caller asks
        // to be held itself is the caller's to release.
        const bool callerHolds = std::any_of(options.begin(), options.end(), [](const auto& o) {
            return o.first == "job-hold-until";
        });
        const bool hold =
            !callerHolds && cupsCheckDestSupported(http.get(), dest.get(), info.get(),
                                                   "job-hold-until", "indefinite") != 0;
        if (hold) count = cupsAddOption("job-hold-until", "indefinite", count, &opts);
        const std::string mark = NewAttemptMark();
        count = cupsAddOption(kAttemptAttribute, mark.c_str(), count, &opts);
        // The user's defaults (lpoptions: two-sided, say) for what the job does not set itself.
        const cups_dest_t& d = *dest;
        for (int i = 0; i < d.num_options; ++i) {
            const cups_option_t& o = d.options[i];
            if (IsUserJobOption(o.name) && !CoveredByJob(o.name, options) &&
                cupsGetOption(o.name, count, opts) == nullptr) {
                count = cupsAddOption(o.name, o.value, count, &opts);
            }
        }
        int id = 0;
        const ipp_status_t status = cupsCreateDestJob(http.get(), dest.get(), info.get(), &id,
                                                      JobName(title).c_str(), count, opts);
        cupsFreeOptions(count, opts);
        if (!http.Answers()) {
            // The request may still be in the scheduler's hands.
            HeldJobs::Get().FindLater(printer, mark);
            if (id > 0) HeldJobs::Get().CancelLater(printer, id);
            return PrintError::kFailed;
        }
        if (status > IPP_STATUS_OK_CONFLICTING || id <= 0) {
            const PrintError e = FromIppStatus(status);
            return Failed(http, e == PrintError::kNoSuchJob ? PrintError::kFailed : e);
        }
        if (hold) HeldJobs::Get().Made(printer, id);
        *jobId = id;
        return PrintError::kOk;
    }

    PrintError SetJobOptions(const std::string& printer, int32_t jobId,
                             const JobOptions& options) override {
        Connection http(kAskSeconds);
        if (http.get() == nullptr) return PrintError::kFailed;
        JobState current;
        if (const PrintError e = JobStateOn(http, printer, jobId, &current); e != PrintError::kOk) {
            return e;
        }
        cups_option_t* opts = nullptr;
        int count = AddJobOptions(options, &opts);
        ipp_t* request = ippNewRequest(IPP_OP_SET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                     JobUri(jobId).c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        cupsEncodeOptions2(request, count, opts, IPP_TAG_JOB);
        cupsFreeOptions(count, opts);
        IppPtr response(cupsDoRequest(http.get(), request, "/jobs/"));
        const PrintError e = FromIppStatus(cupsLastError());
        return http.Answers() ? e : PrintError::kFailed;
    }

    PrintError SubmitDocument(const std::string& printer, int32_t jobId,
                              const std::string& pdfPath) override {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pdfPath.c_str(), "rb"), std::fclose);
        if (!file) return PrintError::kFailed;
        Connection http(TransferSeconds());
        if (http.get() == nullptr) return PrintError::kFailed;
        DestPtr dest = NamedDest(printer, http.get());
        if (!dest) return http.Answers() ? PrintError::kNoPrinter : PrintError::kFailed;
        InfoPtr info(cupsCopyDestInfo(http.get(), dest.get()));
        if (!info || !http.Answers()) return PrintError::kFailed;
        if (cupsStartDestDocument(http.get(), dest.get(), info.get(), jobId, "document",
                                  CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
            HeldJobs::Get().CancelLater(printer, jobId);
            return Failed(http, FromIppStatus(cupsLastError()));
        }
        char buffer[65536];
        size_t n = 0;
        bool written = true;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
            if (cupsWriteRequestData(http.get(), buffer, n) != HTTP_STATUS_CONTINUE) {
                written = false;
                break;
            }
            http.Renew();
        }
        const ipp_status_t status = cupsFinishDestDocument(http.get(), dest.get(), info.get());
        if (!written || status > IPP_STATUS_OK_CONFLICTING || !http.Answers()) {
            // A job that failed before its release goes, and never prints meanwhile.
            HeldJobs::Get().CancelLater(printer, jobId);
            return Failed(http, FromIppStatus(status));
        }
        if (!HeldJobs::Get().IsHeld(printer, jobId)) return PrintError::kOk;
        return Release(http, printer, jobId);
    }

    PrintError CancelJob(const std::string& printer, int32_t jobId) override {
        HeldJobs& jobs = HeldJobs::Get();
        // From here on the job is never released. One still held cannot print: its cancel
        // has succeeded as far as its program is concerned, once it is in hand here.
        const bool held = jobs.Refuse(printer, jobId);
        // A cancel left for later (by a document the scheduler refused, say) and not tried yet is
        // made here, now: its caller waits for this answer, and a print it then reports failed
        // must find its job gone, not one that a thread may cancel later, or never, if the
        // program ends first.
        jobs.TakeQueued(printer, jobId);
        Connection http(kAskSeconds);
        if (http.get() == nullptr) {
            if (!held) return PrintError::kFailed;
            jobs.CancelLater(printer, jobId);
            return PrintError::kOk;
        }
        DestPtr dest = NamedDest(printer, http.get());
        PrintError e = !dest ? (http.Answers() ? PrintError::kNoPrinter : PrintError::kFailed)
                             : FromIppStatus(cupsCancelDestJob(http.get(), dest.get(), jobId));
        // Refused as a job that has ended: cancelled by the thread's try in flight, or aborted,
        // it is gone as asked. One that completed printed, and its cancel failed.
        JobState ended;
        if (dest && e != PrintError::kOk && e != PrintError::kNoSuchJob && http.Answers() &&
            JobStateOn(http, printer, jobId, &ended) == PrintError::kOk &&
            (ended.state == kJobCanceled || ended.state == kJobAborted)) {
            e = PrintError::kOk;
        }
        if (http.Answers()) return e;
        jobs.CancelLater(printer, jobId);
        return held ? PrintError::kOk : PrintError::kFailed;
    }

    bool StopRelease(const std::string& printer, int32_t jobId) override {
        return HeldJobs::Get().Refuse(printer, jobId);
    }

    PrintError GetJobState(const std::string& printer, int32_t jobId, JobState* out) override {
        Connection http(kAskSeconds);
        if (http.get() == nullptr) return PrintError::kFailed;
        const PrintError e = JobStateOn(http, printer, jobId, out);
        // Held by this process until its document is in and released, the job is still being
        // spooled to its host, not paused.
        if (e == PrintError::kOk && out->state == kJobHeld &&
            HeldJobs::Get().IsHeld(printer, jobId) &&
            std::find(out->reasons.begin(), out->reasons.end(), "job-incoming") ==
                out->reasons.end()) {
            out->reasons.emplace_back("job-incoming");
        }
        return e;
    }

    PrintError ControlJob(const std::string& printer, int32_t jobId, JobControl control) override {
        Connection http(kAskSeconds);
        if (http.get() == nullptr) return PrintError::kFailed;
        JobState current;
        if (const PrintError e = JobStateOn(http, printer, jobId, &current); e != PrintError::kOk) {
            return e;
        }
        ipp_op_t op = IPP_OP_CANCEL_JOB;
        switch (control) {
            case JobControl::kHold:
                op = IPP_OP_HOLD_JOB;
                break;
            case JobControl::kRelease:
                op = IPP_OP_RELEASE_JOB;
                break;
            case JobControl::kRestart:
                op = IPP_OP_RESTART_JOB;
                break;
            case JobControl::kCancel:
            case JobControl::kPurge:
                op = IPP_OP_CANCEL_JOB;
                break;
        }
        ipp_t* request = ippNewRequest(op);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                     JobUri(jobId).c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        if (control == JobControl::kPurge) {
            ippAddBoolean(request, IPP_TAG_OPERATION, "purge-job", 1);
        }
        IppPtr response(cupsDoRequest(http.get(), request, "/jobs/"));
        const PrintError e = FromIppStatus(cupsLastError());
        return http.Answers() ? e : PrintError::kFailed;
    }

  private:
    // Release-Job for a held job whose document the scheduler has taken whole.
    static PrintError Release(Connection& http, const std::string& printer, int32_t jobId) {
        HeldJobs& jobs = HeldJobs::Get();
        // Cancelled by its program while its document went: it stays held and goes.
        if (!jobs.StartRelease(printer, jobId)) return PrintError::kFailed;
        http.Renew();
        IppPtr response(cupsDoRequest(http.get(), JobRequest(IPP_OP_RELEASE_JOB, jobId), "/jobs/"));
        if (http.Answers()) {
            const PrintError e = FromIppStatus(cupsLastError());
            if (e == PrintError::kOk) return e;
            // Refused (cancelled from its queue meanwhile, say): it never prints.
            jobs.CancelLater(printer, jobId);
            return PrintError::kFailed;
        }
        // The release's answer did not come: the job's state tells whether it went. Held, it
        // goes; released, it prints; ended, nothing prints.
        Connection again(kAskSeconds);
        JobState state;
        if (again.get() != nullptr &&
            JobStateOn(again, printer, jobId, &state) == PrintError::kOk) {
            if (state.state == kJobHeld) {
                jobs.CancelLater(printer, jobId);
                return PrintError::kFailed;
            }
            return state.state == kJobCanceled || state.state == kJobAborted ? PrintError::kFailed
                                                                             : PrintError::kOk;
        }
        // Nothing can be learned: the print is reported failed and the job cancelled once the
        // scheduler answers, so that in all likelihood nothing prints; but a release that
        // reached it may have printed the document meanwhile, and the user is told so.
        std::fprintf(stderr,
                     "qzs: the print server did not answer whether print job %s-%d was released; "
                     "it is cancelled once the server answers, but it may have printed\n",
                     printer.substr(0, printer.find('/')).c_str(), jobId);
        jobs.CancelLater(printer, jobId);
        return PrintError::kFailed;
    }

    static PrintError JobStateOn(const Connection& http, const std::string& printer, int32_t jobId,
                                 JobState* out) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                     JobUri(jobId).c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        static const char* const kWanted[] = {"job-state", "job-state-reasons", "job-printer-uri"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                      nullptr, kWanted);
        IppPtr response(cupsDoRequest(http.get(), request, "/jobs/"));
        if (!http.Answers()) return PrintError::kFailed;
        const PrintError e = FromIppStatus(cupsLastError());
        if (e != PrintError::kOk) return e;
        if (!response || !JobOnQueue(response.get(), printer)) return PrintError::kNoSuchJob;
        JobState state;
        if (ipp_attribute_t* a = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM)) {
            state.state = ippGetInteger(a, 0);
        }
        state.reasons =
            Strings(ippFindAttribute(response.get(), "job-state-reasons", IPP_TAG_KEYWORD));
        *out = std::move(state);
        return PrintError::kOk;
    }
};

// Every call through the installed runner: a call made on a window thread waits beside it.
class CupsPrinterSystem final : public PrinterSystem {
  public:
    bool ListPrinters(std::vector<PrinterInfo>* out) override {
        return Run([&] { return calls_.ListPrinters(out); });
    }
    bool DefaultPrinter(std::string* name) override {
        return Run([&] { return calls_.DefaultPrinter(name); });
    }
    bool ReadCapabilities(const std::string& printer, PrinterCapabilities* out) override {
        return Run([&] { return calls_.ReadCapabilities(printer, out); });
    }
    PrintError CreateJob(const std::string& printer, const std::string& title,
                         const JobOptions& options, int32_t* jobId) override {
        return Run([&] { return calls_.CreateJob(printer, title, options, jobId); });
    }
    PrintError SetJobOptions(const std::string& printer, int32_t jobId,
                             const JobOptions& options) override {
        return Run([&] { return calls_.SetJobOptions(printer, jobId, options); });
    }
    PrintError SubmitDocument(const std::string& printer, int32_t jobId,
                              const std::string& pdfPath) override {
        return Run([&] { return calls_.SubmitDocument(printer, jobId, pdfPath); });
    }
    PrintError CancelJob(const std::string& printer, int32_t jobId) override {
        return Run([&] { return calls_.CancelJob(printer, jobId); });
    }
    // Asks nothing of the print server: answered at once on any thread.
    bool StopRelease(const std::string& printer, int32_t jobId) override {
        return calls_.StopRelease(printer, jobId);
    }
    PrintError GetJobState(const std::string& printer, int32_t jobId, JobState* out) override {
        return Run([&] { return calls_.GetJobState(printer, jobId, out); });
    }
    PrintError ControlJob(const std::string& printer, int32_t jobId, JobControl control) override {
        return Run([&] { return calls_.ControlJob(printer, jobId, control); });
    }

  private:
    template <class Call>
    static auto Run(Call call) -> decltype(call()) {
        decltype(call()) result{};
        RunWaitingCall([&] { result = call(); });
        return result;
    }

    CupsCalls calls_;
};

bool CupsPwgMediaSize(const std::string& media, int32_t* width, int32_t* length) {
    // Sizes beyond any paper are no size (libcups parses what it is given).
    pwg_media_t* pwg = media.empty() ? nullptr : pwgMediaForPWG(media.c_str());
    if (pwg == nullptr || pwg->width <= 0 || pwg->length <= 0 || pwg->width > 1000000 ||
        pwg->length > 1000000) {
        return false;
    }
    *width = pwg->width;
    *length = pwg->length;
    return true;
}

std::string CupsPaperDisplayName(const std::string& media) {
    // The names of PPD files are the ones people use ("A4", "B4" of the JIS series, "Letter");
    // libcups knows them for the standard sizes only.
    pwg_media_t* pwg = media.empty() ? nullptr : pwgMediaForPWG(media.c_str());
    if (pwg == nullptr || pwg->ppd == nullptr || *pwg->ppd == '\0') return media;
    return pwg->ppd;
}

std::string CupsPwgMediaName(int32_t width, int32_t length) {
    pwg_media_t* pwg = pwgMediaForSize(width, length);
    if (pwg != nullptr && pwg->pwg != nullptr && pwg->width == width && pwg->length == length) {
        return pwg->pwg;
    }
    char name[96];
    if (!pwgFormatSizeName(name, sizeof name, "custom", nullptr, width, length, nullptr)) {
        return {};
    }
    return name;
}

std::shared_ptr<PrinterSystem> MakeCupsSystem() {
    return std::make_shared<CupsPrinterSystem>();
}

// The host's runner of waiting calls, given at the entry.
std::atomic<void (*)(const std::function<void()>&)> gHostRunner{nullptr};

}  // namespace

// The module's own, hidden: every waiting call goes to the host's runner, which knows the host's
// window thread.
void RunWaitingCall(const std::function<void()>& call) {
    if (const auto runner = gHostRunner.load(); runner != nullptr) {
        runner(call);
    } else {
        call();
    }
}

}  // namespace plat

extern "C" __attribute__((visibility("default"))) int QzsCupsModule(
    uint32_t size, void (*runWaitingCall)(const std::function<void()>&), plat::CupsModule* module) {
    if (size != sizeof(plat::CupsModule) || module == nullptr) return -1;
    plat::gHostRunner.store(runWaitingCall);
    *module = {&plat::MakeCupsSystem, &plat::CupsPwgMediaSize, &plat::CupsPaperDisplayName,
               &plat::CupsPwgMediaName};
    return 0;
}
