#include "net/http_policy.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include "base/strings.h"

namespace qzs::net {
namespace {

using base::EqualsNoCase;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return static_cast<unsigned char>(c);
}

// The name of an authority ("127.0.0.1" or "localhost") when it names this server on the port.
std::optional<std::string_view> OwnName(std::string_view authority, std::uint16_t port) {
    const std::size_t colon = authority.find(':');
    const std::string_view name = authority.substr(0, colon);
    if (name != "127.0.0.1" && !EqualsNoCase(name, "localhost")) return std::nullopt;
    if (colon == std::string_view::npos) {
        if (port != 80) return std::nullopt;
    } else {
        const std::string_view digits = authority.substr(colon + 1);
        // The port exactly as a browser writes it: no sign, no leading zero, no blank.
        if (digits != std::to_string(port)) return std::nullopt;
    }
    return name;
}

}  // namespace

bool IsOwnHost(std::string_view host, std::uint16_t port) {
    return OwnName(host, port).has_value();
}

bool IsOwnOrigin(std::string_view origin, std::string_view host, std::uint16_t port) {
    constexpr std::string_view kScheme = "http://";
    const std::optional<std::string_view> host_name = OwnName(host, port);
    if (!host_name || !origin.starts_with(kScheme)) return false;
    const std::optional<std::string_view> origin_name =
        OwnName(origin.substr(kScheme.size()), port);
    return origin_name && EqualsNoCase(*origin_name, *host_name);
}

std::string DecodeUrlPart(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            out += static_cast<char>(((HexValue(text[i + 1]) << 4) | HexValue(text[i + 2])) & 0xFF);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool ParseRequestLine(std::string_view line, HttpRequest& request) {
    request.request_line = std::string(line);
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    if (first == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    if (method == "GET") {
        request.method = HttpMethod::kGet;
    } else if (method == "POST") {
        request.method = HttpMethod::kPost;
    } else if (method == "HEAD") {
        request.method = HttpMethod::kHead;
    } else {
        request.method = HttpMethod::kOther;
    }
    std::string_view target =
        first == last ? std::string_view() : line.substr(first + 1, last - first - 1);
    const std::size_t question = target.find('?');
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        target = target.substr(0, question);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view piece = query.substr(0, amp);
            const std::size_t eq = piece.find('=');
            if (eq != std::string_view::npos && request.query.size() < kMaxQueryPairs) {
                request.query.emplace_back(DecodeUrlPart(piece.substr(0, eq)),
                                           DecodeUrlPart(piece.substr(eq + 1)));
            }
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    request.path = DecodeUrlPart(target);
    if (request.path.empty() || request.path.front() != '/') request.path.insert(0, "/");
    return true;
}

const char* HttpStatusText(int code) {
    switch (code) {
        case 200:
            return "200 OK";
        case 201:
            return "201 Created";
        case 202:
            return "202 Accepted";
        case 204:
            return "204 No Content";
        case 300:
            return "300 Multiple Choices";
        case 301:
            return "301 Moved Permanently";
        case 302:
            return "302 Moved Temporarily";
        case 303:
            return "303 See Other";
        case 304:
            return "304 Not Modified";
        case 400:
            return "400 Bad Request";
        case 401:
            return "401 Unauthorized";
        case 403:
            return "403 Forbidden";
        case 404:
            return "404 Not Found";
        // A body sent with another method than POST: refused before it is read.
        case 405:
            return "405 Method Not Allowed";
        case 500:
            return "500 Internal Server Error";
        case 501:
            return "501 Not Implemented";
        case 502:
            return "502 Bad Gateway";
        case 503:
            return "503 Service Unavailable";
        default:
            return "200 OK";
    }
}

int ContentTypeNumber(std::string_view file) {
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) return 6;
    const std::string_view ext = file.substr(dot);
    if (ext == ".txt") return 1;
    if (ext == ".html" || ext == ".htm") return 2;
    if (ext == ".gif") return 3;
    if (ext == ".jpeg") return 4;
    if (ext == ".bmp") return 5;
    return 6;
}

const char* ContentTypeName(int type) {
    switch (type) {
        case 1:
            return "text/plain";
        case 2:
            return "text/html";
        case 3:
            return "image/gif";
        case 4:
            return "image/jpeg";
        case 5:
            return "image/bmp";
        case 7:
            return kFormType;
        default:
            return "application/octet-stream";
    }
}

bool IsServablePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return false;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") return false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return true;
}

std::string StaticPath(const std::string& request_path, const std::string& default_page) {
    if (request_path.size() > kMaxPath) return {};
    std::string path = request_path;
    if (path.back() == '/') path += default_page;
    return path;
}

bool HasLineBreak(std::string_view line) {
    return line.find_first_of("\r\n") != std::string_view::npos;
}

bool IsFormType(std::string_view media_type) {
    return EqualsNoCase(media_type, kFormType);
}

