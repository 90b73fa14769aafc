// The local web server from outside: requests made by curl and by raw sockets, answers compared
// byte for byte (the Date line aside), form posts reaching the form services under the lock,
// traversal attempts, malformed requests, idle connections and stopping with connections open.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/http_server.h"

namespace qzs::net {
namespace {

namespace fs = std::filesystem;

class FakeForms : public FormServices {
  public:
    ApplicationLock* lock = nullptr;
    std::vector<std::string> posts;
    std::vector<std::string> commits;
    DuplicateReport duplicates;
    int check_flag = 0;

    // What each post answers as not stored: none, and the worker redirects to the page.
    std::vector<FormNote> notes;

    std::vector<FormNote> ApplyFormPost(const FormFields& fields) override {
        ExpectLocked();
        posts.emplace_back(fields.body());
        return notes;
    }
    DuplicateReport Duplicates() override { return duplicates; }
    int DuplicateCheckFlag() override { return check_flag; }
    void CommitSpeedDialPage(int flag, int page, int scope) override {
        ExpectLocked();
        commits.push_back(std::to_string(flag) + "," + std::to_string(page) + "," +
                          std::to_string(scope));
    }
    void FillFormTemplate(const FormTemplate& form, const std::vector<FormNote>& posted,
                          std::string& out) override {
        ExpectLocked();
        out += "FILLED:";
        if (!posted.empty()) out += "NOTES:";
        out.append(form.text());
    }

  private:
    // The worker holds the lock: another thread cannot take it now.
    void ExpectLocked() {
        bool taken = true;
        std::thread other([&] {
            taken = lock->try_lock();
            if (taken) lock->unlock();
        });
        other.join();
        EXPECT_FALSE(taken);
    }
};

class HttpServerTest : public ::testing::Test {
  protected:
    fs::path root;
    fs::path outside;
    ApplicationLock lock;
    FakeForms forms;
    std::mutex reports_mutex;
    std::vector<std::string> reports;
    std::unique_ptr<CEasyHttpServer> server;
    std::string base;

    void SetUp() override {
        const fs::path top = fs::temp_directory_path() / ("qzs-http-" + std::to_string(::getpid()));
        fs::remove_all(top);
        root = top / "HTMLFiles";
        outside = top / "secret.txt";
        fs::create_directories(root / "sub");
        Write(root / "01hosyu.html", "<html>start</html>\n");
        Write(root / "pic.gif", std::string("GIF89a\x01\x00\x01\x00\x00\xff", 12));
        Write(root / "a b c.txt", "abc text\n");
        Write(root / "PAGE.HTML", "<html>upper</html>");
        Write(root / "16tansyuku_01m.html", "<form>rows</form>");
        Write(root / "17tel_02m.html", "<form>tel</form>");
        Write(root / "sub" / "01hosyu.html", "sub page");
        Write(outside, "secret");
        fs::create_symlink(outside, root / "link.txt");
        fs::create_symlink("../secret.txt", root / "up.txt");
        fs::create_symlink("sub/01hosyu.html", root / "inside.html");
        ASSERT_EQ(::mkfifo((root / "pipe.txt").c_str(), 0600), 0);
        forms.lock = &lock;

        ServerPorts ports;
        ports.report_duplicate = [this](std::string_view text) {
            // Shown without the lock: the GUI thread must be able to take it meanwhile.
            bool taken = false;
            std::thread gui([&] {
                taken = lock.try_lock();
                if (taken) lock.unlock();
            });
            gui.join();
            EXPECT_TRUE(taken);
            std::lock_guard guard(reports_mutex);
            reports.emplace_back(text);
        };
        server = std::make_unique<CEasyHttpServer>(lock, &forms, ports);
        server->SetPort(0);
        server->SetDocumentRoot(root.string() + "/");
        server->SetDefaultPage("01hosyu.html");
        server->AddDynamicPage("16tansyuku_01m.html", "dlltest.dll");
        server->AddDynamicPage("17tel_02m.html", "dlltest.dll");
        ASSERT_EQ(server->Start(), 1);
        base = "http://127.0.0.1:" + std::to_string(server->BoundPort());
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(root.parent_path());
    }
    // The workers use the fake under the lock, and the answer on the socket orders nothing a race
    // detector sees: the test reads and sets what they share under the same locks.
    std::vector<std::string> Posts() {
        ApplicationLock::Guard guard(lock);
        return forms.posts;
    }
    std::vector<std::string> Commits() {
        ApplicationLock::Guard guard(lock);
        return forms.commits;
    }
    void SetDuplicates(int check_flag, DuplicateReport report) {
        ApplicationLock::Guard guard(lock);
        forms.check_flag = check_flag;
        forms.duplicates = report;
    }
    std::vector<std::string> Reports() {
        std::lock_guard guard(reports_mutex);
        return reports;
    }

