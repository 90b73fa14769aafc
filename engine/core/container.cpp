#include "engine/core/container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine_util.h"

namespace kp {

using namespace stream_code;

static_assert(std::endian::native == std::endian::little,
              "stream headers and records are read and written as little-endian");

namespace {

constexpr size_t kNameOffset = 10;
constexpr size_t kNameUnits = 17;  // 16 characters and the terminator
constexpr size_t kLengthOffset = 44;
constexpr char16_t kMagic[] = u"KP30";
constexpr uint64_t kMaxLength = std::numeric_limits<uint32_t>::max();
// How much of a plain file's new streams collects before it goes to the file.
constexpr size_t kPendingLimit = 64 * 1024;
// How much a read fetches at once: the records of a report are a few bytes each, and the streams
// of a page lie one after the other.
constexpr size_t kReadAhead = 64 * 1024;

// Compact stream numbers: "~" and two units of 15 bits each, offset so that no unit is a digit,
// a surrogate or zero.
constexpr char16_t kCompactMark = u'~';
constexpr char16_t kCompactBase = 0x4000;
constexpr int64_t kCompactLimit = int64_t{1} << 30;

void PutU16(uint8_t* p, char16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool HasMagic(const uint8_t* h) {
    for (size_t i = 0; i < 5; ++i) {
        const char16_t unit = static_cast<char16_t>(h[2 * i] | h[2 * i + 1] << 8);
        if (unit != kMagic[i]) return false;
    }
    return true;
}

// The stored name runs to its terminator or the end of the field; a name that fills all 17
// units has no terminator and so matches no name a caller can give.
std::u16string HeaderName(const uint8_t* h) {
    std::u16string name;
    for (size_t i = 0; i < kNameUnits; ++i) {
        const char16_t unit =
            static_cast<char16_t>(h[kNameOffset + 2 * i] | h[kNameOffset + 2 * i + 1] << 8);
        if (unit == 0) break;
        name.push_back(unit);
    }
    return name;
}

char16_t HeaderUnit(const uint8_t* h, size_t i) {
    return static_cast<char16_t>(h[kNameOffset + 2 * i] | h[kNameOffset + 2 * i + 1] << 8);
}

// FNV-1a over the code units of a name, for the index keys of names without a number.
constexpr uint32_t kHashBasis = 2166136261u;
constexpr uint32_t kHashPrime = 16777619u;
uint32_t HashUnit(uint32_t hash, char16_t unit) {
    hash = (hash ^ (unit & 0xFF)) * kHashPrime;
    return (hash ^ (unit >> 8)) * kHashPrime;
}

uint32_t NameHash(std::u16string_view name) {
    uint32_t hash = kHashBasis;
    for (char16_t unit : name) hash = HashUnit(hash, unit);
    return hash;
}

// The index's key of a stored name: the number a composed name ends in, decimal or compact, so
// that the streams of one page share it whichever form their names take; any other name its hash.
// Equal names always have equal keys; names of one key are told apart by their headers.
uint32_t IndexKey(std::u16string_view name) {
    const size_t n = name.size();
    if (n >= 4 && name[n - 3] == kCompactMark && name[n - 2] >= kCompactBase &&
        name[n - 1] >= kCompactBase && name[n - 2] < kCompactBase + 0x8000 &&
        name[n - 1] < kCompactBase + 0x8000) {
        return uint32_t(name[n - 2] - kCompactBase) << 15 | uint32_t(name[n - 1] - kCompactBase);
    }
    const size_t dash = name.rfind(u'-');
    if (dash == std::u16string_view::npos || dash + 1 == n) return NameHash(name);
    uint32_t value = 0;
    for (size_t i = dash + 1; i < n; ++i) {
        if (name[i] < u'0' || name[i] > u'9') return NameHash(name);
        value = value * 10 + uint32_t(name[i] - u'0');
    }
    return value;
}

// The key of the stored name as HeaderName reads it, without making the string.
uint32_t HeaderKey(const uint8_t* h) {
    char16_t units[kNameUnits];
    size_t n = 0;
    for (; n < kNameUnits; ++n) {
        units[n] = HeaderUnit(h, n);
        if (units[n] == 0) break;
    }
    return IndexKey(std::u16string_view(units, n));
}

// Whether the stored name is name, as HeaderName(h) == name would answer.
bool HeaderNameIs(const uint8_t* h, std::u16string_view name) {
    if (name.size() > kNameUnits) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (HeaderUnit(h, i) != name[i]) return false;
    }
    return name.size() == kNameUnits || HeaderUnit(h, name.size()) == 0;
}

bool IndexBefore(uint32_t key, uint64_t offset, uint32_t otherKey, uint64_t otherOffset) {
    return key != otherKey ? key < otherKey : offset < otherOffset;
}

bool ValidName(std::u16string_view name) {
    return name.size() <= kMaxStreamNameLength && name.find(u'\0') == std::u16string_view::npos;
}

// Reads until count bytes or the end of the file; -1 on an error.
int64_t ReadAt(int fd, void* buffer, size_t count, uint64_t offset) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Writes all bytes; *done tells how many got out before a failure.
bool WriteAt(int fd, const void* buffer, size_t count, uint64_t offset, size_t* done) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    *done = 0;
    while (*done < count) {
        const ssize_t n =
            ::pwrite(fd, p + *done, count - *done, static_cast<off_t>(offset + *done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        *done += static_cast<size_t>(n);
    }
    return true;
}

int32_t OpenFlags(uint32_t access, int* flags) {
    switch (access) {
        case kAccessRead:
            *flags = O_RDONLY;
            return rc::kOk;
        case kAccessWrite:
            *flags = O_WRONLY;
            return rc::kOk;
        case kAccessReadWrite:
            *flags = O_RDWR;
            return rc::kOk;
        default:
            return rc::kBadArgument;
    }
}

int32_t PathFromWide(std::u16string_view path, std::string* narrow) {
    if (path.find(u'\0') != std::u16string_view::npos) return rc::kStringConversion;
    if (!plat::Utf8FromWide(path, narrow)) return rc::kStringConversion;
    return rc::kOk;
}

// Opens without blocking on a FIFO and refuses anything but a regular file: a container is only
// ever a file on disk.
int OpenRegular(const std::string& path, int flags, int* err) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *err = EINVAL;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int32_t CreateFile(std::u16string_view path, uint16_t creationMode, uint32_t access, int* fd) {
    int flags = 0;
    if (creationMode == kCreateNew) {
        flags = O_CREAT | O_EXCL;
    } else if (creationMode == kCreateAlways) {
        flags = O_CREAT | O_TRUNC;
    } else {
        return rc::kBadArgument;
    }
    int accessFlags = 0;
    if (const int32_t rc = OpenFlags(access, &accessFlags); rc != rc::kOk) return rc;
    std::string narrow;
    if (const int32_t rc = PathFromWide(path, &narrow); rc != rc::kOk) return rc;
    int err = 0;
    *fd = OpenRegular(narrow, flags | accessFlags, &err);
    if (*fd < 0) return err == EEXIST ? rc::kExists : rc::kFileOther;
    return rc::kOk;
}

int32_t OpenFile(std::u16string_view path, uint32_t access, int* fd) {
    int accessFlags = 0;
    if (const int32_t rc = OpenFlags(access, &accessFlags); rc != rc::kOk) return rc;
    std::string narrow;
    if (const int32_t rc = PathFromWide(path, &narrow); rc != rc::kOk) return rc;
    int err = 0;
    *fd = OpenRegular(narrow, accessFlags, &err);
    if (*fd >= 0) return rc::kOk;
    return FileOpenErrorCode(err);
}

}  // namespace

StreamHeaderImage BuildStreamHeader(std::u16string_view name, uint32_t length) {
    StreamHeaderImage h{};
    for (size_t i = 0; i < 4; ++i) PutU16(&h[2 * i], kMagic[i]);
    const size_t n = std::min(name.size(), kMaxStreamNameLength);
    for (size_t i = 0; i < n; ++i) PutU16(&h[kNameOffset + 2 * i], name[i]);
    PutU32(&h[kLengthOffset], length);
    return h;
}

std::u16string NumberedName(std::u16string_view stem, int64_t number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::u16string name;
    name.reserve(stem.size() + 1 + size_t(end - digits));
    name.append(stem).push_back(u'-');
    name.append(digits, end);
    return name;
}

bool ComposeStreamName(std::u16string_view stem, int64_t number, std::u16string* out) {
    std::u16string name = NumberedName(stem, number);
    if (name.size() <= kMaxStreamNameLength) {
        *out = std::move(name);
        return true;
    }
    if (number < 1 || number >= kCompactLimit || stem.size() + 3 > kMaxStreamNameLength) {
        return false;
    }
    name.assign(stem);
    name.push_back(kCompactMark);
    name.push_back(static_cast<char16_t>(kCompactBase + (number >> 15)));
    name.push_back(static_cast<char16_t>(kCompactBase + (number & 0x7FFF)));
    *out = std::move(name);
    return true;
}

bool ParseStreamName(std::u16string_view stored, std::u16string* stem, int64_t* number) {
    if (stored.size() > kMaxStreamNameLength) return false;
    const size_t n = stored.size();
    if (n >= 4 && stored[n - 3] == kCompactMark && stored[n - 2] >= kCompactBase &&
        stored[n - 1] >= kCompactBase && stored[n - 2] < kCompactBase + 0x8000 &&
        stored[n - 1] < kCompactBase + 0x8000) {
        const int64_t value =
            int64_t{stored[n - 2] - kCompactBase} << 15 | int64_t{stored[n - 1] - kCompactBase};
        std::u16string decimal;
        // A number whose decimal name fits is never stored in the compact form.
        if (value < 1 || !ComposeStreamName(stored.substr(0, n - 3), value, &decimal) ||
            decimal != stored) {
            return false;
        }
        stem->assign(stored.substr(0, n - 3));
        *number = value;
        return true;
    }
    const size_t dash = stored.rfind(u'-');
    if (dash == std::u16string_view::npos || dash + 1 == n || n - dash - 1 > 10) return false;
    int64_t value = 0;
    for (size_t i = dash + 1; i < n; ++i) {
        if (stored[i] < u'0' || stored[i] > u'9') return false;
        value = value * 10 + (stored[i] - u'0');
    }
    // "%d" never writes a leading zero.
    if (stored[dash + 1] == u'0' && n - dash - 1 > 1) return false;
    stem->assign(stored.substr(0, dash));
    *number = value;
    return true;
}

int32_t ContainerWalkStage::Write(const uint8_t* data, size_t size) {
    if (failure_ != 0) return failure_;
    while (size > 0) {
        if (dataLeft_ > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(dataLeft_, size));
            if (const int32_t rc = next_->Write(data, n); rc != rc::kOk) return failure_ = rc;
            dataLeft_ -= n;
            data += n;
            size -= n;
            continue;
        }
        const size_t n = std::min(header_.size() - headerFill_, size);
        std::memcpy(header_.data() + headerFill_, data, n);
        headerFill_ += n;
        data += n;
        size -= n;
        if (headerFill_ < header_.size()) break;
        headerFill_ = 0;
        if (!HasMagic(header_.data())) return failure_ = rc::kMalformedRecords;
        const uint32_t length = GetU32(&header_[kLengthOffset]);
        if (const int32_t rc = judge_(HeaderName(header_.data()), length); rc != rc::kOk) {
            return failure_ = rc;
        }
        if (const int32_t rc = next_->Write(header_.data(), header_.size()); rc != rc::kOk) {
            return failure_ = rc;
        }
        dataLeft_ = length;
    }
    return rc::kOk;
}

int32_t ContainerWalkStage::Finish() {
    if (failure_ != 0) return failure_;
    if (headerFill_ > 0) {
        if (const int32_t rc = next_->Write(header_.data(), headerFill_); rc != rc::kOk) {
            return failure_ = rc;
        }
        headerFill_ = 0;
    }
    return next_->Finish();
}

// ---------------------------------------------------------------------------------------------
// StreamFile

StreamFile::StreamFile(int fd, bool compressed, bool writable)
    : fd_(fd), compressed_(compressed), writable_(!compressed && writable) {}

StreamFile::~StreamFile() {
    // A writer that wants to know asks Flush first; here the bytes go out all the same.
    if (writable_) FlushPending();
    ::close(fd_);
}

int32_t StreamFile::AddRef() {
    const Guard guard(lock_, !oneThread_);
    return ++refs_;
}

int32_t StreamFile::Release() {
    int32_t left = 0;
    {
        const Guard guard(lock_, !oneThread_);
        left = --refs_;
    }
    if (left == 0) delete this;
    return left;
}

int32_t StreamFile::StoredName(std::u16string_view name, std::u16string* stored) const {
    if (!compressed_) {
        if (!ValidName(name)) return rc::kBadArgument;
        stored->assign(name);
        return rc::kOk;
    }
    if (name.find(u'\0') != std::u16string_view::npos) return rc::kBadArgument;
    const int64_t number = int64_t{zlib_ ? zlib_->UserValue() : 0} + 1;
    return ComposeStreamName(name, number, stored) ? rc::kOk : rc::kBadArgument;
}

// Walks the headers from the start of the file. Every step moves forward by at least one header,
// and no byte is trusted before the file size says it is there.
int32_t StreamFile::BuildIndex() {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return rc::kFileIo;
    const auto size = static_cast<uint64_t>(st.st_size);
    indexed_ = true;
    index_.clear();
    lastRunKnown_ = false;
    // The same walk as below, run to its end once; a name's first header wins, as in the walk
    // (a lookup walks the runs of a key in the order of their places).
    auto finish = [&](int32_t end) {
        indexEnd_ = end;
        if (!index_.empty()) {
            lastRunKnown_ = true;
            lastRunKey_ = index_.back().key;
            lastRunOffset_ = index_.back().offset();
        }
        std::sort(index_.begin(), index_.end(), [](const IndexRun& a, const IndexRun& b) {
            return IndexBefore(a.key, a.offset(), b.key, b.offset());
        });
        index_.shrink_to_fit();
        return rc::kOk;
    };
    indexedSize_ = size;
    diskEnd_ = size;
    if (size == 0) return finish(rc::kNotFound);
    if (size < kStreamHeaderSize) return finish(rc::kMalformedRecords);
    // A stream cut short makes the file damaged for every look-up it does not answer: a reader
    // that took the missing rest for "not found" would show the pages before the cut as a whole
    // file (in both containers alike).
    const int32_t truncated = rc::kMalformedRecords;
    uint64_t offset = 0;
    for (;;) {
        if (size - offset < kStreamHeaderSize) return finish(truncated);
        StreamHeaderImage h;
        const int64_t got = ReadCached(h.data(), uint32_t(h.size()), offset);
        if (got < 0) {
            indexed_ = false;  // a read failure is not a property of the file: walk again later
            index_.clear();
            return rc::kFileIo;
        }
        if (static_cast<size_t>(got) < h.size()) return finish(truncated);
        if (!HasMagic(h.data())) return finish(offset == 0 ? rc::kFileIo : rc::kMalformedRecords);
        const uint32_t dataLength = GetU32(&h[kLengthOffset]);
        const uint64_t end = offset + kStreamHeaderSize + dataLength;
        if (end > size) return finish(truncated);
        // The runs are in the order of their places until finish sorts them.
        const uint32_t key = HeaderKey(h.data());
        if (!index_.empty() && index_.back().key == key) {
            ++index_.back().count;
        } else {
            index_.push_back(
                {key, 1, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32)});
        }
        if (end == size) return finish(rc::kNotFound);
        offset = end;
    }
}

