// The settings server's verdict on a request head, before a byte of its body is read: which heads
// are answered, which bodies are read, which are refused with which status and which are dropped
// without a word. No socket: each row is the head's bytes as a browser or a page of another site
// sends them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_policy.h"

namespace qzs::net {
namespace {

using Action = HeadVerdict::Action;

constexpr std::uint16_t kPort = 8080;
// Body limit for a request; the row with Content-Length 1024000, equal to this, is dropped, so a
// length must stay below the limit to be read.
constexpr long long kSizeLimit = 1024000;

// One head and the verdict JudgeHead must give for it; fields left out keep their defaults, which
// are what those rows expect.
struct Row {
    const char* why;
    // The parser must take every byte of this string, so no body bytes may follow the empty line.
    std::string head;  // up to and with the empty line
    Action action;
    // Stays 0 for verdicts that send no status: answer, read body and drop.
    int code = 0;
    // Default kOther is what rows with an unknown, lower-case or unparsed method expect after
    // judging.
    HttpMethod method = HttpMethod::kOther;
};

// A head from this server's own page: its Host, its Origin, a form of the given length.
std::string OwnPost(std::string_view method, std::string_view path, int length) {
    return std::string(method) + " " + std::string(path) +
           " HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

TEST(HttpPolicy, HeadVerdicts) {
    // The rows also show the order of checks: "POST /" with a bad length is dropped rather than
    // refused 404, even though "/" is no settings page.
    const Row rows[] = {
        {.why = "a page",
         .head = "GET /01hosyu.html HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n",
         .action = Action::kAnswer,
         .method = HttpMethod::kGet},
        {.why = "a HEAD by the other own name",
         .head = "HEAD / HTTP/1.0\r\nHost: localhost:8080\r\n\r\n",
         .action = Action::kAnswer,
         .method = HttpMethod::kHead},
        {.why = "a form posted by the server's own page",
         .head = OwnPost("POST", "/01hosyu.html", 5),
         .action = Action::kReadBody,
         .method = HttpMethod::kPost},
        {.why = "POSTAL is another method: its body is refused unread",
         .head = OwnPost("POSTAL", "/01hosyu.html", 5),
         .action = Action::kRefuse,
         .code = 405},
        {.why = "POSTX likewise",
         .head = OwnPost("POSTX", "/01hosyu.html", 5),
         .action = Action::kRefuse,
         .code = 405},
        {.why = "GETX with a body",
         .head = "GETX / HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nContent-Length: 3\r\n\r\n",
         .action = Action::kRefuse,
         .code = 405},
        {.why = "GETX without a body is answered (as a method the server has not)",
         .head = "GETX / HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n",
         .action = Action::kAnswer},
        {.why = "a lower-case method is another method",
         .head = OwnPost("post", "/01hosyu.html", 5),
         .action = Action::kRefuse,
         .code = 405},
        {.why = "header names in lower case are the same headers",
         .head = "post /01hosyu.html HTTP/1.0\r\nhost: 127.0.0.1:8080\r\n\r\n",
         .action = Action::kAnswer},
        {.why = "lower-case headers of a post still name its own origin",
         .head = "POST /01hosyu.html HTTP/1.0\r\nhost: 127.0.0.1:8080\r\norigin: "
                 "http://127.0.0.1:8080\r\ncontent-type: Application/X-WWW-Form-Urlencoded; "
                 "charset=Shift_JIS\r\ncontent-length: 2\r\n\r\n",
         .action = Action::kReadBody,
         .method = HttpMethod::kPost},
        {.why = "a page of another site posting",
         .head = "POST /01hosyu.html HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nOrigin: "
                 "http://evil.example\r\nContent-Length: 2\r\n\r\n",
         .action = Action::kRefuse,
         .code = 403,
         .method = HttpMethod::kPost},
        {.why = "a cross-site fetch without an Origin",
         .head = "POST /01hosyu.html HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nSec-Fetch-Site: "
                 "cross-site\r\nContent-Length: 2\r\n\r\n",
         .action = Action::kRefuse,
         .code = 403,
         .method = HttpMethod::kPost},
        {.why = "another name for this machine (DNS rebinding)",
         .head = "GET / HTTP/1.0\r\nHost: evil.example:8080\r\n\r\n",
         .action = Action::kRefuse,
         .code = 403,
         .method = HttpMethod::kGet},
        {.why = "two Host lines",
         .head = "GET / HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nHost: evil.example\r\n\r\n",
         .action = Action::kRefuse,
         .code = 403,
         .method = HttpMethod::kGet},
        {.why = "no Host at all",
         .head = "GET / HTTP/1.0\r\n\r\n",
         .action = Action::kRefuse,
         .code = 403,
         .method = HttpMethod::kGet},
        {.why = "a form to a path that is no settings page",
         .head = OwnPost("POST", "/picture.gif", 5),
         .action = Action::kRefuse,
         .code = 404,
         .method = HttpMethod::kPost},
        {.why = "a lone line feed would make two headers of one line",
         .head = "GET / HTTP/1.0\r\nX-A: 1\nHost: 127.0.0.1:8080\r\n\r\n",
         .action = Action::kRefuse,
         .code = 400},
        {.why = "a lone carriage return in the request line",
         .head = "GET /\r HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n",
         .action = Action::kRefuse,
         .code = 400},
        {.why = "two lengths that differ",
         .head = "POST /01hosyu.html HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nContent-Length: "
                 "2\r\nContent-Length: 3\r\n\r\n",
         .action = Action::kRefuse,
         .code = 400,
         .method = HttpMethod::kPost},
        {.why = "a body framed by chunks",
         .head = "POST /01hosyu.html HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nTransfer-Encoding: "
                 "chunked\r\n\r\n",
         .action = Action::kRefuse,
         .code = 501,
         .method = HttpMethod::kPost},
        {.why = "a negative length",
         .head = "POST / HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nContent-Length: -1\r\n\r\n",
         .action = Action::kDrop,
         .method = HttpMethod::kPost},
        {.why = "a length of ten digits",
         .head = "POST / HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nContent-Length: 1000000000\r\n\r\n",
         .action = Action::kDrop,
         .method = HttpMethod::kPost},
        {.why = "a length not smaller than the limit",
         .head = OwnPost("POST", "/01hosyu.html", 1024000),
         .action = Action::kDrop,
         .method = HttpMethod::kPost},
        {.why = "a request line without a blank",
         .head = "GET\r\nHost: 127.0.0.1:8080\r\n\r\n",
         .action = Action::kDrop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // A fresh parser per row, so no bytes or state from an earlier head carry over.
        HttpHeadParser head(kRequestLimits);
        // ASSERT rather than EXPECT: a head the parser stopped short on would make the verdict
        // below meaningless.
        ASSERT_EQ(head.Feed(row.head), row.head.size());
        HttpRequest request;
        // The predicate names the one settings page; a form to any other path, such as
        // /picture.gif, is refused 404.
        const HeadVerdict verdict = JudgeHead(
            head, kPort, kSizeLimit,
            [](const std::string& path) { return path == "/01hosyu.html"; }, request);
        EXPECT_EQ(verdict.action, row.action);
        EXPECT_EQ(verdict.code, row.code);
        // Drop rows that set no method are skipped; for "GET" with no blank, no method is parsed
        // to compare.
        if (row.action != Action::kDrop || row.method != HttpMethod::kOther) {
            // The method is filled in even for refusals, e.g. POST with a foreign Origin still
            // reports kPost beside its 403.
            EXPECT_EQ(request.method, row.method);
        }
    }
}

TEST(HttpPolicy, AHeadCutOffIsRefused) {
    HttpHeadParser head(kRequestLimits);
    // The path alone is over 2000 bytes; Feed's count is not checked because the parser does not
    // take the whole line.
    head.Feed("GET /" + std::string(2000, 'a') + " HTTP/1.0\r\n\r\n");
    HttpRequest request;
    // Every path is accepted here, so only the cut-off head can cause the refusal.
    const HeadVerdict verdict = JudgeHead(
        head, kPort, kSizeLimit, [](const std::string&) { return true; }, request);
    EXPECT_EQ(verdict.action, Action::kRefuse);
    // Refused with a status rather than dropped, unlike the malformed lengths in HeadVerdicts.
    EXPECT_EQ(verdict.code, 400);
}

TEST(HttpPolicy, PathsUnderTheRoot) {
    // The same request is judged by IsServablePath and mapped by StaticPath; the two are
    // independent, so an unservable path still maps to a file name.
    struct PathRow {
        const char* request;
        bool servable;
        // A path ending in '/' gets the default page appended; any other path is returned
        // unchanged.
        const char* file;  // the static file named, default page "index.html"
    };
    // "/a/.." is unservable but "/a..b/..c" is servable: only a segment that is exactly ".."
    // climbs.
    const PathRow rows[] = {
        {.request = "/01hosyu.html", .servable = true, .file = "/01hosyu.html"},
        {.request = "/", .servable = true, .file = "/index.html"},
        {.request = "/pages/", .servable = true, .file = "/pages/index.html"},
        {.request = "/../etc/passwd", .servable = false, .file = "/../etc/passwd"},
        {.request = "/a/..", .servable = false, .file = "/a/.."},
        {.request = "/a..b/..c", .servable = true, .file = "/a..b/..c"},
    };
    for (const PathRow& row : rows) {
        EXPECT_EQ(IsServablePath(row.request), row.servable) << row.request;
        EXPECT_EQ(StaticPath(row.request, "index.html"), row.file) << row.request;
    }
    // The explicit length 4 keeps the NUL and the "b" after it; a plain C string would end at the
    // NUL.
    EXPECT_FALSE(IsServablePath(std::string_view("/a\0b", 4))) << "a NUL in the path";
    // "/" plus kMaxPath letters is kMaxPath + 1 characters, one too many, and StaticPath answers
    // it with an empty name.
    EXPECT_EQ(StaticPath("/" + std::string(kMaxPath, 'a'), "index.html"), "")
        << "longer than any file of the root";
}

}  // namespace
}  // namespace qzs::net