bool FromThisServer(const HttpHeadParser& head, bool posts, std::uint16_t port) {
    const std::optional<std::string_view> host = head.Value("Host");
    if (!host || head.Count("Host") != 1 || !IsOwnHost(*host, port)) return false;
    if (!posts) return true;
    if (head.Count("Origin") > 1 || head.Count("Sec-Fetch-Site") > 1) return false;
    if (const std::optional<std::string_view> origin = head.Value("Origin")) {
        if (!IsOwnOrigin(*origin, *host, port)) return false;
    }
    if (const std::optional<std::string_view> site = head.Value("Sec-Fetch-Site")) {
        if (*site != "same-origin" && *site != "none") return false;
    }
    return true;
}

HeadVerdict JudgeHead(const HttpHeadParser& head, std::uint16_t port, long long size_limit,
                      const std::function<bool(const std::string&)>& is_settings_page,
                      HttpRequest& request) {
    // A line too long is refused whole: its tail is never read as a header line. A lone CR or
    // LF inside a line would join two headers into one, which another reader splits in two.
    if (head.status() != HeadStatus::kComplete || HasLineBreak(head.start_line()) ||
        std::ranges::any_of(head.header_lines(), HasLineBreak)) {
        return {HeadVerdict::Action::kRefuse, 400};
    }
    if (!ParseRequestLine(head.start_line(), request)) return {HeadVerdict::Action::kDrop, 0};
    bool lengths_differ = false;
    for (const std::string_view value : head.Values("Content-Length")) {
        // Only a plain count of at most nine digits is a length; a negative or larger one, or
        // one not smaller than the body buffer, ends the request without an answer.
        if (value.empty() || value.size() > 9 ||
            !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
            return {HeadVerdict::Action::kDrop, 0};
        }
        long long length = 0;
        for (const char c : value) length = length * 10 + (c - '0');
        if (request.has_content_length && length != request.content_length) lengths_differ = true;
        request.has_content_length = true;
        request.content_length = length;
    }
    if (lengths_differ) return {HeadVerdict::Action::kRefuse, 400};
    // No body framed otherwise is read: it would be taken for the next request's bytes.
    if (head.Count("Transfer-Encoding") > 0) return {HeadVerdict::Action::kRefuse, 501};
    // Refused unread: the connection is closed without an answer.
    if (request.has_content_length && request.content_length >= size_limit) {
        return {HeadVerdict::Action::kDrop, 0};
    }
    if (const std::optional<std::string_view> type = head.Value("Content-Type")) {
        // The media type alone: "; charset=..." and the like do not make it another type.
        request.content_type = std::string(base::Trim(type->substr(0, type->find(';')), " \t"));
    }
    const bool body = request.has_content_length && request.content_length > 0;
    if (!FromThisServer(head, request.method == HttpMethod::kPost || body, port)) {
        return {HeadVerdict::Action::kRefuse, 403};
    }
    // Only a POST carries a body, and a form is applied only to a settings page: anything else
    // is refused before a byte of it is read.
    if (body && request.method != HttpMethod::kPost) return {HeadVerdict::Action::kRefuse, 405};
    if (request.method == HttpMethod::kPost && request.has_content_length &&
        IsFormType(request.content_type) && !is_settings_page(request.path)) {
        return {HeadVerdict::Action::kRefuse, 404};
    }
    return {body ? HeadVerdict::Action::kReadBody : HeadVerdict::Action::kAnswer, 0};
}

std::string_view GmtDate() {
    // Made once a second per thread: formatting it takes the C library's time zone lock, which
    // every thread answering requests would otherwise take for every answer.
    thread_local std::time_t made_for = -1;
    thread_local char text[64];
    const std::time_t now = std::time(nullptr);
    if (now == made_for) return text;
    std::tm tm{};
    gmtime_r(&now, &tm);
    // The C locale's names, as HTTP wants them whatever the user's locale is.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    made_for = now;
    return text;
}

void AppendHead(std::string& out, int code, int type, std::size_t length,
                const std::string& server_name) {
    out += "HTTP/1.0 ";
    out += HttpStatusText(code);
    out += "\r\nDate: ";
    out += GmtDate();
    out += "\r\nServer: ";
    out += server_name;
    out += "\r\n";
    if (length > 0) {
        out += "Content-Type: ";
        out += ContentTypeName(type);
        out += "\r\nContent-Length: ";
        out += std::to_string(length);
        out += "\r\n";
    }
    out += "Cache-Control: no-cache\r\n";
    // No page of another site may show one of ours in a frame and have the installer click in
    // it, and no file is read by the browser as another type than the one sent.
    out += "X-Frame-Options: DENY\r\n";
    out += "Content-Security-Policy: frame-ancestors 'none'\r\n";
    out += "X-Content-Type-Options: nosniff\r\n\r\n";
}

}  // namespace qzs::net