void StreamFile::AddToIndex(uint32_t key, uint64_t offset) {
    auto before = [](const std::pair<uint32_t, uint64_t>& k, const IndexRun& r) {
        return IndexBefore(k.first, k.second, r.key, r.offset());
    };
    if (lastRunKnown_ && lastRunKey_ == key) {
        // The run that ends where the new stream begins.
        const auto last =
            std::upper_bound(index_.begin(), index_.end(), std::pair{key, lastRunOffset_}, before);
        if (last != index_.begin() && std::prev(last)->key == key &&
            std::prev(last)->offset() == lastRunOffset_) {
            ++std::prev(last)->count;
            return;
        }
    }
    const auto at = std::upper_bound(index_.begin(), index_.end(), std::pair{key, offset}, before);
    index_.insert(at, {key, 1, static_cast<uint32_t>(offset), static_cast<uint32_t>(offset >> 32)});
    lastRunKnown_ = true;
    lastRunKey_ = key;
    lastRunOffset_ = offset;
}

int32_t StreamFile::HeaderAt(uint64_t offset, StreamHeaderImage* header) {
    if (!pending_.empty() && offset >= pendingAt_ &&
        offset - pendingAt_ + kStreamHeaderSize <= pending_.size()) {
        std::memcpy(header->data(), pending_.data() + (offset - pendingAt_), kStreamHeaderSize);
        return rc::kOk;
    }
    const int64_t got = ReadCached(header->data(), uint32_t(header->size()), offset);
    if (got < 0) return rc::kFileIo;
    return static_cast<size_t>(got) == header->size() ? rc::kOk : rc::kMalformedRecords;
}

