// Result codes of the engine: kp::rc::k<NAME> for each row of the one table in
// engine/include/kpengn_codes.h, which hosts read too. Every operation answers 0 for success or
// a negative code.
#pragma once

#include <cstdint>

#include "kpengn_codes.h"

namespace kp::rc {

#define KP_RC_CONSTANT_(NAME, CODE, MEANING) inline constexpr int32_t k##NAME = CODE;
KPE_CODES(KP_RC_CONSTANT_)
#undef KP_RC_CONSTANT_

}  // namespace kp::rc
