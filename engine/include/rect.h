// A rectangle of 32-bit edges, as the engine and the control library pass them: in the report's
// unit unless an operation says otherwise.
#pragma once

#include <cstdint>

namespace kp {

struct RectL {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

}  // namespace kp
