// The settings server's request policy, each rule a function of the request's own text and the
// bound port alone: the request line with its method matched exactly, the server's own host and
// origin, the paths that may be looked up under the root, the form type, and the status texts,
// types and head of an answer. The connection threads and the workers apply them; a test reads
// them without a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_message.h"

namespace qzs::net {

// A browser's request head is a dozen lines of well under 1 KB each; a request line may hold
// the 1,023 characters the server has always read.
inline constexpr HttpLimits kRequestLimits{
    .max_line = 1023, .max_header_lines = 100, .max_head_bytes = 32768};
// The longest path a request may name, and the most query pairs it may carry.
inline constexpr std::size_t kMaxPath = 259;
inline constexpr std::size_t kMaxQueryPairs = 200;
inline constexpr const char* kFormType = "application/x-www-form-urlencoded";

// The server's decoder of paths and query parts: "+" is a blank, "%" and two hexadecimal digits
// one byte; a "%" without two characters after it is kept as it stands.
std::string DecodeUrlPart(std::string_view text);

// The request line's method, matched whole and in capitals: "POSTAL" or "post" is another method,
// never a POST.
enum class HttpMethod { kOther, kGet, kPost, kHead };

// One request as the worker reads it; exposed for tests.
struct HttpRequest {
    HttpMethod method = HttpMethod::kOther;
    std::string request_line;
    std::string path;  // decoded, query removed
    std::vector<std::pair<std::string, std::string>> query;
    std::string content_type;
    bool has_content_length = false;
    long long content_length = 0;
    std::string body;
};

// Whether a Host value names this server as the browser reaches it: "127.0.0.1:P" or
// "localhost:P" with the bound port P, and on port 80 also without ":80". Anything else (another
// name that resolves here, as DNS rebinding makes one) is a page of another site asking.
bool IsOwnHost(std::string_view host, std::uint16_t port);
// Whether an Origin value is this server's own origin written as the request's Host writes it:
// "http://", then the same name, with the port as a browser writes it ("http://localhost" on
// port 80). "null" and every other site are refused.
bool IsOwnOrigin(std::string_view origin, std::string_view host, std::uint16_t port);

// Parses the request line into method, path and query; false when it has no blank.
bool ParseRequestLine(std::string_view line, HttpRequest& request);
// The status line text of a code ("404 Not Found"; unknown codes "200 OK").
const char* HttpStatusText(int code);
// Type number of a file name by its extension, exact case: 1 text, 2 html, 3 gif, 4 jpeg, 5 bmp,
// 6 anything else.
int ContentTypeNumber(std::string_view file);
const char* ContentTypeName(int type);

// Whether a request path may be looked up under the root at all: no NUL and no ".." part.
bool IsServablePath(std::string_view path);
// The file a request for a static file names: the default page for a folder; empty when the path
// is too long to be a file of the root.
std::string StaticPath(const std::string& request_path, const std::string& default_page);
// A line of the head that holds a carriage return or a line feed of its own.
bool HasLineBreak(std::string_view line);
bool IsFormType(std::string_view media_type);
// Any page the installer has open in the browser can make it send a request here: only requests
// addressed to this server by its own name are served, and only requests sent by its own pages
// may carry a body (posts: the request is a POST or carries one).
bool FromThisServer(const HttpHeadParser& head, bool posts, std::uint16_t port);

// What becomes of a request once its head has come, before a byte of its body is read: answered
// (it has no body), its body read, refused with a status, or dropped without an answer.
struct HeadVerdict {
    enum class Action { kAnswer, kReadBody, kRefuse, kDrop };
    Action action = Action::kAnswer;
    int code = 0;  // the status of a refusal
};
// The head's verdict, the request line, lengths and media type read into request on the way.
// A body must be smaller than size_limit; is_settings_page tells the paths a form is applied to.
HeadVerdict JudgeHead(const HttpHeadParser& head, std::uint16_t port, long long size_limit,
                      const std::function<bool(const std::string&)>& is_settings_page,
                      HttpRequest& request);

// The date of an answer's head, now, as HTTP writes it.
std::string_view GmtDate();
// The status line and headers of an answer, appended to out.
void AppendHead(std::string& out, int code, int type, std::size_t length,
                const std::string& server_name);

}  // namespace qzs::net
