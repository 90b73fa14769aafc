#include "net/http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/strings.h"
#include "net/http_message.h"
#include "net/http_policy.h"
#include "net/page_templates.h"
#include "net/static_files.h"

namespace qzs::net {
namespace {

constexpr std::size_t kTemplateLimit = 1024000;
// Answers go out in large pieces: the browser gets a page in as few segments as the system makes.
constexpr std::size_t kSendPiece = 65536;
// Files up to this size are answered from memory together with their head.
constexpr std::size_t kWholeFileLimit = 4u << 20;
// Files up to this size are answered by a connection thread itself (the settings pages and their
// pictures are a few tens of KB each); the templates those threads keep, up to this many bytes in
// all, shared out among them.
constexpr std::size_t kPollFileLimit = 256u << 10;
constexpr std::size_t kPollCacheBytes = 16u << 20;

// SIGPIPE alone: sendfile has no MSG_NOSIGNAL, so the connection threads keep it blocked.
sigset_t BrokenPipe() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    return signals;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One request

namespace {

using Clock = std::chrono::steady_clock;

// An answer must have left within this time; a browser that stops reading gives its worker back.
constexpr auto kSendTime = std::chrono::seconds(30);
// After a refusal, what the client still sends is read and dropped for at most this long.
constexpr auto kDrainTime = std::chrono::seconds(1);
// How often a connection thread looks for requests past their deadline.
constexpr int kSweepMs = 100;
// How long a connection thread waits for another to finish filling its page before it hands its
// own to a worker (a settings page fills in some tens of microseconds).
constexpr auto kPageWait = std::chrono::milliseconds(1);
// Connections a connection thread accepts on one report of the listening socket.
constexpr int kAcceptBatch = 4;
// A worker keeps its buffers between requests up to this size; a larger file or page gives its
// memory back after its answer.
constexpr std::size_t kKeptBuffer = 1u << 20;
// The templates a worker keeps, at most (the settings pages are some tens of KB each; a worker
// mostly answers the posts of the few pages the installer is working on).
constexpr std::size_t kWorkerTemplateBytes = 2u << 20;

// Sends the pieces in order with as few calls as the connection allows (one, when its buffer
// takes them); waits for room up to the deadline. False when the peer went away or the time ran
// out.
bool SendGathered(int fd, std::string_view first, std::string_view second,
                  Clock::time_point deadline) {
    iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                       {const_cast<char*>(second.data()), second.size()}};
    std::size_t index = 0;
    while (index < 2) {
        if (pieces[index].iov_len == 0) {
            ++index;
            continue;
        }
        msghdr message{};
        message.msg_iov = pieces + index;
        message.msg_iovlen = 2 - index;
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd wait{.fd = fd, .events = POLLOUT, .revents = 0};
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
            if ((wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
            continue;
        }
        auto sent = static_cast<std::size_t>(n);
        while (sent > 0 && index < 2) {
            const std::size_t part = std::min(sent, pieces[index].iov_len);
            pieces[index].iov_base = static_cast<char*>(pieces[index].iov_base) + part;
            pieces[index].iov_len -= part;
            sent -= part;
            if (pieces[index].iov_len == 0) ++index;
        }
    }
    return true;
}

}  // namespace

namespace {

// A page name the answer may send back in a Location header as it stands.
bool PlainPagePath(std::string_view path) {
    return !path.empty() && std::ranges::all_of(path, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '/' || c == '_' ||
               c == '.' || c == '-';
    });
}

// What one worker keeps from request to request: the answer's head, its body (the filled page or
// the file), each grown once to the largest page and reused, so that a request
// costs no page-sized allocation (and the C library has no memory to hand back and take again
// between requests).
struct WorkerBuffers {
    std::string head;
    std::string body;
    // The templates of the pages this worker filled, each read once into its steps.
    CEasyHttpServer::Templates templates{kWorkerTemplateBytes, kTemplateLimit - 1};

    void Release() {
        head.clear();
        body.clear();
        if (body.capacity() > kKeptBuffer) std::string().swap(body);
    }
};

class RequestWorker {
  public:
    RequestWorker(CEasyHttpServer& server, const ServerSettings& settings, int fd,
                  HttpRequest& request, WorkerBuffers& buffers)
        : server_(server),
          settings_(settings),
          fd_(fd),
          request_(request),
          buffers_(buffers),
          deadline_(Clock::now() + kSendTime) {}

