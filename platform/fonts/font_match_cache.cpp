#include "platform/fonts/font_match_cache.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/private_cache.h"
#include "base/user_folders.h"

namespace plat {

namespace {

constexpr std::string_view kMagic = "QZS font matches 1";
// A few hundred answers and paths at most; anything larger was not written by us.
constexpr size_t kLargestFile = size_t{1} << 20;

// A path or a family may hold any byte; the file's fields are split at spaces and lines.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        const int high = digit(text[i + 1]);
        const int low = digit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        *out += char(high * 16 + low);
        i += 2;
    }
    return true;
}

// A path's state as fontconfig would see it (stat follows links, as fontconfig does): absent,
// or its kind, device, inode, size and the times of its last change of contents and of inode.
std::string StateOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? "none" : "?";
    char state[160];
    std::snprintf(state, sizeof state, "%o:%llx:%llx:%lld:%lld.%09ld:%lld.%09ld",
                  unsigned(st.st_mode & S_IFMT), static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return state;
}

// The fields of one line, split at single spaces.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t at = line.find(' '); at != std::string_view::npos; at = line.find(' ', start)) {
        fields.push_back(line.substr(start, at - start));
        start = at + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

std::string FontMatchCache::DefaultFile() {
    const std::string base = qzs::base::UserFolderPath(qzs::base::UserFolder::kCache);
    if (base.empty()) return {};
    // One file a program: the program's name is part of what the answers depend on, and the
    // program and its tools run side by side without voiding each other's answers.
    std::string program = program_invocation_short_name;
    for (char& c : program) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) c = '_';
    }
    if (program.empty() || program[0] == '.') program.insert(0, "_");
    return base + "/korva-qzs/font-matches." + program;
}

std::string FontMatchCache::Environment() {
    // The variables fontconfig reads for its configuration, its folders and the default
    // language of a pattern; its rules may also name the program.
    std::string line = "fontconfig=" + std::to_string(FcGetVersion());
    line += " program=" + Escape(program_invocation_short_name);
    for (const char* name :
         {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "LC_ALL",
          "LC_CTYPE", "LANG", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(name);
        line += ' ';
        line += name;
        line += value == nullptr ? std::string("-") : '=' + Escape(value);
    }
    return line;
}

bool FontMatchCache::Load(const std::string& file, const std::string& environment) {
    paths_.clear();
    answers_.clear();
    if (file.empty()) return false;
    const std::string bytes = qzs::base::ReadCacheFile(file, kLargestFile);
    std::map<std::string, std::string> paths;
    std::map<std::string, ResolvedFont> answers;
    bool headed = false;
    bool ended = false;
    size_t start = 0;
    while (start < bytes.size() && !ended) {
        const size_t end = bytes.find('\n', start);
        if (end == std::string::npos) return false;  // cut inside a line
        const std::string_view line(bytes.data() + start, end - start);
        start = end + 1;
        if (!headed) {
            if (line != kMagic) return false;
            headed = true;
            continue;
        }
        const std::vector<std::string_view> f = Fields(line);
        std::string a, b;
        if (line.rfind("env ", 0) == 0 && line.substr(4) == environment) continue;
        if (f[0] == "path" && f.size() == 3 && Unescape(f[1], &a)) {
            // Every path is looked at as it is now: one that changed voids every answer.
            if (StateOf(a) != f[2]) return false;
            paths[a] = std::string(f[2]);
            continue;
        }
        if (f[0] == "match" && f.size() == 6 && Unescape(f[1], &a) && Unescape(f[2], &b)) {
            ResolvedFont font;
            font.path = b;
            char* rest = nullptr;
            const std::string index(f[3]);
            font.faceIndex = uint32_t(std::strtoul(index.c_str(), &rest, 10));
            if (rest == index.c_str() || *rest != '\0' || (f[4] != "0" && f[4] != "1") ||
                !Unescape(f[5], &font.family)) {
                return false;
            }
            font.familyMatched = f[4] == "1";
            answers[a] = font;
            continue;
        }
        if (line == "end") {
            ended = true;
            continue;
        }
        return false;  // another environment, or a line we did not write
    }
    // The environment line is the first after the head; without it nothing holds.
    if (!ended || start != bytes.size() || bytes.find("\nenv ") == std::string::npos) {
        return false;
    }
    paths_ = std::move(paths);
    answers_ = std::move(answers);
    return true;
}

std::optional<ResolvedFont> FontMatchCache::Find(const std::string& key) const {
    const auto it = answers_.find(key);
    if (it == answers_.end()) return std::nullopt;
    return it->second;
}

void FontMatchCache::Add(const std::string& key, const ResolvedFont& font) {
    ResolvedFont kept = font;
    kept.vertical = false;  // the caller's, not the answer's
    answers_[key] = kept;
}

void FontMatchCache::Witness(const std::vector<std::string>& paths) {
    paths_.clear();
    for (const std::string& path : paths) paths_[path] = StateOf(path);
}

bool FontMatchCache::Save(const std::string& file, const std::string& environment) const {
    if (file.empty() || paths_.empty()) return false;
    for (const auto& [path, state] : paths_) {
        if (state == "?") return false;  // a path that could not be looked at proves nothing
    }
    std::string bytes(kMagic);
    bytes += "\nenv " + environment + '\n';
    for (const auto& [path, state] : paths_) bytes += "path " + Escape(path) + ' ' + state + '\n';
    for (const auto& [key, font] : answers_) {
        bytes += "match " + Escape(key) + ' ' + Escape(font.path) + ' ' +
                 std::to_string(font.faceIndex) + (font.familyMatched ? " 1 " : " 0 ") +
                 Escape(font.family) + '\n';
    }
    bytes += "end\n";
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    return qzs::base::ReplaceCacheFile(file.substr(0, slash), file, bytes);
}

}  // namespace plat
