#include "platform/dialup/pppd_dialup.h"

#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

#include "base/strings.h"
#include "base/temporary.h"
#include "base/user_folders.h"

namespace plat {
namespace {

// pppd writes its log to this descriptor of its own.
constexpr int kLogFd = 3;

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A word of pppd's options file: double quotes, with backslash before '\' and '"'.
std::string OptionWord(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// pppd runs the connect line through a shell: every piece of it that we did not write ourselves
// is single-quoted.
std::string ShellWord(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string RuntimeBase(const std::string& configured) {
    if (!configured.empty()) return configured;
    if (std::string run = qzs::base::UserFolderPath(qzs::base::UserFolder::kRuntime);
        !run.empty()) {
        struct stat st {};
        if (::stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return run;
    }
    return qzs::base::TemporaryFolder();
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A line of pppd's output without the blanks around it (and the CR of a CR LF end).
std::string_view Trim(std::string_view text) {
    return qzs::base::Trim(text, " \t\r");
}

// What the watchdog needs, made before the fork: after it only async-signal-safe calls run.
struct WatchdogPlan {
    const char* pppd;
    char* const* argv;
    char* const* envp;
    int log_fd;    // the writing end of the log pipe
    int watch_fd;  // the reading end of the line to the program
    int owner_fd;  // the folder's owner mark, locked
    const char* options;
    const char* owner;
    const char* folder;
    int grace_ms;
};

long NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Moves a descriptor above the standard ones and the log's number, for the dup2s that follow.
int Above(int fd) {
    return fd > kLogFd ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, kLogFd + 1);
}

// The watchdog: the forked child that starts pppd and stays between it and the program. pppd
// ends with the program and only then: it forwards our hang-up (SIGTERM) and ends it when the
// program's end of the watch pipe closes (the program ended, crashed or was killed), escalating
// to SIGKILL after the grace; then it removes the options file. It ends as pppd ended, so that
// the reader sees pppd's status. A parent-death signal would not do: it fires when the thread
// that forked ends, and a set-user-id pppd drops it.
[[noreturn]] void RunWatchdog(const WatchdogPlan& plan) {
    // Its own process group, pppd in it: a Ctrl-C meant for the program does not end the link
    // behind its back, and a hang-up can reach both at once.
    ::setpgid(0, 0);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    const int log_fd = Above(plan.log_fd);
    const int watch_fd = Above(plan.watch_fd);
    const int owner_fd = Above(plan.owner_fd);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (log_fd < 0 || watch_fd < 0 || owner_fd < 0 || null_fd < 0) ::_exit(127);

    const pid_t pppd = ::fork();
    if (pppd == 0) {
        for (int n = 1; n < NSIG; ++n) ::signal(n, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(log_fd, 2) < 0 ||
            ::dup2(log_fd, kLogFd) < 0) {
            ::_exit(127);
        }
        ::syscall(SYS_close_range, kLogFd + 1, ~0U, 0);
        ::execve(plan.pppd, plan.argv, plan.envp);
        ::_exit(127);
    }
    // Nothing of the program's stays open here but the watch line and the owner mark.
    ::close(log_fd);
    ::close(null_fd);
    if (::dup2(watch_fd, 0) < 0 || ::dup2(owner_fd, 1) < 0) ::_exit(127);
    ::syscall(SYS_close_range, 2, ~0U, 0);
    if (pppd < 0) ::_exit(127);
    // Blocked (so read through signalfd), and not ignored, which would discard them or reap
    // pppd behind waitpid's back.
    for (int n : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::signal(n, SIG_DFL);

    sigset_t wanted;
    sigemptyset(&wanted);
    for (int n : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&wanted, n);
    const int signals = ::signalfd(-1, &wanted, SFD_CLOEXEC);
    if (signals < 0) {
        ::kill(pppd, SIGKILL);
        ::waitpid(pppd, nullptr, 0);
        ::_exit(127);
    }
    bool watching = true;
    long kill_at = -1;  // when the SIGTERM given has not ended pppd: SIGKILL
    int status = 0;
    auto hang_up = [&] {
        ::kill(pppd, SIGTERM);
        if (kill_at < 0) kill_at = NowMs() + plan.grace_ms;
    };
    while (true) {
        if (::waitpid(pppd, &status, WNOHANG) == pppd) break;
        if (kill_at >= 0 && NowMs() >= kill_at) {
            ::kill(pppd, SIGKILL);
            kill_at = NowMs() + 1000000;
        }
        pollfd p[2] = {{signals, POLLIN, 0}, {watching ? 0 : -1, POLLIN, 0}};
        const int wait = kill_at < 0 ? -1 : static_cast<int>(std::max(0L, kill_at - NowMs()));
        if (::poll(p, 2, wait) < 0 && errno != EINTR) {
            // Unable to watch: the link is not left running unwatched.
            ::kill(pppd, SIGKILL);
            ::waitpid(pppd, &status, 0);
            break;
        }
        if ((p[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == sizeof info &&
                info.ssi_signo != static_cast<unsigned>(SIGCHLD)) {
                hang_up();
            }
        }
        if (watching && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char byte = 0;
            if (::read(0, &byte, 1) <= 0) {
                // The program is gone: nobody will hang up but us.
                watching = false;
                hang_up();
            }
        }
    }
    if (!watching) {
        ::unlink(plan.options);
        ::unlink(plan.owner);
        ::rmdir(plan.folder);
    }
    if (WIFSIGNALED(status)) {
        const int n = WTERMSIG(status);
        ::signal(n, SIG_DFL);
        ::kill(::getpid(), n);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, n);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::_exit(128 + n);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Folders of earlier dials whose owner mark nobody holds any more: a program killed together
// with its watchdog (or a machine that went down) left them, with the credentials inside.
void RemoveAbandonedFolders(const std::string& base) {
    DIR* dir = ::opendir(base.c_str());
    if (dir == nullptr) return;
    const uid_t me = ::getuid();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.starts_with("qzs-dial-") || name.size() != 15) continue;
        const std::string folder = base + "/" + name;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) {
            continue;
        }
        const std::string owner = folder + "/owner";
        const int fd = ::open(owner.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            if (!abandoned) continue;
        } else if (st.st_mtime > std::time(nullptr) - 60) {
            // Being made this moment by another dial, before its mark exists.
            continue;
        }
        ::unlink((folder + "/options").c_str());
        ::unlink(owner.c_str());
        ::rmdir(folder.c_str());
    }
    ::closedir(dir);
}

}  // namespace

PppdDialUp::PppdDialUp(PppdOptions options) : options_(std::move(options)) {}

PppdDialUp::~PppdDialUp() {
    HangUp();
}

std::vector<std::string> PppdDialUp::ListEntries() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(options_.peers.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsPeerName(name)) continue;
        struct stat st {};
        if (::stat((options_.peers + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int PppdDialUp::EntryCount() {
    std::vector<std::string> names = ListEntries();
    std::lock_guard<std::mutex> guard(mutex_);
    entries_ = std::move(names);
    return static_cast<int>(entries_.size());
}

std::string PppdDialUp::EntryName(int index) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return {};
    return entries_[static_cast<std::size_t>(index)];
}

pid_t PppdDialUp::child() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return running_ ? pid_ : 0;
}

int PppdDialUp::Dial(const DialRequest& request, int* dial) {
    std::string number;
    if (!NormaliseDialNumber(request.number, &number) || HasControl(request.user) ||
        HasControl(request.password)) {
        return kDialBadArgument;
    }
    const std::vector<std::string> names = ListEntries();
    if (std::find(names.begin(), names.end(), request.entry) == names.end()) return kDialNoEntry;

    std::unique_lock<std::mutex> lock(mutex_);
    if (running_) return kDialAlreadyDialling;
    if (reader_.joinable()) {
        // The previous dial has ended; its reader is finishing its last event.
        lock.unlock();
        reader_.join();
        lock.lock();
        if (running_) return kDialAlreadyDialling;
    }

    // The credentials go into a file only this user can read, in a folder only this user can
    // enter; pppd reads them from there, never from its command line.
    // A pppd this user cannot run (missing, or set-user-id for a group the user is not in) is
    // refused here: the watchdog could tell it only by an exit status pppd might give itself.
    if (::access(options_.pppd.c_str(), X_OK) != 0) return kPppdNotStarted;
    const std::string base = RuntimeBase(options_.runtime_dir);
    RemoveAbandonedFolders(base);
    std::string folder = base + "/qzs-dial-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return kPppdNotStarted;
    const std::string path = folder + "/options";
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    auto remove_folder = [&] {
        ::unlink(path.c_str());
        ::rmdir(folder.c_str());
    };
    if (file < 0) {
        remove_folder();
        return kPppdNotStarted;
    }
    const std::string connect = options_.chat + " -v -f " +
                                ShellWord(options_.chatscripts + "/" + request.entry) + " -T " +
                                ShellWord(number);
    const std::string text = "user " + OptionWord(request.user) + "\npassword " +
                             OptionWord(request.password) + "\nconnect " + OptionWord(connect) +
                             "\n";
    const bool written = ::fchmod(file, 0600) == 0 && WriteAll(file, text);
    if (::close(file) != 0 || !written) {
        remove_folder();
        return kPppdNotStarted;
    }

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        remove_folder();
        return kPppdNotStarted;
    }
    // The watchdog's line to us: we hold its writing end for as long as we live; when we end,
    // however we end, the watchdog reads its end of file and takes the link down.
    int watch_fds[2];
    if (::pipe2(watch_fds, O_CLOEXEC) != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        remove_folder();
        return kPppdNotStarted;
    }
    // The folder's owner mark, locked for the dial's whole life by the watchdog: a folder whose
    // mark nobody holds was left by a program that was killed with its watchdog.
    const std::string owner = folder + "/owner";
    const int owner_fd = ::open(owner.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (owner_fd < 0 || ::flock(owner_fd, LOCK_EX | LOCK_NB) != 0) {
        if (owner_fd >= 0) ::close(owner_fd);
        ::unlink(owner.c_str());
        for (int fd : {pipe_fds[0], pipe_fds[1], watch_fds[0], watch_fds[1]}) ::close(fd);
        remove_folder();
        return kPppdNotStarted;
    }

    // pppd reads its log descriptor before the peer file (logfd before call), and what it says
    // about its options on stderr comes through the same pipe: a peer file it cannot read gives
    // its reason like any later failure.
    const std::string log_fd_text = std::to_string(kLogFd);
    std::vector<std::string> words = {options_.pppd, "logfd",    log_fd_text, "call",
                                      request.entry, "nodetach", "file",      path};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // pppd's messages are parsed in English; nothing of ours is handed down.
    std::string env_path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    std::string env_lang = "LC_ALL=C";
    char* envp[] = {env_path.data(), env_lang.data(), nullptr};

    WatchdogPlan plan{};
    plan.pppd = options_.pppd.c_str();
    plan.argv = argv.data();
    plan.envp = envp;
    plan.log_fd = pipe_fds[1];
    plan.watch_fd = watch_fds[0];
    plan.owner_fd = owner_fd;
    plan.options = path.c_str();
    plan.owner = owner.c_str();
    plan.folder = folder.c_str();
    plan.grace_ms = options_.hangup_grace_ms;
    // Every signal stays blocked across the fork, so that none of the program's handlers runs in
    // the watchdog before it has set up its own.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = ::fork();
    if (pid == 0) RunWatchdog(plan);  // never returns
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid > 0) ::setpgid(pid, pid);  // as the watchdog does itself, whichever runs first
    ::close(pipe_fds[1]);
    ::close(watch_fds[0]);
    ::close(owner_fd);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(watch_fds[1]);
        ::unlink(owner.c_str());
        remove_folder();
        return kPppdNotStarted;
    }
    watch_fd_ = watch_fds[1];

    pid_ = pid;
    running_ = true;
    hung_up_ = false;
    connected_ = false;
    entry_ = request.entry;
    addresses_ = {};
    reason_.clear();
    options_dir_ = folder;
    const int this_dial = ++dial_;
    *dial = this_dial;
    reader_ = std::thread([this, fd = pipe_fds[0], this_dial] { Read(fd, this_dial); });
    return 0;
}

void PppdDialUp::Read(int fd, int dial) {
    // The first state at once: an error that follows always finds the dial under way.
    Emit({dial, kDialOpenPort, 0, 0});
    int last_status = kDialOpenPort;
    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        pid = pid_;
    }
    std::string pending;
    std::string last_line;
    bool authenticated = false;
    auto handle_line = [&](std::string_view line) {
        line = Trim(line);
        // pppd's last words before it ends say why a dial failed ("Connect script failed").
        if (!line.empty()) last_line = std::string(line.substr(0, 200));
        int status = -1;
        if (line.find("Serial connection established.") != std::string_view::npos) {
            status = kDialDeviceConnected;
        } else if (line.starts_with("Connect: ") && line.find("<-->") != std::string_view::npos) {
            status = kDialAllDevicesConnected;
        } else if (!authenticated &&
                   line.find("authentication succeeded") != std::string_view::npos) {
            authenticated = true;
            status = kDialAuthenticated;
        } else if (line.starts_with("local  IP address ") ||
                   line.starts_with("remote IP address ")) {
            const bool local = line[0] == 'l';
            const std::string address(Trim(line.substr(18)));
            std::lock_guard<std::mutex> guard(mutex_);
            (local ? addresses_.local : addresses_.remote) = address;
            if (!connected_ && !addresses_.local.empty() && !addresses_.remote.empty()) {
                connected_ = true;
                status = kDialConnected;
            }
        }
        if (status >= 0) {
            last_status = status;
            Emit({dial, status, 0, 0});
        }
    };
    auto take = [&](bool wait) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait ? 100 : 0) <= 0) return false;
        char buffer[1024];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return n == 0 ? false : errno == EINTR;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            handle_line(std::string_view(pending).substr(0, end));
            pending.erase(0, end + 1);
        }
        // A line that never ends must not grow without bound.
        if (pending.size() > 4096) pending.clear();
        return true;
    };
    bool open = true;
    while (true) {
        if (open) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) open = take(false) || (p.revents & POLLHUP) == 0;
        } else {
            ::poll(nullptr, 0, 50);
        }
        // Seen without being reaped, so that HangUp never signals a reused process number.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            break;
        }
    }
    while (open && take(false)) {
    }
    ::close(fd);

    int status = 0;
    ::waitpid(pid, &status, 0);
    bool ours = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ours = hung_up_;
        running_ = false;
        connected_ = false;
        pid_ = 0;
        ::unlink((options_dir_ + "/options").c_str());
        ::unlink((options_dir_ + "/owner").c_str());
        ::rmdir(options_dir_.c_str());
        options_dir_.clear();
        if (watch_fd_ >= 0) ::close(std::exchange(watch_fd_, -1));
    }
    exited_.notify_all();
    int error = 0;
    int extended = 0;
    if (!ours) {
        if (WIFEXITED(status)) {
            extended = WEXITSTATUS(status);
            error = PppdExitError(extended);
        } else {
            extended = 128 + WTERMSIG(status);
            error = PppdExitError(5);
        }
    }
    if (error == 0) {
        Emit({dial, kDialDisconnected, 0, 0});
    } else {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            reason_ = last_line;
        }
        Emit({dial, last_status, error, extended});
    }
}