    void Respond() {
        const bool form_post = request_.method == HttpMethod::kPost &&
                               request_.has_content_length && IsFormType(request_.content_type);
        // The body is split into its fields before the lock is taken: the GUI waits on that
        // lock, and only applying the fields needs it.
        std::optional<FormFields> fields;
        if (form_post) {
            fields = FormFields::Split(request_.body);
            if (!fields) return SendStatus(400);
        }
        // The pages never change while the server runs, and the template is a file of the root:
        // both are read before the lock, which only the work on the image needs.
        const bool dynamic = server_.FindDynamicPage(request_.path) != 0;
        const bool have_template = dynamic && ReadTemplate();
        bool page_made = false;
        // A post whose every field was stored is answered with a redirect to the page
        // (Post/Redirect/Get): a reload or the history then asks for the page again instead of
        // posting the form a second time over what changed since. A post with notes is answered
        // with the page that names them.
        bool see_other = false;
        PostAnswer answer;
        {
            const CEasyHttpServer::ShortHold hold(server_);
            ServerForms* forms = server_.forms();
            if (fields && forms != nullptr) {
                answer = forms->AnswerPost(request_.path, *fields);
                see_other = have_template && answer.redirect && PlainPagePath(request_.path);
            }
            if (have_template) page_made = GeneratePage(answer.notes, !see_other);
        }
        // The error dialog waits for the GUI thread, which takes the lock too: show it only
        // after the lock is left.
        if (!answer.duplicate_warning.empty() && server_.ports().report_duplicate) {
            server_.ports().report_duplicate(answer.duplicate_warning);
        }
        if (dynamic) {
            if (!page_made) return SendStatus(404);
            if (see_other) return SendSeeOther();
            AppendHead(buffers_.head, 200, ContentTypeNumber(request_.path), buffers_.body.size(),
                       settings_.server_name);
            SendGathered(fd_, buffers_.head,
                         request_.method == HttpMethod::kHead ? std::string_view() : buffers_.body,
                         deadline_);
            return;
        }
        SendFile();
    }

  private:
    // The template of the requested page, as this worker keeps it; false when it is not a
    // regular file under the root or not smaller than the template buffer of the pages' engine.
    bool ReadTemplate() {
        form_ = buffers_.templates.Get(server_.root_fd(), settings_.document_root, request_.path);
        return form_ != nullptr;
    }

    // The page filled from its template with the current values, into the worker's buffer; with
    // fill false only the phone-book page is committed, as before a fill.
    bool GeneratePage(const std::vector<FormNote>& notes, bool fill) {
        buffers_.body.clear();
        FillPage(server_, request_.path, *form_, buffers_.body, notes, fill);
        return true;
    }

    void SendSeeOther() {
        buffers_.head.clear();
        AppendHead(buffers_.head, 303, 0, 0, settings_.server_name);
        // The Location line goes in before the blank line that ends the head.
        buffers_.head.insert(buffers_.head.size() - 2, "Location: " + request_.path + "\r\n");
        SendGathered(fd_, buffers_.head, {}, deadline_);
    }

    void SendFile() {
        const std::string path = StaticPath(request_.path, settings_.default_page);
        if (path.empty()) return SendStatus(404);
        struct stat info {};
        const FileCloser file{OpenRegularFile(server_.root_fd(), settings_.document_root, path,
                                              std::numeric_limits<std::size_t>::max(), info)};
        if (file.fd < 0) return SendStatus(404);
        const auto size = static_cast<std::size_t>(info.st_size);
        AppendHead(buffers_.head, 200, ContentTypeNumber(path), size, settings_.server_name);
        if (request_.method == HttpMethod::kHead) {
            SendGathered(fd_, buffers_.head, {}, deadline_);
            return;
        }
        std::string& body = buffers_.body;
        if (size <= kWholeFileLimit) {
            // A file that cannot be read after all ends the answer after its head.
            body.resize(size);
            if (!ReadExactly(file.fd, body.data(), size)) body.clear();
            SendGathered(fd_, buffers_.head, body, deadline_);
            return;
        }
        if (!SendGathered(fd_, buffers_.head, {}, deadline_)) return;
        body.resize(kSendPiece);
        for (std::size_t left = size; left > 0;) {
            ssize_t got = 0;
            do {
                got = ::read(file.fd, body.data(), std::min(left, body.size()));
            } while (got < 0 && errno == EINTR);
            if (got <= 0 ||
                !SendGathered(fd_, std::string_view(body.data(), static_cast<std::size_t>(got)), {},
                              deadline_)) {
                break;
            }
            left -= static_cast<std::size_t>(got);
        }
    }

    void SendStatus(int code) {
        buffers_.head.clear();
        AppendHead(buffers_.head, code, 0, 0, settings_.server_name);
        SendGathered(fd_, buffers_.head, {}, deadline_);
    }

