// Requests a page elsewhere on the web (or a name rebound to this machine) can make the browser
// send, against the running server over a real image: each is refused and the image keeps its
// value, while the same post sent by the server's own page changes it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http_server.h"
#include "settings/data_image_startup.h"
#include "settings/forms/settings_pages.h"
#include "settings/forms/state_form_services.h"
#include "tests/net/settings_server_support.h"

namespace qzs::net {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPage = "<input type=\"text\" name=\"h155\"><br>";

// Sends the bytes to the server on the port, ends the sending side when asked, and reads the
// answer to its end.
std::string SendTo(std::uint16_t port, const std::string& request, bool end_sending) {
    CTcpSocket socket;
    EXPECT_EQ(socket.Create(), 1);
    EXPECT_EQ(socket.Connect("127.0.0.1", port), 1);
    // The server may close before it has all of a forged request: its answer is what counts.
    (void)socket.Send(request.data(), request.size());
    if (end_sending) ::shutdown(socket.fd(), SHUT_WR);
    std::string out;
    char chunk[4096];
    int n = 0;
    while ((n = socket.Recv(chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<std::size_t>(n));
    return out;
}

std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

std::string BodyOf(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

class ForgedRequestsTest : public ::testing::Test {
  protected:
    fs::path root = fs::temp_directory_path() / ("qzs-forged-" + std::to_string(::getpid()));
    std::unique_ptr<ProgrammingState> state = std::make_unique<ProgrammingState>();
    StateFormServices services{*state};
    std::unique_ptr<CEasyHttpServer> server;
    std::string own;  // 127.0.0.1:port

    void SetUp() override {
        InitDataImage(*state);
        fs::create_directories(root);
        std::ofstream(root / "01hosyu_01m.html") << kPage;
        std::ofstream(root / "plain.html") << kPage;
        server = std::make_unique<CEasyHttpServer>(state->lock, &services, ServerPorts{});
        ServerSettings settings;
        settings.port = 0;
        settings.document_root = root.string() + "/";
        settings.request_deadline_ms = 1500;
        server->Reset(settings);
        server->AddDynamicPage("01hosyu_01m.html", "dlltest.dll");
        ASSERT_EQ(server->Start(), 1);
        own = "127.0.0.1:" + std::to_string(server->BoundPort());
    }
    void TearDown() override {
        server.reset();
        fs::remove_all(root);
    }

    // The value the page shows for the field now (*155 unless another is named).
    std::string Shown(const std::string& field = "h155") {
        std::string page;
        services.FillFormTemplate(FormTemplate("<input type=\"text\" name=\"" + field + "\"><br>"),
                                  {}, page);
        const std::size_t at = page.find("value=\"");
        if (at == std::string::npos) return page;
        return page.substr(at + 7, page.find('"', at + 7) - at - 7);
    }

    std::string Send(const std::string& request, bool end_sending) {
        return SendTo(server->BoundPort(), request, end_sending);
    }

    std::string Post(const std::string& headers, const std::string& body = "h155=06") {
        return "POST /01hosyu_01m.html HTTP/1.0\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n" +
               headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_F(ForgedRequestsTest, EachIsRefusedAndTheImageKeepsItsValue) {
    ASSERT_EQ(Shown(), "03");
    // The start line up to 1,023 characters, then what an attacker wants read as header lines.
    const std::string long_line = "GET /01hosyu_01m.html?" + std::string(1001, 'a');
    ASSERT_EQ(long_line.size(), 1023u);
    struct Row {
        const char* name;
        std::string request;
        const char* status;
        bool end_sending = false;
    };
    const Row rows[] = {
        {.name = "a form on another site",
         .request = Post("Host: " + own + "\r\nOrigin: http://evil.example\r\n"),
         .status = "403 Forbidden"},
        {.name = "a name rebound to this machine",
         .request = Post("Host: evil.example:" + std::to_string(server->BoundPort()) +
                         "\r\nOrigin: http://evil.example:" + std::to_string(server->BoundPort()) +
                         "\r\n"),
         .status = "403 Forbidden"},
        {.name = "the browser says cross-site",
         .request = Post("Host: " + own + "\r\nSec-Fetch-Site: cross-site\r\n"),
         .status = "403 Forbidden"},
        {.name = "a sandboxed frame",
         .request = Post("Host: " + own + "\r\nOrigin: null\r\n"),
         .status = "403 Forbidden"},
        {.name = "no Host at all", .request = Post(""), .status = "403 Forbidden"},
        {.name = "two Host lines",
         .request = Post("Host: " + own + "\r\nHost: evil.example\r\n"),
         .status = "403 Forbidden"},
        {.name = "a request line too long, its tail spelling a form post",
         .request = long_line +
                    "Content-Length: 7\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nHost: " +
                    own + "\r\n\r\nh155=06",
         .status = "400 Bad Request"},
        {.name = "a body cut short of its length",
         .request = Post("Host: " + own + "\r\n")
                        .replace(Post("Host: " + own + "\r\n").find("Length: 7"), 9, "Length: 9"),
         .status = "400 Bad Request",
         .end_sending = true},
        {.name = "more fields than any page has",
         .request =
             [&] {
                 std::string body = "h155=06";
                 for (std::size_t i = 0; i < kMaxFormFields; ++i) body += "&x=1";
                 return Post("Host: " + own + "\r\n", body);
             }(),
         .status = "400 Bad Request"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = Send(row.request, row.end_sending);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), std::string("HTTP/1.0 ") + row.status);
        EXPECT_EQ(Shown(), "03");
    }
    // The same post from the server's own page goes through: the rows above could fail.
    const std::string answer = Send(
        Post("Host: " + own + "\r\nOrigin: http://" + own + "\r\nSec-Fetch-Site: same-origin\r\n"),
        false);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.0 303 See Other");
    EXPECT_EQ(Shown(), "06");
}

// Every header that frames a request, in every spelling a client may use, read as the checked
// head reads it: the body is applied exactly when the request is a form post to a settings page
// from the server's own page, and anything else is refused with the status that says why and
// changes nothing. Each row posts the value *002 does not hold yet.
TEST_F(ForgedRequestsTest, FramingTable) {
    const std::string port = std::to_string(server->BoundPort());
    const std::string host = "Host: " + own + "\r\n";
    const std::string origin = "Origin: http://" + own + "\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const auto length = [](const std::string& body) {
        return "Content-Length: " + std::to_string(body.size()) + "\r\n";
    };
    struct Row {
        const char* name;
        // The request for a body.
        std::function<std::string(const std::string& body)> request;
        const char* status;  // the status line's text; "" when the connection closes unanswered
        bool applies = false;
    };
    const Row rows[] = {
        {.name = "names in lower case",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host + origin +
                        "content-type: application/x-www-form-urlencoded\r\ncontent-length: " +
                        std::to_string(b.size()) + "\r\n\r\n" + b;
             },
         .status = "303 See Other",
         .applies = true},
        {.name = "a tab after the colons",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host +
                        "Content-Type:\tapplication/x-www-form-urlencoded\r\nContent-Length:\t" +
                        std::to_string(b.size()) + "\r\n\r\n" + b;
             },
         .status = "303 See Other",
         .applies = true},
        {.name = "a charset after the media type, written in capitals",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host +
                        "Content-Type: APPLICATION/X-WWW-FORM-URLENCODED; charset=UTF-8\r\n" +
                        length(b) + "\r\n" + b;
             },
         .status = "303 See Other",
         .applies = true},
        {.name = "the same length twice",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host + form + length(b) +
                        length(b) + "\r\n" + b;
             },
         .status = "303 See Other",
         .applies = true},
        {.name = "two different lengths",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host + form + length(b) +
                        "Content-Length: 4\r\n\r\n" + b;
             },
         .status = "400 Bad Request"},
        {.name = "a chunked body",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host + form +
                        "Transfer-Encoding: chunked\r\n\r\n7\r\n" + b + "\r\n0\r\n\r\n";
             },
         .status = "501 Not Implemented"},
        {.name = "a chunked body beside a length, in lower case",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host + form + length(b) +
                        "transfer-encoding:  chunked\r\n\r\n" + b;
             },
         .status = "501 Not Implemented"},
        {.name = "a bare LF joining two header lines",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host + form +
                        "X-Note: a\nContent-Length: 99\r\n" + length(b) + "\r\n" + b;
             },
         .status = "400 Bad Request"},
        {.name = "a GET with a form body",
         .request =
             [&](const std::string& b) {
                 return "GET /01hosyu_01m.html HTTP/1.0\r\n" + host + origin + form + length(b) +
                        "\r\n" + b;
             },
         .status = "405 Method Not Allowed"},
        {.name = "a PUT with a form body",
         .request =
             [&](const std::string& b) {
                 return "PUT /01hosyu_01m.html HTTP/1.0\r\n" + host + form + length(b) + "\r\n" + b;
             },
         .status = "405 Method Not Allowed"},
        {.name = "post in lower case",
         .request =
             [&](const std::string& b) {
                 return "post /01hosyu_01m.html HTTP/1.0\r\n" + host + form + length(b) + "\r\n" +
                        b;
             },
         .status = "405 Method Not Allowed"},
        {.name = "OPTIONS with a body from another site",
         .request =
             [&](const std::string& b) {
                 return "OPTIONS /01hosyu_01m.html HTTP/1.0\r\n" + host +
                        "Origin: http://evil.example\r\n" + form + length(b) + "\r\n" + b;
             },
         .status = "403 Forbidden"},
        {.name = "a form posted to a page that does not exist",
         .request =
             [&](const std::string& b) {
                 return "POST /99nothing_01m.html HTTP/1.0\r\n" + host + form + length(b) + "\r\n" +
                        b;
             },
         .status = "404 Not Found"},
        {.name = "a form posted to a file that is no settings page",
         .request =
             [&](const std::string& b) {
                 return "POST /plain.html HTTP/1.0\r\n" + host + form + length(b) + "\r\n" + b;
             },
         .status = "404 Not Found"},
        {.name = "a body over the cap: closed unread and unanswered",
         .request =
             [&](const std::string& b) {
                 return "POST /01hosyu_01m.html HTTP/1.0\r\n" + host + form +
                        "Content-Length: 1024000\r\n\r\n" + b;
             },
         .status = ""},
        {.name = "an unknown method without a body is served",
         .request =
             [&](const std::string&) {
                 return "FETCH /01hosyu_01m.html HTTP/1.0\r\n" + host + "\r\n";
             },
         .status = "200 OK"},
        {.name = "a GET with an empty body is served",
         .request =
             [&](const std::string&) {
                 return "GET /01hosyu_01m.html HTTP/1.0\r\n" + host + "Content-Length: 0\r\n\r\n";
             },
         .status = "200 OK"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = Shown("h002");
        const std::string value = before == "1" ? "0" : "1";
        const std::string answer = Send(row.request("h002=" + value), false);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")),
                  *row.status == '\0' ? std::string() : std::string("HTTP/1.0 ") + row.status);
        EXPECT_EQ(Shown("h002"), row.applies ? value : before);
    }
}

