/*
 * Keeps the drawing objects of one layer and makes each of them the site of a control made by the
 * control library. ItemObject wraps one control, passes its reference counting to its
 * ObjectCollection (and that to the layer), turns the control's site calls into events fired
 * through the report's application, and draws the control, first writing its data into the device
 * context as comments when recording. ObjectCollection owns the objects as a tree of levels; each
 * level keeps its objects in name order and in drawing order, and its selected ones in a chain in
 * the order they were selected. Scripts reach both classes through Invoke and the member tables,
 * and the collection's lock_ is held while one of its methods runs. A layer is saved as records,
 * each a 12-byte header (depth, id, length) and its value: an object's properties, then the
 * control's own data, then its members one depth deeper; LoadLevel rebuilds the tree from the same
 * records.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/application.h"
#include "engine/core/container.h"
#include "engine/core/engine_util.h"
#include "engine/core/font_usage.h"
#include "engine/core/module.h"
#include "engine/core/report.h"
#include "engine/include/member_table.h"
#include "engine/include/units.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/handles.h"

namespace kp {

using namespace plat;

namespace {

// The report a collection's layer belongs to; null for a collection not in one yet.
ReportObject* ReportOf(ObjectCollection* collection) {
    // Walks collection, layer, layer list and report; a null at any step gives null, so a
    // collection not yet attached can be passed.
    LayerObject* layer = collection != nullptr ? collection->owner() : nullptr;
    LayerCollection* layers = layer != nullptr ? layer->owner() : nullptr;
    return layers != nullptr ? layers->owner() : nullptr;
}

// The counts answer 16 bits: past them the most they can say, never the size cut to its low bits
// (ObjectAt and the lists still reach every object).
uint16_t SaturatedCount(size_t count) {
    // For example 70,000 objects answer 65,535, where a plain cast would answer 4,464.
    return static_cast<uint16_t>(std::min<size_t>(count, 0xFFFF));
}

// Stream names are these stems with the layer number added by NumberedName; the list stream is
// only created or opened, and the object stream carries the records.
constexpr char16_t kListStem[] = u"KPOBJECTS30";
constexpr char16_t kObjectStem[] = u"KPOBJECT30";
// Bound for each edge of a rectangle in internal units, checked by SetRectChecked after the
// conversion: 20,000,000 passes and 20,000,001 is refused.
constexpr int32_t kRectLimit = 20000000;
// Groups nest this deep at most when loading, well past any layout, so that a crafted file
// cannot exhaust the stack.
constexpr uint16_t kMaxLoadDepth = 1024;
// What ItemObject::Draw answers when its control threw; the collection ends its pass on it.
constexpr int32_t kControlThrew = INT32_MIN;

// Multiplies internal units by the dots per inch and the factor, then rounds: for example 254,000
// internal units at 96 dpi give 96. Results past the int32 range are pinned to its ends instead of
// overflowing the cast.
int32_t ToPixels(int32_t internal, int32_t dpi) {
    const double v = std::round(internal * static_cast<double>(dpi) * 3.937007874015748e-6);
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Edges count as inside, so a rectangle equal to its container is inside it.
bool Inside(const RectL& r, const RectL& container) {
    return r.left >= container.left && r.right <= container.right && r.top >= container.top &&
           r.bottom <= container.bottom;
}

// The VT_BYREF bit tells a sink that the variant points at the caller's storage, so a handler can
// write back, as the flag and area events below rely on.
Variant ByRef(VarType type, void* pointer) {
    Variant v{};
    v.vt = static_cast<VarType>(VT_BYREF | type);
    v.byref = pointer;
    return v;
}

// Removes every occurrence of the object and keeps the order of the others.
void Erase(std::vector<ItemObject*>& list, ItemObject* object) {
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

// The 43-byte mark before and after an object's drawing.
std::array<uint8_t, kMarkCommentSize> ObjectComment(uint32_t kind, uint16_t chunks,
                                                    const InterfaceId& classId, uint16_t unit,
                                                    uint16_t cpl, uint16_t cpi, const RectL& rect,
                                                    uint32_t size) {
    // Layout in the machine's byte order: kind at 0, chunk count at 4, class id at 8, unit, cpl
    // and cpi at 16, 18 and 20, the rectangle at 22 and the data size at 38; bytes 6, 7 and the
    // last one stay zero.
    std::array<uint8_t, kMarkCommentSize> c{};
    std::memcpy(c.data(), &kind, 4);
    std::memcpy(c.data() + 4, &chunks, 2);
    std::memcpy(c.data() + 8, &classId, 8);
    std::memcpy(c.data() + 16, &unit, 2);
    std::memcpy(c.data() + 18, &cpl, 2);
    std::memcpy(c.data() + 20, &cpi, 2);
    std::memcpy(c.data() + 22, &rect, 16);
    std::memcpy(c.data() + 38, &size, 4);
    return c;
}

// A header is 12 bytes: depth at 0 (bytes 2 and 3 zero), id at 4, length at 8, the layout
// ReadObjectHeader reads back. A short write counts as a failure even when the stream itself
// reports success.
int32_t WriteObjectHeader(EngineStream* stream, uint16_t depth, int32_t id, int32_t length) {
    std::array<uint8_t, 12> header{};
    std::memcpy(header.data(), &depth, 2);
    std::memcpy(header.data() + 4, &id, 4);
    std::memcpy(header.data() + 8, &length, 4);
    uint32_t written = 0;
    const int32_t code = stream->Write(header.data(), 12, &written);
    if (code != 0) return code;
    return written == 12 ? 0 : rc::kControlSaveFailed;
}

template <class T>
int32_t WriteObjectRecord(EngineStream* stream, uint16_t depth, int32_t id, const T& value) {
    // The record's length is the value's size, so an int32_t field gets length 4 and a class id
    // sizeof(InterfaceId); the value's bytes follow as they lie in memory.
    if (int32_t code = WriteObjectHeader(stream, depth, id, sizeof(T)); code != 0) return code;
    uint32_t written = 0;
    const int32_t code = stream->Write(&value, sizeof(T), &written);
    if (code != 0) return code;
    return written == sizeof(T) ? 0 : rc::kControlSaveFailed;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ItemObject: life and attach

const PropertyRow<ItemObject> ItemObject::kProperties[] = {
    {KP_PROPERTY(DRAWING_OBJECT, DRAW_OBJECT), &ItemObject::GetDrawObject, nullptr},
    {KP_PROPERTY(DRAWING_OBJECT, NAME), &ItemObject::GetName, &ItemObject::PutName},
    {KP_PROPERTY(DRAWING_OBJECT, VISIBLE),
     KP_FIELD_GET_PUT(ItemObject, visible_, &ItemObject::PutVisible, .boolStore = BoolStore::kOne)},
    {KP_PROPERTY(DRAWING_OBJECT, TOP), &ItemObject::GetTop, &ItemObject::PutTop},
    {KP_PROPERTY(DRAWING_OBJECT, LEFT), &ItemObject::GetLeft, &ItemObject::PutLeft},
    {KP_PROPERTY(DRAWING_OBJECT, BOTOOM), &ItemObject::GetBottom, &ItemObject::PutBottom},
    {KP_PROPERTY(DRAWING_OBJECT, RIGHT), &ItemObject::GetRight, &ItemObject::PutRight},
    {KP_PROPERTY(DRAWING_OBJECT, SELECTED),
     KP_FIELD_GET_PUT(ItemObject, inSelection_, &ItemObject::PutSelected,
                      .boolStore = BoolStore::kOne)},
    {KP_PROPERTY(DRAWING_OBJECT, VALUE9009), KP_FIELD(ItemObject, value9009_)},
};

const MethodRow<ItemObject> ItemObject::kMethods[] = {
    {KP_METHOD(DRAWING_OBJECT, CLOSE), &ItemObject::CloseMember},
    {KP_METHOD(DRAWING_OBJECT, CLEAR_DATA), &ItemObject::ClearDataMember},
    {KP_METHOD(DRAWING_OBJECT, CHANGE_Z_ORDER), &ItemObject::ChangeZOrderMember},
    {KP_METHOD(DRAWING_OBJECT, IS_INSIDE_CONTAINER), &ItemObject::IsInsideContainerMember},
    {KP_METHOD(DRAWING_OBJECT, REDRAW), &ItemObject::RedrawMember},
};

// signature_ is what CheckObjectSignature looks for before a pointer handed in by a script is cast
// to a drawing object.
ItemObject::ItemObject(const InterfaceId& classId)
    : signature_(static_cast<Unknown*>(this), signature::kObject), classId_(classId) {}

ItemObject::~ItemObject() {
    // Only the control is let go here; taking the object out of its level's lists is left to the
    // collection.
    ReleaseControl();
}

void ItemObject::ReleaseControl() {
    // The control lets go of its site first; then each reference taken on it goes back once.
    if (control_ != nullptr) control_->SetSite(nullptr);
    if (main_ != nullptr) main_->Release();
    if (draw_ != nullptr) draw_->Release();
    if (control_ != nullptr) control_->Release();
    main_ = nullptr;
    draw_ = nullptr;
    control_ = nullptr;
    // hitTest_ is a plain function taken from the class details, not a reference, so it is only
    // forgotten.
    hitTest_ = nullptr;
}

// The control library probes the ids it is handed; copies on the caller's stack cost it no
// system call, where the engine's own constants would.
static int32_t QueryControl(plat::Unknown* control, InterfaceId id, void** out) {
    return control->QueryInterface(&id, out);
}

// Creates the control of classId_ and binds it to this object's site, takes the main, persistence
// and drawing interfaces, and last reads the group flag, kind and hit test from the control
// library's class list. Any failure after creation releases every interface taken so far through
// fail, leaving control_ null; owner_ stays set even when the chain up to the application is
// incomplete.
int32_t ItemObject::Attach(ObjectCollection* owner) {
    if (owner == nullptr) return rc::kBadPointer;
    std::lock_guard guard(lock_);
    owner_ = owner;
    LayerObject* layer = owner->owner();
    // All four owners up to the application must exist, as events and class info go through that
    // chain.
    if (layer == nullptr || layer->owner() == nullptr || layer->owner()->owner() == nullptr ||
        layer->owner()->owner()->owner() == nullptr) {
        return rc::kNotReady;
    }
    CreateObjectEntryFn create = GetControlCreateEntry();
    if (create == nullptr) return rc::kControlEntryMissing;
    void* out = nullptr;
    InterfaceId classId = classId_;
    InterfaceId siteHolder = iid::kSiteHolder;
    // The control is created answering its site-holder interface; the main interface is queried
    // separately with the class id itself.
    int32_t code = create(&classId, &siteHolder, &out);
    if (code != 0 || out == nullptr) return code != 0 ? code : rc::kNotReady;
    control_ = static_cast<ControlSiteHolder*>(static_cast<Unknown*>(out));
    auto fail = [&](int32_t failure) {
        ReleaseControl();
        return failure;
    };
    if ((code = control_->SetSite(&site_)) != 0) return fail(code);
    out = nullptr;
    if ((code = QueryControl(control_, classId_, &out)) != 0) return fail(code);
    main_ = static_cast<ScriptableObject*>(static_cast<Unknown*>(out));
    out = nullptr;
    if ((code = QueryControl(control_, iid::kControlPersist, &out)) != 0) return fail(code);
    auto* persist = static_cast<ControlPersist*>(static_cast<Unknown*>(out));
    // A fresh control gets InitNew before anything reads it; the persistence interface is held
    // only for this call.
    code = persist->InitNew();
    persist->Release();
    if (code != 0) return fail(code);
    out = nullptr;
    if ((code = QueryControl(control_, iid::kControlDraw, &out)) != 0) return fail(code);
    draw_ = static_cast<ControlDraw*>(static_cast<Unknown*>(out));

    ClassInfoEntryFn classes = GetControlClassInfoEntry();
    if (classes == nullptr) return fail(rc::kControlEntryMissing);
    void* listOut = nullptr;
    if ((code = classes(&listOut)) != 0 || listOut == nullptr) {
        return fail(code != 0 ? code : rc::kControlEntryMissing);
    }
    auto* list = static_cast<ControlClassList*>(static_cast<Unknown*>(listOut));
    const int32_t count = list->GetCount();
    // The class list is searched for this class only to read its flags and details; a class
    // missing from the list still attaches, leaving groupFlag_, kind_ and hitTest_ untouched.
    for (int32_t i = 0; i < count; ++i) {
        ControlClassEntry* entry = nullptr;
        if (list->GetEntry(i, &entry) != 0 || entry == nullptr) continue;
        ControlClassDescription description{};
        if (entry->GetDescription(&description) != 0) continue;
        if (!IsEqualInterfaceId(description.classId, classId_)) continue;
        const int32_t flags = list->GetFlags(i);
        // A negative flag word from the library refuses the class, and the control already made is
        // released.
        if (flags < 0) return fail(rc::kControlClassRefused);
        groupFlag_ = (flags & kControlFlagGroup) != 0 ? 1 : 0;
        ControlClassDetails details{};
        if (entry->GetDetails(&details) == 0) {
            kind_ = details.kind;
            hitTest_ = details.hitTest;
        }
        break;
    }
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// ItemObject: Unknown and Invoke

int32_t ItemObject::QueryInterface(const InterfaceId* iid, void** out) {
    // The pointer checks come before anything is written, and *out is nulled first so a failure
    // leaves no stale pointer with the caller.
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (SafeIsBadReadPtr(iid, sizeof(InterfaceId))) return rc::kBadPointer;
    if (owner_ == nullptr) return rc::kNotReady;
    // Only the member-drawing interface is answered here, from the entry embedded in this object;
    // every other request goes to the collection and from there up the owners.
    if (IsEqualInterfaceId(*iid, iid::kMemberDrawing)) {
        AddRef();
        *out = static_cast<MemberDrawing*>(&memberEntry_);
        return rc::kOk;
    }
    return owner_->QueryInterface(iid, out);
}

int32_t ItemObject::AddRef() {
    // The count lives with the collection, so every drawing object of a layer keeps the same
    // owners alive; before attach there is nothing to count and 1 is answered.
    return owner_ != nullptr ? owner_->AddRef() : 1;
}

int32_t ItemObject::Release() {
    return owner_ != nullptr ? owner_->Release() : 1;
}

int32_t ItemObject::GetTypeInfo(ClassInfo** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    LayerObject* layer = owner_ != nullptr ? owner_->owner() : nullptr;
    if (layer == nullptr || layer->owner() == nullptr || layer->owner()->owner() == nullptr ||
        layer->owner()->owner()->owner() == nullptr) {
        return rc::kNotReady;
    }
    // Type information comes from the application's class table, under the drawing-object
    // interface id.
    return layer->owner()->owner()->owner()->Classes().ClassInfoQueryInterface(&iid::kDrawingObject,
                                                                               out);
}

int32_t ItemObject::Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                           Variant* result) {
    // Every member of the public table has its row here (the ones Invoke takes itself aside).
    static_assert(std::size(kProperties) + std::size(kMethods) == KP_MEMBER_COUNT(DRAWING_OBJECT));
    // A pointer without the drawing-object signature is refused before the call scope or any
    // member is reached.
    if (!CheckObjectSignature(this, signature::kObject)) return rc::kBadSignature;
    // A put fires PropertyChanged, and the object goes on after the event.
    ReportCallScope call(ReportOf(owner_));
    return GuardedCall([&]() -> int32_t {
        return DispatchMember<ItemObject>(*this, kProperties, kMethods, memberId, kind, args,
                                          result);
    });
}

// The rectangle is the control's own, in the layer's unit; nothing is cached in this object.
int32_t ItemObject::GetRect(RectL* out) {
    std::lock_guard guard(lock_);
    if (control_ == nullptr) return rc::kNotReady;
    return control_->GetRect(out);
}

// The range check runs on a converted copy, but the control receives the rectangle as given, in
// the layer's unit. Example: a left edge that converts to 20,000,001 internal units fails with
// kOutOfRange and the control keeps its old rectangle.
int32_t ItemObject::SetRectChecked(const RectL& rect) {
    std::lock_guard guard(lock_);
    if (control_ == nullptr) return rc::kNotReady;
    RectL internal = rect;
    if (int32_t code = site_.ConvertRect(kConvertToInternal, &internal); code != 0) return code;
    for (int32_t v : {internal.left, internal.top, internal.right, internal.bottom}) {
        if (v < -kRectLimit || v > kRectLimit) return rc::kOutOfRange;
    }
    return control_->SetRect(&rect);
}

// Copies the control's name and frees the string the control handed over, so the caller owns only
// the std::u16string.
int32_t ItemObject::GetNameString(std::u16string* out) {
    std::lock_guard guard(lock_);
    if (control_ == nullptr) return rc::kNotReady;
    Bstr name = nullptr;
    if (int32_t code = control_->GetName(&name); code != 0) return code;
    *out = std::u16string(BstrView(name));
    BstrFree(name);
    return rc::kOk;
}

int32_t ItemObject::GetDrawObject(Variant* value) {
    // Answers the control's main interface, the one queried with the class id at attach.
    if (main_ == nullptr) return rc::kNotReady;
    value->pdispVal = main_;
    return rc::kOk;
}

int32_t ItemObject::GetName(Variant* value) {
    std::lock_guard guard(lock_);
    if (control_ == nullptr) return rc::kNotReady;
    // The control's string goes straight into the result variant, which then owns it.
    return control_->GetName(&value->bstrVal);
}

int32_t ItemObject::PutName(const Variant& argument) {
    const std::u16string_view name = BstrView(argument.bstrVal);
    // An empty name or one with a dot is refused, as a dot separates the levels of the names Find
    // resolves.
    if (name.empty() || name.find(u'.') != std::u16string_view::npos) return rc::kBadName;
    if (owner_ == nullptr) return rc::kNotReady;
    // The collection renames, so the level's name order stays sorted; the event fires only after a
    // successful rename.
    if (int32_t code = owner_->Rename(this, name); code != 0) return code;
    site_.OnPropertyChanged(kName);
    return rc::kOk;
}

int32_t ItemObject::PutVisible(const Variant& argument) {
    {
        // The flag is stored under the lock, and the event fires after the lock is given up, so it
        // is not held across host code.
        std::lock_guard guard(lock_);
        visible_ = argument.boolVal != 0 ? 1 : 0;
    }
    site_.OnPropertyChanged(kVisible);
    return rc::kOk;
}

// edge is a member pointer into RectL, so one getter serves left, top, right and bottom.
int32_t ItemObject::GetEdge(int32_t RectL::*edge, Variant* value) {
    RectL r{};
    if (int32_t code = GetRect(&r); code != 0) return code;
    value->lVal = r.*edge;
    return rc::kOk;
}

// Read, change one edge, write back: PutEdge on left with 500 keeps the other three edges from the
// control, sets left to 500 and then fires PropertyChanged with memberId. A refused rectangle
// fires nothing.
int32_t ItemObject::PutEdge(int32_t memberId, int32_t RectL::*edge, const Variant& argument) {
    RectL r{};
    if (int32_t code = GetRect(&r); code != 0) return code;
    r.*edge = argument.lVal;
    if (int32_t code = SetRectChecked(r); code != 0) return code;
    site_.OnPropertyChanged(memberId);
    return rc::kOk;
}

int32_t ItemObject::PutSelected(const Variant& argument) {
    return SetSelected(argument.boolVal != 0);
}

// Turning selection on appends this object to its level's chain; the control of a sole selected
// object hears kStateSoleSelected, any other kStateNotSoleSelected. Example: A is selected alone;
// selecting B gives n = 2, so B hears not-sole and is invalidated, and A, at n - 2, is invalidated
// and told not-sole.
int32_t ItemObject::SetSelected(bool on) {
    if (owner_ == nullptr) return rc::kNotReady;
    // The collection's lock is taken first, as the chain below belongs to the level, then the
    // object's own.
    std::lock_guard collectionGuard(owner_->lock());
    std::lock_guard guard(lock_);
    if (control_ == nullptr) return rc::kNotReady;
    ObjectLevel& level = owner_->LevelOf(parent_);
    if (on) {
        if (inSelection_) return rc::kOk;
        owner_->Select(this);
        const size_t n = level.selected.size();
        const int32_t code =
            control_->SetState(n == 1 ? kStateSoleSelected : kStateNotSoleSelected);
        // If the control refuses the state, the object leaves the chain again, so the chain and
        // the control agree.
        if (code != 0) {
            owner_->Deselect(this);
            return code;
        }
        if (n == 1) return rc::kOk;
        if (draw_ != nullptr) draw_->Invalidate(1);
        ItemObject* before = level.selected[n - 2];
        if (before->draw_ != nullptr) before->draw_->Invalidate(1);
        // Every earlier member hears not-sole; only the one that had been sole changes state, the
        // others are told again.
        for (size_t i = 0; i + 1 < n; ++i) {
            if (level.selected[i]->control_ != nullptr) {
                level.selected[i]->control_->SetState(kStateNotSoleSelected);
            }
        }
        return rc::kOk;
    }
    // Leaving: the position and the object before it are found before Deselect removes it, so a
    // refused state change can put it back in the same place.
    if (!inSelection_) return rc::kOk;
    const size_t n = level.selected.size();
    const auto at = std::find(level.selected.begin(), level.selected.end(), this);
    const size_t position = static_cast<size_t>(at - level.selected.begin());
    ItemObject* previous = position > 0 ? level.selected[position - 1] : nullptr;
    owner_->Deselect(this);
    if (int32_t code = control_->SetState(kStateNotSoleSelected); code != 0) {
        // Back into the chain where it was.
        level.selected.insert(level.selected.begin() + static_cast<ptrdiff_t>(position), this);
        inSelection_ = true;
        selectionParent_ = parent_;
        return code;
    }
    if (n > 1) {
        if (draw_ != nullptr) draw_->Invalidate(1);
        if (previous != nullptr && previous->draw_ != nullptr) previous->draw_->Invalidate(1);
    }
    // From two selected to one, the one left becomes the sole selection: with A and B selected,
    // deselecting B leaves A, which hears kStateSoleSelected.
    if (n == 2 && level.selected.size() == 1 && level.selected[0]->control_ != nullptr) {
        level.selected[0]->control_->SetState(kStateSoleSelected);
    }
    return rc::kOk;
}

int32_t ItemObject::CloseMember(const Variant*, Variant*) {
    // Deselecting first keeps the others' selection states right before DeleteTree destroys this
    // object and its members; nothing of this object may be used after the call.
    if (owner_ == nullptr) return rc::kNotReady;
    SetSelected(false);
    return owner_->DeleteTree(this);
}

int32_t ItemObject::ClearDataMember(const Variant*, Variant*) {
    std::lock_guard guard(lock_);
    if (control_ == nullptr) return rc::kNotReady;
    return control_->ClearData();
}

int32_t ItemObject::ChangeZOrderMember(const Variant* args, Variant*) {
    // -1 moves the object to the start of the drawing order, drawn first and so under all others;
    // 1 moves it to the end, drawn last and on top. Other values are refused.
    const int16_t direction = args[0].iVal;
    if (direction != -1 && direction != 1) return rc::kOutOfRange;
    if (owner_ == nullptr) return rc::kNotReady;
    return owner_->MoveInZOrder(this, direction);
}

// A member is measured against its group's size with the group's origin at 0,0; a top-level object
// against the paper, its width across in portrait (orientation 1) and its length across otherwise.
int32_t ItemObject::IsInsideContainerMember(const Variant*, Variant* value) {
    RectL r{};
    if (int32_t code = GetRect(&r); code != 0) return code;
    RectL container{};
    if (parent_ != nullptr) {
        RectL g{};
        if (int32_t code = parent_->GetRect(&g); code != 0) return code;
        NormalizeRectInPlace(&g);
        container = {0, 0, g.right - g.left, g.bottom - g.top};
    } else {
        ReportObject* report = owner_->owner()->owner()->owner();
        const bool portrait = report->paperOrientation() == 1;
        const int32_t across = portrait ? report->paperWidth() : report->paperLength();
        const int32_t down = portrait ? report->paperLength() : report->paperWidth();
        // Tenths of a millimetre times 1000 are internal units.
        int32_t w = 0, h = 0;
        // Example: a paper width of 2100 in portrait becomes 2,100,000 internal units, then
        // converted to the layer's unit for the comparison.
        ConvertUnitsOut(static_cast<LengthUnitKind>(owner_->unit()), kAxisHorizontal, owner_->cpl(),
                        owner_->cpi(), across * 1000, &w);
        ConvertUnitsOut(static_cast<LengthUnitKind>(owner_->unit()), kAxisVertical, owner_->cpl(),
                        owner_->cpi(), down * 1000, &h);
        container = {0, 0, w, h};
    }
    // Rectangles of kind kPlacementRect are compared as stored, all others after normalizing, so a
    // reversed rectangle of another kind is judged by the area it covers.
    if (kind_ != kPlacementRect) NormalizeRectInPlace(&r);
    value->boolVal = Inside(r, container) ? 1 : 0;
    return rc::kOk;
}

int32_t ItemObject::RedrawMember(const Variant*, Variant*) {
    if (draw_ == nullptr) return rc::kNotReady;
    return draw_->Invalidate(1);
}

int32_t ItemObject::RaiseEvent(int32_t eventId, std::initializer_list<Variant> extra,
                               bool evenWhileLoading) {
    // Every event carries the report, the layer's index and this object before its own extras, in
    // that order. While loading_ is set events are dropped with kFailed unless evenWhileLoading,
    // so a file's objects do not fire as they are rebuilt.
    if (loading_ != 0 && !evenWhileLoading) return rc::kFailed;
    LayerObject* layer = owner_ != nullptr ? owner_->owner() : nullptr;
    if (layer == nullptr || layer->owner() == nullptr || layer->owner()->owner() == nullptr ||
        layer->owner()->owner()->owner() == nullptr) {
        return rc::kNotReady;
    }
    ReportObject* report = layer->owner()->owner();
    // The firing object is held for the event: a sink may close its report or release the
    // application, and both go only when the event is over.
    ReportCallScope call(report);
    std::vector<Variant> args;
    args.push_back(VariantDispatch(static_cast<ScriptableObject*>(report)));
    args.push_back(VariantUI2(layer->index()));
    args.push_back(VariantDispatch(static_cast<ScriptableObject*>(this)));
    args.insert(args.end(), extra.begin(), extra.end());
    InvokeArgs invokeArgs{args.data(), static_cast<uint32_t>(args.size())};
    return report->owner()->FireEvent(eventId, &invokeArgs);
}

// ---------------------------------------------------------------------------------------------
// ItemObject: drawing

int32_t ItemObject::CallControlDraw(uint32_t drawDc, uint32_t attributeDc, const RectL* clip,
                                    int32_t inherit, uint32_t flags) {
    // Any exception from the control is caught here and becomes kControlThrew, so it does not
    // cross back into the host.
    try {
        return draw_->Draw(drawDc, attributeDc, clip, inherit, flags);
    } catch (...) {
        return kControlThrew;
    }
}

int32_t ItemObject::Draw(uint32_t drawDc, uint32_t attributeDc, const RectL* clip, int32_t inherit,
                         uint32_t flags) {
    // Recording wraps the control's drawing in comments carrying its data; a control answering
    // kNotImplemented, or one without a drawing interface, gets the outline instead.
    if (draw_ != nullptr) {
        const int32_t code = (flags & drawflag::kRecording) != 0
                                 ? RecordAndDraw(drawDc, attributeDc, clip, inherit, flags)
                                 : CallControlDraw(drawDc, attributeDc, clip, inherit, flags);
        if (code != rc::kNotImplemented) return code;
    }
    return OutlineFallback(drawDc, attributeDc);
}

int32_t ItemObject::RecordAndDraw(uint32_t drawDc, uint32_t attributeDc, const RectL* clip,
                                  int32_t inherit, uint32_t flags) {
    // Fetches the control's saved data, checks it against the size the control announced, writes
    // it to the DC as comments after a begin mark, draws, then writes the end mark. Without a DC
    // for the handle the data is still checked and the control still draws; only the comments are
    // left out.
    RectL rect{};
    if (int32_t code = GetRect(&rect); code != 0) return code;
    void* out = nullptr;
    if (control_ == nullptr || QueryControl(control_, iid::kControlPersist, &out) != 0 ||
        out == nullptr) {
        return rc::kNoPersist;
    }
    auto* persist = static_cast<ControlPersist*>(static_cast<Unknown*>(out));
    uint32_t size = 0;
    ByteStream data;
    int32_t code = persist->GetDataSize(&size) != 0 ? rc::kNoPersist : 0;
    if (code == 0) code = persist->SaveOwn(&data);
    persist->Release();
    if (code != 0) return code;
    std::span<const uint8_t> bytes;
    data.GetHGlobal(&bytes);
    // A control whose saved bytes differ from its announced size is neither recorded nor drawn.
    if (bytes.size() != size) return rc::kControlSaveFailed;

    DeviceContext* dc = DcFromHandle(drawDc);
    // The count is (43 + size) divided by kObjectChunkSize, rounded up; when the mark and the data
    // fit in one chunk it is 1.
    const uint64_t chunks =
        (kMarkCommentSize + uint64_t{size} + kObjectChunkSize - 1) / kObjectChunkSize;
    const auto begin = ObjectComment(kObjectBegins, static_cast<uint16_t>(chunks), classId_,
                                     owner_->unit(), owner_->cpl(), owner_->cpi(), rect, size);
    if (dc != nullptr) {
        // One chunk: the mark without its last byte, then the data and a closing zero, go out as
        // one comment. More: the mark alone, then chunks zero-padded blocks of kObjectChunkSize
        // bytes each; a block starting past the data's end goes out as zeros.
        if (chunks == 1) {
            std::vector<uint8_t> one(begin.begin(), begin.begin() + kMarkCommentSize - 1);
            one.insert(one.end(), bytes.begin(), bytes.end());
            one.push_back(0);
            dc->GdiComment(one);
        } else {
            dc->GdiComment(begin);
            std::vector<uint8_t> chunk(kObjectChunkSize);
            for (uint64_t i = 0; i < chunks; ++i) {
                std::fill(chunk.begin(), chunk.end(), 0);
                const size_t from = static_cast<size_t>(i * kObjectChunkSize);
                if (from < bytes.size()) {
                    const size_t take = std::min(kObjectChunkSize, bytes.size() - from);
                    std::memcpy(chunk.data(), bytes.data() + from, take);
                }
                dc->GdiComment(chunk);
            }
        }
    }
    // The control draws whether or not the comments were written, and its code is what this
    // answers.
    code = CallControlDraw(drawDc, attributeDc, clip, inherit, flags);
    if (dc != nullptr) {
        const auto end = ObjectComment(kObjectEnds, 1, classId_, owner_->unit(), owner_->cpl(),
                                       owner_->cpi(), rect, 0);
        dc->GdiComment(end);
    }
    return code;
}

// Draws the rectangle as a black outline with no fill: the edges are converted to internal units,
// then to pixels at the attribute DC's resolution; attributeDc 0 lets the drawing DC serve for
// both.
int32_t ItemObject::OutlineFallback(uint32_t drawDc, uint32_t attributeDc) {
    DeviceContext* dc = DcFromHandle(drawDc);
    DeviceContext* attr = DcFromHandle(attributeDc != 0 ? attributeDc : drawDc);
    if (dc == nullptr || attr == nullptr) return rc::kBadArgument;
    RectL r{};
    if (int32_t code = GetRect(&r); code != 0) return code;
    int32_t dpiX = 0, dpiY = 0;
    GetDeviceDotsPerInch(DeviceMetricsOf(*attr), &dpiX, &dpiY);
    const auto unit = static_cast<LengthUnitKind>(owner_->unit());
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    ConvertUnitsIn(unit, kAxisHorizontal, owner_->cpl(), owner_->cpi(), r.left, &left);
    ConvertUnitsIn(unit, kAxisHorizontal, owner_->cpl(), owner_->cpi(), r.right, &right);
    ConvertUnitsIn(unit, kAxisVertical, owner_->cpl(), owner_->cpi(), r.top, &top);
    ConvertUnitsIn(unit, kAxisVertical, owner_->cpl(), owner_->cpi(), r.bottom, &bottom);
    left = ToPixels(left, dpiX);
    right = ToPixels(right, dpiX);
    top = ToPixels(top, dpiY);
    bottom = ToPixels(bottom, dpiY);
    // The previous pen and brush are put back afterwards, so the caller's DC keeps its own
    // selection.
    const HGDIOBJ oldPen = dc->SelectObject(GetStockObject(kBlackPen));
    const HGDIOBJ oldBrush = dc->SelectObject(GetStockObject(kNullBrush));
    const POINT outline[] = {
        {left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    dc->Polyline(outline);
    if (oldPen != 0) dc->SelectObject(oldPen);
    if (oldBrush != 0) dc->SelectObject(oldBrush);
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// The site

int32_t ItemObject::Site::QueryInterface(const InterfaceId* iid, void** out) {
    return item_->QueryInterface(iid, out);
}

// The site is part of its drawing object and lives exactly as long; the control's hold on it
// counts nothing, so that a control let go while its application is being destroyed does not
// reach the application's count.
int32_t ItemObject::Site::AddRef() {
    return 1;
}

int32_t ItemObject::Site::Release() {
    return 1;
}

int32_t ItemObject::Site::BoolEvent(int32_t id, int16_t* flag) {
    // The flag goes by reference, so whatever a handler writes into it is what the control reads
    // after the event.
    return item_->RaiseEvent(id, {ByRef(VT_BOOL, flag)});
}

int32_t ItemObject::Site::OnActivate(int16_t* leaveActive) {
    return BoolEvent(KPM_EVENT_DRAWING_OBJECT_ACTIVATE, leaveActive);
}
int32_t ItemObject::Site::OnUIActivate(int16_t* leaveUIActive) {
    return BoolEvent(KPM_EVENT_DRAWING_OBJECT_UI_ACTIVATE, leaveUIActive);
}
int32_t ItemObject::Site::OnDeactivate(int16_t* leave) {
    return BoolEvent(KPM_EVENT_DRAWING_OBJECT_DEACTIVATE, leave);
}
int32_t ItemObject::Site::OnUIDeactivate(int16_t* leaveDeactive) {
    return BoolEvent(KPM_EVENT_DRAWING_OBJECT_UI_DEACTIVATE, leaveDeactive);
}

int32_t ItemObject::Site::OnPosRectChange(RectL* area, const RectL* first, const RectL* second) {
    // Position events are dropped while loading; the area goes by reference for a handler to
    // change, the other two rectangles by value, as zeros when absent.
    if (item_->loading_ != 0) return rc::kFailed;
    if (area == nullptr) return rc::kBadPointer;
    const RectL a = first != nullptr ? *first : RectL{};
    const RectL b = second != nullptr ? *second : RectL{};
    return item_->RaiseEvent(
        KPM_EVENT_DRAWING_OBJECT_POS_RECT_CHANGE,
        {ByRef(VT_I4, &area->left), ByRef(VT_I4, &area->top), ByRef(VT_I4, &area->right),
         ByRef(VT_I4, &area->bottom), VariantI4(a.left), VariantI4(a.top), VariantI4(a.right),
         VariantI4(a.bottom), VariantI4(b.left), VariantI4(b.top), VariantI4(b.right),
         VariantI4(b.bottom)});
}

int32_t ItemObject::Site::OnPosRectChanging(RectL* area, const RectL* rect, uint32_t* modifyFlag) {
    if (item_->loading_ != 0) return rc::kFailed;
    if (area == nullptr) return rc::kBadPointer;
    const RectL r = rect != nullptr ? *rect : RectL{};
    uint32_t local = 0;
    // The modify flag is reset to 0 before the event and lives on the stack when the control
    // passes none, so a handler always has somewhere to write.
    uint32_t* flag = modifyFlag != nullptr ? modifyFlag : &local;
    *flag = 0;
    return item_->RaiseEvent(
        KPM_EVENT_DRAWING_OBJECT_POS_RECT_CHANGING,
        {ByRef(VT_I4, &area->left), ByRef(VT_I4, &area->top), ByRef(VT_I4, &area->right),
         ByRef(VT_I4, &area->bottom), VariantI4(r.left), VariantI4(r.top), VariantI4(r.right),
         VariantI4(r.bottom), ByRef(VT_UI4, flag)});
}

int32_t ItemObject::Site::GetWindow(uint32_t* window) {
    if (window == nullptr) return rc::kBadPointer;
    LayerObject* layer = item_->owner_ != nullptr ? item_->owner_->owner() : nullptr;
    // Only three owners are needed here, as the window is the report's.
    if (layer == nullptr || layer->owner() == nullptr || layer->owner()->owner() == nullptr) {
        return rc::kNotReady;
    }
    *window = layer->owner()->owner()->window();
    return rc::kOk;
}

int32_t ItemObject::Site::RaiseEvent20013(uint32_t* value) {
    // Passes evenWhileLoading, so this event fires during loading too.
    return item_->RaiseEvent(KPM_EVENT_DRAWING_OBJECT_EVENT20013, {ByRef(VT_UI4, value)}, true);
}

int32_t ItemObject::Site::OnSetMenu(uint32_t menu, uint32_t* window) {
    return item_->RaiseEvent(KPM_EVENT_DRAWING_OBJECT_SET_MENU,
                             {VariantUI4(menu), ByRef(VT_UI4, window)});
}

int32_t ItemObject::Site::OnRemoveMenu(uint32_t menu, uint32_t window) {
    return item_->RaiseEvent(KPM_EVENT_DRAWING_OBJECT_REMOVE_MENU,
                             {VariantUI4(menu), VariantUI4(window)});
}

int32_t ItemObject::Site::RaiseEvent20011(uint32_t value) {
    return item_->RaiseEvent(KPM_EVENT_DRAWING_OBJECT_EVENT20011, {VariantUI4(value)});
}

int32_t ItemObject::Site::RectEvent(int32_t id, RectL* rect) {
    // The handler writes into a copy, which reaches the control's rectangle only when the event
    // succeeds; with no rectangle the handler gets null references and nothing is written back.
    RectL copy = rect != nullptr ? *rect : RectL{};
    auto ref = [&](int32_t* p) { return ByRef(VT_I4, rect != nullptr ? p : nullptr); };
    const int32_t code = item_->RaiseEvent(
        id, {ref(&copy.left), ref(&copy.top), ref(&copy.right), ref(&copy.bottom)});
    if (code == rc::kOk && rect != nullptr) *rect = copy;
    return code;
}

int32_t ItemObject::Site::RaiseEvent20014(RectL* rect) {
    return RectEvent(KPM_EVENT_DRAWING_OBJECT_EVENT20014, rect);
}
int32_t ItemObject::Site::RaiseEvent20015(RectL* rect) {
    return RectEvent(KPM_EVENT_DRAWING_OBJECT_EVENT20015, rect);
}
int32_t ItemObject::Site::RaiseEvent20015Again(RectL* rect) {
    return RectEvent(KPM_EVENT_DRAWING_OBJECT_EVENT20015, rect);
}

int32_t ItemObject::Site::OnClose() {
    return item_->RaiseEvent(KPM_EVENT_DRAWING_OBJECT_CLOSE, {});
}

int32_t ItemObject::Site::OnPropertyChanged(int32_t memberId) {
    return item_->RaiseEvent(KPM_EVENT_DRAWING_OBJECT_PROPERTY_CHANGED, {VariantI4(memberId)});
}

int32_t ItemObject::Site::RaiseEvent20017(const RectL* rect) {
    const RectL r = rect != nullptr ? *rect : RectL{};
    return item_->RaiseEvent(
        KPM_EVENT_DRAWING_OBJECT_EVENT20017,
        {VariantI4(r.left), VariantI4(r.top), VariantI4(r.right), VariantI4(r.bottom)});
}

int32_t ItemObject::Site::ConvertRect(int32_t direction, RectL* rect) {
    // Converts each edge on its own axis with the layer's unit, cpl and cpi: kConvertToInternal
    // goes in, kConvertToReportUnit out. The results gather in r, so the input is read whole
    // before *rect changes.
    if (direction != kConvertToReportUnit && direction != kConvertToInternal) {
        return rc::kBadArgument;
    }
    if (rect == nullptr) return rc::kBadPointer;
    ObjectCollection* owner = item_->owner_;
    if (owner == nullptr) return rc::kNotReady;
    auto convert = direction == kConvertToInternal ? &ConvertUnitsIn : &ConvertUnitsOut;
    const auto unit = static_cast<LengthUnitKind>(owner->unit());
    RectL r = *rect;
    convert(unit, kAxisVertical, owner->cpl(), owner->cpi(), rect->top, &r.top);
    convert(unit, kAxisVertical, owner->cpl(), owner->cpi(), rect->bottom, &r.bottom);
    convert(unit, kAxisHorizontal, owner->cpl(), owner->cpi(), rect->left, &r.left);
    convert(unit, kAxisHorizontal, owner->cpl(), owner->cpi(), rect->right, &r.right);
    *rect = r;
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// Member-drawing entry

int32_t ItemObject::MemberEntry::QueryInterface(const InterfaceId* iid, void** out) {
    return item_->QueryInterface(iid, out);
}
int32_t ItemObject::MemberEntry::AddRef() {
    return item_->AddRef();
}
int32_t ItemObject::MemberEntry::Release() {
    return item_->Release();
}

int32_t ItemObject::MemberEntry::DrawMembers(uint32_t drawDc, uint32_t attributeDc,
                                             const RectL* clip, int32_t inheritState,
                                             uint32_t flags) {
    // Draws this object's members, as a group, through its collection; any code but kOk, a
    // control's own failure included, becomes kFailed.
    if (item_->owner_ == nullptr) return rc::kFailed;
    const int32_t code = item_->owner_->Draw(item_, drawDc, attributeDc, clip, inheritState, flags);
    return code == rc::kOk ? rc::kOk : rc::kFailed;
}

// ---------------------------------------------------------------------------------------------
// ObjectCollection: life and lists

const MethodRow<ObjectCollection> ObjectCollection::kMethods[] = {
    {KP_METHOD(OBJECT_COLLECTION, OBJECT), &ObjectCollection::ObjectMember},
    {KP_METHOD(OBJECT_COLLECTION, CREATE_OBJECT), &ObjectCollection::CreateObjectMember},
    {KP_METHOD(OBJECT_COLLECTION, COPY_OBJECT), &ObjectCollection::CopyObjectMember},
    {KP_METHOD(OBJECT_COLLECTION, MOVE_OBJECT), &ObjectCollection::MoveObjectMember},
    {KP_METHOD(OBJECT_COLLECTION, GET_OBJECT_LIST), &ObjectCollection::GetObjectListMember},
    {KP_METHOD(OBJECT_COLLECTION, DESELECT_ALL), &ObjectCollection::DeselectAllMember},
    {KP_METHOD(OBJECT_COLLECTION, COUNT), &ObjectCollection::CountMember},
    {KP_METHOD(OBJECT_COLLECTION, SELECTED_COUNT), &ObjectCollection::SelectedCountMember},
    {KP_METHOD(OBJECT_COLLECTION, HIT_TEST), &ObjectCollection::HitTestMember},
    {KP_METHOD(OBJECT_COLLECTION, GET_SELECTED_LIST), &ObjectCollection::GetSelectedListMember},
    {KP_METHOD(OBJECT_COLLECTION, CLEAR_DATA), &ObjectCollection::ClearDataMember},
    {KP_METHOD(OBJECT_COLLECTION, LAST_SELECTED), &ObjectCollection::LastSelectedMember},
    {KP_METHOD(OBJECT_COLLECTION, SELECT_ALL), &ObjectCollection::SelectAllMember},
    {KP_METHOD(OBJECT_COLLECTION, SELECT_IN_RECT), &ObjectCollection::SelectInRectMember},
    {KP_METHOD(OBJECT_COLLECTION, OBJECT_AT), &ObjectCollection::ObjectAtMember},
    {KP_METHOD(OBJECT_COLLECTION, SELECTION_BOUNDS), &ObjectCollection::SelectionBoundsMember},
    {KP_METHOD(OBJECT_COLLECTION, ACTIVE_CONTROL), &ObjectCollection::ActiveControlMember},
};

// signature_ is what CheckObjectSignature looks for before a pointer is treated as an object
// collection.
ObjectCollection::ObjectCollection()
    : signature_(static_cast<Unknown*>(this), signature::kObjects) {}

ObjectCollection::~ObjectCollection() {
    // Destroys every object with its members, releasing their controls.
    DeleteAll();
}

int32_t ObjectCollection::QueryInterface(const InterfaceId* iid, void** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (SafeIsBadReadPtr(iid, sizeof(InterfaceId))) return rc::kBadPointer;
    if (owner_ == nullptr) return rc::kNotReady;
    // The collection answers its own interface; any other request goes to the layer.
    if (IsEqualInterfaceId(*iid, iid::kObjectCollection)) {
        *out = static_cast<ScriptableObject*>(this);
        return rc::kOk;
    }
    return owner_->QueryInterface(iid, out);
}

int32_t ObjectCollection::AddRef() {
    // Counting is the layer's, so the drawing objects, their collection and the layer share one
    // count.
    return owner_ != nullptr ? owner_->AddRef() : 1;
}

int32_t ObjectCollection::Release() {
    return owner_ != nullptr ? owner_->Release() : 1;
}

int32_t ObjectCollection::GetTypeInfo(ClassInfo** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (owner_ == nullptr || owner_->owner() == nullptr || owner_->owner()->owner() == nullptr ||
        owner_->owner()->owner()->owner() == nullptr) {
        return rc::kNotReady;
    }
    return owner_->owner()->owner()->owner()->Classes().ClassInfoQueryInterface(
        &iid::kObjectCollection, out);
}

int32_t ObjectCollection::Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                                 Variant* result) {
    // Every member of the public table has its row here (the ones Invoke takes itself aside).
    static_assert(std::size(kMethods) == KP_MEMBER_COUNT(OBJECT_COLLECTION));
    if (!CheckObjectSignature(this, signature::kObjects)) return rc::kBadSignature;
    ReportCallScope call(ReportOf(this));
    return GuardedCall([&]() -> int32_t {
        // The collection has methods only, so a property get or put names no member here. The lock
        // is held across the method's whole run.
        if (kind == kInvokeGet || kind == kInvokePut) return rc::kUnknownMember;
        std::lock_guard guard(lock_);
        return DispatchMember<ObjectCollection>(*this, {}, kMethods, memberId, kind, args, result);
    });
}

// Empties the collection and gives it its layer; an existing tree is destroyed before the new
// owner is set.
int32_t ObjectCollection::ResetHeap(LayerObject* owner) {
    if (owner == nullptr) return rc::kBadPointer;
    std::lock_guard guard(lock_);
    DeleteAll();
    owner_ = owner;
    return rc::kOk;
}

void ObjectCollection::DestroyObject(ItemObject* object) {
    // Depth first: members go before their group, and the group's member lists are emptied before
    // it is deleted.
    for (ItemObject* member : object->members_.zOrder) DestroyObject(member);
    object->members_ = {};
    delete object;
}

void ObjectCollection::DeleteAll() {
    std::lock_guard guard(lock_);
    // top_ is reset only after the walk, as each object's pointer is read from it during the walk.
    for (ItemObject* object : top_.zOrder) DestroyObject(object);
    top_ = {};
}

// Resolves a script's group argument: null means the top level, anything else must carry the
// drawing-object signature and belong to this collection. Whether it is a group at all is checked
// by the callers that need it.
int32_t ObjectCollection::CheckGroup(const Variant& argument, ItemObject** group) {
    *group = nullptr;
    if (argument.pdispVal == nullptr) return rc::kOk;
    if (!CheckObjectSignature(argument.pdispVal, signature::kObject)) return rc::kBadArgument;
    auto* item = static_cast<ItemObject*>(static_cast<ScriptableObject*>(argument.pdispVal));
    // An object of another layer is no group of this one.
    if (item->owner_ != this) return rc::kBadArgument;
    *group = item;
    return rc::kOk;
}

// Comparator for lower_bound over a level's byName: compares the name stored beside each sibling
// by ordinal value, without asking the control.
bool ObjectCollection::NameBefore(const ItemObject* sibling, std::u16string_view name) {
    return CompareWideOrdinal(sibling->levelName_, name) < 0;
}

// Inserts at the sorted place for the control's current name and records that name in levelName_;
// a name already in the level gives kNameTaken and changes nothing. A new object also goes to the
// end of the drawing order, on top.
int32_t ObjectCollection::InsertByName(ObjectLevel& level, ItemObject* object, bool isNew) {
    std::u16string name;
    if (int32_t code = object->GetNameString(&name); code != 0) return code;
    const auto at = std::lower_bound(level.byName.begin(), level.byName.end(), name, NameBefore);
    if (at != level.byName.end() && (*at)->levelName_ == name) return rc::kNameTaken;
    object->levelName_ = std::move(name);
    level.byName.insert(at, object);
    if (isNew) level.zOrder.push_back(object);
    return rc::kOk;
}

ItemObject* ObjectCollection::Find(std::u16string_view dottedName, ItemObject* group) {
    std::lock_guard guard(lock_);
    ItemObject* current = group;
    std::u16string_view rest = dottedName;
    // Each dotted part is looked up in the level of the object found before it: "G1.Text3" from
    // the top finds G1 among the top objects, then Text3 among G1's members. A missing part
    // anywhere gives null.
    for (;;) {
        const size_t dot = rest.find(u'.');
        const std::u16string_view head = rest.substr(0, dot);
        ObjectLevel& level = LevelOf(current);
        // The siblings are kept in the order of the names they were inserted under, and each
        // keeps that name beside it: a page's loading looks up each of its items, and asking
        // every control for a copy of its name per comparison cost more than the search.
        const auto at =
            std::lower_bound(level.byName.begin(), level.byName.end(), head, NameBefore);
        if (at == level.byName.end() || (*at)->levelName_ != head) return nullptr;
        if (dot == std::u16string_view::npos) return *at;
        current = *at;
        rest = rest.substr(dot + 1);
    }
}

// Joins the names up the parent chain with dots, such as "G1.G2.Text3"; past 65,535 bytes of
// UTF-16 it fails with kNameTooLong, so 32,768 characters (65,536 bytes) are refused.
int32_t ObjectCollection::FullName(ItemObject* object, std::u16string* out) {
    std::u16string name;
    if (int32_t code = object->GetNameString(&name); code != 0) return code;
    for (ItemObject* p = object->parent_; p != nullptr; p = p->parent_) {
        std::u16string part;
        if (int32_t code = p->GetNameString(&part); code != 0) return code;
        name = part + u"." + name;
        if (name.size() * 2 > 65535) return rc::kNameTooLong;
    }
    if (name.size() * 2 > 65535) return rc::kNameTooLong;
    *out = std::move(name);
    return rc::kOk;
}

// Makes one object with a generated name in group's level, the top level for null. The object is
// allocated without throwing, so a full heap answers kNoHeap.
int32_t ObjectCollection::Create(ItemObject* group, const InterfaceId& classId, const RectL& rect,
                                 ItemObject** out, int32_t loading) {
    *out = nullptr;
    std::lock_guard guard(lock_);
    auto* object = new (std::nothrow) ItemObject(classId);
    if (object == nullptr) return rc::kNoHeap;
    bool inserted = false;
    ObjectLevel& level = LevelOf(group);
    try {
        return CreateAttached(object, group, level, rect, loading, &inserted, out);
    } catch (...) {
        // Nothing half made stays behind a throw: the object leaves the level and goes.
        if (inserted) {
            Erase(level.byName, object);
            Erase(level.zOrder, object);
        }
        delete object;
        throw;
    }
}

// Attaches the object, names it and sets its rectangle; on any failure the object is taken out of
// the level and deleted here, so the caller gets a whole object or nothing.
int32_t ObjectCollection::CreateAttached(ItemObject* object, ItemObject* group, ObjectLevel& level,
                                         const RectL& rect, int32_t loading, bool* insertedOut,
                                         ItemObject** out) {
    bool& inserted = *insertedOut;
    int32_t code = object->Attach(this);
    if (code == 0 && group != nullptr && !group->isGroup()) code = rc::kNotAGroup;
    std::u16string base;
    if (code == 0) code = object->GetNameString(&base);
    // Inside a group the candidate carries the group's full name, so Find from the top checks the
    // name where it will live.
    if (code == 0 && group != nullptr) {
        std::u16string groupName;
        code = FullName(group, &groupName);
        base = groupName + u"." + base;
    }
    object->parent_ = group;
    // Each try appends nameCounter_ to the control's default name and skips any taken. Example:
    // base "G1.Text" with the counter at 7 and G1.Text7 taken tries G1.Text8; the control is given
    // its last part, "Text8", and the counter ends at 9.
    while (code == 0) {
        std::u16string candidate;
        do {
            candidate = base + WideFromUtf8(std::to_string(nameCounter_));
            ++nameCounter_;
        } while (Find(candidate, nullptr) != nullptr);
        const std::u16string_view last = LastNameComponent(candidate);
        Bstr name = BstrAllocView(last);
        if (name == nullptr) {
            code = rc::kOutOfMemory;
            break;
        }
        code = object->control()->SetOwnName(name);
        BstrFree(name);
        if (code != 0) break;
        code = InsertByName(level, object, true);
        // If the level still holds the name, the loop starts again with the next counter value.
        if (code == rc::kNameTaken) {
            code = 0;
            continue;
        }
        inserted = code == 0;
        break;
    }
    if (code == 0) {
        // loading_ is set before the rectangle, so a loaded object's rectangle change fires no
        // events.
        object->loading_ = loading;
        code = object->SetRectChecked(rect);
    }
    if (code != 0) {
        if (inserted) {
            Erase(level.byName, object);
            Erase(level.zOrder, object);
        }
        delete object;
        return code;
    }
    *out = object;
    return rc::kOk;
}

// Renames within the object's level. The control is renamed before the lists; if the reinsert
// fails, the old name goes back to the control and the object back to its place. The object's own
// current name answers kOk at once.
int32_t ObjectCollection::Rename(ItemObject* object, std::u16string_view name) {
    std::lock_guard guard(lock_);
    if (name.empty() || name.find(u'.') != std::u16string_view::npos) return rc::kBadName;
    ObjectLevel& level = LevelOf(object->parent_);
    const auto at = std::lower_bound(level.byName.begin(), level.byName.end(), name, NameBefore);
    if (at != level.byName.end() && (*at)->levelName_ == name) {
        return *at == object ? rc::kOk : rc::kNameTaken;
    }
    const std::u16string old = object->levelName_;
    Bstr fresh = BstrAllocView(name);
    if (fresh == nullptr) return rc::kOutOfMemory;
    int32_t code = object->control()->SetOwnName(fresh);
    BstrFree(fresh);
    if (code != 0) return code;
    Erase(level.byName, object);
    code = InsertByName(level, object, false);
    if (code != 0) {
        Bstr back = BstrAllocView(old);
        if (back != nullptr) object->control()->SetOwnName(back);
        BstrFree(back);
        InsertByName(level, object, false);
    }
    return code;
}

// Records only: the object joins the end of its level's chain and no control is told, which is
// left to SetSelected. A selected group's own member chain is emptied.
void ObjectCollection::Select(ItemObject* object) {
    ObjectLevel& level = LevelOf(object->parent_);
    level.selected.push_back(object);
    object->selectionParent_ = object->parent_;
    object->inSelection_ = true;
    object->members_.selected.clear();
}

void ObjectCollection::Deselect(ItemObject* object) {
    if (!object->inSelection_) return;
    Erase(LevelOf(object->parent_).selected, object);
    object->inSelection_ = false;
    object->selectionParent_ = nullptr;
}

// Members go first, topmost first, each taken out of its level's three lists before it is deleted;
// a member's failure stops the walk.
int32_t ObjectCollection::DeleteTree(ItemObject* object) {
    std::lock_guard guard(lock_);
    Deselect(object);
    while (!object->members_.zOrder.empty()) {
        if (int32_t code = DeleteTree(object->members_.zOrder.back()); code != 0) return code;
    }
    ObjectLevel& level = LevelOf(object->parent_);
    Erase(level.byName, object);
    Erase(level.zOrder, object);
    Erase(level.selected, object);
    delete object;
    return rc::kOk;
}

int32_t ObjectCollection::MoveInZOrder(ItemObject* object, int32_t direction) {
    std::lock_guard guard(lock_);
    ObjectLevel& level = LevelOf(object->parent_);
    // With fewer than two objects there is no order to change.
    if (level.zOrder.size() < 2) return rc::kOk;
    Erase(level.zOrder, object);
    if (direction < 0) {
        level.zOrder.insert(level.zOrder.begin(), object);
    } else {
        level.zOrder.push_back(object);
    }
    if (object->draw_ != nullptr) object->draw_->Invalidate(1);
    return rc::kOk;
}

int32_t ObjectCollection::DeselectAllIn(ItemObject* group) {
    std::lock_guard guard(lock_);
    ObjectLevel& level = LevelOf(group);
    // The chain leaves from its front; the ones done are cut off together at the end, as taking
    // each off the front alone costs the whole chain every time (minutes for 100,000 objects).
    size_t done = 0;
    int32_t code = rc::kOk;
    while (done < level.selected.size()) {
        ItemObject* object = level.selected[done];
        // A control that cannot be reached or refuses the state stops the walk with kNotReady; the
        // ones already done still leave the chain below, the rest stay selected.
        if (object->control_ == nullptr || object->control_->SetState(kStateNotSoleSelected) != 0) {
            code = rc::kNotReady;
            break;
        }
        if (object->draw_ != nullptr) object->draw_->Invalidate(1);
        // The control's call may have changed the chain, so the object counts as done only if it
        // still sits at the front of what is left.
        if (done < level.selected.size() && level.selected[done] == object) {
            object->inSelection_ = false;
            object->selectionParent_ = nullptr;
            ++done;
        } else {
            Deselect(object);  // the chain changed under the control's calls
        }
    }
    level.selected.erase(level.selected.begin(), level.selected.begin() + ptrdiff_t(done));
    return code;
}

int32_t ObjectCollection::ClearAll() {
    std::lock_guard guard(lock_);
    // Members before their group, each level in name order.
    std::function<int32_t(ObjectLevel&)> clear = [&](ObjectLevel& level) -> int32_t {
        for (ItemObject* object : level.byName) {
            if (int32_t code = clear(object->members_); code != 0) return code;
            // The walk stops at the first failure; objects after it keep their data.
            if (object->control_ == nullptr) return rc::kNotReady;
            if (int32_t code = object->control_->ClearData(); code != 0) return code;
        }
        return rc::kOk;
    };
    return clear(top_);
}

// ---------------------------------------------------------------------------------------------
// ObjectCollection: methods

int32_t ObjectCollection::ObjectMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    // args[0] is the group or null, args[1] a dotted name relative to it.
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    ItemObject* found = Find(BstrView(args[1].bstrVal), group);
    if (found == nullptr) return rc::kNoSuchObject;
    value->pdispVal = static_cast<ScriptableObject*>(found);
    return rc::kOk;
}

int32_t ObjectCollection::CreateObjectMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[1], &group); code != 0) return code;
    InterfaceId classId{};
    // The class id arrives as raw bytes in args[0]; args[2] to args[5] are left, top, right and
    // bottom in the layer's unit.
    std::memcpy(&classId, &args[0].raw, sizeof(classId));
    const RectL rect{args[2].lVal, args[3].lVal, args[4].lVal, args[5].lVal};
    ItemObject* object = nullptr;
    if (int32_t code = Create(group, classId, rect, &object, 0); code != 0) return code;
    value->pdispVal = static_cast<ScriptableObject*>(object);
    return rc::kOk;
}

// Copies source under group: a new object of the same class on the same rectangle, the control's
// data carried over through an in-memory stream, then the source's name where free, its
// visibility, value9009 and, for a group, its members in drawing order. A failure anywhere deletes
// the copy with whatever members it had gained.
int32_t ObjectCollection::CopyInto(ItemObject* group, ItemObject* source, ItemObject** out) {
    *out = nullptr;
    if (group != nullptr && !group->isGroup()) return rc::kNotAGroup;
    RectL rect{};
    if (int32_t code = source->GetRect(&rect); code != 0) return code;
    std::u16string name;
    if (int32_t code = source->GetNameString(&name); code != 0) return code;
    ItemObject* copy = nullptr;
    if (int32_t code = Create(group, source->classId(), rect, &copy, 0); code != 0) return code;
    void* from = nullptr;
    void* to = nullptr;
    int32_t code = rc::kNoPersist;
    if (QueryControl(source->control_, iid::kControlPersist, &from) == 0 &&
        QueryControl(copy->control_, iid::kControlPersist, &to) == 0) {
        ByteStream data;
        auto* fromPersist = static_cast<ControlPersist*>(static_cast<Unknown*>(from));
        auto* toPersist = static_cast<ControlPersist*>(static_cast<Unknown*>(to));
        code = fromPersist->SaveOwn(&data);
        // The stream is rewound, so the copy reads the data from its first byte.
        if (code == 0) code = data.Seek(0, kSeekSet, nullptr);
        if (code == 0) code = toPersist->LoadOwn(&data);
    }
    if (from != nullptr) static_cast<ControlPersist*>(static_cast<Unknown*>(from))->Release();
    if (to != nullptr) static_cast<ControlPersist*>(static_cast<Unknown*>(to))->Release();
    if (code == 0) {
        Rename(copy, name);  // the generated name stays when the source's is taken
        copy->SetVisibleFlag(source->visible() ? 1 : 0);
        copy->SetValue9009(source->value9009());
        if (source->isGroup()) {
            const std::vector<ItemObject*> members = source->members_.zOrder;
            for (ItemObject* member : members) {
                ItemObject* memberCopy = nullptr;
                if ((code = CopyInto(copy, member, &memberCopy)) != 0) break;
            }
        }
    }
    if (code != 0) {
        DeleteTree(copy);
        return code;
    }
    *out = copy;
    return rc::kOk;
}

int32_t ObjectCollection::CopyObjectMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    if (!CheckObjectSignature(args[1].pdispVal, signature::kObject)) return rc::kBadArgument;
    auto* source = static_cast<ItemObject*>(static_cast<ScriptableObject*>(args[1].pdispVal));
    if (source->control_ == nullptr) return rc::kBadArgument;
    // A group copied into itself or one of its members would copy without end.
    for (ItemObject* p = group; p != nullptr; p = p->parent_) {
        if (p == source) return rc::kBadArgument;
    }
    ItemObject* copy = nullptr;
    if (int32_t code = CopyInto(group, source, &copy); code != 0) return code;
    value->pdispVal = static_cast<ScriptableObject*>(copy);
    return rc::kOk;
}

int32_t ObjectCollection::MoveObjectMember(const Variant* args, Variant* value) {
    // A copy first; only when it succeeds is the source closed. Moving within the source's own
    // level keeps the generated name, as the source still holds its name when the copy is renamed.
    if (int32_t code = CopyObjectMember(args, value); code != 0) return code;
    auto* source = static_cast<ItemObject*>(static_cast<ScriptableObject*>(args[1].pdispVal));
    Variant ignored{};
    return source->owner_ != nullptr ? source->CloseMember(nullptr, &ignored) : rc::kOk;
}

// kind 1 lists in name order, 2 in drawing order, 3 in selection order (the selected list only).
// The block is zero-filled, so the entry after the last object is null; an empty list answers kOk
// with no block.
int32_t ObjectCollection::ListMember(const Variant* args, Variant* value, bool selectedOnly) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    const uint16_t kind = args[1].uiVal;
    ObjectLevel& level = LevelOf(group);
    const std::vector<ItemObject*>* source = nullptr;
    std::vector<ItemObject*> filtered;
    if (kind == 1 || kind == 2) {
        const auto& all = kind == 1 ? level.byName : level.zOrder;
        if (!selectedOnly) {
            source = &all;
        } else {
            for (ItemObject* o : all) {
                if (o->inSelection_) filtered.push_back(o);
            }
            source = &filtered;
        }
    } else if (kind == 3 && selectedOnly) {
        source = &level.selected;
    } else {
        return rc::kBadArgument;
    }
    if (source->empty()) return rc::kOk;
    // Pointer-sized entries, then a null one.
    const size_t bytes = sizeof(void*) * source->size() + 40;
    // The host frees the block; what it has not freed when the application ends goes then.
    const ReportObject* report = ReportOf(this);
    const HGLOBAL block = GlobalAllocOwned(kGmemMoveable | kGmemZeroInit, bytes,
                                           report != nullptr ? report->owner() : nullptr);
    if (block == 0) return rc::kListNoMemory;
    auto* entries = static_cast<void**>(GlobalLock(block));
    for (size_t i = 0; i < source->size(); ++i) {
        entries[i] = static_cast<ScriptableObject*>((*source)[i]);
    }
    GlobalUnlock(block);
    value->ulVal = block;
    return rc::kOk;
}

int32_t ObjectCollection::GetObjectListMember(const Variant* args, Variant* value) {
    return ListMember(args, value, false);
}

int32_t ObjectCollection::GetSelectedListMember(const Variant* args, Variant* value) {
    return ListMember(args, value, true);
}

int32_t ObjectCollection::DeselectAllMember(const Variant* args, Variant*) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    return DeselectAllIn(group);
}

int32_t ObjectCollection::CountMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    // Counts the level's objects in byName, which holds each object of the level once.
    value->uiVal = SaturatedCount(LevelOf(group).byName.size());
    return rc::kOk;
}

int32_t ObjectCollection::SelectedCountMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    value->uiVal = SaturatedCount(LevelOf(group).selected.size());
    return rc::kOk;
}

// Walks from the topmost object down. When start is hit and another hit object lies below it, that
// one answers; otherwise the topmost hit does. Example: A over B over C, all hit: start A gives B,
// start B gives C, start C gives A again. An object without a hit test is never hit.
int32_t ObjectCollection::HitTestMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    ItemObject* start = nullptr;
    if (args[1].pdispVal != nullptr) {
        if (!CheckObjectSignature(args[1].pdispVal, signature::kObject)) return rc::kBadArgument;
        start = static_cast<ItemObject*>(static_cast<ScriptableObject*>(args[1].pdispVal));
    }
    const int32_t x = args[2].lVal, y = args[3].lVal;
    ObjectLevel& level = LevelOf(group);
    ItemObject* topmost = nullptr;
    ItemObject* belowStart = nullptr;
    bool passedStart = false;
    bool startHit = false;
    for (auto it = level.zOrder.rbegin(); it != level.zOrder.rend(); ++it) {
        ItemObject* o = *it;
        RectL r{};
        if (o->GetRect(&r) != 0 || o->hitTest_ == nullptr || o->hitTest_(r, x, y) == 0) {
            if (o == start) passedStart = true;
            continue;
        }
        if (topmost == nullptr) topmost = o;
        if (o == start) {
            passedStart = true;
            startHit = true;
        } else if (passedStart && belowStart == nullptr) {
            belowStart = o;
        }
    }
    ItemObject* answer = startHit && belowStart != nullptr ? belowStart : topmost;
    value->pdispVal = answer != nullptr ? static_cast<ScriptableObject*>(answer) : nullptr;
    return rc::kOk;
}

int32_t ObjectCollection::ClearDataMember(const Variant*, Variant*) {
    return ClearAll();
}

int32_t ObjectCollection::LastSelectedMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    ObjectLevel& level = LevelOf(group);
    value->pdispVal =
        level.selected.empty() ? nullptr : static_cast<ScriptableObject*>(level.selected.back());
    return rc::kOk;
}

// Everything in the level is deselected, then selected in name order through Select, which tells
// no control; a single object is redone through SetSelected so its control hears it is the sole
// selection.
int32_t ObjectCollection::SelectAllMember(const Variant* args, Variant*) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    if (int32_t code = DeselectAllIn(group); code != 0) return code;
    ObjectLevel& level = LevelOf(group);
    for (ItemObject* object : level.byName) Select(object);
    if (level.byName.size() == 1) {
        // The sole member hears that it is the sole selected object.
        ItemObject* only = level.byName.front();
        Deselect(only);
        return only->SetSelected(true);
    }
    return rc::kOk;
}

// Only objects wholly inside the normalized area are selected, each through SetSelected in name
// order, so the controls hear the sole and not-sole states as the chain grows. The walk goes over
// a copy of the name list.
int32_t ObjectCollection::SelectInRectMember(const Variant* args, Variant*) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    if (int32_t code = DeselectAllIn(group); code != 0) return code;
    RectL area{args[1].lVal, args[2].lVal, args[3].lVal, args[4].lVal};
    NormalizeRectInPlace(&area);
    const std::vector<ItemObject*> members = LevelOf(group).byName;
    for (ItemObject* object : members) {
        RectL r{};
        if (int32_t code = object->GetRect(&r); code != 0) return code;
        NormalizeRectInPlace(&r);
        if (!Inside(r, area)) continue;
        if (int32_t code = object->SetSelected(true); code != 0) return code;
    }
    return rc::kOk;
}

int32_t ObjectCollection::ObjectAtMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    const uint32_t position = args[1].ulVal;
    ObjectLevel& level = LevelOf(group);
    // Positions count from 1 in drawing order, so 1 is the object drawn first, at the bottom; 0 or
    // a value past the count gives kNoSuchObject.
    if (position < 1 || position > level.zOrder.size()) return rc::kNoSuchObject;
    value->pdispVal = static_cast<ScriptableObject*>(level.zOrder[position - 1]);
    return rc::kOk;
}

int32_t ObjectCollection::SelectionBoundsMember(const Variant* args, Variant*) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    // Union of the normalized rectangles of the selection, each moved by dx and dy from args[1]
    // and args[2], written to the RectL args[3] points at. Example: 0,0,10,10 and 5,5,20,8 with dx
    // 1 and dy 2 give 1,2,21,12. With nothing selected it writes all zeros.
    auto* out = static_cast<RectL*>(args[3].byref);
    if (SafeIsBadWritePtr(out, sizeof(RectL))) return rc::kBadPointer;
    const int32_t dx = args[1].lVal, dy = args[2].lVal;
    RectL bounds{};
    bool any = false;
    for (ItemObject* object : LevelOf(group).selected) {
        RectL r{};
        if (int32_t code = object->GetRect(&r); code != 0) return code;
        NormalizeRectInPlace(&r);
        r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
        if (!any) {
            bounds = r;
            any = true;
        } else {
            bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                      std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
        }
    }
    *out = bounds;
    return rc::kOk;
}

int32_t ObjectCollection::ActiveControlMember(const Variant* args, Variant* value) {
    ItemObject* group = nullptr;
    if (int32_t code = CheckGroup(args[0], &group); code != 0) return code;
    ObjectLevel& level = LevelOf(group);
    // Answers the main interface only while exactly one object is selected; none or several give
    // null.
    value->pdispVal = level.selected.size() == 1 ? level.selected.front()->main_ : nullptr;
    return rc::kOk;
}

// ---------------------------------------------------------------------------------------------
// ObjectCollection: drawing

int32_t ObjectCollection::Draw(ItemObject* group, uint32_t drawDc, uint32_t attributeDc,
                               const RectL* clip, int32_t inherit, uint32_t flags) {
    // Draws a level in drawing order, then, with two or more selected, the selection again with
    // the selection-mark flags. With inherit the text and background colours are read from the
    // caller's DC before RestoreDC(-1) pops its last saved state, and every object starts from
    // those colours.
    std::lock_guard guard(lock_);
    DeviceContext* dc = DcFromHandle(drawDc);
    COLORREF text = 0, background = 0;
    if (inherit != 0 && dc != nullptr) {
        text = dc->GetTextColor();
        background = dc->GetBkColor();
        dc->RestoreDC(-1);
    }
    ObjectLevel& level = LevelOf(group);
    if (level.zOrder.empty()) return rc::kOk;
    // The selection flags belong to the second pass only; the first pass never passes them on.
    const uint32_t passed = flags & ~(drawflag::kNoSelectionPass | drawflag::kSelectionMark);
    int32_t result = rc::kOk;

    // Each object draws on a state saved for it alone and is put back to the depth it found, so
    // that no control can leave the next one a different DC or run the save depth away.
    auto drawOne = [&](ItemObject* object, uint32_t objectFlags) {
        // Example: at depth 3 the SaveDC here makes 4; a control that saves twice more leaves 6,
        // and RestoreDC(4) brings the DC back to this object's saved state at depth 3. A depth at
        // or below 3 after the draw is left as it is.
        const int32_t depth = dc != nullptr ? dc->GetSaveDepth() : 0;
        if (dc != nullptr) {
            dc->SaveDC();
            dc->SetTextColor(text);
            dc->SetBkColor(background);
        }
        const int32_t code = object->Draw(drawDc, attributeDc, clip, inherit, objectFlags);
        if (dc != nullptr && dc->GetSaveDepth() > depth) dc->RestoreDC(depth + 1);
        return code;
    };

    // A snapshot of the drawing order, so a control that changes the level while drawing does not
    // disturb the walk.
    const std::vector<ItemObject*> order = level.zOrder;
    for (ItemObject* object : order) {
        uint32_t objectFlags = passed;
        // kEverything draws every object, hidden ones too, with only that flag; otherwise a hidden
        // object is skipped unless kHiddenToo, and with kHiddenAlone it is drawn with kHiddenToo
        // alone.
        if ((flags & drawflag::kEverything) != 0) {
            objectFlags = drawflag::kEverything;
        } else if (!object->visible()) {
            if ((flags & drawflag::kHiddenToo) == 0) continue;
            if ((flags & drawflag::kHiddenAlone) != 0) objectFlags = drawflag::kHiddenToo;
        }
        const int32_t code = drawOne(object, objectFlags);
        // A control that threw ends the pass and the whole call answers kBadPointer; any other
        // failure is remembered, the last one kept, and drawing goes on.
        if (code == kControlThrew) {
            result = rc::kBadPointer;
            break;
        }
        if (code != 0) result = code;
    }

    // The selection pass runs neither inside another selection pass nor with kEverything, and
    // drops the layers flag; the marks are drawn over the objects in selection order, and failures
    // other than a throw are not answered.
    if ((flags & (drawflag::kNoSelectionPass | drawflag::kEverything)) == 0 &&
        level.selected.size() >= 2) {
        const uint32_t selectionFlags =
            (passed & ~drawflag::kLayers) | drawflag::kNoSelectionPass | drawflag::kSelectionMark;
        const std::vector<ItemObject*> chain = level.selected;
        for (ItemObject* object : chain) {
            if (!object->visible() && (flags & drawflag::kHiddenToo) == 0) continue;
            const int32_t code = drawOne(object, selectionFlags);
            if (code == kControlThrew) {
                result = rc::kBadPointer;
                break;
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// ObjectCollection: saving and loading

namespace {

// A text control's faces and texts into the font table.
void RegisterFonts(ScriptableObject* control, FontUsageTable* fonts) {
    // Reads one property of the control by id into a fresh variant.
    auto get = [&](int32_t id, Variant* out) {
        *out = Variant{};
        return control->Invoke(id, kInvokeGet, nullptr, out);
    };
    Variant wideValue{};
    // Property 10022 says whether the texts are wide; each face and text pair is registered only
    // when both are non-null strings, wide text as UTF-16 and other text converted to CP932 first.
    // Both strings are freed whether used or not.
    const bool wide = get(10022, &wideValue) == 0 && wideValue.boolVal != 0;
    for (auto [faceId, textId] : {std::pair{10016, 10019}, std::pair{10017, 10020}}) {
        Variant face{}, text{};
        const bool ok = get(faceId, &face) == 0 && face.vt == VT_BSTR && face.bstrVal != nullptr &&
                        get(textId, &text) == 0 && text.vt == VT_BSTR && text.bstrVal != nullptr;
        if (ok) {
            int index = -1;
            if (FontUsageAddFont(fonts, BstrView(face.bstrVal), wide, index) == 0) {
                const std::u16string_view t = BstrView(text.bstrVal);
                if (wide) {
                    FontUsageMarkWide(fonts, index, t.data(), t.size());
                } else {
                    std::string ansi;
                    Cp932FromWide(t, &ansi);
                    FontUsageMarkAnsi(fonts, index, ansi.data(), ansi.size());
                }
            }
        }
        if (face.vt == VT_BSTR) BstrFree(face.bstrVal);
        if (text.vt == VT_BSTR) BstrFree(text.bstrVal);
    }
}

}  // namespace

// Per object in drawing order: the class id record (id -1), the name, the four edges, visibility
// and value9009, then the control's data as record 0, then its members one depth deeper. With
// drawingOnly 1 a hidden object is left out together with its members.
int32_t ObjectCollection::SaveLevel(EngineStream* stream, ObjectLevel& level, uint16_t depth,
                                    int32_t drawingOnly, FontUsageTable* fonts) {
    for (ItemObject* object : level.zOrder) {
        if (drawingOnly == 1 && !object->visible()) continue;
        RectL r{};
        std::u16string name;
        if (object->GetRect(&r) != 0 || object->GetNameString(&name) != 0) {
            return rc::kControlSaveFailed;
        }
        int32_t code = WriteObjectRecord(stream, depth, -1, object->classId());
        if (code == 0) {
            // The name's length counts its terminator: "Text1" is 5 characters, so 12 bytes. An
            // empty name writes a header of length 0 and no bytes.
            const int32_t length = name.empty() ? 0 : static_cast<int32_t>(name.size() * 2 + 2);
            code = WriteObjectHeader(stream, depth, ItemObject::kName, length);
            if (code == 0 && length != 0) {
                uint32_t written = 0;
                name.push_back(u'\0');
                code = stream->Write(name.data(), static_cast<uint32_t>(length), &written);
                if (code == 0 && written != static_cast<uint32_t>(length)) {
                    code = rc::kControlSaveFailed;
                }
            }
        }
        const int32_t visible = object->visible() ? 1 : 0;
        if (code == 0) code = WriteObjectRecord(stream, depth, ItemObject::kLeft, r.left);
        if (code == 0) code = WriteObjectRecord(stream, depth, ItemObject::kTop, r.top);
        if (code == 0) code = WriteObjectRecord(stream, depth, ItemObject::kRight, r.right);
        if (code == 0) code = WriteObjectRecord(stream, depth, ItemObject::kBottom, r.bottom);
        if (code == 0) code = WriteObjectRecord(stream, depth, ItemObject::kVisible, visible);
        if (code == 0) {
            code = WriteObjectRecord(stream, depth, ItemObject::kValue9009, object->value9009());
        }
        if (code != 0) return code;

        // The control's data goes to memory first, so that what it writes is checked against
        // what it announced before the file gets a header claiming that size.
        void* out = nullptr;
        if (object->control_ == nullptr ||
            QueryControl(object->control_, iid::kControlPersist, &out) != 0 || out == nullptr) {
            return rc::kControlSaveFailed;
        }
        auto* persist = static_cast<ControlPersist*>(static_cast<Unknown*>(out));
        uint32_t size = 0;
        ByteStream data;
        bool saved = persist->GetDataSize(&size) == 0 && persist->SaveOwn(&data) == 0;
        persist->Release();
        std::span<const uint8_t> bytes;
        if (size != 0 && data.GetHGlobal(&bytes) != 0) saved = false;
        // A size past INT32_MAX is refused, as the header's length field is signed.
        if (!saved || bytes.size() != size || size > INT32_MAX) return rc::kControlSaveFailed;
        code = WriteObjectHeader(stream, depth, 0, static_cast<int32_t>(size));
        if (code == 0 && size != 0) {
            uint32_t written = 0;
            code = stream->Write(bytes.data(), size, &written);
            if (code == 0 && written != size) code = rc::kControlSaveFailed;
        }
        if (code != 0) return code;
        // Only text controls feed the font table, and only after their data is in the stream.
        if (fonts != nullptr && IsEqualInterfaceId(object->classId(), ctrlclass::kText) &&
            object->main_ != nullptr) {
            RegisterFonts(object->main_, fonts);
        }
        // At depth 65,535 members could get no deeper depth, so such a tree fails instead of
        // wrapping to 0.
        if (depth == UINT16_MAX && !object->members_.zOrder.empty()) return rc::kControlSaveFailed;
        code = SaveLevel(stream, object->members_, static_cast<uint16_t>(depth + 1), drawingOnly,
                         fonts);
        if (code != 0) return code;
    }
    return rc::kOk;
}

int32_t ObjectCollection::Save(StreamFile* container, int32_t layerNumber, int32_t drawingOnly,
                               FontUsageTable* fonts) {
    std::lock_guard guard(lock_);
    Stream* stream = nullptr;
    // The list stream is created and released at once, so only its presence is written; Load opens
    // it the same way before reading the object stream.
    int32_t code = container->CreateStream(NumberedName(kListStem, layerNumber), &stream);
    if (code != 0) return code;
    stream->Release();
    code = container->CreateStream(NumberedName(kObjectStem, layerNumber), &stream);
    if (code != 0) return code;
    // Records start at depth 0 for the layer's top objects.
    code = SaveLevel(stream, top_, 0, drawingOnly, fonts);
    stream->Release();
    return code;
}

namespace {

// One record's header as ReadObjectHeader decodes it from the 12 bytes WriteObjectHeader writes.
struct ObjectHeader {
    uint16_t depth;
    int32_t id;
    int32_t length;
};

int32_t ReadObjectHeader(EngineStream* stream, ObjectHeader* header) {
    std::array<uint8_t, 12> raw{};
    if (int32_t code = ReadExact(stream, raw.data(), 12); code != 0) return code;
    std::memcpy(&header->depth, raw.data(), 2);
    std::memcpy(&header->id, raw.data() + 4, 4);
    std::memcpy(&header->length, raw.data() + 8, 4);
    return 0;
}

}  // namespace

// Reads objects of one depth until the stream ends, a shallower record appears or something fails.
// An object is its eight known records, each once and in any order, with unknown ids skipped; its
// data record (id 0) creates it. Records one depth deeper right after a group are read by a nested
// call as that group's members.
int32_t ObjectCollection::LoadLevel(EngineStream* stream, uint16_t depth, ItemObject* group,
                                    int32_t* newer) {
    ItemObject* last = nullptr;  // the last object created at this level
    InterfaceId classId{};
    Bstr name = nullptr;
    // The name read last is freed however the level ends, a throw included.
    const std::unique_ptr<Bstr, void (*)(Bstr*)> nameHeld(&name, [](Bstr* held) {
        BstrFree(*held);
        *held = nullptr;
    });
    RectL rect{};
    int32_t visible = 1, value9009 = 0;
    uint32_t seen = 0;  // one bit per known record of the current object
    int known = 0;
    auto clear = [&] {
        BstrFree(name);
        name = nullptr;
        seen = 0;
        known = 0;
        classId = {};
        rect = {};
        visible = 1;
        value9009 = 0;
    };
    int32_t code = 0;
    for (;;) {
        ObjectHeader header{};
        code = ReadObjectHeader(stream, &header);
        if (code != 0) {
            // The end between two objects is the end of the layer.
            if (code == rc::kEndOfStream && known == 0) code = rc::kOk;
            break;
        }
        // Depth changes are looked at only between objects; inside one, every record must have
        // this depth.
        if (known == 0 && header.depth != depth) {
            if (header.depth < depth) {
                // A shallower record belongs to an ancestor's level: the header is put back and
                // this level returns to it.
                code = stream->Seek(-12, kSeekCur, nullptr);
                break;
            }
            // Deeper records belong to the group just created at this level, one level down.
            if (header.depth != depth + 1 || last == nullptr || !last->isGroup() ||
                depth + 1 > kMaxLoadDepth) {
                code = rc::kMalformedRecords;
                break;
            }
            code = stream->Seek(-12, kSeekCur, nullptr);
            if (code == 0) code = LoadLevel(stream, static_cast<uint16_t>(depth + 1), last, newer);
            if (code != 0) break;
            last = nullptr;  // its members are read; a second deeper run has no group
            continue;
        }
        if (header.depth != depth) {
            code = rc::kMalformedRecords;
            break;
        }
        int bit = -1;
        void* field = nullptr;
        size_t width = 4;
        switch (header.id) {
            case -1:
                // Each known id has its own bit; the class id is read at its own width, the other
                // fields as 4 bytes.
                bit = 0, field = &classId, width = sizeof(classId);
                break;
            case ItemObject::kName:
                bit = 1;
                break;
            case ItemObject::kLeft:
                bit = 2, field = &rect.left;
                break;
            case ItemObject::kTop:
                bit = 3, field = &rect.top;
                break;
            case ItemObject::kRight:
                bit = 4, field = &rect.right;
                break;
            case ItemObject::kBottom:
                bit = 5, field = &rect.bottom;
                break;
            case ItemObject::kVisible:
                bit = 6, field = &visible;
                break;
            case ItemObject::kValue9009:
                bit = 7, field = &value9009;
                break;
            default:
                break;
        }
        if (bit >= 0) {
            // A repeated known record makes the stream malformed, so no field is read twice into
            // the same object.
            if ((seen & (1u << bit)) != 0) {
                code = rc::kMalformedRecords;
                break;
            }
            seen |= 1u << bit;
            ++known;
            if (bit == 1) {
                BstrFree(name);
                name = nullptr;
                code = ReadTaggedString(stream, header.length, &name);
            } else {
                code = ReadTaggedField(stream, header.length, field, width);
            }
            if (code != 0) break;
            continue;
        }
        // Records with unknown ids are skipped by their length, so a stream with more properties
        // than these still loads.
        if (header.id != 0) {
            if ((code = SkipTaggedValue(stream, header.length)) != 0) break;
            continue;
        }
        // The data record needs all eight known records before it; known counts distinct ones, as
        // repeats stop the load above.
        if (known != 8) {
            code = rc::kMalformedRecords;
            break;
        }
        if ((code = CheckTaggedLength(stream, header.length)) != 0) break;
        ItemObject* object = nullptr;
        // The object is created loading, so it fires no events, then renamed to the stored name; a
        // name it cannot take deletes it and fails the load.
        if ((code = Create(group, classId, rect, &object, 1)) != 0) break;
        if (name == nullptr || Rename(object, BstrView(name)) != 0) {
            DeleteTree(object);
            code = rc::kLoadedObjectUnusable;
            break;
        }
        object->SetValue9009(value9009);
        object->SetVisibleFlag(visible);
        void* out = nullptr;
        if (QueryControl(object->control_, iid::kControlPersist, &out) != 0 || out == nullptr) {
            code = rc::kLoadedObjectUnusable;
            break;
        }
        auto* persist = static_cast<ControlPersist*>(static_cast<Unknown*>(out));
        // Released however the read ends, a throw included.
        const std::unique_ptr<ControlPersist, void (*)(ControlPersist*)> persistHeld(
            persist, [](ControlPersist* held) { held->Release(); });
        // The control reads through a window of exactly the announced bytes.
        ByteStream window;
        // Exactly length bytes are read into a memory stream the control loads from, so the
        // control cannot read into the next record; a stream that ends early is malformed.
        std::vector<uint8_t> bytes(static_cast<size_t>(header.length));
        code = header.length == 0
                   ? 0
                   : ReadExact(stream, bytes.data(), static_cast<uint32_t>(header.length));
        if (code == rc::kEndOfStream) code = rc::kMalformedRecords;
        if (code == 0 && !bytes.empty()) {
            uint32_t written = 0;
            code = window.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
            if (code == 0) code = window.Seek(0, kSeekSet, nullptr);
        }
        if (code == 0) code = persist->LoadOwn(&window);
        // Loading ends for this object even when its data failed, and it becomes the group that
        // deeper records attach to.
        object->SetLoading(0);
        last = object;
        // A control reporting a newer format is kept and the fact noted in *newer; the load goes
        // on.
        if (code == rc::kNewerFormat) {
            *newer = 1;
            code = 0;
        }
        if (code != 0) break;
        // The fields are reset for the next object and the name is freed.
        clear();
    }
    return code;
}

int32_t ObjectCollection::Load(StreamFile* container, int32_t layerNumber, int32_t drawingOnly) {
    std::lock_guard guard(lock_);
    // The old objects go first, so after a failure the layer holds only what this load created.
    DeleteAll();
    Stream* stream = nullptr;
    int32_t code = container->OpenStream(NumberedName(kListStem, layerNumber), &stream);
    // With drawingOnly 1 a layer without its streams loads as empty.
    if (code != 0) return drawingOnly == 1 && code == rc::kNotFound ? 0 : code;
    stream->Release();
    code = container->OpenStream(NumberedName(kObjectStem, layerNumber), &stream);
    if (code != 0) return drawingOnly == 1 && code == rc::kNotFound ? 0 : code;
    int32_t newer = 0;
    {
        const HeldReference<Stream> held(stream);
        code = LoadLevel(stream, 0, nullptr, &newer);
    }
    // Records left over after the top level ended (a depth that fell below 0 cannot) are not an
    // object this format knows.
    if (code != 0) return code;
    // kNewerFormat is answered only after everything else loaded.
    return newer != 0 ? rc::kNewerFormat : rc::kOk;
}

}  // namespace kp
