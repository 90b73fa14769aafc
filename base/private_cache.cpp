/*
 * Keeps a private cache folder. MakePrivateFolder checks the folder's owner and mode before
 * ReplaceCacheFile writes a fresh temporary there and renames it over the target, while reads
 * refuse links.
 */
#include "base/private_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/whole_file.h"

namespace qzs::base {

bool MakePrivateFolder(const std::string& folder) {
    if (folder.empty()) return false;
    // Each ancestor is made in turn, starting from the second byte so a leading '/' is not cut to
    // an empty name. Failures here are ignored because only the final lstat decides.
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
        mkdir(folder.substr(0, at).c_str(), 0700);
    }
    mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    return (st.st_mode & 07777) == 0700 || chmod(folder.c_str(), 0700) == 0;
}

std::string ReadCacheFile(const std::string& file, std::size_t limit) {
    // Read as any file of the user's is, but never through a link: a cache holds only its own.
    std::string bytes;
    if (ReadWholeFile(file, limit, &bytes, O_NOFOLLOW) != 0) bytes.clear();
    return bytes;
}

bool ReplaceCacheFile(const std::string& folder, const std::string& file, std::string_view bytes) {
    if (!MakePrivateFolder(folder)) return false;
    std::string temporary = folder + "/.cache.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool closed = close(fd) == 0;
    // A short write or a failed close leaves the target as it was and removes the temporary.
    if (done != bytes.size() || !closed || rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace qzs::base
