/*
 * Holds the viewer's rules that need no widgets: the text shown when printing is refused, the
 * password prompt loop run through a ViewerDialogPort, and the parsing, formatting and unit
 * conversion of print offsets given in millimetres.
 */
#include "engine/preview/viewer_logic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kp::preview {

std::string PrintRefusal(const char* why, int32_t code) {
    return std::string(why) + "（エラー " + std::to_string(code) + "）";
}

// An empty stored password unlocks at once with no prompt.
PasswordOutcome CheckPassword(const std::u16string& stored, ViewerDialogPort& port) {
    if (stored.empty()) return PasswordOutcome::kUnlocked;
    // Allows kPasswordRetries + 1 attempts in all; each wrong attempt before the last brings a
    // retry warning, and the last one brings the final warning and leaves the document locked.
    for (int failures = 0;; ++failures) {
        std::u16string typed;
        const int answer = port.AskPassword(&typed);
        if (answer == -1) return PasswordOutcome::kDialogFailed;
        // Any answer other than 1 is a cancel and locks without a warning.
        if (answer != 1) return PasswordOutcome::kLocked;
        if (typed == stored) return PasswordOutcome::kUnlocked;
        if (failures >= kPasswordRetries) {
            port.Warn(kPasswordFinal, kPasswordCaption);
            return PasswordOutcome::kLocked;
        }
        port.Warn(kPasswordRetry, kPasswordCaption);
    }
}

double ParseOffset(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // from_chars accepts a leading minus sign but not a plus, so a single plus sign is skipped
    // here.
    if (p < end && *p == '+') ++p;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
    // Text with no number, a value out of range, or inf or nan all give 0; trailing text is
    // ignored, so "1.5mm" gives 1.5.
    if (ec != std::errc() || ptr == p || !std::isfinite(value)) return 0;
    return value;
}

std::string FormatOffset(double millimetres) {
    char text[64];
    // Always two decimals, so 12.5 becomes "12.50".
    std::snprintf(text, sizeof text, "%.2f", millimetres);
    return text;
}

int32_t OffsetInReportUnits(double millimetres, LengthUnitKind unit, int32_t axis,
                            uint16_t firstPerAxis, uint16_t secondPerAxis) {
    if (!std::isfinite(millimetres)) return 0;
    // The report's conversion out of internal lengths (0.0001 mm), done in floating point so that
    // a large offset saturates at the allowed move, not at the 32-bit internal range.
    const double internal = millimetres * 10000.0;
    double units = 0;
    switch (unit) {
        case kUnitHundredthMm:
            // For example, 1.5 mm gives 15000 internal units, which is 150 hundredths of a
            // millimetre.
            units = internal / 100.0;
            break;
        case kUnitThousandthInch:
            units = internal / 254.0;
            break;
        case kUnitCharacterCell: {
            const uint16_t d = axis == kAxisVertical ? firstPerAxis : secondPerAxis;
            // The vertical axis uses firstPerAxis and any other axis uses secondPerAxis; the
            // result is internal × d / 254, and a zero divisor gives 0.
            units = d == 0 ? 0 : internal / (254.0 / d);
            break;
        }
        default:
            return 0;
    }
    const double clamped = std::clamp(units, double(-kMaxOffsetMove), double(kMaxOffsetMove));
    // The value is clamped before rounding, so the cast stays in range; lround rounds halves away
    // from zero.
    return int32_t(std::lround(clamped));
}

}  // namespace kp::preview
