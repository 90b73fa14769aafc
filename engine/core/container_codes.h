// How the engine's streams, containers and compressed-file wrapper turn a system error into the
// engine's result codes (engine/include/result_codes.h, from the one table of codes).
#pragma once

#include <cerrno>
#include <cstdint>

#include "engine/include/result_codes.h"

namespace kp::stream_code {

// The code a failed open(2) of a container or an expanded file answers with.
inline int32_t FileOpenErrorCode(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return rc::kNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return rc::kAccessDenied;
        case EEXIST:
            return rc::kExists;
        default:
            return rc::kFileOther;
    }
}

}  // namespace kp::stream_code