    CEasyHttpServer& server_;
    const ServerSettings& settings_;
    int fd_;
    HttpRequest& request_;
    WorkerBuffers& buffers_;
    Clock::time_point deadline_;
    std::shared_ptr<const FormTemplate> form_;
};

}  // namespace

struct CEasyHttpServer::Incoming {
    enum class Stage {
        kHead,   // reading the head
        kBody,   // reading a body of the declared length
        kDrain,  // refused and answered: what still comes is read and dropped
        kWrite,  // answered by the connection thread: the rest of the answer waits for room
    };
    int fd = -1;
    Stage stage = Stage::kHead;
    Clock::time_point accepted;
    Clock::time_point deadline;
    HttpHeadParser head{kRequestLimits};
    HttpRequest request;
    std::size_t dropped = 0;
    bool watched = false;  // added to the epoll set
    bool armed = false;    // and waiting there for its one next report
    Poller* owner = nullptr;
    std::list<Incoming>::iterator self;
    // The answer the connection thread sends: its head, the file's or page's bytes and how much
    // has left.
    std::string answer_head;
    std::shared_ptr<const std::string> answer_body;
    // A static file's body goes from the file itself, after the head: the file opened for the
    // request, and its size when its status was taken.
    int answer_file = -1;
    std::size_t answer_file_size = 0;
    std::size_t sent = 0;
};

struct CEasyHttpServer::Ready {
    int fd = -1;
    HttpRequest request;
};

// One connection thread. Only that thread touches its lists, its files and its page buffer; the
// other threads reach it only through the two atomics and its wake-up descriptor.
struct CEasyHttpServer::Poller {
    int epoll_fd = -1;
    int wake_fd = -1;
    std::thread thread;
    // The connections still sending their requests, oldest first, and those closed during one
    // round of events (freed after it, so that a later event of the same round never reaches a
    // freed one).
    std::list<Incoming> incoming;
    std::list<Incoming> closed;
    // Connections answered by this thread whose answer is still leaving.
    std::list<Incoming> writing;
    std::unique_ptr<Templates> templates;
    // The page this thread fills; handed to a connection whose answer has not left in one call,
    // and replaced then, so that filling the next page never overwrites bytes still to be sent.
    std::shared_ptr<std::string> page = std::make_shared<std::string>();
    bool accept_paused = false;
    Clock::time_point resume_accept;
    // When the oldest of `incoming` was accepted (steady clock ticks; the largest value when
    // there is none), for the thread that has to make room at the cap to find it.
    std::atomic<Clock::rep> oldest{std::numeric_limits<Clock::rep>::max()};
    // Connections other threads asked this one to close, its oldest first.
    std::atomic<int> evict{0};

    void Wake() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
    }
    void Publish() {
        oldest.store(incoming.empty() ? std::numeric_limits<Clock::rep>::max()
                                      : incoming.front().accepted.time_since_epoch().count(),
                     std::memory_order_relaxed);
    }
};

// ---------------------------------------------------------------------------------------------
// The server

CEasyHttpServer::CEasyHttpServer(ApplicationLock& lock, FormServices* services, ServerPorts ports)
    : lock_(lock), services_(services), ports_(std::move(ports)) {
    Reset(ServerSettings{});
}

CEasyHttpServer::~CEasyHttpServer() {
    Stop();
}
void CEasyHttpServer::Reset(const ServerSettings& settings) {
    if (running_) return;
    settings_ = settings;
    temp_counter_ = 0;
    // A server started afresh has no post of a page still to commit.
    forms_ = services_ != nullptr ? MakeServerForms(*services_) : nullptr;
    pages_.clear();
}

void CEasyHttpServer::SetBacklog(int backlog) {
    if (!running_) settings_.backlog = backlog;
}
void CEasyHttpServer::SetPort(std::uint16_t port) {
    if (!running_) settings_.port = port;
}
void CEasyHttpServer::SetMaxFileSize(int size) {
    if (!running_) settings_.size_limit = size;
}
void CEasyHttpServer::SetDocumentRoot(std::string_view root) {
    if (!running_) settings_.document_root = std::string(root.substr(0, kMaxPath));
}
void CEasyHttpServer::SetDefaultPage(std::string_view page) {
    if (!running_) settings_.default_page = std::string(page.substr(0, kMaxPath));
}
void CEasyHttpServer::SetLogFile(std::string_view file) {
    if (!running_) settings_.log_file = std::string(file.substr(0, kMaxPath));
}
void CEasyHttpServer::SetServerName(std::string_view name) {
    if (!running_) settings_.server_name = std::string(name.substr(0, kMaxPath));
}

int CEasyHttpServer::AddDynamicPage(std::string_view page, std::string_view library) {
    if (running_ || pages_.size() >= kMaxDynamicPages) return -1;
    pages_.push_back(
        {std::string(page.substr(0, kMaxPath)), std::string(library.substr(0, kMaxPath))});
    return static_cast<int>(pages_.size());
}

int CEasyHttpServer::FindDynamicPage(std::string_view path, std::string* library) const {
    std::string bare;
    for (char c : path) {
        if (c != '/' && c != '\\') bare += c;
    }
    for (const DynamicPage& entry : pages_) {
        if (entry.page == bare) {
            if (library != nullptr) *library = entry.library;
            return 1;
        }
    }
    return 0;
}

std::string CEasyHttpServer::MakeTempPageName() {
    char name[32];
    std::snprintf(name, sizeof name, "easy%05d.html", temp_counter_);
    temp_counter_ = temp_counter_ >= 99999 ? 0 : temp_counter_ + 1;
    std::string root = settings_.document_root;
    if (!root.empty() && root.back() != '/') root += '/';
    return root + name;
}

ServerSettings CEasyHttpServer::GetSettings() const {
    return settings_;
}