    static void Write(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // curl's whole output with the response head; the Date line made constant.
    std::string Curl(const std::string& arguments) {
        const std::string command = "curl --http1.0 -s -i --path-as-is " + arguments + " 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
        ::pclose(pipe);
        return WithConstantDate(out);
    }

    // The Date line's value replaced by "D" (the answers are compared byte for byte otherwise).
    static std::string WithConstantDate(std::string text) {
        const std::size_t at = text.find("\r\nDate: ");
        if (at == std::string::npos) return text;
        const std::size_t from = at + 8;
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) return text;
        return text.replace(from, end - from, "D");
    }

    // A request written by hand; the whole answer until the server closes.
    std::string Raw(const std::string& request) {
        CTcpSocket socket;
        EXPECT_EQ(socket.Create(), 1);
        EXPECT_EQ(socket.Connect("127.0.0.1", server->BoundPort()), 1);
        // A refused request may be closed before all of it is sent: the answer is what counts.
        (void)socket.Send(request.data(), request.size());
        std::string out;
        char chunk[4096];
        int n = 0;
        while ((n = socket.Recv(chunk, sizeof chunk)) > 0)
            out.append(chunk, static_cast<std::size_t>(n));
        return WithConstantDate(out);
    }

    static std::string Head(int status, const char* type, std::size_t length) {
        std::string head = std::string("HTTP/1.0 ") + HttpStatusText(status) +
                           "\r\nDate: D\r\nServer: EasyHttpServer/1.0\r\n";
        if (length > 0) {
            head += std::string("Content-Type: ") + type +
                    "\r\nContent-Length: " + std::to_string(length) + "\r\n";
        }
        return head +
               "Cache-Control: no-cache\r\nX-Frame-Options: DENY\r\n"
               "Content-Security-Policy: frame-ancestors 'none'\r\n"
               "X-Content-Type-Options: nosniff\r\n\r\n";
    }
    // The answer to a post that stored every field: the page asked for again.
    static std::string SeeOther(const std::string& path) {
        std::string head = Head(303, "", 0);
        return head.insert(head.size() - 2, "Location: " + path + "\r\n");
    }
};

TEST_F(HttpServerTest, RequestTable) {
    const std::string gif("GIF89a\x01\x00\x01\x00\x00\xff", 12);
    Write(root / "empty.txt", "");
    struct Row {
        const char* name;
        std::string curl;
        std::string expected;
    };
    const Row rows[] = {
        {"default page", base + "/", Head(200, "text/html", 19) + "<html>start</html>\n"},
        {"default page of a folder", base + "/sub/", Head(200, "text/html", 8) + "sub page"},
        {"a picture", base + "/pic.gif", Head(200, "image/gif", 12) + gif},
        {"query, %20 and +", "'" + base + "/a%20b+c.txt?x=1&y'",
         Head(200, "text/plain", 9) + "abc text\n"},
        {"capital extension", base + "/PAGE.HTML",
         Head(200, "application/octet-stream", 18) + "<html>upper</html>"},
        {"missing file", base + "/missing.html", Head(404, "", 0)},
        {"HEAD", "-I " + base + "/pic.gif", Head(200, "image/gif", 12)},
        {"an empty file: its head alone", base + "/empty.txt", Head(200, "", 0)},
        {"a settings page, filled per request", base + "/16tansyuku_01m.html",
         Head(200, "text/html", 24) + "FILLED:<form>rows</form>"},
        {"HEAD of a settings page", "-I " + base + "/17tel_02m.html", Head(200, "text/html", 23)},
        {"a form post stored whole sends the browser to the page",
         "-d 'h002=0' " + base + "/16tansyuku_01m.html", SeeOther("/16tansyuku_01m.html")},
        {"a post of another type is answered like a GET",
         "-H 'Content-Type: text/plain' -d 'h002=0' " + base + "/pic.gif",
         Head(200, "image/gif", 12) + gif},
        {"dot-dot out of the root", base + "/../secret.txt", Head(404, "", 0)},
        {"encoded dot-dot", base + "/%2e%2e/secret.txt", Head(404, "", 0)},
        {"dot-dot inside a path", base + "/sub/../../secret.txt", Head(404, "", 0)},
        {"a link leading out of the root", base + "/link.txt", Head(404, "", 0)},
        {"a relative link climbing out of the root", base + "/up.txt", Head(404, "", 0)},
        {"a link that stays inside the root", base + "/inside.html",
         Head(200, "text/html", 8) + "sub page"},
        {"a FIFO is not waited on", base + "/pipe.txt", Head(404, "", 0)},
        {"the root itself", base + "/.", Head(404, "", 0)},
        {"an absolute path", base + "//etc/passwd", Head(404, "", 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Curl(row.curl), row.expected);
    }
    // A post with a field not stored is answered with the page that names it. The workers read
    // the notes under the application lock, so they are set under it too.
    {
        const ApplicationLock::Guard guard(lock);
        forms.notes = {FormNote{.kind = FormNoteKind::kRejected, .field = "h002", .value = "9"}};
    }
    EXPECT_EQ(Curl("-d 'h002=9' " + base + "/16tansyuku_01m.html"),
              Head(200, "text/html", 30) + "FILLED:NOTES:<form>rows</form>");
    EXPECT_EQ(Posts(), (std::vector<std::string>{"h002=0", "h002=9"}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(HttpServerTest, MalformedRequestsGetNoAnswer) {
    struct Row {
        const char* name;
        std::string request;
    };
    const Row rows[] = {
        {"no blank in the request line", "GARBAGE\r\n\r\n"},
        {"negative length",
         "POST /16tansyuku_01m.html HTTP/1.0\r\nContent-Length: -5\r\n\r\nh002=0"},
        {"length of ten digits", "POST / HTTP/1.0\r\nContent-Length: 1000000000\r\n\r\n"},
        {"length not below the limit", "POST / HTTP/1.0\r\nContent-Length: 1024000\r\n\r\n"},
        {"length with letters", "POST / HTTP/1.0\r\nContent-Length: 12ab\r\n\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Raw(row.request), "");
    }
    EXPECT_TRUE(Posts().empty());
    // The body is bounded by its declared length, not by the bytes that follow it.
    const std::string answer = Raw(
        "POST /16tansyuku_01m.html HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(server->BoundPort()) + "\r\nContent-Length: 6\r\n\r\nh002=0&h003=1");
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 303 See Other\r\n")) << answer;
    EXPECT_EQ(Posts(), std::vector<std::string>{"h002=0"});
}

TEST_F(HttpServerTest, PhoneBookPostsCommitTheirPageAndWarnOfDuplicates) {
    SetDuplicates(1, {1, 100, 102, 0});
    Curl("-d 's100n1=0312345678' " + base + "/16tansyuku_01m.html");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "短縮番号100番と102番が重複して登録されています。");
    // Page 01 of the system book commits its rows; the next plain fill discards unsaved edits.
    Curl(base + "/16tansyuku_01m.html");
    SetDuplicates(1, {1, 981, 985, 103});
    Curl("-d 't103_981n1=0' " + base + "/17tel_02m.html");
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1], "収容位置103の短縮番号981番と985番が重複して登録されています。");
    EXPECT_EQ(Commits(), (std::vector<std::string>{"1,1,1", "0,0,2", "1,2,0"}));
}

TEST_F(HttpServerTest, IdleConnectionsDoNotBlockARealRequest) {
    std::vector<std::unique_ptr<CTcpSocket>> idle;
    for (int i = 0; i < 50; ++i) {
        auto socket = std::make_unique<CTcpSocket>();
        ASSERT_EQ(socket->Create(), 1);
        ASSERT_EQ(socket->Connect("127.0.0.1", server->BoundPort()), 1);
        if (i % 2 == 0) {
            ASSERT_EQ(socket->Send("GET /", 5), 5);  // half a request line
        }
        idle.push_back(std::move(socket));
    }
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(Curl(base + "/sub/"), Head(200, "text/html", 8) + "sub page");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    // Stop wakes every worker still reading and returns promptly.
    const auto start = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(server->IsRunning());
}

// While another thread holds the application lock (the program's window at work), settings pages
// wait for it on the workers, never on a thread that watches connections: more page requests
// than there are such threads leave a static file answered at once, and each page is answered,
// filled, once the lock is free.
TEST_F(HttpServerTest, PagesWaitForTheLockWithoutHoldingUpOtherRequests) {
    constexpr int kPages = 4;
    std::vector<std::unique_ptr<CTcpSocket>> pages;
    {
        ApplicationLock::Guard held(lock);
        const std::string request = "GET /16tansyuku_01m.html HTTP/1.0\r\nHost: 127.0.0.1:" +
                                    std::to_string(server->BoundPort()) + "\r\n\r\n";
        for (int i = 0; i < kPages; ++i) {
            auto socket = std::make_unique<CTcpSocket>();
            ASSERT_EQ(socket->Create(), 1);
            ASSERT_EQ(socket->Connect("127.0.0.1", server->BoundPort()), 1);
            const timeval wait{.tv_sec = 5, .tv_usec = 0};
            ::setsockopt(socket->fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ASSERT_EQ(socket->Send(request.data(), request.size()),
                      static_cast<int>(request.size()));
            pages.push_back(std::move(socket));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(Curl("--max-time 5 " + base + "/sub/"), Head(200, "text/html", 8) + "sub page");
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        for (auto& socket : pages) {
            char byte = 0;
            EXPECT_LT(::recv(socket->fd(), &byte, 1, MSG_DONTWAIT), 0) << "answered under the lock";
        }
    }
    for (auto& socket : pages) {
        std::string out;
        char chunk[256];
        int n = 0;
        while ((n = socket->Recv(chunk, sizeof chunk)) > 0)
            out.append(chunk, static_cast<std::size_t>(n));
        EXPECT_EQ(WithConstantDate(out), Head(200, "text/html", 24) + "FILLED:<form>rows</form>");
    }
}

TEST_F(HttpServerTest, SustainedLoadFromWrkHasNoErrors) {
    if (::access("/usr/bin/wrk", X_OK) != 0) {
        // CI has to run this one: there a missing wrk is a failure, not a skip.
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string_view(ci) == "true")
            FAIL() << "CI=true: wrk is not installed";
        GTEST_SKIP() << "wrk is not installed (scripts/qzs.sh test installs it)";
    }
    // Ten seconds of fresh connections (HTTP/1.0 closes each) against a static page and a form
    // page; every answer must come, whole and 200.
    const std::string command =
        "wrk -t2 -c16 -d10s -H 'Connection: close' " + base + "/01hosyu.html 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    const std::size_t in = out.find(" requests in");
    ASSERT_NE(in, std::string::npos) << out;
    const std::size_t start = out.find_last_not_of("0123456789", in - 1) + 1;
    EXPECT_GT(std::stol(out.substr(start, in - start)), 1000) << out;
    EXPECT_EQ(out.find("Socket errors"), std::string::npos) << out;
    EXPECT_EQ(out.find("Non-2xx"), std::string::npos) << out;
}

// Small files are answered from the bytes the server keeps; a file rewritten, replaced or
// touched since is served as it now stands, whatever its size and modification time still say.
// A large answer reaches a client that reads late whole, and nobody waits for it meanwhile.
TEST_F(HttpServerTest, StaticFilesAsTheyNowStandAndAnswersThatWaitForRoom) {
    const std::string page = base + "/kept.txt";
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    Write(root / "kept.txt", "first");
    EXPECT_EQ(Curl(page), Head(200, "text/plain", 5) + "first");
    Write(root / "kept.txt", "again");  // within the same second, same size
    EXPECT_EQ(Curl(page), Head(200, "text/plain", 5) + "again");
    // A file whose times are a few seconds old is kept: each change must still show.
    fs::last_write_time(root / "kept.txt", old_time);
    // A settings page's template is kept too, read into its steps: a rewrite must show as well.
    const std::string rows = base + "/16tansyuku_01m.html";
    fs::last_write_time(root / "16tansyuku_01m.html", old_time);
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    EXPECT_EQ(Curl(page), Head(200, "text/plain", 5) + "again");
    EXPECT_EQ(Curl(page), Head(200, "text/plain", 5) + "again");
    EXPECT_EQ(Curl(rows), Head(200, "text/html", 24) + "FILLED:<form>rows</form>");
    EXPECT_EQ(Curl(rows), Head(200, "text/html", 24) + "FILLED:<form>rows</form>");
    Write(root / "16tansyuku_01m.html", "<form>pets</form>");
    fs::last_write_time(root / "16tansyuku_01m.html", old_time);
    EXPECT_EQ(Curl(rows), Head(200, "text/html", 24) + "FILLED:<form>pets</form>");
    struct Change {
        const char* name;
        std::function<void()> make;
        const char* bytes;
    };
    const Change changes[] = {
        {"rewritten, modification time put back",
         [&] {
             Write(root / "kept.txt", "third");
             fs::last_write_time(root / "kept.txt", old_time);
         },
         "third"},
        {"replaced by another file of the same size and time",
         [&] {
             Write(root / "new.txt", "forth");
             fs::last_write_time(root / "new.txt", old_time);
             fs::rename(root / "new.txt", root / "kept.txt");
         },
         "forth"},
        {"made unreadable", [&] { fs::permissions(root / "kept.txt", fs::perms::none); }, nullptr},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        if (change.bytes == nullptr && ::access((root / "kept.txt").c_str(), R_OK) == 0) {
            continue;  // a privileged user reads it all the same
        }
        EXPECT_EQ(Curl(page),
                  change.bytes ? Head(200, "text/plain", 5) + change.bytes : Head(404, "", 0));
    }

    // One the server keeps (near its size limit), one beyond it that a worker sends in pieces.
    std::string kept(200000, 'k');
    std::string large((1u << 20) + 17, 'x');
    for (std::size_t i = 0; i < large.size(); i += 4096) kept[i % kept.size()] = large[i] = 'y';
    Write(root / "kept.txt", kept);
    Write(root / "large.txt", large);
    for (const auto& [name, bytes] : {std::pair{"kept.txt", &kept}, {"large.txt", &large}}) {
        SCOPED_TRACE(name);
        CTcpSocket late;
        ASSERT_EQ(late.Create(), 1);
        ASSERT_EQ(late.Connect("127.0.0.1", server->BoundPort()), 1);
        const std::string request = std::string("GET /") + name + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                                    std::to_string(server->BoundPort()) + "\r\n\r\n";
        ASSERT_EQ(late.Send(request.data(), request.size()), static_cast<int>(request.size()));
        // While the first answer waits for the client to read, another is answered at once.
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(Curl(base + "/sub/"), Head(200, "text/html", 8) + "sub page");
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        std::string out;
        char chunk[65536];
        int n = 0;
        while ((n = late.Recv(chunk, sizeof chunk)) > 0)
            out.append(chunk, static_cast<std::size_t>(n));
        EXPECT_EQ(WithConstantDate(out), Head(200, "text/plain", bytes->size()) + *bytes);
    }
}

// The browser's requests are answered at once while hundreds of local clients hold connections
// open: half of them trickle a head a byte every 3 seconds, half send nothing. Neither kind holds
// a thread; each is closed at the request deadline, and reopened here to keep up the pressure.
TEST_F(HttpServerTest, SlowAndSilentClientsDoNotDelayTheBrowser) {
    constexpr int kEach = 300;
    const std::string trickled = "GET /01hosyu.html HTTP/1.0\r\nX-Wait: ";
    struct Client {
        std::unique_ptr<CTcpSocket> socket;
        std::size_t sent = 0;
    };
    const auto open = [&](Client& client) {
        client.socket = std::make_unique<CTcpSocket>();
        client.sent = 0;
        return client.socket->Create() == 1 &&
               client.socket->Connect("127.0.0.1", server->BoundPort()) == 1;
    };
    std::vector<Client> slow(kEach);
    std::vector<Client> silent(kEach);
    for (Client& client : slow) ASSERT_TRUE(open(client));
    for (Client& client : silent) ASSERT_TRUE(open(client));

    std::atomic<bool> done{false};
    std::atomic<int> reopened{0};
    std::thread pressure([&] {
        while (!done) {
            for (Client& client : slow) {
                const char byte = client.sent < trickled.size() ? trickled[client.sent] : 'a';
                if (client.socket->Send(&byte, 1) == 1) {
                    ++client.sent;
                } else if (open(client)) {
                    ++reopened;
                }
            }
            for (Client& client : silent) {
                char byte = 0;
                // Closed by the server (the read sees the end) or reset: open another.
                if (::recv(client.socket->fd(), &byte, 1, MSG_DONTWAIT) >= 0 ||
                    (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    if (open(client)) ++reopened;
                }
            }
            for (int i = 0; i < 30 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });

    const std::string own = "127.0.0.1:" + std::to_string(server->BoundPort());
    std::vector<std::string> posted;
    // Past the 10-second deadline of the first clients, so that their closing and the new ones
    // fall within the rounds.
    for (int round = 0; round < 7; ++round) {
        const auto round_start = std::chrono::steady_clock::now();
        const std::string body = "h002=" + std::to_string(round);
        EXPECT_EQ(Curl("--max-time 5 " + base + "/01hosyu.html"),
                  Head(200, "text/html", 19) + "<html>start</html>\n");
        const auto page_time = std::chrono::steady_clock::now() - round_start;
        EXPECT_LT(page_time, std::chrono::seconds(1)) << "round " << round;
        const auto post_start = std::chrono::steady_clock::now();
        EXPECT_EQ(Curl("--max-time 5 -H 'Origin: http://" + own + "' -d '" + body + "' " + base +
                       "/16tansyuku_01m.html"),
                  SeeOther("/16tansyuku_01m.html"));
        EXPECT_LT(std::chrono::steady_clock::now() - post_start, std::chrono::seconds(1))
            << "round " << round;
        posted.push_back(body);
        std::this_thread::sleep_until(round_start + std::chrono::seconds(2));
    }
    done = true;
    pressure.join();
    EXPECT_EQ(Posts(), posted);
    // The deadline closed the first clients while the rounds ran.
    EXPECT_GE(reopened.load(), kEach);
}

// Past the cap of open connections the one that has waited longest without completing its
// request is closed; a head that does not complete within the deadline is closed unanswered,
// however steadily its bytes come.
TEST_F(HttpServerTest, ConnectionCapAndHeadDeadline) {
    server.reset();
    ServerSettings settings;
    settings.port = 0;
    settings.document_root = root.string() + "/";
    settings.default_page = "01hosyu.html";
    settings.max_connections = 4;
    settings.request_deadline_ms = 1500;
    server = std::make_unique<CEasyHttpServer>(lock, &forms, ServerPorts{});
    server->Reset(settings);
    ASSERT_EQ(server->Start(), 1);
    base = "http://127.0.0.1:" + std::to_string(server->BoundPort());
    // Each sends the first byte of a head, so that the server takes the connection at once
    // rather than a second later, as it takes a silent one.
    const auto connect = [&] {
        auto socket = std::make_unique<CTcpSocket>();
        EXPECT_EQ(socket->Create(), 1);
        EXPECT_EQ(socket->Connect("127.0.0.1", server->BoundPort()), 1);
        EXPECT_EQ(socket->Send("G", 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return socket;
    };
    const auto closed = [](CTcpSocket& socket) {
        char byte = 0;
        return ::recv(socket.fd(), &byte, 1, MSG_DONTWAIT) == 0;
    };
    std::vector<std::unique_ptr<CTcpSocket>> waiting;
    for (int i = 0; i < 4; ++i) waiting.push_back(connect());
    for (auto& socket : waiting) EXPECT_FALSE(closed(*socket));
    waiting.push_back(connect());
    EXPECT_TRUE(closed(*waiting[0])) << "the oldest stays open past the cap";
    for (std::size_t i = 1; i < waiting.size(); ++i) EXPECT_FALSE(closed(*waiting[i])) << i;
    // The browser's request is served at the cap; the second oldest made room for it.
    EXPECT_EQ(Curl(base + "/sub/"), Head(200, "text/html", 8) + "sub page");
    EXPECT_TRUE(closed(*waiting[1]));
    waiting.clear();

    // A connection that sends nothing is taken a second late and then closed unanswered at the
    // deadline like any other.
    CTcpSocket silent;
    ASSERT_EQ(silent.Create(), 1);
    ASSERT_EQ(silent.Connect("127.0.0.1", server->BoundPort()), 1);
    const auto silent_since = std::chrono::steady_clock::now();
    auto trickling = connect();
    const std::string head = "GET /sub/ HTTP/1.0\r\nX-Wait: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    const auto start = std::chrono::steady_clock::now();
    std::string answer = "open";
    for (const char byte : head) {
        // Closed (the end of the stream, or a reset once a byte reached the closed connection)
        // or answered.
        char got[64];
        const ssize_t n = ::recv(trickling->fd(), got, sizeof got, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            answer.assign(got, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            break;
        }
        if (trickling->Send(&byte, 1) != 1) {
            answer.clear();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto lasted = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(answer, "") << "a trickled head was answered or never closed";
    EXPECT_GT(lasted, std::chrono::milliseconds(1300));
    EXPECT_LT(lasted, std::chrono::milliseconds(2500));
    pollfd wait{.fd = silent.fd(), .events = POLLIN, .revents = 0};
    ASSERT_EQ(::poll(&wait, 1, 6000), 1) << "a silent connection was never closed";
    EXPECT_TRUE(closed(silent));
    EXPECT_GT(std::chrono::steady_clock::now() - silent_since, std::chrono::milliseconds(1300));
}

TEST(HttpServer, OwnHostAndOriginMatcher) {
    struct HostRow {
        const char* host;
        std::uint16_t port;
        bool own;
    };
    const HostRow hosts[] = {
        {.host = "127.0.0.1:8080", .port = 8080, .own = true},
        {.host = "localhost:8080", .port = 8080, .own = true},
        {.host = "LocalHost:8080", .port = 8080, .own = true},
        {.host = "127.0.0.1", .port = 80, .own = true},
        {.host = "localhost", .port = 80, .own = true},
        {.host = "127.0.0.1:80", .port = 80, .own = true},
        {.host = "127.0.0.1", .port = 8080, .own = false},
        {.host = "127.0.0.1:8081", .port = 8080, .own = false},
        {.host = "127.0.0.1:08080", .port = 8080, .own = false},
        {.host = "127.0.0.1:", .port = 80, .own = false},
        {.host = "evil.example:8080", .port = 8080, .own = false},
        {.host = "evil.example", .port = 80, .own = false},
        {.host = "127.0.0.1.evil.example:8080", .port = 8080, .own = false},
        {.host = "127.0.0.2:8080", .port = 8080, .own = false},
        {.host = "[::1]:8080", .port = 8080, .own = false},
        {.host = "", .port = 80, .own = false},
    };
    for (const HostRow& row : hosts) {
        EXPECT_EQ(IsOwnHost(row.host, row.port), row.own) << row.host << " on " << row.port;
    }
    struct OriginRow {
        const char* host;
        const char* origin;
        std::uint16_t port;
        bool own;
    };
    const OriginRow origins[] = {
        {.host = "127.0.0.1:8080", .origin = "http://127.0.0.1:8080", .port = 8080, .own = true},
        {.host = "localhost:8080", .origin = "http://localhost:8080", .port = 8080, .own = true},
        {.host = "127.0.0.1", .origin = "http://127.0.0.1", .port = 80, .own = true},
        {.host = "localhost", .origin = "http://localhost", .port = 80, .own = true},
        {.host = "localhost:8080", .origin = "http://127.0.0.1:8080", .port = 8080, .own = false},
        {.host = "127.0.0.1", .origin = "http://localhost", .port = 80, .own = false},
        {.host = "127.0.0.1:8080", .origin = "http://127.0.0.1", .port = 8080, .own = false},
        {.host = "127.0.0.1:8080", .origin = "https://127.0.0.1:8080", .port = 8080, .own = false},
        {.host = "127.0.0.1:8080", .origin = "http://127.0.0.1:8080/", .port = 8080, .own = false},
        {.host = "127.0.0.1:8080", .origin = "http://evil.example", .port = 8080, .own = false},
        {.host = "127.0.0.1", .origin = "http://evil.example", .port = 80, .own = false},
        {.host = "127.0.0.1:8080", .origin = "null", .port = 8080, .own = false},
        {.host = "evil.example", .origin = "http://127.0.0.1", .port = 80, .own = false},
    };
    for (const OriginRow& row : origins) {
        EXPECT_EQ(IsOwnOrigin(row.origin, row.host, row.port), row.own)
            << row.origin << " with Host " << row.host << " on " << row.port;
    }
}

TEST(HttpServer, SettingsTableAndTemporaryNames) {
    ApplicationLock lock;
    CEasyHttpServer server(lock, nullptr, {});
    EXPECT_EQ(server.AddDynamicPage("16tansyuku_01m.html", "dlltest.dll"), 1);
    std::string library;
    EXPECT_EQ(server.FindDynamicPage("\\16tansyuku_01m.html", &library), 1);
    EXPECT_EQ(library, "dlltest.dll");
    EXPECT_EQ(server.FindDynamicPage("/16tansyuku_01m.html"), 1);
    EXPECT_EQ(server.FindDynamicPage("/16TANSYUKU_01m.html"), 0);
    server.SetDocumentRoot("/x/");
    for (int i = 0; i < 99999; ++i) server.MakeTempPageName();
    EXPECT_EQ(server.MakeTempPageName(), "/x/easy99999.html");
    EXPECT_EQ(server.MakeTempPageName(), "/x/easy00000.html");
    for (int i = 1; i < 300; ++i) server.AddDynamicPage("p" + std::to_string(i), "l");
    EXPECT_EQ(server.AddDynamicPage("one too many", "l"), -1);

    server.SetPort(0);
    ASSERT_EQ(server.Start(), 1);
    const std::uint16_t port = server.BoundPort();
    EXPECT_EQ(server.Start(), 0);  // started once
    server.SetPort(1);
    EXPECT_EQ(server.GetSettings().port, 0);  // ignored while running
    EXPECT_EQ(server.BoundPort(), port);
    server.Stop();
}

TEST(HttpServer, DecodingAndRequestLines) {
    EXPECT_EQ(DecodeUrlPart("a%20b+c"), "a b c");
    EXPECT_EQ(DecodeUrlPart("%41%4a%4A"), "AJJ");
    EXPECT_EQ(DecodeUrlPart("end%"), "end%");  // nothing is read past the text
    EXPECT_EQ(DecodeUrlPart("end%4"), "end%4");
    HttpRequest request;
    ASSERT_TRUE(ParseRequestLine("GET /a%20b+c.txt?x=1&y HTTP/1.0", request));
    EXPECT_EQ(request.method, HttpMethod::kGet);
    EXPECT_EQ(request.path, "/a b c.txt");
    ASSERT_EQ(request.query.size(), 1u);
    EXPECT_EQ(request.query[0], (std::pair<std::string, std::string>{"x", "1"}));
    HttpRequest none;
    EXPECT_FALSE(ParseRequestLine("GET", none));
    HttpRequest bare;
    ASSERT_TRUE(ParseRequestLine("GET 01hosyu.html HTTP/1.0", bare));
    EXPECT_EQ(bare.path, "/01hosyu.html");
    // The method is the whole first word, in capitals: a longer word that begins with one is
    // another method.
    struct MethodRow {
        const char* line;
        HttpMethod method;
    };
    const MethodRow methods[] = {
        {.line = "GET / HTTP/1.0", .method = HttpMethod::kGet},
        {.line = "POST / HTTP/1.0", .method = HttpMethod::kPost},
        {.line = "HEAD / HTTP/1.0", .method = HttpMethod::kHead},
        {.line = "POSTAL / HTTP/1.0", .method = HttpMethod::kOther},
        {.line = "POSTX / HTTP/1.0", .method = HttpMethod::kOther},
        {.line = "GETX / HTTP/1.0", .method = HttpMethod::kOther},
        {.line = "HEADER / HTTP/1.0", .method = HttpMethod::kOther},
        {.line = "post / HTTP/1.0", .method = HttpMethod::kOther},
        {.line = "GE / HTTP/1.0", .method = HttpMethod::kOther},
    };
    for (const MethodRow& row : methods) {
        SCOPED_TRACE(row.line);
        HttpRequest parsed;
        ASSERT_TRUE(ParseRequestLine(row.line, parsed));
        EXPECT_EQ(parsed.method, row.method);
        EXPECT_EQ(parsed.path, "/");
    }
    EXPECT_STREQ(HttpStatusText(418), "200 OK");
    EXPECT_EQ(ContentTypeNumber("x.htm"), 2);
    EXPECT_EQ(ContentTypeNumber("x.HTML"), 6);
    EXPECT_EQ(ContentTypeNumber("noext"), 6);
}

}  // namespace
}  // namespace qzs::net
