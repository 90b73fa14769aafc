// The small HTTP/1.0 server inside the program that serves the settings pages to the browser on
// this machine. A few connection threads, each with its own epoll set, take turns at the one
// listening socket and watch the connections each has accepted: they read each request's head and
// body as its bytes come, under one deadline for the whole request, and answer the requests they
// refuse themselves, a GET or HEAD of a small static file (sent from the file by the system,
// without blocking) and a GET or HEAD of a settings page whenever the application lock is free at
// that moment (its template kept, read into its steps, while its file is unchanged). The other
// complete requests (form posts, and pages while the lock is held elsewhere) go to the worker
// threads, which wait for the application lock for the work on the data image and answer with a
// page filled from its template, a static file, or 404, in one gathered write. Each connection
// carries exactly one request. Files are looked up beneath the document root opened once at the
// start, never outside it. This file holds the connection loop, eviction and the workers; the
// request policy is net/http_policy.h, the static files net/static_files.h and the settings
// pages' templates net/page_templates.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/http_policy.h"
#include "net/tcp_socket.h"
#include "programming/state.h"
#include "settings/forms/server_forms.h"

namespace qzs::net {

struct ServerSettings {
    // A queue of 2 pending connections drops the SYNs of a browser that opens its parallel
    // connections at once, and each dropped one waits a second for its retry. 16 still refused
    // bursts of 100 parallel clients; the kernel caps what is asked at its own somaxconn. The
    // queue also holds the connections that have not sent a byte yet (the server takes a
    // connection once its request has begun): room for as many as the connection cap, so that
    // idle clients never fill it before the browser's connection comes.
    int backlog = 2048;
    std::uint16_t port = 80;
    int size_limit = 1024000;  // a POST body must be smaller
    std::string document_root = "./";
    std::string default_page = "index.html";
    std::string log_file = "./http.log";  // kept, never written
    std::string server_name = "EasyHttpServer/1.0";
    // A request's head and body must have come within this time of its connection, however the
    // browser paces its bytes; a connection that has not sent its whole request by then is
    // closed without an answer (a body cut short gets 400). Tests shorten it.
    int request_deadline_ms = 10000;
    // Threads that answer complete requests. They never wait for a client's request, only for
    // the application lock and for their answer to leave.
    int max_workers = 16;
    // Threads that watch the open connections; 0 takes the number from the machine's cores.
    int connection_threads = 0;
    // Open connections at most, over every connection thread; past it the oldest one still
    // sending its request, whichever thread watches it, is closed, so that idle or slow local
    // clients cannot crowd out the browser.
    int max_connections = 1000;
};

// The settings pages' side of the server, as its users name it.
using qzs::DuplicateReport;
using qzs::FormServices;

struct ServerPorts {
    // Message boxes of the server ("エラー", warning icon).
    std::function<void(std::string_view text)> show_error;
    // The duplicate warning in the error dialog; returns when the user has closed it. Called
    // without the application lock held.
    std::function<void(std::string_view text)> report_duplicate;
    // One pass over the caller's pending events while Stop waits for the workers: a worker may be
    // waiting for the GUI thread to show its error dialog.
    std::function<void()> pump;
};

class CEasyHttpServer {
  public:
    static constexpr int kMaxDynamicPages = 300;

    // services: what the settings pages do with the image, which must outlive the server; none
    // serves the pages' templates as they stand and ignores posts.
    CEasyHttpServer(ApplicationLock& lock, FormServices* services, ServerPorts ports);
    ~CEasyHttpServer();
    CEasyHttpServer(const CEasyHttpServer&) = delete;
    CEasyHttpServer& operator=(const CEasyHttpServer&) = delete;

    void Reset(const ServerSettings& settings);

    // Each is ignored while the server runs.
    void SetBacklog(int backlog);
    void SetPort(std::uint16_t port);
    void SetMaxFileSize(int size);
    void SetDocumentRoot(std::string_view root);
    void SetDefaultPage(std::string_view page);
    void SetLogFile(std::string_view file);
    void SetServerName(std::string_view name);

