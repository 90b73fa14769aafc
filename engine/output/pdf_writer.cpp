/*
 * Builds a PDF file through an atomic file that is written beside the target and committed only at
 * the end. CreateFile writes the header and the catalog as object 1 and keeps numbers 2 and 3 for
 * the pages tree and outlines, which FinishFile writes last, followed by the info dictionary, the
 * cross-reference table and the trailer. Between them, each page runs BeginPage, then WriteContent
 * into a deflated in-memory buffer, with images written straight into the file, then FinishPage.
 * Every byte passes through RawWrite's buffer and position_, from which Tell and RecordOffset take
 * each object's offset. A write failure stays in failed_ until CloseFile.
 */
#include "engine/output/pdf_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/container_codes.h"
#include "engine/output/pdf_format.h"

namespace kp {

namespace {

// The deflate stage answers the codes of the report-file streams; the PDF writer's own codes
// for the same failures lie 2000 above them.
int FromStageCode(int rc, bool finishing) {
    // A data error reported while finishing becomes kDeflateWrite; a code from kDiskFull up to
    // kZlibNotOpen moves 2000 up to the writer's code for the same failure, so kDiskFull turns
    // into kDiskFull + 2000; any other code passes through unchanged.
    if (rc == rc::kZlibData && finishing) return rc::kDeflateWrite;
    if (rc <= rc::kZlibNotOpen && rc >= rc::kDiskFull) return rc + 2000;
    return rc;
}

// RawWrite sends its buffer to the file each time it fills to this size.
constexpr size_t kFileBuffer = 64 * 1024;
// Page content is deflated in pieces of about this size (a page of a data sheet is one or two).
constexpr size_t kContentPiece = 64 * 1024;
// A cross-reference entry has ten digits.
constexpr uint64_t kMaxOffset = 9999999999ull;

constexpr char kProducer[] = "Tessaryn Corp. Kelvaprint Version 3.0";

}  // namespace

// ---------------------------------------------------------------------------------------------

class DeflateBuffer::Sink final : public StreamStage {
  public:
    // The deflate stage's output goes back into the owning buffer through Append, so the buffer
    // ends up holding the compressed bytes.
    explicit Sink(DeflateBuffer& buffer) : buffer_(buffer) {}
    int32_t Write(const uint8_t* data, size_t size) override { return buffer_.Append(data, size); }
    // Nothing to finish here: every byte was already appended by Write.
    int32_t Finish() override { return 0; }

  private:
    DeflateBuffer& buffer_;
};

DeflateBuffer::DeflateBuffer() : sink_(std::make_unique<Sink>(*this)) {}
DeflateBuffer::~DeflateBuffer() = default;

int DeflateBuffer::Append(const uint8_t* data, size_t size) {
    if (size == 0) return rc::kOk;
    // Refuses a total that would wrap size_t, before any memory changes.
    if (size > SIZE_MAX - size_) return rc::kPdfBuffer;
    const size_t need = size_ + size;
    if (need > capacity_) {
        // Grown without blanking: only the bytes up to size_ are ever read.
        if (need / kStep + 1 > SIZE_MAX / kStep) return rc::kPdfBuffer;
        // Capacity is always one whole step past the need, even when the need is already a
        // multiple: a need of 2*kStep gets 3*kStep.
        const size_t capacity = (need / kStep + 1) * kStep;
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
        if (grown == nullptr) return rc::kPdfBuffer;
        // Copies only the live bytes; the old block is freed when data_ is replaced.
        if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }
    std::memcpy(data_.get() + size_, data, size);
    size_ = need;
    return rc::kOk;
}

int DeflateBuffer::Begin(int level) {
    // While a stage is active, a second Begin is refused; after Finish or Empty it is allowed
    // again.
    if (deflate_ != nullptr) return rc::kDeflateBegun;
    auto stage = std::make_unique<DeflateStage>(sink_.get(), level);
    // If Init fails, deflate_ stays empty and later Writes append the bytes uncompressed.
    if (stage->Init() != 0) return rc::kDeflateInit;
    deflate_ = std::move(stage);
    return rc::kOk;
}

int DeflateBuffer::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With no stage begun, bytes are stored as they are.
    if (deflate_ == nullptr) return Append(bytes, size);
    if (size == 0) return rc::kOk;
    const int rc = deflate_->Write(bytes, size);
    return rc == 0 ? rc::kOk : FromStageCode(rc, false);
}

int DeflateBuffer::Finish() {
    if (deflate_ == nullptr) return rc::kOk;
    const int rc = deflate_->Finish();
    // The stage is dropped whether or not it finished well, so a later Write stores raw bytes.
    deflate_.reset();
    return rc == 0 ? rc::kOk : FromStageCode(rc, true);
}

