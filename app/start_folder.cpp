/*
 * Prepares the folder the program starts in. ParseStartOptions reads the two options.
 * EnterStartFolder makes the start folder with its parents, copies into its QzSReport subfolder
 * each layout not already there, and then changes into it. Errors travel as errno values, each
 * with the path the failing step worked on, until ErrorReason and StartFailureText turn the first
 * one into the window text. The chdir comes last, so any earlier failure leaves the current
 * directory as it was.
 */
#include "app/start_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "base/atomic_file.h"
#include "base/whole_file.h"

namespace qzs::app {
namespace {

constexpr const char* kLayoutFolder = "QzSReport";

// Makes the folder and the parents it lacks; 0 or the errno of the step that failed, with the
// path it failed on.
int MakeFolders(const std::string& folder, std::string* failed) {
    std::string path;
    std::size_t at = 0;
    // Each pass makes one more prefix, up to the next slash. For "a/b" it tries "a", then "a/b";
    // for "/x" the first prefix is empty and skipped.
    while (at <= folder.size()) {
        std::size_t next = folder.find('/', at);
        if (next == std::string::npos) next = folder.size();
        path = folder.substr(0, next);
        at = next + 1;
        if (path.empty() || path == ".") continue;
        // The mode is reduced by the process umask.
        if (::mkdir(path.c_str(), 0777) == 0) continue;
        const int error = errno;
        struct stat st {};
        // An existing entry counts only when stat shows a folder; stat follows links, so a link to
        // a folder passes.
        if (error == EEXIST && ::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            *failed = path;
            // ENOTDIR names the plain file that stands where a folder should be.
            return ENOTDIR;
        }
        *failed = path;
        return error;
    }
    return 0;
}

// The names of the regular files of a folder, sorted; 0 or errno.
int ListFiles(const std::string& folder, std::vector<std::string>* names) {
    // The deleter closes the stream on every return.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (dir == nullptr) return errno;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // Skips ".", ".." and hidden files.
        if (name.empty() || name[0] == '.') continue;
        struct stat st {};
        // stat follows links, so a link to a regular file is listed; entries that stat cannot read
        // are skipped without error.
        if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            names->push_back(name);
        }
    }
    // Sorted, so layouts are copied in a fixed order and the same one fails first each time.
    std::sort(names->begin(), names->end());
    return 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat, so a dangling link of a layout's name counts as present and is never written over.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<StartOptions> ParseStartOptions(const std::vector<std::string>& arguments,
                                              std::string* error) {
    StartOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Each argument is checked against both names; an argument matching neither is left alone.
        for (auto [name, target] : {std::pair{std::string("--start-folder"), &options.start_folder},
                                    std::pair{std::string("--layouts"), &options.layouts}}) {
            std::string value;
            if (argument == name) {
                // "--layouts" as the last argument, or followed by an empty one, is refused.
                if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                    *error = name + " needs a folder";
                    return std::nullopt;
                }
                // The value is consumed, so it is not read again as an option; the value itself
                // may be any text.
                value = arguments[++i];
            } else if (argument.rfind(name + "=", 0) == 0) {
                // "--layouts=/x" gives "/x". When an option is given twice, the later value wins.
                value = argument.substr(name.size() + 1);
                if (value.empty()) {
                    *error = name + " needs a folder";
                    return std::nullopt;
                }
            } else {
                continue;
            }
            *target = value;
        }
    }
    // Layouts are placed only inside a start folder, so they are refused without one.
    if (!options.layouts.empty() && options.start_folder.empty()) {
        *error = "--layouts needs --start-folder";
        return std::nullopt;
    }
    return options;
}

std::optional<StartFailure> EnterStartFolder(const StartOptions& options) {
    // With no start folder nothing is made and the current directory stays.
    if (options.start_folder.empty()) return std::nullopt;
    const std::string& folder = options.start_folder;
    std::string failed;
    if (const int error = MakeFolders(folder, &failed); error != 0) {
        return StartFailure{.path = failed, .reason = ErrorReason(error)};
    }
    if (!options.layouts.empty()) {
        std::vector<std::string> names;
        if (const int error = ListFiles(options.layouts, &names); error != 0) {
            return StartFailure{
                .path = options.layouts, .reason = ErrorReason(error), .layouts = true};
        }
        const std::string target_folder = folder + "/" + kLayoutFolder;
        // Layouts already in the start folder stay as they are (the user may have his own);
        // one that a later install adds is placed beside them.
        bool missing = false;
        // QzSReport is made only when some layout is missing, so a read-only start folder that
        // already holds every layout still starts.
        for (const std::string& name : names) missing |= !Exists(target_folder + "/" + name);
        if (missing) {
            if (const int error = MakeFolders(target_folder, &failed); error != 0) {
                return StartFailure{.path = failed, .reason = ErrorReason(error), .layouts = true};
            }
        }
        for (const std::string& name : names) {
            const std::string target = target_folder + "/" + name;
            if (Exists(target)) continue;
            std::string bytes;
            if (const int error = base::ReadWholeFile(
                    options.layouts + "/" + name, std::numeric_limits<std::size_t>::max(), &bytes);
                error != 0) {
                // Only regular files are layouts.
                return StartFailure{
                    .path = options.layouts + "/" + name,
                    .reason = ErrorReason(error == base::kNotRegularFile ? EINVAL : error),
                    .layouts = true};
            }
            // Whole or not at all: a layout cut short would be taken as placed at the next start.
            const int error =
                base::WriteFileAtomically(target, bytes, base::AtomicFile::Replace::kNever);
            // EEXIST means a file of that name appeared before the write; it is kept as it is.
            if (error != 0 && error != EEXIST) {
                return StartFailure{.path = target, .reason = ErrorReason(error), .layouts = true};
            }
        }
    }
    if (::chdir(folder.c_str()) != 0) {
        return StartFailure{.path = folder, .reason = ErrorReason(errno)};
    }
    return std::nullopt;
}

std::string ErrorReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "書き込みまたは読み取りの権限がありません。";
        case EROFS:
            return "読み取り専用のファイルシステムです。";
        case ENOSPC:
        case EDQUOT:
            return "ディスクの空き容量が足りません。";
        case EFBIG:
            return "ファイルの大きさの上限を超えました。";
        case ENOTDIR:
            return "同じ名前のファイルがあり、フォルダを作れません。";
        case ENOENT:
            return "フォルダが見つかりません。";
        case ENAMETOOLONG:
            return "パスが長すぎます。";
        default:
            // Any other error shows the system's text and its number.
            return std::string("システムのエラーです（") + std::strerror(error) + "、" +
                   std::to_string(error) + "）。";
    }
}

std::string StartFailureText(const StartFailure& failure) {
    const std::string head = failure.layouts ? "帳票レイアウトを作業フォルダに置けませんでした。"
                                             : "作業フォルダを作成できませんでした。";
    return head + "\n\n" + failure.path + "\n\n" + failure.reason +
           "\nパソコンデータ設定用プログラム（Qz3/S）を起動できません。";
}

}  // namespace qzs::app
