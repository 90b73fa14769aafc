#include "engine/preview/page_list.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "base/temporary.h"
#include "engine/preview/file_records.h"

namespace kp::preview {

namespace {

// The record block starts with room for 256 KiB of records and grows by 128 KiB at a time; the
// string heap takes its strings in chunks of 128 KiB. Thousands of pages cost no allocation of
// their own, and none that stays behind between the transient ones of loading a page (which
// left the general heap riddled with holes it could not use again).
constexpr std::size_t kFirstRecordBytes = 0x40000;
constexpr std::size_t kRecordGrowthBytes = 0x20000;
constexpr std::size_t kChunkBytes = 0x20000;

// The counter of a page file's name, at least six digits with leading zeros.
std::string CounterDigits(unsigned counter) {
    std::string digits = std::to_string(counter);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return digits;
}

}  // namespace

PreviewPageList::~PreviewPageList() {
    Clear();
}

int32_t PreviewPageList::Open(const std::string& directory) {
    std::lock_guard guard(lock_);
    Clear();
    directory_ = directory;
    if (directory_.empty()) directory_ = qzs::base::TemporaryFolder();
    // The process id is asked for once, when the list opens, not for every page's name: the list
    // is filled by the process that opened it, and a forked child that went on filling it would
    // only meet its parent's names, which the O_EXCL of Record skips.
    namePrefix_.assign(directory_).append("/KP").append(std::to_string(getpid())).append("_");
    std::vector<Stored>().swap(records_);
    records_.reserve(kFirstRecordBytes / sizeof(Stored));
    open_ = true;
    return 0;
}

const void* PreviewPageList::Keep(const void* bytes, std::size_t size, std::size_t align) {
    std::size_t at = (chunkUsed_ + align - 1) & ~(align - 1);
    if (chunks_.empty() || at + size > kChunkBytes) {
        // A string longer than a chunk gets a chunk of its own size.
        const std::size_t chunk = size > kChunkBytes ? size : kChunkBytes;
        chunks_.emplace_back(new char[chunk]);
        // The last chunk is where the next strings go: an oversized one is used up.
        chunkUsed_ = 0;
        at = 0;
        if (size > kChunkBytes) {
            std::memcpy(chunks_.back().get(), bytes, size);
            chunkUsed_ = kChunkBytes;
            return chunks_.back().get();
        }
    }
    char* place = chunks_.back().get() + at;
    std::memcpy(place, bytes, size);
    chunkUsed_ = at + size;
    return place;
}

int32_t PreviewPageList::Record(const PageWriter& write, const PreviewPageRecord& paper,
                                int32_t outlineParent, const std::u16string* heading, int* count) {
    return Record(PageFileWriter([&write](const std::string& path, int fd) {
                      ::close(fd);
                      return write(path);
                  }),
                  paper, outlineParent, heading, count);
}

int32_t PreviewPageList::Record(const PageFileWriter& write, const PreviewPageRecord& paper,
                                int32_t outlineParent, const std::u16string* heading, int* count) {
    std::lock_guard guard(lock_);
    if (!open_) return rc::kNotReady;
    // A name of our own under the folder, taken with O_EXCL: one call that makes the file, where
    // a random name costs as much and a name in use is only skipped.
    std::string path;
    path.reserve(namePrefix_.size() + 12);
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path.assign(namePrefix_).append(CounterDigits(scratchCounter_++));
        fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) break;
        path.clear();
        if (errno != EEXIST) break;
    }
    if (path.empty()) return rc::kPageNoTempName;
    if (const int32_t rc = write(path, fd); rc != 0) {
        unlink(path.c_str());
        return rc;
    }
    const std::u16string fallback =
        heading && !heading->empty() ? std::u16string() : DefaultHeading(Count() + 1);
    const std::u16string& text = heading && !heading->empty() ? *heading : fallback;
    Stored stored{};
    try {
        if (records_.size() == records_.capacity()) {
            records_.reserve(records_.capacity() + kRecordGrowthBytes / sizeof(Stored));
        }
        stored.file = static_cast<const char*>(Keep(path.c_str(), path.size() + 1, 1));
        stored.heading = static_cast<const char16_t*>(
            Keep(text.c_str(), (text.size() + 1) * sizeof(char16_t), alignof(char16_t)));
    } catch (const std::bad_alloc&) {
        unlink(path.c_str());
        return -5;
    }
    stored.fileLength = uint32_t(path.size());
    stored.headingLength = uint32_t(text.size());
    stored.outlineParent = outlineParent;
    stored.orientation = paper.orientation;
    stored.paperSize = paper.paperSize;
    stored.paperWidth = paper.paperWidth;
    stored.paperLength = paper.paperLength;
    records_.push_back(stored);
    if (count) *count = Count();
    return 0;
}

int32_t PreviewPageList::Get(int n, PreviewPageRecord* record) const {
    std::lock_guard guard(lock_);
    if (!open_) return rc::kNotReady;
    if (n < 1 || n > Count()) return rc::kPageOutOfRange;
    const Stored& stored = records_[size_t(n - 1)];
    record->file.assign(stored.file, stored.fileLength);
    record->heading.assign(stored.heading, stored.headingLength);
    record->outlineParent = stored.outlineParent;
    record->orientation = stored.orientation;
    record->paperSize = stored.paperSize;
    record->paperWidth = stored.paperWidth;
    record->paperLength = stored.paperLength;
    return 0;
}

int PreviewPageList::Count() const {
    std::lock_guard guard(lock_);
    return int(records_.size());
}

void PreviewPageList::DropStrings() {
    chunks_.clear();
    chunks_.shrink_to_fit();
    chunkUsed_ = 0;
}

int32_t PreviewPageList::Clear() {
    std::lock_guard guard(lock_);
    for (const Stored& r : records_) unlink(r.file);
    records_.clear();
    DropStrings();
    return open_ ? 0 : rc::kNotReady;
}

}  // namespace kp::preview