void DeflateBuffer::Empty() {
    // Drops any stage and frees the memory; the next Append allocates afresh from capacity 0.
    deflate_.reset();
    data_.reset();
    capacity_ = 0;
    size_ = 0;
}

// ---------------------------------------------------------------------------------------------

class DeflateFileStream::Sink final : public StreamStage {
  public:
    // Passes the deflated bytes to the writer's file and counts them, so written() gives the
    // compressed length for the separate /Length object.
    explicit Sink(PdfFileWriter& writer) : writer_(writer) {}
    int32_t Write(const uint8_t* data, size_t size) override {
        const int rc = writer_.RawWrite(data, size);
        // Only bytes the writer accepted are counted.
        if (rc == rc::kOk) written_ += size;
        return rc;
    }
    int32_t Finish() override { return 0; }
    uint64_t written_ = 0;

  private:
    PdfFileWriter& writer_;
};

DeflateFileStream::DeflateFileStream(PdfFileWriter& writer)
    : sink_(std::make_unique<Sink>(writer)) {}
DeflateFileStream::~DeflateFileStream() = default;

int DeflateFileStream::Begin(int level) {
    if (deflate_ != nullptr) return rc::kDeflateBegun;
    auto stage = std::make_unique<DeflateStage>(sink_.get(), level);
    if (stage->Init() != 0) return rc::kDeflateInit;
    deflate_ = std::move(stage);
    return rc::kOk;
}

int DeflateFileStream::Write(const void* data, size_t size) {
    // Unlike DeflateBuffer, this stream never writes uncompressed bytes: Begin must come first.
    if (deflate_ == nullptr) return rc::kDeflateData;
    if (size == 0) return rc::kOk;
    const int rc = deflate_->Write(static_cast<const uint8_t*>(data), size);
    return rc == 0 ? rc::kOk : FromStageCode(rc, false);
}

int DeflateFileStream::Finish() {
    if (deflate_ == nullptr) return rc::kOk;
    const int rc = deflate_->Finish();
    deflate_.reset();
    // Here a data error while finishing maps to kDeflateEnd, not to the kDeflateWrite that
    // FromStageCode would give.
    if (rc == rc::kZlibData) return rc::kDeflateEnd;
    return rc == 0 ? rc::kOk : FromStageCode(rc, true);
}

uint64_t DeflateFileStream::written() const {
    return sink_->written_;
}

// ---------------------------------------------------------------------------------------------

PdfFileWriter::PdfFileWriter() : clock_([] { return std::time(nullptr); }) {}

PdfFileWriter::~PdfFileWriter() {
    // A document still open when the writer goes away is never committed; its temporary file is
    // removed.
    Abandon();
}

// The offset table holds kPdfMaxObject + 2 entries, so any number Tell hands out can be used as an
// index. If a table of that size already exists, only its used part is zeroed.
int PdfFileWriter::AllocateTables() {
    try {
        if (offsets_.size() == size_t(kPdfMaxObject) + 2) {
            ClearOffsets();
        } else {
            offsets_.assign(kPdfMaxObject + 2, 0);
            offsetsUsed_ = 0;
        }
        pages_.clear();
        pages_.reserve(64);
        pageImages_.clear();
    } catch (const std::bad_alloc&) {
        FreeTables();
        return rc::kPdfTables;
    }
    content_.Empty();
    contentPiece_.clear();
    path_.Empty();
    return rc::kOk;
}

void PdfFileWriter::FreeTables() {
    // Swapping with empty containers releases their capacity, which clear() would keep.
    std::vector<uint64_t>().swap(offsets_);
    offsetsUsed_ = 0;
    std::vector<uint32_t>().swap(pages_);
    std::vector<uint32_t>().swap(pageImages_);
    content_.Empty();
    std::string().swap(contentPiece_);
    path_.Empty();
}