int32_t StreamFile::FindStream(std::u16string_view name, uint64_t* headerOffset, uint32_t* length) {
    if (writable_ || (compressed_ && zlib_ && zlib_->Mode() == ZlibFile::kInflate)) {
        if (!indexed_) {
            if (const int32_t rc = BuildIndex(); rc != rc::kOk) return rc;
        }
        const uint32_t key = IndexKey(name);
        auto run = std::lower_bound(index_.begin(), index_.end(), key,
                                    [](const IndexRun& r, uint32_t k) { return r.key < k; });
        for (; run != index_.end() && run->key == key; ++run) {
            uint64_t offset = run->offset();
            for (uint32_t i = 0; i < run->count; ++i) {
                StreamHeaderImage h;
                // Every indexed header was whole in the file (or is among the collected bytes):
                // one that reads otherwise now is a failure of the file, not an absent stream.
                if (HeaderAt(offset, &h) != rc::kOk || !HasMagic(h.data())) return rc::kFileIo;
                const uint32_t dataLength = GetU32(&h[kLengthOffset]);
                if (HeaderNameIs(h.data(), name)) {
                    *headerOffset = offset;
                    *length = dataLength;
                    return rc::kOk;
                }
                offset += kStreamHeaderSize + dataLength;
            }
        }
        return indexEnd_;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0) return rc::kFileIo;
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size == 0) return rc::kNotFound;
    if (size < kStreamHeaderSize) return rc::kMalformedRecords;
    // Cut short, in either container: damaged, not absent (see BuildIndex).
    const int32_t truncated = rc::kMalformedRecords;
    uint64_t offset = 0;
    for (;;) {
        if (size - offset < kStreamHeaderSize) return truncated;
        StreamHeaderImage h;
        const int64_t got = ReadCached(h.data(), uint32_t(h.size()), offset);
        if (got < 0) return rc::kFileIo;
        if (static_cast<size_t>(got) < h.size()) return truncated;
        if (!HasMagic(h.data())) return offset == 0 ? rc::kFileIo : rc::kMalformedRecords;
        const uint32_t dataLength = GetU32(&h[kLengthOffset]);
        const uint64_t end = offset + kStreamHeaderSize + dataLength;
        if (CompareWideOrdinal(HeaderName(h.data()), name) == 0) {
            if (end > size) return truncated;
            *headerOffset = offset;
            *length = dataLength;
            return rc::kOk;
        }
        if (end == size) return rc::kNotFound;
        if (end > size) return truncated;
        offset = end;
    }
}

