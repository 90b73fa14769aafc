// A picture the tools write: encoded in memory, then put in place whole through the atomic
// writer, so that a failed write keeps the older picture and leaves no temporary behind.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cerrno>
#include <string>
#include <string_view>

#include "base/atomic_file.h"

namespace qzs::tools {

// 0, or why the picture was not written, for "cannot write PATH: REASON" (base::ErrorText):
// the writer's errno, or ENOMEM when the picture could not be encoded.
inline int SavePngAtomically(const QImage& image, const std::string& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return ENOMEM;
    return base::WriteFileAtomically(
        path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// "cannot write PATH: REASON".
inline std::string WriteFailure(const std::string& path, int error) {
    return "cannot write " + path + ": " + base::ErrorText(error);
}

}  // namespace qzs::tools