std::string PppdDialUp::LastReason() {
    std::lock_guard<std::mutex> guard(mutex_);
    return reason_;
}

int PppdDialUp::HangUp() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_) {
        hung_up_ = true;
        ::kill(pid_, SIGTERM);
        if (!exited_.wait_for(lock, std::chrono::milliseconds(options_.hangup_grace_ms),
                              [this] { return !running_; })) {
            // The watchdog and pppd together: their process group.
            if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
            exited_.wait(lock, [this] { return !running_; });
        }
    }
    lock.unlock();
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
    return 0;
}

int PppdDialUp::ActiveLinkCount() {
    std::set<std::string> up;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_name != nullptr && std::strncmp(a->ifa_name, "ppp", 3) == 0 &&
                (a->ifa_flags & IFF_UP) != 0) {
                up.insert(a->ifa_name);
            }
        }
        ::freeifaddrs(list);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(up.size()) + (running_ && !connected_ ? 1 : 0);
}

bool PppdDialUp::Projection(const std::string& entry, LinkAddresses* out) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!connected_ || entry != entry_) return false;
    *out = addresses_;
    return true;
}

std::string PppdDialUp::ErrorText(int code) {
    return PppdErrorText(code);
}

void PppdDialUp::Subscribe(Listener listener) {
    std::lock_guard<std::mutex> guard(listener_mutex_);
    listener_ = std::move(listener);
}

void PppdDialUp::Unsubscribe() {
    std::lock_guard<std::mutex> guard(listener_mutex_);
    listener_ = nullptr;
}

void PppdDialUp::Emit(const DialEvent& event) {
    std::lock_guard<std::mutex> guard(listener_mutex_);
    if (listener_) listener_(event);
}

}  // namespace plat