// A stored name is its stem and number composed, and composing is one to one, so the pair stands
// for the name.
bool StreamFile::WasWritten(std::u16string_view stem, int64_t number) const {
    const auto numbers = written_.find(stem);
    return numbers != written_.end() &&
           std::binary_search(numbers->second.begin(), numbers->second.end(), number);
}

int32_t StreamFile::MarkWritten(std::u16string_view stem, int64_t number) {
    try {
        auto numbers = written_.find(stem);
        if (numbers == written_.end())
            numbers = written_.emplace(std::u16string(stem), std::vector<int64_t>{}).first;
        std::vector<int64_t>& v = numbers->second;
        v.insert(std::upper_bound(v.begin(), v.end(), number), number);
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    }
    return rc::kOk;
}

void StreamFile::UnmarkWritten(std::u16string_view stem, int64_t number) {
    const auto numbers = written_.find(stem);
    if (numbers == written_.end()) return;
    std::vector<int64_t>& v = numbers->second;
    const auto at = std::lower_bound(v.begin(), v.end(), number);
    if (at != v.end() && *at == number) v.erase(at);
}

int32_t StreamFile::CreateStream(std::u16string_view name, Stream** out) {
    if (!out) return rc::kBadPointer;
    *out = nullptr;
    std::u16string stored;
    if (const int32_t rc = StoredName(name, &stored); rc != rc::kOk) return rc;

    const Guard guard(lock_, !oneThread_);
    if (open_) return rc::kStreamAlreadyOpen;
    const StreamHeaderImage header = BuildStreamHeader(stored, 0);

    if (compressed_) {
        // The compressed file cannot be searched while it is written, so the names written so
        // far are kept here.
        const int64_t number = int64_t{zlib_ ? zlib_->UserValue() : 0} + 1;
        if (WasWritten(name, number)) return rc::kExists;
        std::unique_ptr<ByteStream> buffer(new (std::nothrow) ByteStream);
        if (!buffer) return rc::kOutOfMemory;
        uint32_t at = 0;
        if (buffer->Seek(0, kSeekEnd, &at) != rc::kOk) return rc::kFileIo;
        uint32_t put = 0;
        if (buffer->Write(header.data(), kStreamHeaderSize, &put) != rc::kOk) return rc::kFileIo;
        if (MarkWritten(name, number) != rc::kOk) return rc::kOutOfMemory;
        Stream* stream = new (std::nothrow) Stream(this, kStreamHeaderSize);
        if (!stream) {
            UnmarkWritten(name, number);
            return rc::kOutOfMemory;
        }
        buffer_ = std::move(buffer);
        headerOffset_ = at;
        *out = stream;
    } else {
        uint64_t found = 0;
        uint32_t foundLength = 0;
        const int32_t rc = FindStream(stored, &found, &foundLength);
        if (rc == rc::kOk) return rc::kExists;
        if (rc != rc::kNotFound) return rc;
        // A file opened for reading only takes no stream; after a stream that did not reach the
        // file, none follows it.
        if (!writable_) return rc::kFileIo;
        if (writeFailure_ != rc::kOk) return writeFailure_;
        const uint64_t end = indexedSize_;
        // The new stream's header joins the streams still collected when it follows them.
        if (!pending_.empty() &&
            (end != pendingAt_ + pending_.size() || pending_.size() >= kPendingLimit)) {
            if (const int32_t flushed = FlushPending(); flushed != rc::kOk) return flushed;
        }
        Stream* stream = new (std::nothrow) Stream(this, 0);
        if (!stream) return rc::kOutOfMemory;
        const size_t before = pending_.size();
        try {
            pending_.insert(pending_.end(), header.begin(), header.end());
            AddToIndex(IndexKey(stored), end);
        } catch (const std::bad_alloc&) {
            pending_.resize(before);
            delete stream;
            return rc::kOutOfMemory;
        }
        if (before == 0) pendingAt_ = end;
        headerOnDisk_ = false;
        openLost_ = false;
        lengthOnDisk_ = 0;
        indexedSize_ = end + kStreamHeaderSize;
        headerOffset_ = end;
        *out = stream;
    }
    header_ = header;
    position_ = 0;
    length_ = 0;
    mode_ = kStreamWrite;
    open_ = *out;
    return rc::kOk;
}