int PdfFileWriter::CreateFile(const std::string& path, bool overwrite) {
    // AllocateTables must have succeeded, and no other document may be open on this writer.
    if (!HasTables()) return rc::kPdfTables;
    if (IsOpen()) return rc::kPdfCreateFailed;
    struct stat st {};
    // lstat makes a symbolic link at the path count as an existing file too.
    if (!overwrite && ::lstat(path.c_str(), &st) == 0) return rc::kPdfFileExists;
    // Written beside the target and put in place whole when the document closes; without
    // overwrite the target must still be missing then.
    file_ = std::make_unique<qzs::base::AtomicFile>(
        path, overwrite ? qzs::base::AtomicFile::Replace::kAlways
                        : qzs::base::AtomicFile::Replace::kNever);
    if (!file_->Open()) {
        // Another document of this process (or another) writing the same file without overwrite
        // leaves the path as taken as an existing file.
        const int error = file_->error();
        file_.reset();
        return error == EEXIST ? rc::kPdfFileExists : rc::kPdfCreateFailed;
    }
    // Each document starts at offset 0 with object numbering from 1 and no pages, images or sticky
    // failure.
    fd_ = file_->fd();
    position_ = 0;
    failed_ = rc::kOk;
    out_.clear();
    out_.reserve(kFileBuffer);
    nextObject_ = 1;
    pages_.clear();
    pageImages_.clear();
    imageTotal_ = 0;
    ClearOffsets();

    static const uint8_t kBinaryLine[] = {0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0D, 0x0A};
    int rc = Write("%PDF-1.3\r");
    if (rc == rc::kOk) rc = Write(std::span<const uint8_t>(kBinaryLine));
    uint32_t catalog = 0;
    // With nextObject_ reset to 1, this gives the catalog number 1 and records the offset before
    // its text is written.
    if (rc == rc::kOk) rc = Tell(catalog);
    if (rc == rc::kOk) {
        // Objects 2 and 3 (pages tree and outlines) are written at the end.
        nextObject_ = 4;
        rc =
            Write(PdfFormat("%d 0 obj\r<<\r/Type /Catalog\r/Pages %d 0 R\r/Outlines %d 0 R\r>>"
                            "\rendobj\r",
                            1, 2, 3));
    }
    // On a failed start the temporary file is dropped and the writer is no longer open.
    if (rc != rc::kOk) CloseFile();
    return rc;
}

// offsetsUsed_ is one past the highest number given an offset, so only that part needs zeroing.
void PdfFileWriter::ClearOffsets() {
    std::fill(offsets_.begin(), offsets_.begin() + offsetsUsed_, 0);
    offsetsUsed_ = 0;
}

int PdfFileWriter::Flush() {
    if (failed_ != rc::kOk) return failed_;
    size_t done = 0;
    while (done < out_.size()) {
        // ::write may take fewer bytes than asked, so the loop resumes where it stopped; EINTR
        // retries the same write.
        const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = errno == ENOSPC || errno == EDQUOT ? rc::kPdfDiskFull : rc::kDeflateWrite;
            break;
        }
        // A write that accepts nothing counts as a failure, so the loop cannot spin.
        if (n == 0) {
            failed_ = rc::kDeflateWrite;
            break;
        }
        done += size_t(n);
    }
    // The buffer is emptied even after a failure; those bytes are gone, and failed_ holds the
    // failure until CloseFile.
    out_.clear();
    return failed_;
}

int PdfFileWriter::RawWrite(const uint8_t* data, size_t size) {
    if (!IsOpen()) return rc::kDeflateWrite;
    // The bytes a failed write dropped are counted in every offset after them: nothing written
    // later can mend the file.
    if (failed_ != rc::kOk) return failed_;
    // position_ grows as bytes enter the buffer, not when they reach the disk, so offsets are
    // right before any flush. For example, 70000 bytes into an empty buffer copy 65536, flush, and
    // leave 4464 buffered, and position_ rises by 70000.
    while (size > 0) {
        const size_t n = std::min(size, kFileBuffer - out_.size());
        out_.insert(out_.end(), data, data + n);
        data += n;
        size -= n;
        position_ += n;
        if (out_.size() == kFileBuffer) {
            if (int rc = Flush(); rc != rc::kOk) return rc;
        }
    }
    return rc::kOk;
}

