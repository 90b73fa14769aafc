/*
 * Implements the behaviour common to the report controls: reference counting, interface lookup,
 * the site link, rectangle, state and name, persistence, drawing, and the two hit tests. The hooks
 * it calls (InvokeMember, ResetData, ClearContent, WriteRecords, ReadRecords) run with lock_ held,
 * while DrawContent and Measure run without it. Draw copies the rectangle and takes a referenced
 * site under lock_. It then converts the rectangle through the site unlocked and turns it into
 * device pixels for DrawContent. Saving encodes under the lock and writes unlocked; loading reads
 * the stream unlocked and decodes under the lock.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "reportctrl/controls.h"
#include "reportctrl/drawing.h"

namespace kpctrl {

namespace rc = kp::rc;

ReportControl::ReportControl(const InterfaceId& classId, uint16_t classCode,
                             std::u16string_view name)
    : classId_(classId), classCode_(classCode), name_(name) {}

ReportControl::~ReportControl() {
    // The control holds one reference to its site, taken in SetSite; this gives back the last one.
    if (site_ != nullptr) site_->Release();
}

int32_t ReportControl::QueryInterface(const InterfaceId* iid, void** out) {
    // out is cleared before iid is checked, so a bad iid still leaves a null pointer behind; only
    // a bad out itself is left untouched.
    if (kp::SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (kp::SafeIsBadReadPtr(iid, sizeof(InterfaceId))) return rc::kBadPointer;
    plat::Unknown* found = nullptr;
    // The class id and kBase both answer with the ScriptableObject face; each success adds one
    // reference that the caller must Release.
    if (plat::IsEqualInterfaceId(*iid, classId_) ||
        plat::IsEqualInterfaceId(*iid, kp::iid::kBase)) {
        found = static_cast<kp::ScriptableObject*>(this);
    } else if (plat::IsEqualInterfaceId(*iid, kp::iid::kSiteHolder)) {
        found = static_cast<kp::ControlSiteHolder*>(this);
    } else if (plat::IsEqualInterfaceId(*iid, kp::iid::kControlDraw)) {
        found = static_cast<kp::ControlDraw*>(this);
    } else if (plat::IsEqualInterfaceId(*iid, kp::iid::kControlPersist)) {
        found = static_cast<kp::ControlPersist*>(this);
    } else {
        return rc::kNotImplemented;
    }
    AddRef();
    *out = found;
    return rc::kOk;
}

int32_t ReportControl::AddRef() {
    return ++refs_;
}

int32_t ReportControl::Release() {
    // The object deletes itself when the count reaches zero, so no member may be touched after a
    // Release that returned 0.
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

int32_t ReportControl::GetTypeInfo(kp::ClassInfo** out) {
    if (kp::SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    return rc::kNotImplemented;
}

int32_t ReportControl::Invoke(int32_t memberId, int32_t kind, const kp::InvokeArgs* args,
                              plat::Variant* result) {
    // InvokeMember runs with lock_ held, which is why the derived controls' property getters and
    // putters read and write their data without locking again.
    return kp::GuardedCall([&]() -> int32_t {
        std::lock_guard guard(lock_);
        return InvokeMember(memberId, kind, args, result);
    });
}

int32_t ReportControl::SetSite(kp::ControlSite* site) {
    kp::ControlSite* old = nullptr;
    {
        std::lock_guard guard(lock_);
        // The new site is referenced before the old one is taken out, so passing the site already
        // held nets out: +1 here, -1 below, count unchanged.
        if (site != nullptr) site->AddRef();
        old = site_;
        site_ = site;
    }
    // The site's references reach up to the engine's objects: drop the old one unlocked.
    if (old != nullptr) old->Release();
    return rc::kOk;
}

int32_t ReportControl::SetState(int32_t state) {
    // Only the two selection states are accepted; any other value leaves state_ as it was.
    if (state != kp::kStateSoleSelected && state != kp::kStateNotSoleSelected) {
        return rc::kBadArgument;
    }
    std::lock_guard guard(lock_);
    state_ = state;
    return rc::kOk;
}

int32_t ReportControl::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

int32_t ReportControl::SetRect(const RectL* rect) {
    if (kp::SafeIsBadReadPtr(rect, sizeof(RectL))) return rc::kBadPointer;
    std::lock_guard guard(lock_);
    rect_ = *rect;
    return rc::kOk;
}

int32_t ReportControl::GetRect(RectL* out) {
    if (kp::SafeIsBadWritePtr(out, sizeof(RectL))) return rc::kBadPointer;
    std::lock_guard guard(lock_);
    *out = rect_;
    return rc::kOk;
}

int32_t ReportControl::SetName(const plat::OleChar* name) {
    // Only the first character is probed; SetOwnName then measures the whole string.
    if (kp::SafeIsBadReadPtr(name, sizeof(plat::OleChar))) return rc::kBadPointer;
    return SetOwnName(name);
}

// The engine's names, streams and the rest of its own road are its own: the probes of a host's
// pointers would cost each object of a loaded page a system call or two, and find nothing.
int32_t ReportControl::SetOwnName(const plat::OleChar* name) {
    if (name == nullptr) return rc::kBadPointer;
    // The string is copied before the lock is taken, so the allocation does not run under lock_.
    std::u16string copy(name, plat::WideLen(name));
    std::lock_guard guard(lock_);
    name_ = std::move(copy);
    return rc::kOk;
}

int32_t ReportControl::GetName(plat::Bstr* out) {
    if (kp::SafeIsBadWritePtr(out, sizeof(plat::Bstr))) return rc::kBadPointer;
    std::lock_guard guard(lock_);
    *out = plat::BstrAllocView(name_);
    // A null from the allocation of the copy of name_ is reported as kOutOfMemory.
    return *out != nullptr ? rc::kOk : rc::kOutOfMemory;
}

int32_t ReportControl::ClearData() {
    std::lock_guard guard(lock_);
    ClearContent();
    return rc::kOk;
}

int32_t ReportControl::Invalidate(int32_t /*how*/) {
    return rc::kOk;
}