int32_t StreamFile::OpenStream(std::u16string_view name, Stream** out) {
    if (!out) return rc::kBadPointer;
    *out = nullptr;
    std::u16string stored;
    if (const int32_t rc = StoredName(name, &stored); rc != rc::kOk) return rc;

    const Guard guard(lock_, !oneThread_);
    if (open_) return rc::kStreamAlreadyOpen;
    // What is read must be in the file.
    if (writable_) {
        if (const int32_t rc = FlushPending(); rc != rc::kOk) return rc;
    }
    // Only an expansion is known never to change under the reader; any other file is read
    // afresh for each stream.
    if (!compressed_ || !zlib_ || zlib_->Mode() != ZlibFile::kInflate) readCacheLength_ = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    if (const int32_t rc = FindStream(stored, &offset, &length); rc != rc::kOk) return rc;
    Stream* stream = new (std::nothrow) Stream(this, 0);
    if (!stream) return rc::kOutOfMemory;
    headerOffset_ = offset;
    header_ = BuildStreamHeader(stored, length);
    position_ = 0;
    length_ = length;
    mode_ = kStreamRead;
    open_ = stream;
    *out = stream;
    return rc::kOk;
}

// Puts the buffered stream, header first and with its final length, through the zlib file.
int32_t StreamFile::FlushBuffered(uint32_t writtenCount) {
    const Guard guard(lock_, !oneThread_);
    if (!buffer_) return rc::kOk;
    std::unique_ptr<ByteStream> buffer = std::move(buffer_);
    const uint32_t dataLength =
        writtenCount >= kStreamHeaderSize ? writtenCount - kStreamHeaderSize : 0;
    PutU32(&header_[kLengthOffset], dataLength);
    uint32_t put = 0;
    if (buffer->Seek(0, kSeekSet, nullptr) != rc::kOk ||
        buffer->Write(header_.data(), kStreamHeaderSize, &put) != rc::kOk) {
        return rc::kFileIo;
    }
    std::span<const uint8_t> block;
    if (buffer->GetHGlobal(&block) != rc::kOk) return rc::kFileIo;
    if (!zlib_) return rc::kZlibNotOpen;
    const auto count = static_cast<uint32_t>(std::min<size_t>(writtenCount, block.size()));
    uint32_t taken = 0;
    return zlib_->Write(block.data(), count, &taken);
}

