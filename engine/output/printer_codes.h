// The states of a printer job, shared by the job's parts, and the result codes of its members
// (from engine/include/result_codes.h).
#pragma once

#include <cstdint>

#include "engine/include/result_codes.h"

namespace kp {

// Job states.
enum PrinterJobState : uint16_t {
    kJobConstructed = 1,
    kJobReady = 16,
    kJobSelecting = 32,
    kJobResetting = 64,
    kJobDocumentOpen = 128,
    kJobPrintingPage = 256,
    kJobCancelled = 4096,
};

}  // namespace kp
