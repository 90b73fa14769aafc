#include "reportif/report_interface_kpcif.h"

#include <string>

#include "reportif/kpcif30.h"

namespace kpcif {
namespace {

// The seam's strings reach the library as the C strings they hold; every other argument as it is.
const char* CArg(const std::string& text) {
    return text.c_str();
}
template <typename T>
T CArg(T value) {
    return value;
}

// Calls the library function with the seam's arguments.
template <typename Ret, typename... Params>
auto Forward(Ret (*function)(Params...)) {
    return [function](const auto&... args) { return function(CArg(args)...); };
}

}  // namespace

#define KPCIF_FORWARD_(RET, NAME, METHOD, PARAMS, ARGS)                                       \
    RET KpcifReportInterface::METHOD PARAMS {                                                 \
        return Forward(&::NAME) ARGS; /* NOLINT(bugprone-macro-parentheses): a call's list */ \
    }
#define KPCIF_LAYER_ENTRY_(NAME, N) NAME##N,
#define KPCIF_LAYER_FORWARD_(NAME, METHOD)                                        \
    int KpcifReportInterface::METHOD(uint32_t preview, int layer, int on) {       \
        using Fn = int (*)(uint32_t, int);                                        \
        static constexpr Fn kLayers[] = {KPCIF_LAYERS(KPCIF_LAYER_ENTRY_, NAME)}; \
        if (layer < 1 || layer > 5) return 0;                                     \
        return kLayers[layer - 1](preview, on);                                   \
    }
KPCIF_FUNCTIONS(KPCIF_FORWARD_, KPCIF_LAYER_FORWARD_, const std::string&,
                qzs::app::ReportEventCallback)
#undef KPCIF_FORWARD_
#undef KPCIF_LAYER_ENTRY_
#undef KPCIF_LAYER_FORWARD_

}  // namespace kpcif