// A method is the request line's whole first word: one that only begins with POST, or with GET,
// is another method. With a form body from the server's own page it is refused before the body
// is read and the image keeps its value; without a body it is served the page a GET is served.
TEST_F(ForgedRequestsTest, MethodTable) {
    const std::string host = "Host: " + own + "\r\n";
    const std::string get = "GET /01hosyu_01m.html HTTP/1.0\r\n" + host + "\r\n";
    const std::string page = BodyOf(Send(get, false));
    ASSERT_NE(page.find("name=\"h155\""), std::string::npos) << page;
    struct Row {
        const char* method;
        const char* with_body;     // the status of the line with a form body
        bool applies = false;      // whether that body reaches the image
        const char* without_body;  // the status of the same line alone
        bool page_sent = true;     // whether the page follows the head without a body
    };
    const Row rows[] = {
        {.method = "POSTAL", .with_body = "405 Method Not Allowed", .without_body = "200 OK"},
        {.method = "POSTX", .with_body = "405 Method Not Allowed", .without_body = "200 OK"},
        {.method = "GETX", .with_body = "405 Method Not Allowed", .without_body = "200 OK"},
        {.method = "POS", .with_body = "405 Method Not Allowed", .without_body = "200 OK"},
        {.method = "GET", .with_body = "405 Method Not Allowed", .without_body = "200 OK"},
        {.method = "HEAD",
         .with_body = "405 Method Not Allowed",
         .without_body = "200 OK",
         .page_sent = false},
        {.method = "POST", .with_body = "303 See Other", .applies = true, .without_body = "200 OK"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        const std::string before = Shown();
        const std::string value = before == "06" ? "07" : "06";
        const std::string body = "h155=" + value;
        const std::string posted = Send(
            std::string(row.method) + " /01hosyu_01m.html HTTP/1.0\r\n" + host + "Origin: http://" +
                own + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body,
            false);
        EXPECT_EQ(StatusLine(posted), std::string("HTTP/1.0 ") + row.with_body);
        EXPECT_EQ(Shown(), row.applies ? value : before);
        if (!row.applies) {
            EXPECT_EQ(BodyOf(posted), "");
        }

        const std::string alone = Send(
            std::string(row.method) + " /01hosyu_01m.html HTTP/1.0\r\n" + host + "\r\n", false);
        EXPECT_EQ(StatusLine(alone), std::string("HTTP/1.0 ") + row.without_body);
        EXPECT_EQ(BodyOf(alone), row.page_sent ? BodyOf(Send(get, false)) : std::string());
    }
}

// Every answer of the server, each generated page among them, forbids being shown in another
// site's frame and being read as another type than the one it is sent as.
TEST(ServerHeads, EveryPageAndEveryAnswerCarriesThem) {
    namespace fs = std::filesystem;
    const auto state = std::make_unique<ProgrammingState>();
    InitDataImage(*state);
    StateFormServices services(*state);
    CEasyHttpServer server(state->lock, &services, ServerPorts{});
    ASSERT_EQ(ServeSettingsPages(server, QZS_HTML_DIR), 1);
    const std::uint16_t port = server.BoundPort();
    const std::string own = "127.0.0.1:" + std::to_string(port);
    const std::string host = "Host: " + own + "\r\n";
    const auto post = [&](const char* method, const std::string& path, const std::string& origin) {
        return std::string(method) + " " + path + " HTTP/1.0\r\n" + host + "Origin: " + origin +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\n"
               "h002=0";
    };
    struct Row {
        std::string name;
        std::string request;
        const char* status;
    };
    std::vector<Row> rows = {
        {.name = "the start page",
         .request = "GET / HTTP/1.0\r\n" + host + "\r\n",
         .status = "200 OK"},
        {.name = "HEAD of a page",
         .request = "HEAD /" + SettingsPageNames().front() + " HTTP/1.0\r\n" + host + "\r\n",
         .status = "200 OK"},
        {.name = "a post's answer",
         .request = post("POST", "/" + SettingsPageNames().front(), "http://" + own),
         .status = "303 See Other"},
        {.name = "the icon beside the pages",
         .request = "GET /favicon.ico HTTP/1.0\r\n" + host + "\r\n",
         .status = "200 OK"},
        {.name = "a missing file",
         .request = "GET /missing.html HTTP/1.0\r\n" + host + "\r\n",
         .status = "404 Not Found"},
        {.name = "a post from another site",
         .request = post("POST", "/" + SettingsPageNames().front(), "http://127.0.0.2"),
         .status = "403 Forbidden"},
        {.name = "a body with another method",
         .request = post("POSTAL", "/" + SettingsPageNames().front(), "http://" + own),
         .status = "405 Method Not Allowed"},
        {.name = "a chunked body",
         .request = "POST /" + SettingsPageNames().front() + " HTTP/1.0\r\n" + host +
                    "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         .status = "501 Not Implemented"},
    };
    for (const std::string& name : SettingsPageNames()) {
        rows.push_back({.name = name,
                        .request = "GET /" + name + " HTTP/1.0\r\n" + host + "\r\n",
                        .status = "200 OK"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = SendTo(port, row.request, false);
        EXPECT_EQ(StatusLine(answer), std::string("HTTP/1.0 ") + row.status);
        const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
        for (const char* line : {"\r\nX-Frame-Options: DENY\r\n",
                                 "\r\nContent-Security-Policy: frame-ancestors 'none'\r\n",
                                 "\r\nX-Content-Type-Options: nosniff\r\n"}) {
            const std::size_t at = head.find(line);
            EXPECT_NE(at, std::string::npos) << line;
            EXPECT_EQ(head.find(line, at + 1), std::string::npos) << line;
        }
    }
    // The icon a browser asks for beside the first page it opens is sent whole.
    std::ifstream in(fs::path(QZS_HTML_DIR) / "favicon.ico", std::ios::binary);
    const std::string icon{std::istreambuf_iterator<char>(in), {}};
    EXPECT_GT(icon.size(), 22u);
    EXPECT_EQ(BodyOf(SendTo(port, "GET /favicon.ico HTTP/1.0\r\n" + host + "\r\n", false)), icon);
    server.Stop();
}

// Several browser tabs at once, each posting its own value and reading the page between posts:
// posts and page fills meet on the workers and the connection threads in every order. Each
// post is stored whole and answered with the redirect to its page (never with a page another
// tab's post filled), each page shows a value some tab posted, and the last answers, once the
// page's template is kept (two seconds after its file was written), still show the image as it
// stands.
TEST_F(ForgedRequestsTest, TabsPostingAndReadingAtOnce) {
    const auto shown = [](const std::string& answer) {
        const std::size_t at = answer.find("value=\"");
        return at == std::string::npos ? std::string("none")
                                       : answer.substr(at + 7, answer.find('"', at + 7) - at - 7);
    };
    const std::string get = "GET /01hosyu_01m.html HTTP/1.0\r\nHost: " + own + "\r\n\r\n";
    const std::vector<std::string> values = {"04", "05", "06", "07"};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    std::vector<std::vector<std::string>> seen(values.size());
    std::vector<std::thread> tabs;
    for (std::size_t tab = 0; tab < values.size(); ++tab) {
        tabs.emplace_back([&, tab] {
            while (std::chrono::steady_clock::now() < until) {
                const std::string posted =
                    Send(Post("Host: " + own + "\r\nOrigin: http://" + own + "\r\n",
                              "h155=" + values[tab]),
                         false);
                seen[tab].push_back("post " + values[tab] + " " +
                                    posted.substr(0, posted.find("\r\n")));
                seen[tab].push_back("page " + shown(Send(get, false)));
            }
        });
    }
    for (std::thread& tab : tabs) tab.join();
    std::size_t answers = 0;
    for (std::size_t tab = 0; tab < values.size(); ++tab) {
        for (const std::string& line : seen[tab]) {
            ++answers;
            if (line.starts_with("post ")) {
                EXPECT_EQ(line.substr(8), "HTTP/1.0 303 See Other") << line;
            } else {
                EXPECT_NE(std::find(values.begin(), values.end(), line.substr(5)), values.end())
                    << line;
            }
        }
    }
    EXPECT_GT(answers, 40u);
    const std::string last = Shown();
    EXPECT_NE(std::find(values.begin(), values.end(), last), values.end()) << last;
    EXPECT_EQ(shown(Send(get, false)), last);
}

}  // namespace
}  // namespace qzs::net
