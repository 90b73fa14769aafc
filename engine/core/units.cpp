/*
 * Converts lengths between three outside unit kinds and the scale the engine works in, and reads a
 * device context's resolution and physical size into DeviceMetrics. ConvertUnitsIn multiplies by a
 * fixed factor per kind; ConvertUnitsOut divides by the same factor and rounds half away from
 * zero. Both clamp to the 32-bit range instead of overflowing.
 */
#include "engine/include/units.h"

#include <cmath>
#include <limits>

#include "platform/gdi/device_context.h"

namespace kp {

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Truncates toward zero; values past either 32-bit limit stop at that limit, so a far-out
// coordinate stays far out instead of wrapping to the other side of the page.
int32_t SaturateTrunc(double v) {
    // NaN has no order, so the comparisons below would all fail for it; it maps to 0.
    if (std::isnan(v)) return 0;
    // Both limits are exact as doubles, so anything at or past them clamps and only values
    // strictly inside reach the cast.
    if (v >= 2147483647.0) return kMax;
    if (v <= -2147483648.0) return kMin;
    return static_cast<int32_t>(v);
}

int32_t Saturate(int64_t v) {
    if (v > kMax) return kMax;
    if (v < kMin) return kMin;
    return static_cast<int32_t>(v);
}

double HalfAway(int32_t sign) {
    return sign < 0 ? -0.5 : 0.5;
}

// kAxisVertical picks the first per-axis value; any other axis value picks the second.
uint16_t PerAxis(int32_t axis, uint16_t first, uint16_t second) {
    return axis == kAxisVertical ? first : second;
}

}  // namespace

int32_t ConvertUnitsIn(LengthUnitKind kind, int32_t axis, uint16_t firstPerAxis,
                       uint16_t secondPerAxis, int32_t value, int32_t* out) {
    // Both converters always answer 0, whether out is null or not. An unknown kind falls to
    // default and leaves *out as it was.
    if (!out) return 0;
    switch (kind) {
        // The product is taken in 64 bits so that value * 100 cannot wrap before it is clamped.
        // For example, 3 gives 300.
        case kUnitHundredthMm:
            *out = Saturate(int64_t{value} * 100);
            break;
        // For example, 100 becomes 100 * 10 * 25.4 = 25400.
        case kUnitThousandthInch:
            *out = SaturateTrunc(static_cast<double>(value) * 10.0 * 25.4);
            break;
        case kUnitCharacterCell: {
            // With d = 10 and value 5: 25.4 * 5 + 0.5 = 127.5, which truncates to 127.
            const uint16_t d = PerAxis(axis, firstPerAxis, secondPerAxis);
            // A cell of no size is never handed over by the engine's own callers; it measures
            // nothing rather than dividing by zero.
            if (d == 0) {
                *out = 0;
                break;
            }
            *out = SaturateTrunc((254.0 / d) * value + HalfAway(value));
            break;
        }
        default:
            break;
    }
    return 0;
}

int32_t ConvertUnitsOut(LengthUnitKind kind, int32_t axis, uint16_t firstPerAxis,
                        uint16_t secondPerAxis, int32_t value, int32_t* out) {
    if (!out) return 0;
    switch (kind) {
        // Integer division truncates toward zero, so adding or subtracting 50 first rounds half
        // away from zero: 349 gives 3, 350 gives 4, and -350 gives -4.
        case kUnitHundredthMm: {
            const int64_t c = value;
            *out = Saturate(c >= 0 ? (c + 50) / 100 : (c - 50) / 100);
            break;
        }
        // This reverses ConvertUnitsIn: 25400 * 0.0039370... = 100.0, plus 0.5 gives 100.5, which
        // truncates to 100.
        case kUnitThousandthInch:
            *out = SaturateTrunc(value * 0.003937007874015748 + HalfAway(value));
            break;
        // With d = 10, 127 / 25.4 = 5.0, plus 0.5 truncates to 5. So the 127 that ConvertUnitsIn
        // made from 5 comes back as 5.
        case kUnitCharacterCell: {
            const uint16_t d = PerAxis(axis, firstPerAxis, secondPerAxis);
            if (d == 0) {
                *out = 0;
                break;
            }
            *out = SaturateTrunc(value / (254.0 / d) + HalfAway(value));
            break;
        }
        default:
            break;
    }
    return 0;
}

DeviceMetrics DeviceMetricsOf(const plat::DeviceContext& dc) {
    DeviceMetrics m;
    // rasterDisplay is true only for the one technology value; every other field is copied exactly
    // as the device reports it.
    m.rasterDisplay = dc.GetDeviceCaps(plat::kTechnology) == plat::kDtRasDisplay;
    m.horzRes = dc.GetDeviceCaps(plat::kHorzRes);
    m.vertRes = dc.GetDeviceCaps(plat::kVertRes);
    m.horzSizeMm = dc.GetDeviceCaps(plat::kHorzSize);
    m.vertSizeMm = dc.GetDeviceCaps(plat::kVertSize);
    m.logPixelsX = dc.GetDeviceCaps(plat::kLogPixelsX);
    m.logPixelsY = dc.GetDeviceCaps(plat::kLogPixelsY);
    return m;
}

}  // namespace kp
