// What the tools print on standard output counts only once it got there.
#pragma once

#include <cerrno>
#include <cstdio>

namespace qzs::tools {

// 0 when all that was printed reached standard output, else why it did not (a full disk): the
// exit would flush what is still buffered and drop that error.
inline int StandardOutputError() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

}  // namespace qzs::tools
