#include "platform/fonts/eudc_settings.h"

#include <algorithm>
#include <filesystem>

#include "base/strings.h"
#include "base/user_folders.h"
#include "base/whole_file.h"
#include "platform/automation/automation.h"

namespace plat {

namespace {

using qzs::base::Trim;

// The value named `name`, read afresh each time as the registry would be; an empty value
// counts as missing.
std::optional<std::string> ReadValue(std::string_view name) {
    const std::string path = EudcSettingsPath();
    if (path.empty()) return std::nullopt;
    std::filesystem::path file(path);
    // Through the one reader: a FIFO or a device in the file's place is refused at once, and a
    // file far larger than any list of fonts counts as missing.
    constexpr size_t kLargestSettingsFile = size_t{1} << 20;
    std::string bytes;
    if (qzs::base::ReadWholeFile(path, kLargestSettingsFile, &bytes) != 0) return std::nullopt;
    for (std::string_view rest = bytes; !rest.empty();) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view l = Trim(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (l.empty() || l.front() == '#' || l.front() == ';') continue;
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        if (!qzs::base::EqualsNoCase(Trim(l.substr(0, eq)), name)) continue;
        std::string_view value = Trim(l.substr(eq + 1));
        if (value.empty()) return std::nullopt;
        std::filesystem::path p(value);
        if (p.is_relative()) p = file.parent_path() / p;
        return p.string();
    }
    return std::nullopt;
}

}  // namespace

std::string EudcSettingsPath() {
    const std::string base = qzs::base::UserFolderPath(qzs::base::UserFolder::kConfig);
    if (base.empty()) return {};
    return base + "/korva-qzs/eudc.conf";
}

std::optional<std::string> FindEudcFontFile(std::u16string_view face) {
    if (!face.empty() && face.front() == u'@') face.remove_prefix(1);
    std::string name;
    if (!face.empty() && Utf8FromWide(face, &name)) {
        if (auto path = ReadValue(name)) return path;
    }
    return ReadValue(kSystemDefaultEudcFont);
}

std::optional<std::string> SystemDefaultEudcFontFile() {
    return ReadValue(kSystemDefaultEudcFont);
}

}  // namespace plat