int CEasyHttpServer::Start() {
    if (running_ || started_) return 0;
    SocketPorts socket_ports;
    socket_ports.show_error = ports_.show_error;
    listener_.SetPorts(socket_ports);
    if (listener_.Create(SOCK_STREAM) != 1) {
        if (ports_.show_error) ports_.show_error("\nソケット生成に失敗しました。\n");
        return 0;
    }
    // A privileged port is not open to an ordinary user here, and the usual port may be taken
    // (a web server of the machine's own): a free one is taken instead, and the menu shows it.
    const bool privileged = settings_.port != 0 && settings_.port < 1024;
    int listening = listener_.Listen(settings_.port, settings_.backlog,
                                     CTcpSocket::Scope::kLoopback, privileged);
    const int refused = listener_.last_error();
    if (listening != 1 && privileged && (refused == EACCES || refused == EADDRINUSE)) {
        listening = listener_.Listen(0, settings_.backlog);
    } else if (listening != 1 && privileged && ports_.show_error) {
        char text[96];
        std::snprintf(text, sizeof text, "\nバインドに失敗しました。\nerr:%d",
                      listener_.last_error());
        ports_.show_error(text);
    }
    if (listening != 1) {
        listener_.Close();
        return 0;
    }
    bound_port_ = listener_.LocalPort();
    // The connection cap needs as many descriptors; the usual soft limit of 1,024 would refuse
    // connections (and files) before it. The program raises its own limit as far as the system
    // lets it.
    rlimit files{};
    const auto wanted = static_cast<rlim_t>(settings_.max_connections) + 256;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
        files.rlim_cur = std::min(wanted, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // A connection is taken from the listening socket once its first bytes have come (or after
    // a second without any): a browser sends its request with the connection, so accepting it
    // then finds the whole head waiting, and the request costs one wake-up of a connection thread
    // instead of two (the connection, then its bytes) and no round through epoll. A client that
    // connects and stays silent waits in the system's queue for that second and is then watched
    // under the deadline and the cap as any other.
    const int defer_seconds = 1;
    ::setsockopt(listener_.fd(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds,
                 sizeof defer_seconds);
    const int flags = ::fcntl(listener_.fd(), F_GETFL);
    ::fcntl(listener_.fd(), F_SETFL, flags | O_NONBLOCK);
    // One thread polling every connection waited for a core under load while the workers slept,
    // and paid a wake-up per request to hand each one over: it, not the work, set the pace.
    // Several threads now take connections from the one listening socket, each watching its own
    // with its own epoll set. They share the socket through EPOLLEXCLUSIVE rather than each
    // binding its own with SO_REUSEPORT: one queue, so a connection never waits behind a busy
    // thread while another is idle (the kernel wakes one thread that is waiting), and no second
    // socket on the port that another program of the same user could join to take a share of
    // the browser's connections. As many threads as the busy peer in bench/ runs workers,
    // fewer on a smaller machine.
    const int threads =
        settings_.connection_threads > 0
            ? settings_.connection_threads
            : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
    bool ready = true;
    for (int i = 0; i < threads && ready; ++i) {
        Poller& poller = *pollers_.emplace_back(std::make_unique<Poller>());
        poller.templates = std::make_unique<Templates>(
            kPollCacheBytes / static_cast<std::size_t>(threads), kPollFileLimit);
        poller.epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        poller.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ready = poller.epoll_fd >= 0 && poller.wake_fd >= 0;
        if (ready) {
            epoll_event wake_event{.events = EPOLLIN, .data = {.ptr = &poller.wake_fd}};
            ready = ::epoll_ctl(poller.epoll_fd, EPOLL_CTL_ADD, poller.wake_fd, &wake_event) == 0 &&
                    WatchListener(poller, true);
        }
    }
    // The root is opened once: every request is looked up beneath it. A root that cannot be
    // opened now is looked up by its name per request (and answers 404 while it is missing).
    root_fd_ = ::open(settings_.document_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    running_ = true;
    started_ = true;
    if (ready) {
        try {
            for (const std::unique_ptr<Poller>& poller : pollers_) {
                poller->thread = std::thread([this, &poller = *poller] { PollLoop(poller); });
            }
            for (int i = 0; i < std::max(1, settings_.max_workers); ++i) {
                workers_.emplace_back([this] { WorkerLoop(); });
            }
        } catch (const std::system_error&) {
            ready = false;
        }
    }
    if (!ready) {
        Stop();
        if (ports_.show_error) ports_.show_error("\nスレッド起動に失敗しました。\n");
        return 0;
    }
    return 1;
}

void CEasyHttpServer::CloseRoot() {
    if (root_fd_ >= 0) ::close(root_fd_);
    root_fd_ = -1;
}

bool CEasyHttpServer::WatchListener(Poller& poller, bool watch) {
    // An exclusive entry cannot be modified, only removed and added again.
    if (!watch) return ::epoll_ctl(poller.epoll_fd, EPOLL_CTL_DEL, listener_.fd(), nullptr) == 0;
    epoll_event event{.events = EPOLLIN | EPOLLEXCLUSIVE, .data = {.ptr = &listener_}};
    return ::epoll_ctl(poller.epoll_fd, EPOLL_CTL_ADD, listener_.fd(), &event) == 0;
}

// A connection thread: accepts, reads every request as its bytes come, answers what it can
// without waiting and hands the other complete requests to the workers. A client that is slow,
// silent or malformed costs one entry here and a descriptor, never a thread.
void CEasyHttpServer::PollLoop(Poller& poller) {
    // sendfile has no MSG_NOSIGNAL: a browser gone away would raise SIGPIPE, whose default ends
    // the program. The signal stays blocked on this thread, and a failed send takes it back.
    const sigset_t broken_pipe = BrokenPipe();
    ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    epoll_event events[128];
    auto next_sweep = Clock::now();
    while (running_.load()) {
        const int timeout = poller.accept_paused ? 10 : kSweepMs;
        const int n = ::epoll_wait(poller.epoll_fd, events, 128, timeout);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &listener_) {
                AcceptAll(poller);
            } else if (tag == &poller.wake_fd) {
                std::uint64_t count = 0;
                (void)!::read(poller.wake_fd, &count, sizeof count);
            } else {
                Incoming& connection = *static_cast<Incoming*>(tag);
                if (connection.fd < 0) continue;
                connection.armed = false;  // its one report has come
                if (connection.stage == Incoming::Stage::kWrite) {
                    OnWritable(connection);
                } else {
                    OnReadable(connection);
                }
            }
        }
        EvictRequested(poller);
        poller.closed.clear();
        const auto now = Clock::now();
        if (poller.accept_paused && now >= poller.resume_accept) {
            poller.accept_paused = !WatchListener(poller, true);
            if (poller.accept_paused) poller.resume_accept = now + std::chrono::milliseconds(10);
        }
        if (now >= next_sweep) {
            Sweep(poller);
            poller.closed.clear();
            next_sweep = now + std::chrono::milliseconds(kSweepMs);
        }
        poller.Publish();
    }
    for (std::list<Incoming>* list : {&poller.incoming, &poller.writing}) {
        for (Incoming& connection : *list) {
            ::close(connection.fd);
            open_.fetch_sub(1);
        }
        list->clear();
    }
    poller.closed.clear();
    poller.Publish();
}

// The connections other threads asked this one to close to make room at the cap.
void CEasyHttpServer::EvictRequested(Poller& poller) {
    for (int n = poller.evict.exchange(0); n > 0 && !poller.incoming.empty(); --n) {
        Drop(poller.incoming.front());
    }
}

// Past the cap the connection accepted longest ago that has not completed its request is
// closed, whichever thread watches it: this thread's own at once, another's by asking that
// thread (the count stays one over the cap for that moment). False when no thread has one.
bool CEasyHttpServer::MakeRoom(Poller& poller) {
    Poller* target = nullptr;
    Poller* asked = nullptr;
    auto oldest = std::numeric_limits<Clock::rep>::max();
    for (const std::unique_ptr<Poller>& other : pollers_) {
        Clock::rep since = other->oldest.load(std::memory_order_relaxed);
        if (other.get() == &poller) {
            // Its own list as it stands, not as it was last published.
            if (poller.incoming.empty()) continue;
            since = poller.incoming.front().accepted.time_since_epoch().count();
        } else if (other->evict.load(std::memory_order_relaxed) > 0) {
            // Already asked: what it published may be the one it is closing. It is asked again
            // only when no thread has another to close.
            if (since != std::numeric_limits<Clock::rep>::max()) asked = other.get();
            continue;
        }
        if (since < oldest) {
            oldest = since;
            target = other.get();
        }
    }
    if (target == nullptr) target = asked;
    if (target == nullptr) return false;
    if (target == &poller) {
        Drop(poller.incoming.front());
    } else {
        target->evict.fetch_add(1);
        target->Wake();
    }
    return true;
}

void CEasyHttpServer::AcceptAll(Poller& poller) {
    // A few at a time: what is left wakes another thread waiting on the socket, or this one
    // again, so that one thread does not take a burst that two could share.
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the oldest waiting connection makes room; with none of
                // ours to close, the listener rests a moment instead of waking us at once again.
                if (!poller.incoming.empty()) {
                    Drop(poller.incoming.front());
                    continue;
                }
                WatchListener(poller, false);
                poller.accept_paused = true;
                poller.resume_accept = Clock::now() + std::chrono::milliseconds(10);
            }
            return;  // nothing more waiting
        }
        // Every open connection counts, whoever answers it.
        if (open_.fetch_add(1) + 1 > settings_.max_connections && !MakeRoom(poller)) {
            // When every open one is a complete request being answered, the new one goes.
            ::close(fd);
            open_.fetch_sub(1);
            continue;
        }
        Incoming& connection = poller.incoming.emplace_back();
        connection.fd = fd;
        connection.owner = &poller;
        connection.self = std::prev(poller.incoming.end());
        connection.accepted = Clock::now();
        connection.deadline =
            connection.accepted + std::chrono::milliseconds(settings_.request_deadline_ms);
        // A browser's request has usually come with its connection: taken at once, it costs no
        // round through epoll. Only a connection with nothing to read yet is watched.
        OnReadable(connection);
    }
}