    // Answers the new count; refuses (answers -1) past 300 pages or while running.
    int AddDynamicPage(std::string_view page, std::string_view library);
    // 1 when the path with every separator removed is a page name (exact, case-sensitive).
    int FindDynamicPage(std::string_view path, std::string* library = nullptr) const;
    // "<root>easyNNNNN.html", the counter wrapping after 99,999.
    std::string MakeTempPageName();

    ServerSettings GetSettings() const;
    bool IsRunning() const { return running_.load(); }

    // Listens and starts the connection threads and the workers: 1, or 0 with a message shown.
    // Port 80 is the server's port; where the system refuses it to an unprivileged program, or
    // another program holds it, a free port is taken instead (BoundPort tells which).
    [[nodiscard]] int Start();
    // Stops accepting, closes the connections still sending their requests, wakes every worker
    // blocked on its answer and waits until all threads have ended. Answers 1.
    int Stop();
    std::uint16_t BoundPort() const { return bound_port_; }

    // The application lock held for a short piece of work on a page or a form (a fill, a post
    // applied): while one is held, a connection thread that finds the lock taken waits a moment
    // for it instead of handing its page to a worker. Released in the order the waiting thread
    // relies on: the lock first, then the count.
    class ShortHold {
      public:
        explicit ShortHold(CEasyHttpServer& server) : server_(server) {
            server_.lock_.lock();
            server_.filling_.fetch_add(1);
        }
        // For a lock the caller has just taken.
        ShortHold(CEasyHttpServer& server, std::adopt_lock_t) : server_(server) {
            server_.filling_.fetch_add(1);
        }
        ~ShortHold() {
            server_.lock_.unlock();
            server_.filling_.fetch_sub(1);
        }
        ShortHold(const ShortHold&) = delete;
        ShortHold& operator=(const ShortHold&) = delete;

      private:
        CEasyHttpServer& server_;
    };

    // Used by the workers.
    ApplicationLock& lock() { return lock_; }
    ServerForms* forms() { return forms_.get(); }
    const ServerPorts& ports() const { return ports_; }
    // The document root opened when the server started; -1 when it could not be opened.
    int root_fd() const { return root_fd_; }

    struct Incoming;  // a connection still sending its request
    struct Ready;     // a complete request waiting for a worker
    class Templates;  // the settings pages' templates a thread keeps
    struct Poller;    // one connection thread and what only it touches

  private:
    void PollLoop(Poller& poller);
    void AcceptAll(Poller& poller);
    bool WatchListener(Poller& poller, bool watch);
    bool MakeRoom(Poller& poller);
    void EvictRequested(Poller& poller);
    bool AnswerPage(Incoming& connection);
    bool LockForPage();
    bool Watch(Incoming& connection, std::uint32_t events);
    void OnReadable(Incoming& connection);
    void Consume(Incoming& connection, std::string_view bytes);
    void OnHead(Incoming& connection);
    void OnPeerClosed(Incoming& connection);
    void Refuse(Incoming& connection, int code);
    void AnswerOrHandOver(Incoming& connection);
    void OnWritable(Incoming& connection);
    void HandOver(Incoming& connection);
    void Drop(Incoming& connection);
    void Sweep(Poller& poller);
    void WorkerLoop();
    void CloseRoot();

    ApplicationLock& lock_;
    FormServices* services_;
    std::unique_ptr<ServerForms> forms_;
    ServerPorts ports_;
    ServerSettings settings_;
    CTcpSocket listener_;
    std::atomic<bool> running_{false};
    bool started_ = false;
    int root_fd_ = -1;
    std::uint16_t bound_port_ = 0;
    int temp_counter_ = 0;
    struct DynamicPage {
        std::string page;
        std::string library;
    };
    std::vector<DynamicPage> pages_;

    // The connection threads. Each keeps its own connections; the cap is kept over all of them
    // through the one count of open connections (accepted and not yet closed, wherever they are).
    std::vector<std::unique_ptr<Poller>> pollers_;
    std::atomic<int> open_{0};
    // Threads holding the application lock for a short piece of work at this moment (ShortHold).
    std::atomic<int> filling_{0};

    // Complete requests, the connections the workers are answering, and the workers.
    std::mutex queue_mutex_;
    std::condition_variable queue_ready_;
    std::deque<std::unique_ptr<Ready>> ready_;
    std::vector<int> serving_;
    std::vector<std::thread> workers_;
};

}  // namespace qzs::net