int32_t ReportControl::Draw(uint32_t drawDc, uint32_t attributeDc, const RectL* /*clip*/,
                            int32_t /*inheritState*/, uint32_t flags) {
    // The selection pass marks selected objects for a layout editor; there is none here.
    if ((flags & kp::kDrawSelectionPass) != 0) return rc::kOk;
    RectL rect{};
    kp::ControlSite* site = nullptr;
    {
        // The rectangle and a referenced site are taken together under lock_. The site call below
        // runs unlocked, and the reference keeps the site alive if SetSite replaces it meanwhile.
        std::lock_guard guard(lock_);
        rect = rect_;
        site = site_;
        if (site != nullptr) site->AddRef();
    }
    if (site == nullptr) return rc::kNotReady;
    // ConvertRect turns the stored rectangle into internal units in place; any failure code it
    // returns is passed through unchanged.
    const int32_t converted = site->ConvertRect(kp::kConvertToInternal, &rect);
    site->Release();
    if (converted != rc::kOk) return converted;
    // A measuring pass goes to Measure before any DC is required, so drawDc may be 0 there; only
    // drawing needs it.
    if ((flags & kp::kDrawMeasureOnly) != 0) return Measure(drawDc, attributeDc, flags);
    if (drawDc == 0) return rc::kBadArgument;

    DrawRequest request{};
    request.drawDc = drawDc;
    request.attributeDc = attributeDc;
    // Resolution comes from the attribute DC when there is one, otherwise from the drawing DC.
    // DeviceDotsPerInch fails for an unknown handle or a non-positive resolution, and that becomes
    // kBadArgument.
    request.metricDc = attributeDc != 0 ? attributeDc : drawDc;
    request.flags = flags;
    if (!DeviceDotsPerInch(request.metricDc, &request.dpiX, &request.dpiY)) {
        return rc::kBadArgument;
    }
    // Each coordinate uses the pitch of its own axis: left and right use dpiX, top and bottom use
    // dpiY. Corners keep their given order, so a reversed rectangle stays reversed; DrawContent
    // then normalizes it or, for a line, uses it as the direction.
    request.pixels = {
        InternalToPixels(rect.left, request.dpiX), InternalToPixels(rect.top, request.dpiY),
        InternalToPixels(rect.right, request.dpiX), InternalToPixels(rect.bottom, request.dpiY)};
    return DrawContent(request);
}