// A connection is watched for one report at a time (EPOLLONESHOT) and watched again only while
// it still waits. Closing a socket does not always take it out of the epoll set: while a child
// the program has just forked (curl, a printer filter) still holds it until its exec, the entry
// stays, and a later report would name a connection already freed. An entry whose one report
// has come can report nothing more, so only a connection closed while it waits is taken out
// first; the usual one (one report, its request, its answer) closes with no call more.
bool CEasyHttpServer::Watch(Incoming& connection, std::uint32_t events) {
    epoll_event event{.events = events | EPOLLONESHOT, .data = {.ptr = &connection}};
    const int op = connection.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (::epoll_ctl(connection.owner->epoll_fd, op, connection.fd, &event) != 0) return false;
    connection.watched = connection.armed = true;
    return true;
}
void CEasyHttpServer::OnReadable(Incoming& connection) {
    char chunk[16384];
    // The connection may be handed over, answered or closed while its bytes are taken.
    while (connection.fd >= 0 && connection.stage != Incoming::Stage::kWrite) {
        const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            Consume(connection, std::string_view(chunk, static_cast<std::size_t>(n)));
        } else if (n == 0) {
            OnPeerClosed(connection);
            break;
        } else if (errno != EINTR) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) return Drop(connection);
            break;
        }
    }
    // Still reading (or draining after a refusal): the next bytes or the end are waited for.
    if (connection.fd >= 0 && connection.stage != Incoming::Stage::kWrite && !connection.armed &&
        !Watch(connection, EPOLLIN)) {
        Drop(connection);
    }
}

