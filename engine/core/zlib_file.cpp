/*
 * Writes and expands zlib-compressed files through a chain of stages. In deflate mode,
 * ZlibFile::Open builds a FileSinkStage under a DeflateStage on a duplicate of the caller's
 * descriptor. Each ZlibFile::Write passes through the deflate stage with a sync flush, and Close
 * finishes the stream and closes the duplicate. In inflate mode, ExpandToFile reads the duplicate
 * in 1024-byte chunks into an InflateStage, which is pointed at a sink on the target file for the
 * length of the call. The first write failure is kept in failure_ and answered until Close.
 */
#include "engine/core/zlib_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "engine/core/container_codes.h"

namespace kp {

namespace {

// A full disk or an exhausted quota becomes kDiskFull; every other errno becomes kZlibFileIo. Sink
// writes and descriptor closes both report failures through this.
int32_t WriteFailure(int err) {
    return err == ENOSPC || err == EDQUOT ? rc::kDiskFull : rc::kZlibFileIo;
}

// zlib counts its input in unsigned int; larger buffers go through in slices.
constexpr size_t kMaxSlice = UINT_MAX;

}  // namespace

// ---------------------------------------------------------------------------------------------

int32_t FileSinkStage::Write(const uint8_t* data, size_t size) {
    // write may take only part of the buffer, so the loop resumes where it stopped. An interrupted
    // call is retried.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return WriteFailure(errno);
        }
        // A write that takes nothing and reports no error would loop forever, so it counts as a
        // failure.
        if (n == 0) return rc::kZlibFileIo;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------

DeflateStage::~DeflateStage() {
    if (live_) deflateEnd(&z_);
}

int32_t DeflateStage::Init() {
    // A second Init on a live stream is refused so that the zlib state already set up is not
    // overwritten without deflateEnd.
    if (live_) return rc::kZlibNotOpen;
    z_ = z_stream{};
    if (deflateInit2(&z_, level_, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return rc::kZlibInit;
    live_ = true;
    return rc::kOk;
}

// Deflates until the input is used up and zlib has nothing more to hand out: a full output
// buffer means more may be pending, so the loop only stops on one that was left with room.
int32_t DeflateStage::Run(int flush, const uint8_t* data, size_t size) {
    z_.next_in = const_cast<Bytef*>(data);
    // The cast cannot truncate: Write slices input to at most UINT_MAX, and Finish passes 0.
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
        z_.next_out = out_;
        z_.avail_out = sizeof out_;
        const int rc = deflate(&z_, flush);
        // Z_BUF_ERROR only means zlib could make no progress on this call, for example a flush
        // with nothing new. It is judged below by whether anything was produced.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return rc::kZlibData;
        const size_t produced = sizeof out_ - z_.avail_out;
        if (produced > 0) {
            const int32_t w = next_->Write(out_, produced);
            if (w != rc::kOk) return w;
        }
        if (rc == Z_STREAM_END) return rc::kOk;
        // With Z_FINISH the loop keeps draining until zlib reports the stream end. A buffer error
        // that produced nothing would otherwise spin forever.
        if (flush == Z_FINISH) {
            if (rc == Z_BUF_ERROR && produced == 0) return rc::kZlibData;  // no way forward
            continue;
        }
        if (z_.avail_in == 0 && z_.avail_out != 0) return rc::kOk;
        if (rc == Z_BUF_ERROR && produced == 0) return rc::kZlibData;
    }
}

int32_t DeflateStage::Write(const uint8_t* data, size_t size) {
    if (!live_) return rc::kZlibNotOpen;
    // The do-while runs once even for size 0, so an empty Write still performs a sync flush.
    do {
        const size_t slice = std::min(size, kMaxSlice);
        const int32_t rc = Run(Z_SYNC_FLUSH, data, slice);
        if (rc != rc::kOk) return rc;
        data += slice;
        size -= slice;
    } while (size > 0);
    return rc::kOk;
}

int32_t DeflateStage::Finish() {
    if (!live_) return rc::kOk;
    // The stream is flushed, then finished. deflateEnd runs and live_ clears even if either step
    // failed, so the destructor never ends the stream a second time.
    int32_t rc = Run(Z_SYNC_FLUSH, nullptr, 0);
    if (rc == rc::kOk) rc = Run(Z_FINISH, nullptr, 0);
    const bool ended = deflateEnd(&z_) == Z_OK;
    live_ = false;
    if (rc == rc::kOk && !ended) rc = rc::kZlibEnd;
    // The next stage is finished only when this stream ended cleanly.
    if (rc == rc::kOk) rc = next_->Finish();
    return rc;
}

// ---------------------------------------------------------------------------------------------

InflateStage::~InflateStage() {
    if (live_) inflateEnd(&z_);
}

int32_t InflateStage::Init() {
    if (live_) return rc::kZlibNotOpen;
    z_ = z_stream{};
    if (inflateInit(&z_) != Z_OK) return rc::kZlibInit;
    live_ = true;
    // ended_ is reset so a reinitialised stage starts looking for a new stream end.
    ended_ = false;
    return rc::kOk;
}

int32_t InflateStage::Write(const uint8_t* data, size_t size) {
    if (!live_) return rc::kZlibNotOpen;
    // Once the stream has ended, the rest of the input is skipped. Within a slice, the break at
    // the end also drops whatever zlib left unread.
    while (size > 0 && !ended_) {
        const size_t slice = std::min(size, kMaxSlice);
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(slice);
        for (;;) {
            z_.next_out = out_;
            z_.avail_out = sizeof out_;
            const int rc = inflate(&z_, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return rc::kZlibData;
            const size_t produced = sizeof out_ - z_.avail_out;
            // With no next stage the expanded bytes are thrown away, though the stream is still
            // checked.
            if (produced > 0 && next_) {
                const int32_t w = next_->Write(out_, produced);
                if (w != rc::kOk) return w;
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (z_.avail_in == 0 && z_.avail_out != 0) break;
            if (rc == Z_BUF_ERROR && produced == 0) return rc::kZlibData;
        }
        data += slice;
        size -= slice;
    }
    return rc::kOk;
}

int32_t InflateStage::Finish() {
    if (!live_) return rc::kOk;
    const bool ended = inflateEnd(&z_) == Z_OK;
    live_ = false;
    // inflateEnd has already run above, so zlib's state is released on every path through here.
    if (!ended_) return rc::kZlibData;  // the compressed data stopped before its end
    if (!ended) return rc::kZlibEnd;
    return next_ ? next_->Finish() : rc::kOk;
}

// ---------------------------------------------------------------------------------------------

ZlibFile::~ZlibFile() {
    Close();
}

void ZlibFile::SetMode(int mode) {
    if (closed_ && (mode == kInflate || mode == kDeflate)) mode_ = mode;
}

int32_t ZlibFile::Open(int fd) {
    if (!closed_) return rc::kZlibNotOpen;
    // The duplicate is close-on-exec and independent of the caller's descriptor, but as a
    // duplicate it shares the file offset, so reading and writing here move the caller's position
    // too.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return rc::kZlibFileIo;
    int32_t rc = rc::kOk;
    if (mode_ == kDeflate) {
        sink_ = std::make_unique<FileSinkStage>(own);
        deflate_ = std::make_unique<DeflateStage>(sink_.get());
        rc = deflate_->Init();
    } else {
        inflate_ = std::make_unique<InflateStage>();
        rc = inflate_->Init();
    }
    // Whatever step failed, everything is undone and the answer is kZlibInit.
    if (rc != rc::kOk) {
        deflate_.reset();
        inflate_.reset();
        sink_.reset();
        ::close(own);
        return rc::kZlibInit;
    }
    fd_ = own;
    // failure_ is cleared so a ZlibFile reopened after a failed stream can write again.
    failure_ = rc::kOk;
    closed_ = false;
    return rc::kOk;
}

int32_t ZlibFile::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    if (closed_ || mode_ != kDeflate) return rc::kZlibNotOpen;
    if (failure_ != rc::kOk) return failure_;
    // A null buffer with count 0 is accepted; it only flushes.
    if (!buffer && count != 0) return rc::kBadPointer;
    const int32_t rc = deflate_->Write(static_cast<const uint8_t*>(buffer), count);
    if (rc != rc::kOk) {
        failure_ = rc;
        return rc;
    }
    if (written) *written = count;
    return rc::kOk;
}

int32_t ZlibFile::Close() {
    if (closed_) return rc::kOk;
    int32_t rc = failure_;
    if (deflate_) {
        // After a failed write the stream is broken; ending it only releases zlib's state.
        const int32_t finished = failure_ == rc::kOk ? deflate_->Finish() : rc::kOk;
        if (rc == rc::kOk) rc = finished;
    } else if (inflate_) {
        // An expansion that was never run, or stopped early, is not an error of closing.
        inflate_->SetNext(nullptr);
        inflate_.reset();
    }
    deflate_.reset();
    sink_.reset();
    // An error from close is reported only when nothing failed earlier, and it is mapped the same
    // way as a write failure.
    if (::close(fd_) != 0 && rc == rc::kOk) rc = WriteFailure(errno);
    fd_ = -1;
    closed_ = true;
    return rc;
}

int32_t ZlibFile::ExpandToFile(const std::string& path) {
    if (closed_ || mode_ != kInflate) return rc::kZlibNotOpen;
    // Any existing file at path is truncated; a new one is created with mode 0644.
    const int target = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (target < 0) return stream_code::FileOpenErrorCode(errno);
    FileSinkStage out(target);
    inflate_->SetNext(&out);
    int32_t rc = rc::kOk;
    uint8_t in[1024];
    // Reading stops at the stream's end, at the first failure, or at end of file.
    while (rc == rc::kOk && !inflate_->Ended()) {
        const ssize_t n = ::read(fd_, in, sizeof in);
        if (n < 0) {
            if (errno == EINTR) continue;
            rc = errno == ENOSPC ? rc::kDiskFull : rc::kZlibFileIo;
            break;
        }
        if (n == 0) break;  // Finish tells whether the stream was complete
        rc = inflate_->Write(in, static_cast<size_t>(n));
    }
    // Finish runs even after a failure so zlib's state is released. Its answer counts only when
    // nothing failed earlier; it is how a file that ends mid-stream gets reported.
    const int32_t finished = inflate_->Finish();
    if (rc == rc::kOk) rc = finished;
    // The sink lives on this function's stack, so the stage must stop pointing at it before the
    // function returns.
    inflate_->SetNext(nullptr);
    if (::close(target) != 0 && rc == rc::kOk) rc = WriteFailure(errno);
    return rc;
}

}  // namespace kp
