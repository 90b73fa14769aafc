/*
 * Implements the line and box controls in one class chosen by box_, which fixes the class id,
 * class code, name, property table and the records kept. Script calls go through DispatchMember
 * with one of two tables, so a line exposes width and colour and a box also its fill. The putters
 * and ReadRecords apply the same range checks. Records are decoded into a copy that replaces data_
 * only when every record passes. The group control keeps no data of its own and reads its records
 * only to walk past them.
 */
#include "reportctrl/controls.h"

namespace kpctrl {

namespace rc = kp::rc;
using plat::Variant;

namespace {

// A line's table has no fill colour row, so a line offers no fill property to scripts.
const kp::PropertyRow<ShapeControl> kLineProperties[] = {
    {KP_PROPERTY(SHAPE_CONTROL, LINE_WIDTH), &ShapeControl::GetLineWidth,
     &ShapeControl::PutLineWidth},
    {KP_PROPERTY(SHAPE_CONTROL, LINE_COLOR), &ShapeControl::GetLineColor,
     &ShapeControl::PutLineColor},
};

const kp::PropertyRow<ShapeControl> kBoxProperties[] = {
    {KP_PROPERTY(SHAPE_CONTROL, LINE_WIDTH), &ShapeControl::GetLineWidth,
     &ShapeControl::PutLineWidth},
    {KP_PROPERTY(SHAPE_CONTROL, LINE_COLOR), &ShapeControl::GetLineColor,
     &ShapeControl::PutLineColor},
    {KP_PROPERTY(SHAPE_CONTROL, FILL_COLOR), &ShapeControl::GetFillColor,
     &ShapeControl::PutFillColor},
};

// Width 0 is valid and draws as the one-pixel pen; negative widths are refused.
bool IsLineWidth(int32_t width) {
    return width >= 0 && width <= kMaxLineWidth;
}

// kNoFill lies outside the colour range but is allowed as well; drawing then skips the fill and
// draws the outline only.
bool IsFill(uint32_t color) {
    return color <= kMaxColor || color == kNoFill;
}

}  // namespace

// box_ picks class id, class code and name together; both shapes start from kDefaults.
ShapeControl::ShapeControl(bool box)
    : ReportControl(box ? kp::ctrlclass::kBox : kp::ctrlclass::kLine,
                    box ? kClassCodeBox : kClassCodeLine, box ? u"Box" : u"Line"),
      box_(box),
      data_(kDefaults) {}

void ShapeControl::ResetData() {
    data_ = kDefaults;
}

int32_t ShapeControl::InvokeMember(int32_t memberId, int32_t kind, const kp::InvokeArgs* args,
                                   Variant* result) {
    if (box_) {
        return kp::DispatchMember<ShapeControl>(*this, kBoxProperties, {}, memberId, kind, args,
                                                result);
    }
    return kp::DispatchMember<ShapeControl>(*this, kLineProperties, {}, memberId, kind, args,
                                            result);
}

int32_t ShapeControl::GetLineWidth(Variant* value) {
    value->lVal = data_.lineWidth;
    return rc::kOk;
}

int32_t ShapeControl::PutLineWidth(const Variant& argument) {
    // Each putter validates before writing, so a refused value returns kOutOfRange and leaves
    // data_ as it was.
    if (!IsLineWidth(argument.lVal)) return rc::kOutOfRange;
    data_.lineWidth = argument.lVal;
    return rc::kOk;
}

int32_t ShapeControl::GetLineColor(Variant* value) {
    value->ulVal = data_.lineColor;
    return rc::kOk;
}

int32_t ShapeControl::PutLineColor(const Variant& argument) {
    if (argument.ulVal > kMaxColor) return rc::kOutOfRange;
    data_.lineColor = argument.ulVal;
    return rc::kOk;
}

int32_t ShapeControl::GetFillColor(Variant* value) {
    value->ulVal = data_.fillColor;
    return rc::kOk;
}

int32_t ShapeControl::PutFillColor(const Variant& argument) {
    if (!IsFill(argument.ulVal)) return rc::kOutOfRange;
    data_.fillColor = argument.ulVal;
    return rc::kOk;
}

void ShapeControl::WriteRecords(RecordWriter* records) const {
    records->Int32(member::kLineWidth, data_.lineWidth);
    records->UInt32(member::kLineColor, data_.lineColor);
    // A line writes no fill record, and its ReadRecords skips one if present, so a fill colour
    // never round-trips through a line.
    if (box_) records->UInt32(member::kFillColor, data_.fillColor);
}

int32_t ShapeControl::ReadRecords(std::span<const uint8_t> body) {
    // Working on a copy keeps data_ unchanged when any record is malformed; unknown ids are
    // accepted and ignored.
    Data next = data_;
    const int32_t code = ForEachRecord(body, [&](int32_t id, std::span<const uint8_t> value) {
        bool ok = true;
        if (id == member::kLineWidth) {
            ok = DecodeInt32(value, &next.lineWidth) && IsLineWidth(next.lineWidth);
        } else if (id == member::kLineColor) {
            ok = DecodeUInt32(value, &next.lineColor) && next.lineColor <= kMaxColor;
        } else if (id == member::kFillColor && box_) {
            ok = DecodeUInt32(value, &next.fillColor) && IsFill(next.fillColor);
        }
        return ok ? 0 : rc::kMalformedRecords;
    });
    if (code == 0) data_ = next;
    return code;
}

// ---------------------------------------------------------------------------------------------

GroupControl::GroupControl() : ReportControl(kp::ctrlclass::kGroup, kClassCodeGroup, u"Group") {}

int32_t GroupControl::InvokeMember(int32_t memberId, int32_t kind, const kp::InvokeArgs* args,
                                   Variant* result) {
    return kp::DispatchMember<GroupControl>(*this, {}, {}, memberId, kind, args, result);
}

// Nothing is stored, but a body that ForEachRecord cannot walk still fails the load with its code.
int32_t GroupControl::ReadRecords(std::span<const uint8_t> body) {
    // A group keeps no data, but a later version's records are walked and skipped soundly.
    return ForEachRecord(body, [](int32_t, std::span<const uint8_t>) { return 0; });
}

}  // namespace kpctrl
