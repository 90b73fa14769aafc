// Result codes answered by the engine's streams (memory byte streams and the streams of a
// report-file container), its containers and the compressed-file wrapper. Every operation answers
// 0 for success or one of these.
#pragma once

#include <cerrno>
#include <cstdint>

#include "engine/core/result_codes.h"

namespace kp::stream_code {

using rc::kBadArgument;  // name too long, bad creation mode or seek origin
using rc::kBadPointer;
using rc::kNotImplemented;  // also: interface id not supported
using rc::kOk;
using rc::kOutOfMemory;

using rc::kAccessDenied;
using rc::kEndOfStream;
using rc::kExists;
using rc::kFileIo;  // also: bad magic in the first header
using rc::kFileOther;
using rc::kNotFound;  // also: empty file
using rc::kWrongMode;

inline constexpr int32_t kPathConversion = rc::kStringConversion;

using rc::kDiskFull;
using rc::kZlibData;  // deflate or inflate error
using rc::kZlibFileIo;
using rc::kZlibNotOpen;  // or already open, for ZlibFile::Open

using rc::kStreamAlreadyOpen;
// short file, bad later magic, truncation
inline constexpr int32_t kNotContainer = rc::kMalformedRecords;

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