void CEasyHttpServer::Consume(Incoming& connection, std::string_view bytes) {
    using Stage = Incoming::Stage;
    if (connection.stage == Stage::kHead) {
        // The parser takes the head's bytes and never past them: the rest begins the body.
        bytes.remove_prefix(connection.head.Feed(bytes));
        if (!connection.head.done()) return;
        OnHead(connection);
        if (connection.fd < 0) return;
    }
    if (connection.stage == Stage::kBody) {
        HttpRequest& request = connection.request;
        const auto length = static_cast<std::size_t>(request.content_length);
        // Bytes after the declared length are never part of the body.
        request.body.append(bytes.substr(0, length - request.body.size()));
        if (request.body.size() == length) HandOver(connection);
    } else if (connection.stage == Stage::kDrain) {
        connection.dropped += bytes.size();
        if (connection.dropped > static_cast<std::size_t>(settings_.size_limit)) Drop(connection);
    }
}

// Every header that frames the request is read here, through the checked head: names in any
// letter case, values after either blank. What the request may do is decided before its body is
// read: a refused one never reaches a worker or the data image.
void CEasyHttpServer::OnHead(Incoming& connection) {
    HttpRequest& request = connection.request;
    const HeadVerdict verdict = JudgeHead(
        connection.head, bound_port_, settings_.size_limit,
        [this](const std::string& path) { return FindDynamicPage(path) != 0; }, request);
    switch (verdict.action) {
        case HeadVerdict::Action::kDrop:
            return Drop(connection);
        case HeadVerdict::Action::kRefuse:
            return Refuse(connection, verdict.code);
        case HeadVerdict::Action::kAnswer:
            return AnswerOrHandOver(connection);
        case HeadVerdict::Action::kReadBody:
            break;
    }
    request.body.reserve(static_cast<std::size_t>(request.content_length));
    connection.stage = Incoming::Stage::kBody;
}

void CEasyHttpServer::OnPeerClosed(Incoming& connection) {
    switch (connection.stage) {
        case Incoming::Stage::kHead:
            // The peer stopped sending: the line in progress was the head's last.
            connection.head.Finish();
            if (!connection.head.has_start_line()) return Drop(connection);
            OnHead(connection);
            // A body that cannot come any more is cut short.
            if (connection.fd >= 0 && connection.stage == Incoming::Stage::kBody) {
                Refuse(connection, 400);
            }
            return;
        case Incoming::Stage::kBody:
            // A value cut short would be stored as a different value: nothing is applied.
            return Refuse(connection, 400);
        case Incoming::Stage::kDrain:
        case Incoming::Stage::kWrite:  // never read: its events go to OnWritable
            return Drop(connection);
    }
}

// Answers a refused request at once (its few bytes fit the connection's empty buffer), ends the
// sending side and reads what still comes for a moment before closing: closing on unread bytes
// would reset the connection and could throw the answer away before the browser reads it.
void CEasyHttpServer::Refuse(Incoming& connection, int code) {
    std::string answer;
    AppendHead(answer, code, 0, 0, settings_.server_name);
    (void)!::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.fd, SHUT_WR);
    connection.stage = Incoming::Stage::kDrain;
    connection.deadline = Clock::now() + kDrainTime;
}