int PdfFileWriter::Write(std::string_view text) {
    return Write(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int PdfFileWriter::Write(std::span<const uint8_t> bytes) {
    // Every RawWrite failure, a full disk included, comes back as kPdfWrite.
    return RawWrite(bytes.data(), bytes.size()) == rc::kOk ? rc::kOk : rc::kPdfWrite;
}

// Hands out the next object number and records the current position as its offset, so the object
// must be written next. A number past kPdfMaxObject is refused, and so is an offset that will not
// fit the ten digits of a cross-reference entry.
int PdfFileWriter::Tell(uint32_t& number) {
    if (!IsOpen() || !HasTables()) return rc::kPdfPosition;
    if (nextObject_ > kPdfMaxObject) return rc::kPdfObjectLimit;
    if (position_ > kMaxOffset) return rc::kPdfPosition;
    number = nextObject_++;
    offsets_[number] = position_;
    offsetsUsed_ = std::max(offsetsUsed_, number + 1);
    return rc::kOk;
}

int PdfFileWriter::BeginObject(uint32_t& number) {
    if (int rc = Tell(number); rc != rc::kOk) return rc;
    return Write(PdfFormat("%d 0 obj\r", number));
}

int PdfFileWriter::EndObject() {
    return Write("endobj\r");
}

// Records an offset for a number already handed out, such as 2 and 3 reserved by CreateFile. Zero
// and numbers not yet reached are refused.
int PdfFileWriter::RecordOffset(uint32_t number) {
    if (!IsOpen() || number == 0 || number >= nextObject_) return rc::kPdfPosition;
    if (position_ > kMaxOffset) return rc::kPdfPosition;
    offsets_[number] = position_;
    offsetsUsed_ = std::max(offsetsUsed_, number + 1);
    return rc::kOk;
}

int PdfFileWriter::WriteObjects(std::span<const PdfObject> objects) {
    // Every number first, so that an object can name one written after it.
    std::vector<uint32_t> numbers(objects.size());
    uint32_t next = nextObject_;
    // Objects that carry a number keep it; the others take numbers counting up from nextObject_,
    // in order. With nextObject_ at 40 and [plain, numbered 7, plain], this gives 40, 7, 41. Tell
    // later assigns those same numbers because it is called for the plain objects in the same
    // order.
    for (size_t i = 0; i < objects.size(); ++i) numbers[i] = objects[i].numbered.value_or(next++);
    for (size_t i = 0; i < objects.size(); ++i) {
        const PdfObject& o = objects[i];
        uint32_t number = 0;
        int rc = o.numbered ? RecordOffset(*o.numbered) : Tell(number);
        if (rc != rc::kOk) return rc;
        std::string text = PdfFormat("%d 0 obj\r", numbers[i]);
        if (o.stream) {
            DeflateBuffer data;
            std::string deflated;
            // A supplied deflater replaces the built-in one. /Length1 is the uncompressed size,
            // which PDF reads as the length of an embedded font program.
            if (o.deflater) {
                rc = o.deflater(o.data, deflateLevel_, &deflated);
            } else {
                rc = data.Begin(deflateLevel_);
                if (rc == rc::kOk) rc = data.Write(o.data);
                if (rc == rc::kOk) rc = data.Finish();
            }
            if (rc != rc::kOk) return rc;
            const std::span<const uint8_t> bytes =
                o.deflater ? std::span<const uint8_t>(
                                 reinterpret_cast<const uint8_t*>(deflated.data()), deflated.size())
                           : data.data();
            text += o.length1 ? PdfFormat("<< /Filter /FlateDecode /Length %d /Length1 %d >>",
                                          bytes.size(), o.data.size())
                              : PdfFormat("<< /Filter /FlateDecode /Length %d >>", bytes.size());
            rc = Write(text + "\rstream\r\n");
            if (rc == rc::kOk) rc = Write(bytes);
            if (rc == rc::kOk) rc = Write("\rendstream\rendobj\r");
        } else {
            for (const PdfObject::Part& part : o.dictionary) {
                text += part.text;
                // A part's ref indexes this span of objects and names its number; a ref out of
                // range, such as a negative one, adds only the part's text.
                if (part.ref >= 0 && size_t(part.ref) < numbers.size()) {
                    PdfAppend(text, "%d 0 R", numbers[size_t(part.ref)]);
                }
            }
            rc = Write(text + "\rendobj\r");
        }
        if (rc != rc::kOk) return rc;
    }
    return rc::kOk;
}

int PdfFileWriter::WriteContent(std::string_view text) {
    // When content is not being deflated, the text goes straight into the buffer.
    if (!content_.compressing()) return content_.Write(text);
    // Small writes are gathered into pieces of up to kContentPiece bytes before each deflate call.
    // With 60000 bytes held, an 8000-byte text first flushes the 60000 and then starts a new
    // piece. A text that alone reaches the piece size goes straight to the deflater.
    if (contentPiece_.size() + text.size() > kContentPiece) {
        if (int rc = FlushContent(); rc != rc::kOk) return rc;
        if (text.size() >= kContentPiece) return content_.Write(text);
    }
    try {
        if (contentPiece_.capacity() < kContentPiece) contentPiece_.reserve(kContentPiece);
        contentPiece_ += text;
    } catch (const std::bad_alloc&) {
        return rc::kPdfBuffer;
    }
    return rc::kOk;
}

int PdfFileWriter::FlushContent() {
    if (contentPiece_.empty()) return rc::kOk;
    const int rc = content_.Write(contentPiece_);
    contentPiece_.clear();
    return rc;
}

int PdfFileWriter::WriteFlateStream() {
    // Any gathered piece must reach the deflater before the stream is finished.
    if (int rc = FlushContent(); rc != rc::kOk) {
        content_.Empty();
        return rc;
    }
    if (int rc = content_.Finish(); rc != rc::kOk) return rc;
    // The length written is the compressed size, held whole in content_ until this point.
    int rc = Write(PdfFormat("<< /Length %d /Filter /FlateDecode >>\rstream\r\n", content_.size()));
    if (rc == rc::kOk) rc = Write(content_.data());
    if (rc == rc::kOk) rc = Write("\rendstream\r");
    content_.Empty();
    return rc;
}

int PdfFileWriter::BeginPage() {
    if (!IsOpen()) return rc::kPdfPosition;
    if (int(pages_.size()) >= kPdfMaxPages) return rc::kPdfPageLimit;
    // The previous page's images join the document total, so image names keep counting across
    // pages.
    imageTotal_ += int(pageImages_.size());
    pageImages_.clear();
    content_.Empty();
    contentPiece_.clear();
    path_.Empty();
    // Each page's content stream starts a new deflate stage; WriteContent before this stores raw
    // bytes.
    return content_.Begin(deflateLevel_);
}

int PdfFileWriter::FinishPage(int32_t widthHmm, int32_t heightHmm, const PdfFontObjects& fonts) {
    if (int(pages_.size()) >= kPdfMaxPages) return rc::kPdfPageLimit;
    uint32_t contents = 0;
    // The objects go out in a fixed order (content stream, font resources, proc set, images if
    // any, page), and each takes its number from Tell as it is written.
    int rc = BeginObject(contents);
    if (rc == rc::kOk) rc = WriteFlateStream();
    if (rc == rc::kOk) rc = EndObject();
    uint32_t fontResources = 0;
    if (rc == rc::kOk) rc = BeginObject(fontResources);
    if (rc == rc::kOk) rc = Write("<<\r");
    for (int i = 0; rc == rc::kOk && i < fonts.count(); ++i) {
        // Fonts are named /F0000, /F0001 and so on by their index in the table, so content must
        // select fonts by that same index.
        rc = Write(PdfFormat("/F%04d %d 0 R\r", i, fonts.object(i)));
    }
    if (rc == rc::kOk) rc = Write(">>\rendobj\r");
    uint32_t procSet = 0;
    if (rc == rc::kOk) rc = Tell(procSet);
    if (rc == rc::kOk) {
        rc =
            Write(PdfFormat("%d 0 obj\r[ /PDF /Text /ImageB /ImageC /ImageI ]\rendobj\r", procSet));
    }
    uint32_t images = 0;
    if (rc == rc::kOk && !pageImages_.empty()) {
        rc = BeginObject(images);
        if (rc == rc::kOk) rc = Write("<<\r");
        for (size_t i = 0; rc == rc::kOk && i < pageImages_.size(); ++i) {
            // /imN uses the document-wide number that WriteImage returned, so content names match
            // across pages.
            rc = Write(PdfFormat("/im%d %d 0 R\r", imageTotal_ + int(i) + 1, pageImages_[i]));
        }
        if (rc == rc::kOk) rc = Write(">>\rendobj\r");
    }
    uint32_t page = 0;
    if (rc == rc::kOk) rc = Tell(page);
    if (rc == rc::kOk) {
        std::string text =
            PdfFormat("%d 0 obj\r<<\r/Type /Page\r/Parent %d 0 R\r/MediaBox [ 0 0 %.2f %.2f ]\r",
                      page, 2, widthHmm * 72.0 / 2540.0, heightHmm * 72.0 / 2540.0);
        text += "/Resources <<\r";
        if (images != 0) PdfAppend(text, "/XObject %d 0 R\r", images);
        PdfAppend(text, "/ProcSet %d 0 R\r/Font %d 0 R\r>>\r/Contents %d 0 R\r>>\rendobj\r",
                  procSet, fontResources, contents);
        rc = Write(text);
    }
    // The page number is kept for the /Kids array that FinishFile writes.
    if (rc == rc::kOk) pages_.push_back(page);
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Images

int PdfFileWriter::WriteImage(const PdfImage& image, int& number) {
    // The image is written into the file at once, in the middle of the page. Its number counts
    // earlier pages' images plus this page's, so after 3 earlier images, the second image on this
    // page is 5.
    if (pageImages_.size() >= size_t(kPdfMaxPageImages)) return rc::kPageImages;
    uint32_t object = 0;
    if (int rc = WriteImageData(image, object); rc != rc::kOk) return rc;
    pageImages_.push_back(object);
    number = imageTotal_ + int(pageImages_.size());
    return rc::kOk;
}

// The image object refers to its length as object number + 1, and to a colour table as number + 2.
// Those hold only because the length object is the next Tell after the stream and
// WriteColorLookup's is the one after that.
int PdfFileWriter::WriteImageData(const PdfImage& image, uint32_t& number) {
    const auto& h = image.header;
    const int bits = h.biBitCount;
    const uint32_t width = uint32_t(std::max(h.biWidth, 0));
    // A top-down DIB (negative height) is written bottom-up like the others.
    const uint32_t height = h.biHeight < 0 ? uint32_t(-int64_t(h.biHeight)) : uint32_t(h.biHeight);
    // DIB rows are padded to four bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes
    // stored, of which rowBytes keeps 30. At 4 bits, rowBytes is (40 + 7) / 8 = 5.
    const uint64_t stride = (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
    const uint64_t rowBytes = bits == 24 ? uint64_t(width) * 3 : (uint64_t(width) * bits + 7) / 8;
    // Only 1-, 4- and 8-bit images have a palette; other depths get 0 entries.
    const int entries = bits == 8 ? 256 : bits == 4 ? 16 : bits == 1 ? 2 : 0;
    // The same number that WriteImage returns after this call, so the /Name matches the resource
    // name.
    const uint32_t nextName = uint32_t(imageTotal_) + uint32_t(pageImages_.size()) + 1;

    // A 1-bit image is grey when its palette is black and white in that order; any other pair
    // of colours is honoured with a two-entry palette written into the image itself.
    bool gray = false;
    std::string inlinePalette;
    auto color = [&](int i) {
        // A palette entry the image lacks reads as black.
        return size_t(i) < image.colors.size() ? image.colors[size_t(i)] : plat::RGBQUAD{};
    };
    if (bits == 1) {
        const auto c0 = color(0);
        const auto c1 = color(1);
        gray = c0.rgbRed == 0 && c0.rgbGreen == 0 && c0.rgbBlue == 0 && c1.rgbRed == 255 &&
               c1.rgbGreen == 255 && c1.rgbBlue == 255;
        if (!gray) {
            inlinePalette = PdfFormat("<%02X%02X%02X%02X%02X%02X>", c0.rgbRed, c0.rgbGreen,
                                      c0.rgbBlue, c1.rgbRed, c1.rgbGreen, c1.rgbBlue);
        }
    }

    int rc = BeginObject(number);
    if (rc != rc::kOk) return rc;
    std::string head = PdfFormat(
        "<<\r/Type /XObject\r/Subtype /Image\r/Name /im%d\r/Filter /FlateDecode\r", nextName);
    if (bits == 24) {
        PdfAppend(head, "/Width %d\r/Height %d\r/BitsPerComponent 8\r", width, height);
        PdfAppend(head, "/ColorSpace /DeviceRGB\r/Length %d 0 R\r>>\rstream\r\n", number + 1);
    } else {
        PdfAppend(head, "/Width %d\r/Height %d\r/BitsPerComponent %d\r", width, height, bits);
        if (gray) {
            head +=
                PdfFormat("/ColorSpace /DeviceGray\r/Length %d 0 R\r>>\rstream\r\n", number + 1);
        } else if (bits == 1) {
            head += "/ColorSpace [ /Indexed /DeviceRGB 1 " + inlinePalette + " ]\r";
            PdfAppend(head, "/Length %d 0 R\r>>\rstream\r\n", number + 1);
        } else {
            PdfAppend(head,
                      "/ColorSpace [ /Indexed /DeviceRGB %d %d 0 R ]\r/Length %d 0 R\r>>"
                      "\rstream\r\n",
                      entries - 1, number + 2, number + 1);
        }
    }
    rc = Write(head);
    // The data is deflated straight into the file after the head, so its length is known only
    // afterwards; that is why /Length refers to another object.
    DeflateFileStream stream(*this);
    if (rc == rc::kOk) rc = stream.Begin(deflateLevel_);
    std::vector<uint8_t> row;
    try {
        // A bitmap without rows needs no row buffer, however wide it claims to be.
        if (height > 0) row.resize(size_t(rowBytes));
    } catch (const std::bad_alloc&) {
        rc = rc::kPdfBuffer;
    }
    for (uint32_t y = 0; rc == rc::kOk && y < height; ++y) {
        // Rows go out in bottom-up order: for a top-down DIB 3 rows high, y = 0, 1, 2 read stored
        // rows 2, 1, 0.
        const uint32_t stored = h.biHeight < 0 ? height - 1 - y : y;
        const uint64_t at = uint64_t(stored) * stride;
        // Rows the bits do not hold (a short record) are left blank: never read past them.
        std::fill(row.begin(), row.end(), 0);
        if (at < image.bits.size()) {
            const size_t have = size_t(std::min<uint64_t>(stride, image.bits.size() - at));
            if (bits == 24) {
                // DIB pixels are blue, green, red; each pixel is swapped to RGB, and only pixels
                // whose three bytes are all present are read.
                for (uint32_t x = 0; x < width && uint64_t(x) * 3 + 3 <= have; ++x) {
                    const uint8_t* p = image.bits.data() + at + uint64_t(x) * 3;
                    row[size_t(x) * 3] = p[2];
                    row[size_t(x) * 3 + 1] = p[1];
                    row[size_t(x) * 3 + 2] = p[0];
                }
            } else {
                // Packed pixels are copied as stored; the row padding is dropped.
                std::memcpy(row.data(), image.bits.data() + at,
                            size_t(std::min<uint64_t>(rowBytes, have)));
            }
        }
        // Every row is written at full rowBytes, so the stream holds width x height pixels even
        // when the bits fall short.
        rc = stream.Write(row.data(), row.size());
    }
    if (rc == rc::kOk) rc = stream.Finish();
    if (rc == rc::kOk) rc = Write("\rendstream\rendobj\r");
    uint32_t length = 0;
    if (rc == rc::kOk) rc = Tell(length);
    // The length object holds the count of compressed bytes the file accepted.
    if (rc == rc::kOk) rc = Write(PdfFormat("%d 0 obj\r%d\rendobj\r", length, stream.written()));
    // Only 4- and 8-bit images refer to a separate colour table.
    if (rc == rc::kOk && !gray && bits != 24 && bits != 1) rc = WriteColorLookup(image, 0, entries);
    return rc;
}

// The colour table is entries x 3 RGB bytes, deflated, with its own length in the object after it
// (lookup + 1).
int PdfFileWriter::WriteColorLookup(const PdfImage& image, uint32_t, int entries) {
    uint32_t lookup = 0;
    int rc = Tell(lookup);
    if (rc != rc::kOk) return rc;
    rc = Write(PdfFormat("%d 0 obj\r<<\r/Length %d 0 R\r/Filter /FlateDecode\r>>\rstream\r\n",
                         lookup, lookup + 1));
    DeflateFileStream stream(*this);
    if (rc == rc::kOk) rc = stream.Begin(deflateLevel_);
    // A short colour table is padded with black.
    std::vector<uint8_t> rgb(size_t(entries) * 3, 0);
    for (int i = 0; i < entries && size_t(i) < image.colors.size(); ++i) {
        rgb[size_t(i) * 3] = image.colors[size_t(i)].rgbRed;
        rgb[size_t(i) * 3 + 1] = image.colors[size_t(i)].rgbGreen;
        rgb[size_t(i) * 3 + 2] = image.colors[size_t(i)].rgbBlue;
    }
    if (rc == rc::kOk) rc = stream.Write(rgb.data(), rgb.size());
    if (rc == rc::kOk) rc = stream.Finish();
    if (rc == rc::kOk) rc = Write("\rendstream\rendobj\r");
    uint32_t length = 0;
    if (rc == rc::kOk) rc = Tell(length);
    if (rc == rc::kOk) rc = Write(PdfFormat("%d 0 obj\r%d\rendobj\r", length, stream.written()));
    return rc;
}

// ---------------------------------------------------------------------------------------------
// The end of the file

int PdfFileWriter::FinishFile(const std::u16string* texts[5], PdfFontObjects& fonts) {
    if (!IsOpen()) return rc::kPdfPosition;
    // A file that lost bytes to a failed write (on a page the caller went on past) is never
    // committed: the target keeps what it was.
    int rc = failed_ == rc::kOk            ? rc::kOk
             : failed_ == rc::kPdfDiskFull ? rc::kPdfDiskFull
                                           : rc::kPdfWrite;
    std::vector<PdfObject> objects;
    // Each font's objects are planned and written before the pages tree.
    for (int i = 0; rc == rc::kOk && i < fonts.count(); ++i) {
        rc = fonts.Plan(i, objects);
        if (rc == rc::kOk) rc = WriteObjects(objects);
    }

    // The pages tree takes number 2, reserved when the catalog was written.
    if (rc == rc::kOk) rc = RecordOffset(2);
    if (rc == rc::kOk) {
        std::string kids = PdfFormat("%d 0 obj\r<<\r/Kids [\r", 2);
        for (size_t i = 0; i < pages_.size(); ++i) {
            PdfAppend(kids, "%d 0 R ", pages_[i]);
            // A line break follows every tenth reference (after indices 8, 18, 28 ...), keeping
            // lines short.
            if (i % 10 == 8) kids += '\r';
        }
        PdfAppend(kids, " ]\r/Count %d\r/Type /Pages\r>>\rendobj\r", pages_.size());
        rc = Write(kids);
    }
    if (rc == rc::kOk) rc = RecordOffset(3);
    if (rc == rc::kOk)
        rc = Write(PdfFormat("%d 0 obj\r<<\r/Type /Outlines\r/Count 0\r>>\rendobj\r", 3));

    uint32_t info = 0;
    if (rc == rc::kOk) rc = BeginObject(info);
    if (rc == rc::kOk) {
        static const char* const kKeys[5] = {"/Creator <FEFF", "/Title <FEFF", "/Subject <FEFF",
                                             "/Author <FEFF", "/Keywords <FEFF"};
        std::string text = "<<\r";
        for (int i = 0; i < 5; ++i) {
            if (texts == nullptr || texts[i] == nullptr || texts[i]->empty()) continue;
            text += kKeys[i];
            // Text strings are UTF-16BE in hex after the FEFF mark, four hex digits per code unit;
            // a surrogate pair comes out as its two units.
            for (char16_t c : *texts[i]) PdfAppend(text, "%04X", unsigned(c));
            text += ">\r";
        }
        text += "/Producer <FEFF";
        // The producer is ASCII, so each byte widens to one code unit.
        for (const char* p = kProducer; *p != '\0'; ++p) PdfAppend(text, "%04X", unsigned(*p));
        text += ">\r";
        // The time comes from clock_ and is written as UTC.
        const std::time_t now = clock_();
        std::tm utc{};
        gmtime_r(&now, &utc);
        PdfAppend(text, "/CreationDate (D:%04d%02d%02d%02d%02d%02d)\r", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        text += ">>\rendobj\r";
        rc = Write(text);
    }
    // startxref is the offset where the xref keyword begins.
    uint64_t startxref = position_;
    if (rc == rc::kOk && startxref > kMaxOffset) rc = rc::kPdfStartXref;
    uint32_t size = 0;
    // This Tell only takes the next number, one past the highest object, as /Size: with objects 1
    // to 57 it gives 58, so the table lists entries 0 to 57.
    if (rc == rc::kOk) rc = Tell(size);
    if (rc == rc::kOk) {
        std::string xref = PdfFormat("xref\r0 %d\r", size);
        xref += "0000000000 65535 f\r\n";
        // Each entry is exactly 20 bytes: ten offset digits, a space, five generation digits, a
        // space, n, then CR and LF.
        for (uint32_t n = 1; n < size; ++n) PdfAppend(xref, "%010d 00000 n\r\n", offsets_[n]);
        PdfAppend(xref, "trailer\r<<\r/Size %d\r/Root 1 0 R\r/Info %d 0 R\r>>\rstartxref\r%d\r",
                  size, info, startxref);
        xref += "%%EOF";
        rc = Write(xref);
    }
    // The last buffered bytes must reach the file before it is committed.
    if (rc == rc::kOk) rc = Flush() == rc::kOk ? rc::kOk : rc::kPdfWrite;
    // Commit puts the file in place of the target; a failure is mapped from its errno.
    if (rc == rc::kOk && !file_->Commit()) {
        const int error = file_->error();
        // A target that became a FIFO or a device while the document was written is refused
        // as a write of the file that failed.
        rc = error == EEXIST                       ? rc::kPdfFileExists
             : qzs::base::IsDiskFull(error)        ? rc::kPdfDiskFull
             : error == qzs::base::kNotRegularFile ? rc::kPdfWrite
                                                   : rc::kPdfCreateFailed;
    }
    // Runs on success and on failure alike; after a commit only the handles go, before one the
    // temporary file is removed.
    CloseFile();
    nextObject_ = 1;
    pages_.clear();
    return rc;
}

// failed_ is cleared here so the next document starts without the old failure.
void PdfFileWriter::CloseFile() {
    // A file not committed is given up: the temporary goes and the target stays as it was.
    file_.reset();
    fd_ = -1;
    out_.clear();
    failed_ = rc::kOk;
}

void PdfFileWriter::Abandon() {
    CloseFile();
}

}  // namespace kp