bool StreamFile::WritingOpenStream() const {
    return open_ != nullptr && mode_ == kStreamWrite;
}

int32_t StreamFile::FlushPending() {
    const bool headerPending = WritingOpenStream() && !headerOnDisk_ && !openLost_;
    if (pending_.empty()) return RewriteOpenHeader();
    if (headerPending) {
        // The open stream's header goes out with the length so far.
        std::memcpy(pending_.data() + (headerOffset_ - pendingAt_), header_.data(),
                    kStreamHeaderSize);
    }
    readCacheLength_ = 0;
    size_t done = 0;
    if (!WriteAt(fd_, pending_.data(), pending_.size(), pendingAt_, &done)) {
        // Leave the file as it was rather than with half a stream at its end.
        if (done != 0 && pendingAt_ >= diskEnd_ &&
            ftruncate(fd_, static_cast<off_t>(diskEnd_)) != 0) {
            // Nothing more can be done; the caller learns of the failure.
        }
        if (WritingOpenStream() && !headerOnDisk_) openLost_ = true;
        pending_.clear();
        indexed_ = false;  // walk the file as it is
        return rc::kFileIo;
    }
    diskEnd_ = std::max(diskEnd_, pendingAt_ + pending_.size());
    pending_.clear();
    if (headerPending) {
        headerOnDisk_ = true;
        lengthOnDisk_ = length_;
        return rc::kOk;
    }
    return RewriteOpenHeader();
}

int32_t StreamFile::RewriteOpenHeader() {
    if (!WritingOpenStream() || !headerOnDisk_ || lengthOnDisk_ == length_) return rc::kOk;
    // The data is in before the header counts it.
    readCacheLength_ = 0;
    size_t done = 0;
    if (!WriteAt(fd_, header_.data(), header_.size(), headerOffset_, &done)) {
        indexed_ = false;
        return rc::kFileIo;
    }
    lengthOnDisk_ = length_;
    return rc::kOk;
}

int32_t StreamFile::WritePlain(const void* buffer, uint32_t count) {
    if (openLost_) return rc::kFileIo;
    // The length is a 32-bit field: a stream cannot run past it.
    if (uint64_t{position_} + count > kMaxLength) return rc::kFileIo;
    const uint64_t at = headerOffset_ + kStreamHeaderSize + position_;
    const bool follows = at == pendingAt_ + pending_.size();
    // A write elsewhere (after a seek) or past the piece's room sends what is collected first.
    if (!pending_.empty() && (!follows || pending_.size() + count > kPendingLimit)) {
        if (const int32_t rc = FlushPending(); rc != rc::kOk) return rc;
    }
    // The length grows only with bytes that are in the file or collected.
    const uint32_t end = position_ + count;
    auto grown = [&] {
        position_ = end;
        if (end > length_) {
            length_ = end;
            PutU32(&header_[kLengthOffset], end);
        }
    };
    if (count >= kPendingLimit) {
        // A piece this large goes straight to the file (its header is there already), and the
        // header's length after it.
        readCacheLength_ = 0;
        size_t done = 0;
        if (!WriteAt(fd_, buffer, count, at, &done)) {
            indexed_ = false;
            return rc::kFileIo;
        }
        diskEnd_ = std::max(diskEnd_, at + count);
        grown();
        return RewriteOpenHeader();
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    pending_.insert(pending_.end(), bytes, bytes + count);  // may throw: nothing changed yet
    if (pending_.size() == count) pendingAt_ = at;
    grown();
    return rc::kOk;
}

int64_t StreamFile::ReadCached(void* buffer, uint32_t count, uint64_t offset) {
    if (offset >= readCacheAt_ && offset + count <= readCacheAt_ + readCacheLength_) {
        std::memcpy(buffer, readCache_.data() + (offset - readCacheAt_), count);
        return count;
    }
    if (count >= kReadAhead) return ReadAt(fd_, buffer, count, offset);
    try {
        readCache_.resize(kReadAhead);
    } catch (const std::bad_alloc&) {
        return ReadAt(fd_, buffer, count, offset);
    }
    const int64_t got = ReadAt(fd_, readCache_.data(), kReadAhead, offset);
    if (got < 0) {
        readCacheLength_ = 0;
        return got;
    }
    readCacheAt_ = offset;
    readCacheLength_ = static_cast<size_t>(got);
    const size_t n = std::min<size_t>(count, readCacheLength_);
    std::memcpy(buffer, readCache_.data(), n);
    return static_cast<int64_t>(n);
}

int32_t StreamFile::Flush() {
    const Guard guard(lock_, !oneThread_);
    const int32_t rc = writable_ ? FlushPending() : rc::kOk;
    const int32_t failure = writeFailure_ != rc::kOk ? writeFailure_ : rc;
    writeFailure_ = rc::kOk;
    return failure;
}

void StreamFile::Closed(Stream* stream) {
    {
        const Guard guard(lock_, !oneThread_);
        if (open_ == stream && writable_ && mode_ == kStreamWrite) {
            int32_t rc = rc::kOk;
            if (openLost_) {
                rc = rc::kFileIo;
            } else if (!headerOnDisk_) {
                // Still whole in the collected bytes: its header takes the final length there.
                std::memcpy(pending_.data() + (headerOffset_ - pendingAt_), header_.data(),
                            kStreamHeaderSize);
                headerOnDisk_ = true;  // nothing of it is left to patch
                lengthOnDisk_ = length_;
            } else {
                rc = FlushPending();
            }
            // The index reads the length from the header, which now carries it (a failure
            // leaves the file to a new walk).
            if (rc != rc::kOk && writeFailure_ == rc::kOk) writeFailure_ = rc;
            indexedSize_ = std::max(indexedSize_, headerOffset_ + kStreamHeaderSize + length_);
        }
        if (open_ == stream) {
            open_ = nullptr;
            mode_ = 0;
        }
    }
    Release();
}

// ---------------------------------------------------------------------------------------------
// Stream

Stream::Stream(StreamFile* file, uint32_t writtenCount) : file_(file), writtenCount_(writtenCount) {
    file_->AddRef();
}

Stream::~Stream() {
    file_->Closed(this);
}

int32_t Stream::QueryInterface(const plat::InterfaceId*, void** out) {
    if (out) *out = nullptr;
    return rc::kNotImplemented;
}

int32_t Stream::AddRef() {
    const StreamFile::Guard guard(lock_, !file_->oneThread_);
    return ++refs_;
}

int32_t Stream::Release() {
    int32_t left = 0;
    {
        const StreamFile::Guard guard(lock_, !file_->oneThread_);
        // A failure here has nowhere to go but the zlib file, which keeps it and answers it
        // from every later write and from its Close.
        if (file_->compressed_) file_->FlushBuffered(writtenCount_);
        left = --refs_;
    }
    if (left == 0) delete this;
    return left;
}

int32_t Stream::Read(void* buffer, uint32_t count, uint32_t* read) {
    if (read) *read = 0;
    if (!buffer && count != 0) return rc::kBadPointer;
    const StreamFile::Guard guard(lock_, !file_->oneThread_);
    StreamFile& f = *file_;
    if (!(f.mode_ & kStreamRead)) return rc::kWrongMode;
    if (uint64_t{f.position_} + count > f.length_) {
        if (f.position_ >= f.length_) return rc::kEndOfStream;
        count = f.length_ - f.position_;
    }
    const int64_t got =
        f.ReadCached(buffer, count, f.headerOffset_ + kStreamHeaderSize + f.position_);
    if (got < 0) return rc::kFileIo;
    f.position_ += static_cast<uint32_t>(got);
    if (read) *read = static_cast<uint32_t>(got);
    return rc::kOk;
}

int32_t Stream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    if (!buffer && count != 0) return rc::kBadPointer;
    const StreamFile::Guard guard(lock_, !file_->oneThread_);
    StreamFile& f = *file_;
    if (!(f.mode_ & kStreamWrite)) return rc::kWrongMode;

    if (f.compressed_) {
        if (!f.buffer_) return rc::kFileIo;
        if (uint64_t{writtenCount_} + count > kMaxLength) return rc::kFileIo;
        uint32_t put = 0;
        if (f.buffer_->Write(buffer, count, &put) != rc::kOk) return rc::kFileIo;
        writtenCount_ += count;
        if (written) *written = count;
        return rc::kOk;
    }

    const StreamFile::Guard fileGuard(f.lock_, !f.oneThread_);
    try {
        if (const int32_t rc = f.WritePlain(buffer, count); rc != rc::kOk) return rc;
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    }
    if (written) *written = count;
    return rc::kOk;
}

