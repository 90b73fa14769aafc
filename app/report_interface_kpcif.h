// The program's report interface over the library's C functions (libkpcif30.so, or the same code
// linked in for the tools and tests).
#pragma once

#include "app/report_interface.h"

namespace kpcif {

class KpcifReportInterface final : public qzs::app::ReportInterface {
  public:
#define KPCIF_OVERRIDE_(RET, NAME, METHOD, PARAMS, ARGS) RET METHOD PARAMS override;
#define KPCIF_LAYER_OVERRIDE_(NAME, METHOD) \
    int METHOD(uint32_t preview, int layer, int on) override;
    KPCIF_FUNCTIONS(KPCIF_OVERRIDE_, KPCIF_LAYER_OVERRIDE_, const std::string&,
                    qzs::app::ReportEventProcedure)
#undef KPCIF_OVERRIDE_
#undef KPCIF_LAYER_OVERRIDE_
};

}  // namespace kpcif
