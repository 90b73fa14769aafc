/*
 * Picks the temporary folder from TMPDIR or /tmp and makes one new file there with mkstemp,
 * closing its descriptor so that only the path is returned.
 */
#include "base/temporary.h"

#include <unistd.h>

#include <cstdlib>

namespace qzs::base {

std::string TemporaryFolder() {
    std::string dir = "/tmp";
    if (const char* env = std::getenv("TMPDIR"); env != nullptr && env[0] == '/') dir = env;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string NewTemporaryFile(std::string_view prefix) {
    std::string folder = TemporaryFolder();
    // Only "/" keeps its end separator, so it gets no second one: "/" gives "/prefixXXXXXX".
    if (folder.back() != '/') folder += '/';
    std::string path = folder + std::string(prefix) + "XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

}  // namespace qzs::base
