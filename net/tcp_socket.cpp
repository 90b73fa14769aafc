/*
 * Wraps one IPv4 socket descriptor in calls that retry after EINTR and in waits that poll the
 * socket together with the termination descriptor. An optional deadline caps every wait:
 * PollTimeout cuts each poll to the time left, DeadlinePassed makes the waits report a time-out,
 * and Send stops blocking so that a full connection is waited on through WaitWritable. ReadLine,
 * ReceiveLoop and SendBytes build lines and bulk transfers on those waits. ReceiveLoop and
 * SendBytes post the running total to the transfer window when progress is 1. Bind and listen
 * failures go to the shell's message box unless quiet is set.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/termination.h"

namespace qzs::net {
namespace {

// Bulk transfers move at most this many bytes per call, so 3000 bytes go as 1024, 1024 and 952.
constexpr std::size_t kChunk = 1024;

// Both directions for a stream socket; a datagram socket has nothing to shut down.
void ShutdownBoth(int fd, int type) {
    if (fd >= 0 && type == SOCK_STREAM) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace

// type_ is recorded even when socket() fails; a failure leaves fd_ at -1 and answers 0.
int CTcpSocket::Create(int type) {
    if (fd_ >= 0) return 0;
    type_ = type;
    fd_ = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    return fd_ >= 0 ? 1 : 0;
}

int CTcpSocket::Listen(std::uint16_t port, int backlog, Scope scope, bool quiet) {
    if (fd_ < 0) return 0;
    const int one = 1;
    // SO_REUSEADDR lets the port be bound again while earlier connections on it are still in
    // TIME_WAIT.
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(scope == Scope::kLoopback ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is kept before the message is shown, because showing it may make calls that change
        // errno.
        last_error_ = errno;
        if (ports_.show_error && !quiet) {
            char text[96];
            std::snprintf(text, sizeof text, "\nバインドに失敗しました。\nerr:%d", last_error_);
            ports_.show_error(text);
        }
        return 0;
    }
    if (::listen(fd_, backlog) != 0) {
        last_error_ = errno;
        if (ports_.show_error && !quiet) ports_.show_error("\nlisten()に失敗しました。\n");
        return 0;
    }
    return 1;
}

std::uint16_t CTcpSocket::LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    // After a Listen on port 0, this is the port the kernel chose.
    return ntohs(address.sin_port);
}

std::string CTcpSocket::GetLocalAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

std::uint32_t CTcpSocket::PeerAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        // Anything but an IPv4 peer answers 0, like an unconnected socket; the address stays in
        // network order.
        return 0;
    }
    return address.sin_addr.s_addr;
}

int CTcpSocket::Accept(CTcpSocket& target) {
    if (fd_ < 0) return 0;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = -1;
    do {
        fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return 0;
    // The target's old socket is closed only once a connection is in hand, so a failed accept
    // leaves the target as it was.
    target.Close();
    target.fd_ = fd;
    target.peer_ = peer;
    // The accepted socket takes the listener's type, so its Close shuts down both directions.
    target.type_ = type_;
    return 1;
}

int CTcpSocket::AcceptTimed(CTcpSocket& target, int seconds) {
    // Here seconds <= 0 means 10 seconds, not the unlimited wait it means to WaitReadable.
    if (WaitReadable(seconds > 0 ? seconds : 10) != 1) return 0;
    return Accept(target);
}

int CTcpSocket::Connect(const std::string& host, std::uint16_t port) {
    // The stale ARP entry that the original tool cleared before each connection is left to the
    // system: no command is ever run with text the user typed.
    if (fd_ < 0) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
    // Only the first IPv4 address of the lookup is tried; the port is set afterwards because no
    // service was given to getaddrinfo.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(port);
    int result = 0;
    do {
        result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 1 : 0;
}

int CTcpSocket::SetKeepAlive(bool on) {
    const int value = on ? 1 : 0;
    return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) == 0 ? 1
                                                                                              : 0;
}

int CTcpSocket::Shutdown() {
    // Close already shuts down both directions before closing, so the two calls do the same.
    return Close();
}

int CTcpSocket::Close() {
    if (fd_ >= 0) {
        ShutdownBoth(fd_, type_);
        ::close(fd_);
        fd_ = -1;
    }
    // Always 1, even when nothing was open.
    return 1;
}

void CTcpSocket::Interrupt() {
    // fd_ stays open, so the owner still closes it after the blocked thread has returned.
    ShutdownBoth(fd_, type_);
}

int CTcpSocket::Recv(void* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    ssize_t n = 0;
    do {
        n = ::recv(fd_, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    // 0 means the peer closed in order; -1 means an error or no socket.
    return static_cast<int>(n);
}

int CTcpSocket::Peek(void* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    ssize_t n = 0;
    do {
        n = ::recv(fd_, buffer, size, MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

std::optional<int> CTcpSocket::PeekNow(void* buffer, std::size_t size) {
    // A closed wrapper answers -1, not nothing; only EAGAIN or EWOULDBLOCK give nothing.
    if (fd_ < 0) return -1;
    ssize_t n = 0;
    do {
        n = ::recv(fd_, buffer, size, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    return static_cast<int>(n);
}

CTcpSocket::PeerEnd CTcpSocket::WaitForPeerEnd(int ms) {
    if (fd_ < 0) return PeerEnd::kReset;
    // The end is fixed once, so a retry after EINTR does not lengthen the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // POLLRDHUP reports the peer's half close; the termination descriptor lets a signal end
        // the poll.
        pollfd waits[2] = {{fd_, POLLIN | POLLRDHUP, 0}, {base::TerminationFd(), POLLIN, 0}};
        const int ready = ::poll(waits, waits[1].fd >= 0 ? 2 : 1,
                                 static_cast<int>(std::max<long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        // A time-out, or a wake-up by the termination descriptor alone, counts as quiet.
        if (ready <= 0 || waits[0].revents == 0) return PeerEnd::kQuiet;
        int error = 0;
        socklen_t size = sizeof error;
        // A pending socket error such as a reset is read and cleared here.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return PeerEnd::kReset;
        }
        char byte = 0;
        // One byte is peeked without waiting and left unread: 0 means an orderly close.
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) return PeerEnd::kClosed;
        if (n > 0) {
            // More from the peer: it is still there; the rest of the wait is waited out all the
            // same, without looking at the connection again.
            pollfd ended{base::TerminationFd(), POLLIN, 0};
            const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (rest.count() > 0) {
                if (ended.fd >= 0) {
                    (void)::poll(&ended, 1, static_cast<int>(rest.count()));
                } else {
                    std::this_thread::sleep_for(rest);
                }
            }
            return PeerEnd::kQuiet;
        }
        // Readiness with nothing to read: the loop polls again with the time that is left.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return PeerEnd::kReset;
    }
}

int CTcpSocket::UnacknowledgedBytes() const {
    int queued = 0;
    // SIOCOUTQ gives the size of the send queue; -1 without a socket or when the ioctl fails.
    if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &queued) != 0) return -1;
    return queued;
}

int CTcpSocket::Send(const void* data, std::size_t length) {
    if (fd_ < 0) return -1;
    // A peer that went away must not kill the program with SIGPIPE. With a deadline the send
    // never blocks: a peer that stops reading must not hold it past the exchange's end (what
    // went out is answered, as a short send). The send is tried first and waited for only when
    // the connection is full: a connection with room takes it at once, without a poll.
    const int flags = MSG_NOSIGNAL | (deadline_ ? MSG_DONTWAIT : 0);
    // A deadline that has already passed sends nothing.
    if (DeadlinePassed()) return -1;
    for (;;) {
        const ssize_t n = ::send(fd_, data, length, flags);
        if (n < 0 && errno == EINTR) continue;
        // Only a non-blocking send gets EAGAIN; after a wait for room the same bytes are offered
        // again.
        if (n < 0 && deadline_ && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitWritable() != 1) return -1;
            continue;
        }
        // This may be a short count, which SendLine and SendBytes continue from.
        return static_cast<int>(n);
    }
}

int CTcpSocket::SendLine(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    // A send that may not block can take a line in pieces.
    std::size_t sent = 0;
    while (sent < line.size()) {
        const int n = Send(line.data() + sent, line.size() - sent);
        // Once part of the line is out, a failure answers what went out: 5 bytes of a 12-byte line
        // give 5. With nothing sent, Send's 0 or -1 is the answer.
        if (n <= 0) return sent > 0 ? static_cast<int>(sent) : n;
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<int>(sent);
}

bool CTcpSocket::DeadlinePassed() const {
    return deadline_ && std::chrono::steady_clock::now() >= *deadline_;
}

int CTcpSocket::PollTimeout(int seconds) const {
    // For example, seconds 10 with the deadline 3.2 s away gives min(10000, 3200) = 3200 ms.
    // Without a deadline, seconds 0 gives -1, which poll takes as no limit.
    long long timeout = seconds > 0 ? seconds * 1000LL : -1;
    if (deadline_) {
        // Rounded up, so under a millisecond left gives a 1 ms wait rather than a 0 ms poll that
        // returns before the deadline has passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              *deadline_ - std::chrono::steady_clock::now())
                              .count();
        const long long remaining = std::max<long long>(left, 0);
        timeout = timeout < 0 ? remaining : std::min(timeout, remaining);
    }
    // The cap keeps a very long wait within int.
    return static_cast<int>(std::min<long long>(timeout, 1LL << 30));
}

namespace {

// One wait on a connection, which a termination signal ends as a failure: 1 ready, 0 timed out,
// -1 failed or the program asked to end.
int PollOne(int fd, short events, int timeout_ms) {
    pollfd p[2] = {{fd, events, 0}, {base::TerminationFd(), POLLIN, 0}};
    const nfds_t count = p[1].fd >= 0 ? 2 : 1;
    // Checked before the poll, so a signal already taken starts no wait. Checked after it, so a
    // signal during the wait fails even when the socket became ready.
    if (base::TerminationSignal() != 0) return -1;
    const int r = ::poll(p, count, timeout_ms);
    if (base::TerminationSignal() != 0) return -1;
    // 2 means interrupted; the callers loop on it.
    if (r < 0) return errno == EINTR ? 2 : -1;
    if (r == 0) return 0;
    // Only the termination descriptor woke the poll without a signal being recorded: treated as an
    // interruption.
    return p[0].revents != 0 ? 1 : 2;
}

}  // namespace

int CTcpSocket::WaitReadable(int seconds) const {
    if (fd_ < 0) return -1;
    for (;;) {
        // Checked every round, so retries after interruptions still stop at the deadline.
        if (DeadlinePassed()) return 0;
        const int r = PollOne(fd_, POLLIN, PollTimeout(seconds));
        if (r == 2) continue;  // interrupted
        return r;              // readable, or closed / in error: the read tells which
    }
}

int CTcpSocket::WaitWritable() const {
    if (fd_ < 0) return -1;
    for (;;) {
        if (DeadlinePassed()) return 0;
        // PollTimeout(0) leaves only the deadline as a bound.
        const int r = PollOne(fd_, POLLOUT, PollTimeout(0));
        if (r == 2) continue;  // interrupted
        return r;
    }
}

int CTcpSocket::RecvLine(char* buffer, std::size_t capacity) {
    // Seconds 0 waits without limit; the local copy drops ReadLine's expiry mark.
    int seconds = 0;
    return ReadLine(*this, buffer, capacity, seconds);
}

int ReadLine(CTcpSocket& socket, char* buffer, std::size_t capacity, int& seconds) {
    // A capacity of 0 has no room even for the terminating NUL.
    if (buffer == nullptr || capacity == 0) return -1;
    std::size_t count = 0;
    for (;;) {
        const int ready = socket.WaitReadable(seconds);
        if (ready < 0) {
            buffer[count] = '\0';
            return -1;
        }
        if (ready == 0) {
            buffer[count] = '\0';
            // -1 in seconds tells the caller that time ran out, as against an error.
            seconds = -1;
            return -1;
        }
        char byte = 0;
        const int n = socket.Recv(&byte, 1);
        // When the peer closes, the bytes read so far are answered as a line, possibly of length
        // 0.
        if (n == 0) break;
        if (n < 0) {
            buffer[count] = '\0';
            return -1;
        }
        // CR is removed only directly before LF, so "ab\r\n" gives "ab" and 2. A bare LF is stored
        // and the line goes on.
        if (byte == '\n' && count > 0 && buffer[count - 1] == '\r') {
            --count;
            break;
        }
        buffer[count++] = byte;
        // One byte is kept for the NUL: capacity 8 takes 7 bytes and leaves the rest for the next
        // call.
        if (count >= capacity - 1) break;
    }
    buffer[count] = '\0';
    return static_cast<int>(count);
}

void CTcpSocket::PostProgress(std::size_t total) const {
    if (ports_.post) {
        // The wparam carries the running total, not the size of the last piece.
        ports_.post(kTransferWindowCaption, WM_UPDATE_BYSTEP_MESSAGE,
                    static_cast<std::intptr_t>(total));
    }
}

int CTcpSocket::ReceiveLoop(char* buffer, std::size_t count, int seconds, int progress,
                            bool chunked) {
    // The pause comes once, before the first wait.
    if (receive_pause_ms_ > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(receive_pause_ms_));
    }
    std::size_t total = 0;
    while (total < count) {
        const int ready = WaitReadable(seconds);
        if (ready < 0) return -1;
        // A time-out ends the loop with the partial count, not with an error.
        if (ready == 0) break;
        // Chunked reads ask for at most 1024 bytes; otherwise they ask for the whole remainder.
        const std::size_t want = chunked ? std::min(count - total, kChunk) : count - total;
        const int n = Recv(buffer + total, want);
        if (n == 0) break;
        if (n < 0) return -1;
        total += static_cast<std::size_t>(n);
        // Posted after each recv, so a 3000-byte chunked receive posts at least 1024, 2048 and
        // 3000.
        if (progress == 1) PostProgress(total);
    }
    return static_cast<int>(total);
}

int CTcpSocket::ReceiveBytes(char* buffer, std::size_t count, int seconds, int progress) {
    return ReceiveLoop(buffer, count, seconds, progress, true);
}

int CTcpSocket::ReceiveTimed(char* buffer, std::size_t count, int seconds) {
    return ReceiveLoop(buffer, count, seconds, 0, false);
}

int CTcpSocket::SendBytes(const char* data, std::size_t length, int progress) {
    std::size_t total = 0;
    // The first chunk goes out before the loop, and its total is not posted; posts follow each
    // later chunk.
    int last = Send(data, std::min(length, kChunk));
    if (last > 0) total += static_cast<std::size_t>(last);
    while (last > 0 && total < length) {
        last = Send(data + total, std::min(length - total, kChunk));
        if (last <= 0) break;
        total += static_cast<std::size_t>(last);
        if (progress == 1) PostProgress(total);
    }
    // A failing Send answers -1 even after earlier chunks went out; a 0 answers the bytes sent so
    // far.
    return last < 0 ? last : static_cast<int>(total);
}

}  // namespace qzs::net