int32_t Stream::Seek(int32_t offset, int32_t origin, uint32_t* newPosition) {
    const StreamFile::Guard guard(lock_, !file_->oneThread_);
    StreamFile& f = *file_;
    int64_t base = 0;
    switch (origin) {
        case kSeekSet:
            base = 0;
            break;
        case kSeekCur:
            base = f.position_;
            break;
        case kSeekEnd:
            base = f.length_;
            break;
        default:
            if (newPosition) *newPosition = f.position_;
            return rc::kBadArgument;
    }
    const int64_t target = std::clamp<int64_t>(base + offset, 0, kMaxLength);
    f.position_ = static_cast<uint32_t>(target);
    if (newPosition) *newPosition = f.position_;
    return rc::kOk;
}

int32_t Stream::SetSize(uint32_t) {
    return rc::kNotImplemented;
}

int32_t Stream::CopyTo(EngineStream* destination, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    const StreamFile::Guard guard(lock_, !file_->oneThread_);
    StreamFile& f = *file_;
    if (f.compressed_) return rc::kNotImplemented;
    if (!destination) return rc::kBadPointer;
    if (!(f.mode_ & kStreamRead)) return rc::kWrongMode;
    // Never past the stream's own end: beyond it lies the next stream's header.
    count = f.position_ < f.length_ ? std::min(count, f.length_ - f.position_) : 0;
    std::vector<uint8_t> piece;
    try {
        piece.resize(std::min<uint32_t>(count, 64 * 1024));
    } catch (const std::bad_alloc&) {
        return rc::kOutOfMemory;
    }
    uint32_t total = 0;
    while (total < count) {
        const uint32_t want =
            std::min<uint32_t>(count - total, static_cast<uint32_t>(piece.size()));
        const int64_t got =
            ReadAt(f.fd_, piece.data(), want, f.headerOffset_ + kStreamHeaderSize + f.position_);
        if (got != want) return rc::kFileIo;
        uint32_t put = 0;
        const int32_t rc = destination->Write(piece.data(), want, &put);
        f.position_ += put;
        total += put;
        if (written) *written = total;
        if (rc != rc::kOk) return rc;
        if (put < want) break;  // the destination took less; what it took is counted
    }
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Factories

int32_t StreamFileFactory::Create(std::u16string_view path, uint16_t creationMode, uint32_t access,
                                  StreamFile** out) {
    if (!out) return rc::kBadPointer;
    *out = nullptr;
    int fd = -1;
    if (const int32_t rc = CreateFile(path, creationMode, access, &fd); rc != rc::kOk) return rc;
    *out = new (std::nothrow) StreamFile(fd, false, (access & kAccessWrite) != 0);
    if (!*out) {
        ::close(fd);
        return rc::kOutOfMemory;
    }
    return rc::kOk;
}

int32_t StreamFileFactory::Open(std::u16string_view path, uint32_t access, StreamFile** out) {
    if (!out) return rc::kBadPointer;
    *out = nullptr;
    int fd = -1;
    if (const int32_t rc = OpenFile(path, access, &fd); rc != rc::kOk) return rc;
    *out = new (std::nothrow) StreamFile(fd, false, (access & kAccessWrite) != 0);
    if (!*out) {
        ::close(fd);
        return rc::kOutOfMemory;
    }
    return rc::kOk;
}

int32_t StreamFileFactory::Adopt(int fd, uint32_t access, StreamFile** out) {
    if (!out) {
        ::close(fd);
        return rc::kBadPointer;
    }
    *out = nullptr;
    int flags = 0;
    if (const int32_t rc = OpenFlags(access, &flags); rc != rc::kOk) {
        ::close(fd);
        return rc;
    }
    // The caller made or opened the file itself: it needs no second look.
    if (fd < 0) return rc::kFileOther;
    *out = new (std::nothrow) StreamFile(fd, false, (access & kAccessWrite) != 0);
    if (!*out) {
        ::close(fd);
        return rc::kOutOfMemory;
    }
    return rc::kOk;
}

CompressedStreamFileFactory::~CompressedStreamFileFactory() {
    if (zlib_) zlib_->Close();
}

int32_t CompressedStreamFileFactory::Create(std::u16string_view path, uint16_t creationMode,
                                            uint32_t access, StreamFile** out) {
    if (!out) return rc::kBadPointer;
    *out = nullptr;
    int fd = -1;
    if (const int32_t rc = CreateFile(path, creationMode, access, &fd); rc != rc::kOk) return rc;
    StreamFile* file = new (std::nothrow) StreamFile(fd, true);
    if (!file) {
        ::close(fd);
        return rc::kOutOfMemory;
    }
    try {
        zlib_ = std::make_shared<ZlibFile>();
    } catch (const std::bad_alloc&) {
        file->Release();
        return rc::kOutOfMemory;
    }
    zlib_->SetMode(ZlibFile::kDeflate);
    if (const int32_t rc = zlib_->Open(fd); rc != rc::kOk) {
        file->Release();
        return rc;
    }
    file->zlib_ = zlib_;
    *out = file;
    return rc::kOk;
}

int32_t CompressedStreamFileFactory::Open(std::u16string_view path, uint32_t access,
                                          StreamFile** out) {
    if (!out) return rc::kBadPointer;
    *out = nullptr;
    int fd = -1;
    if (const int32_t rc = OpenFile(path, access, &fd); rc != rc::kOk) return rc;
    StreamFile* file = new (std::nothrow) StreamFile(fd, true);
    if (!file) {
        ::close(fd);
        return rc::kOutOfMemory;
    }
    if (!zlib_) {
        try {
            zlib_ = std::make_shared<ZlibFile>();
        } catch (const std::bad_alloc&) {
            file->Release();
            return rc::kOutOfMemory;
        }
    }
    zlib_->SetMode(ZlibFile::kInflate);
    if (const int32_t rc = zlib_->Open(fd); rc != rc::kOk) {
        file->Release();
        return rc;
    }
    file->zlib_ = zlib_;
    *out = file;
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Records

int32_t WriteTaggedRecord(EngineStream* stream, const TaggedRecordHeader& header,
                          const void* value) {
    if (!stream) return rc::kBadPointer;
    const bool withValue = header.length != 0 && value != nullptr;
    if (withValue && header.length < 0) return rc::kBadArgument;
    uint8_t bytes[8];
    PutU32(bytes, static_cast<uint32_t>(header.id));
    PutU32(bytes + 4, static_cast<uint32_t>(header.length));
    uint32_t put = 0;
    if (const int32_t rc = stream->Write(bytes, sizeof bytes, &put); rc != rc::kOk) return rc;
    if (put != sizeof bytes) return rc::kFileIo;
    if (!withValue) return rc::kOk;
    const auto length = static_cast<uint32_t>(header.length);
    if (const int32_t rc = stream->Write(value, length, &put); rc != rc::kOk) return rc;
    return put == length ? rc::kOk : rc::kFileIo;
}

int32_t ReadExact(EngineStream* stream, void* buffer, uint32_t count) {
    if (!stream) return rc::kBadPointer;
    uint32_t got = 0;
    if (const int32_t rc = stream->Read(buffer, count, &got); rc != rc::kOk) return rc;
    return got == count ? rc::kOk : rc::kMalformedRecords;
}

}  // namespace kp