int32_t ReportControl::InitNew() {
    std::lock_guard guard(lock_);
    ResetData();
    return rc::kOk;
}

std::vector<uint8_t> ReportControl::Encode() const {
    RecordWriter records;
    WriteRecords(&records);
    return EncodeControlData(classCode_, records);
}

int32_t ReportControl::Load(kp::EngineStream* stream) {
    if (kp::IsBadInterfacePtr(stream)) return rc::kBadPointer;
    return LoadOwn(stream);
}

int32_t ReportControl::LoadOwn(kp::EngineStream* stream) {
    if (stream == nullptr) return rc::kBadPointer;
    std::vector<uint8_t> body;
    // The stream is read and checked against classCode_ without the lock; only decoding the body
    // into the data runs under lock_.
    if (const int32_t code = ReadControlData(stream, classCode_, &body); code != 0) return code;
    std::lock_guard guard(lock_);
    return ReadRecords(body);
}

int32_t ReportControl::Save(kp::EngineStream* stream) {
    if (kp::IsBadInterfacePtr(stream)) return rc::kBadPointer;
    return SaveOwn(stream);
}

int32_t ReportControl::SaveOwn(kp::EngineStream* stream) {
    if (stream == nullptr) return rc::kBadPointer;
    std::vector<uint8_t> bytes;
    {
        std::lock_guard guard(lock_);
        // Encoding under lock_ gives records of one consistent state; the bytes are written after
        // the lock is dropped.
        bytes = Encode();
    }
    return WriteAll(stream, bytes);
}

int32_t ReportControl::GetDataSize(uint32_t* out) {
    if (kp::SafeIsBadWritePtr(out, sizeof(uint32_t))) return rc::kBadPointer;
    std::lock_guard guard(lock_);
    *out = static_cast<uint32_t>(Encode().size());
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Hit tests

int32_t HitTestRect(const RectL& rect, int32_t x, int32_t y) {
    // Corners may come in any order and are sorted per axis first, so {10,20,0,5} covers x 0..10
    // and y 5..20.
    const int32_t left = std::min(rect.left, rect.right);
    const int32_t right = std::max(rect.left, rect.right);
    const int32_t top = std::min(rect.top, rect.bottom);
    const int32_t bottom = std::max(rect.top, rect.bottom);
    // Edges count as inside, so that a rectangle of no width (a rule drawn as a box) is hit.
    return x >= left && x <= right && y >= top && y <= bottom ? 1 : 0;
}

int32_t HitTestLine(const RectL& rect, int32_t x, int32_t y) {
    // The line runs from the rectangle's left-top corner to its right-bottom corner as given.
    const double ax = rect.left, ay = rect.top;
    // Differences are taken in double so that corners far apart cannot overflow int32, as dx*dx
    // would.
    const double dx = static_cast<double>(rect.right) - ax;
    const double dy = static_cast<double>(rect.bottom) - ay;
    const double px = x - ax, py = y - ay;
    const double length2 = dx * dx + dy * dy;
    // t is the nearest point's position along the segment, 0 at left-top and 1 at right-bottom; a
    // line of zero length uses its single point. Clamping measures points beyond the ends to the
    // nearer end: for (0,0)-(10,0) and point (15,0), t = 1.5 becomes 1 and the distance is 5.
    double t = length2 > 0 ? (px * dx + py * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = px - t * dx, ey = py - t * dy;
    // For (0,0)-(10,0) and point (5,3), t is 0.5 and the offset is (0,3), so the point is a hit
    // when kLineHitTolerance is at least 3.
    return std::sqrt(ex * ex + ey * ey) <= kLineHitTolerance ? 1 : 0;
}

}  // namespace kpctrl