// A GET or HEAD of a small static file or of a settings page is answered here, without a worker:
// the hand-over (a wake-up, two thread switches) costs more than the answer itself. A static file
// needs neither the application lock nor any wait; a page needs the lock only while it is
// filled, and is filled here only when the lock is free at that moment, so that this thread
// never waits for whoever holds it (the program's own window may, for as long as its work
// takes). Posts, other methods, pages while the lock is held and files not kept here (missing,
// outside the root, larger) go to the workers as before.
void CEasyHttpServer::AnswerOrHandOver(Incoming& connection) {
    const HttpRequest& request = connection.request;
    if (request.method != HttpMethod::kGet && request.method != HttpMethod::kHead)
        return HandOver(connection);
    if (FindDynamicPage(request.path) != 0) {
        if (!AnswerPage(connection)) HandOver(connection);
        return;
    }
    Poller& poller = *connection.owner;
    const std::string path = StaticPath(request.path, settings_.default_page);
    // The file is sent from the system's own copy of it, as it stands now: the browser's side
    // reads the same cached pages for every request instead of a fresh copy made per answer.
    struct stat info {};
    const int file = path.empty() ? -1
                                  : OpenRegularFile(root_fd_, settings_.document_root, path,
                                                    kPollFileLimit, info);
    if (file < 0) return HandOver(connection);
    const auto size = static_cast<std::size_t>(info.st_size);
    AppendHead(connection.answer_head, 200, ContentTypeNumber(path), size, settings_.server_name);
    if (request.method == HttpMethod::kGet && size > 0) {
        connection.answer_file = file;
        connection.answer_file_size = size;
    } else {
        ::close(file);
    }
    connection.stage = Incoming::Stage::kWrite;
    connection.deadline = Clock::now() + kSendTime;
    poller.writing.splice(poller.writing.end(), poller.incoming, connection.self);
    OnWritable(connection);
}

// A settings page filled by this thread and sent as a static file is: false, with nothing
// sent, when the lock is held elsewhere or the template is not one this thread keeps (a
// worker then answers as it always has).
bool CEasyHttpServer::AnswerPage(Incoming& connection) {
    Poller& poller = *connection.owner;
    const HttpRequest& request = connection.request;
    const std::shared_ptr<const FormTemplate> form =
        poller.templates->Get(root_fd_, settings_.document_root, request.path);
    if (!form) return false;
    // The page buffer is still another connection's answer only when that answer is waiting
    // for room: the next page goes into a new one.
    if (poller.page.use_count() > 1) poller.page = std::make_shared<std::string>();
    std::string& page = *poller.page;
    page.clear();
    if (!LockForPage()) return false;
    {
        const ShortHold hold(*this, std::adopt_lock);
        FillPage(*this, request.path, *form, page);
    }
    if (page.capacity() > kKeptBuffer && page.size() <= kKeptBuffer / 2) page.shrink_to_fit();
    AppendHead(connection.answer_head, 200, ContentTypeNumber(request.path), page.size(),
               settings_.server_name);
    if (request.method == HttpMethod::kGet) connection.answer_body = poller.page;
    connection.stage = Incoming::Stage::kWrite;
    connection.deadline = Clock::now() + kSendTime;
    poller.writing.splice(poller.writing.end(), poller.incoming, connection.self);
    OnWritable(connection);
    return true;
}

// Whether this thread may fill a page now: the lock taken at once, or once the thread that holds
// it for a short piece of work (another page filled, by a connection thread or a worker, or a
// form applied) is done (a hold of tens of microseconds, shorter than handing the request to a
// worker and waking it). Whoever else holds the lock (the program's window) is not waited for.
// Waiting only for connection threads once sent a page to a worker whenever a worker held the
// lock, and each page a worker filled sent the next ones there too.
bool CEasyHttpServer::LockForPage() {
    const auto until = Clock::now() + kPageWait;
    for (;;) {
        if (lock_.try_lock()) return true;
        if (filling_.load() == 0 || Clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

// Sends as much of the answer as the connection takes now, never waiting: the rest goes when
// epoll reports room, until the answer's deadline. A browser takes a page in one call.
void CEasyHttpServer::OnWritable(Incoming& connection) {
    const std::string_view head = connection.answer_head;
    const std::string_view body =
        connection.answer_body ? std::string_view(*connection.answer_body) : std::string_view();
    const std::size_t in_memory = head.size() + body.size();
    const std::size_t total = in_memory + connection.answer_file_size;
    while (connection.sent < total) {
        ssize_t n = 0;
        if (connection.sent < in_memory) {
            iovec pieces[2];
            std::size_t count = 0;
            if (connection.sent < head.size()) {
                pieces[count++] = {const_cast<char*>(head.data() + connection.sent),
                                   head.size() - connection.sent};
            }
            const std::size_t body_sent = connection.sent - std::min(connection.sent, head.size());
            if (body_sent < body.size()) {
                pieces[count++] = {const_cast<char*>(body.data() + body_sent),
                                   body.size() - body_sent};
            }
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = count;
            // A head followed by a file waits for the file's first bytes: one segment for both.
            const int more = connection.answer_file_size > 0 ? MSG_MORE : 0;
            n = ::sendmsg(connection.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT | more);
        } else {
            auto offset = static_cast<off_t>(connection.sent - in_memory);
            n = ::sendfile(connection.fd, connection.answer_file, &offset, total - connection.sent);
            // The file was cut short since its status was taken: the answer cannot be whole.
            if (n == 0) return Drop(connection);
            if (n < 0 && errno == EPIPE) {
                // The signal the failed send raised on this thread, where it is blocked.
                const sigset_t broken_pipe = BrokenPipe();
                const timespec now{};
                ::sigtimedwait(&broken_pipe, nullptr, &now);
                return Drop(connection);
            }
        }
        if (n > 0) {
            connection.sent += static_cast<std::size_t>(n);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!Watch(connection, EPOLLOUT)) return Drop(connection);
            return;
        } else {
            return Drop(connection);
        }
    }
    Drop(connection);  // the whole answer has left: the connection ends, as a worker's does
}

void CEasyHttpServer::HandOver(Incoming& connection) {
    Poller& poller = *connection.owner;
    if (connection.armed) ::epoll_ctl(poller.epoll_fd, EPOLL_CTL_DEL, connection.fd, nullptr);
    auto ready = std::make_unique<Ready>();
    ready->fd = connection.fd;
    ready->request = std::move(connection.request);
    connection.fd = -1;
    poller.closed.splice(poller.closed.end(), poller.incoming, connection.self);
    {
        std::lock_guard lock(queue_mutex_);
        ready_.push_back(std::move(ready));
    }
    queue_ready_.notify_one();
}

void CEasyHttpServer::Drop(Incoming& connection) {
    Poller& poller = *connection.owner;
    // See Watch: an entry still waiting for its report leaves the set before the close.
    if (connection.armed) ::epoll_ctl(poller.epoll_fd, EPOLL_CTL_DEL, connection.fd, nullptr);
    ::close(connection.fd);
    connection.fd = -1;
    open_.fetch_sub(1);
    // The page buffer goes back to its thread for the next page at once.
    connection.answer_body.reset();
    if (connection.answer_file >= 0) ::close(connection.answer_file);
    connection.answer_file = -1;
    std::list<Incoming>& list =
        connection.stage == Incoming::Stage::kWrite ? poller.writing : poller.incoming;
    poller.closed.splice(poller.closed.end(), list, connection.self);
}

void CEasyHttpServer::Sweep(Poller& poller) {
    const auto now = Clock::now();
    for (auto it = poller.incoming.begin(); it != poller.incoming.end();) {
        Incoming& connection = *it++;  // Drop moves it out of the list
        if (connection.deadline > now) continue;
        if (connection.stage == Incoming::Stage::kBody) {
            Refuse(connection, 400);  // a body cut short by the deadline
        } else {
            Drop(connection);  // a head not complete in time, or a drain that is over
        }
    }
    for (auto it = poller.writing.begin(); it != poller.writing.end();) {
        Incoming& connection = *it++;
        if (connection.deadline <= now) Drop(connection);  // a client that stopped reading
    }
}

void CEasyHttpServer::WorkerLoop() {
    WorkerBuffers buffers;
    for (;;) {
        std::unique_ptr<Ready> job;
        {
            std::unique_lock lock(queue_mutex_);
            queue_ready_.wait(lock, [this] { return !ready_.empty() || !running_; });
            if (!running_) return;
            job = std::move(ready_.front());
            ready_.pop_front();
            serving_.push_back(job->fd);
        }
        RequestWorker(*this, settings_, job->fd, job->request, buffers).Respond();
        {
            std::lock_guard lock(queue_mutex_);
            serving_.erase(std::find(serving_.begin(), serving_.end(), job->fd));
        }
        // Closed only once Stop can no longer reach it to interrupt it, and outside the lock.
        ::close(job->fd);
        open_.fetch_sub(1);
        buffers.Release();
    }
}

int CEasyHttpServer::Stop() {
    {
        std::lock_guard lock(queue_mutex_);
        running_ = false;
        // A worker still sending its answer is woken (its send fails); the connection threads
        // wake and close every connection still sending its request.
        for (const int fd : serving_) ::shutdown(fd, SHUT_RDWR);
    }
    queue_ready_.notify_all();
    for (const std::unique_ptr<Poller>& poller : pollers_) {
        if (poller->wake_fd >= 0) poller->Wake();
    }
    // A worker may be waiting for the GUI thread (this one) to show its error dialog: pump while
    // waiting for the threads to end.
    for (;;) {
        bool busy = false;
        {
            std::lock_guard lock(queue_mutex_);
            busy = !serving_.empty();
        }
        if (!busy) break;
        if (ports_.pump) ports_.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const std::unique_ptr<Poller>& poller : pollers_) {
        if (poller->thread.joinable()) poller->thread.join();
    }
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    workers_.clear();
    for (const std::unique_ptr<Ready>& ready : ready_) ::close(ready->fd);
    open_ -= static_cast<int>(ready_.size());
    ready_.clear();
    for (const std::unique_ptr<Poller>& poller : pollers_) {
        if (poller->epoll_fd >= 0) ::close(poller->epoll_fd);
        if (poller->wake_fd >= 0) ::close(poller->wake_fd);
    }
    pollers_.clear();
    // Closed only now: no thread can be inside accept on a descriptor that another open reuses.
    listener_.Close();
    CloseRoot();
    return 1;
}

}  // namespace qzs::net
