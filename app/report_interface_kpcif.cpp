#include "app/report_interface_kpcif.h"

#include <mutex>
#include <string>

#include "reportif/include/kpcif30.h"

namespace kpcif {
namespace {

// The seam's strings reach the library as the C strings they hold; every other argument as it is.
const char* CArg(const std::string& text) {
    return text.c_str();
}
// The library keeps one event procedure for the whole process and calls it without user data, so
// the procedure the program registers waits here with its user data, and the library is given
// the one function that hands both on.
struct RegisteredProcedure {
    std::mutex lock;
    qzs::app::ReportEventProcedure procedure;
};
RegisteredProcedure& Registered() {
    static RegisteredProcedure registered;
    return registered;
}
int CallRegistered(uint32_t preview, int event, uint32_t* first, uint32_t* last) {
    qzs::app::ReportEventProcedure procedure;
    {
        std::lock_guard guard(Registered().lock);
        procedure = Registered().procedure;
    }
    if (procedure.proc == nullptr) return 0;
    return procedure.proc(procedure.user, preview, event, first, last);
}
KPEventProc CArg(const qzs::app::ReportEventProcedure& procedure) {
    {
        std::lock_guard guard(Registered().lock);
        Registered().procedure = procedure;
    }
    return procedure.proc != nullptr ? &CallRegistered : nullptr;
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
                qzs::app::ReportEventProcedure)
#undef KPCIF_FORWARD_
#undef KPCIF_LAYER_ENTRY_
#undef KPCIF_LAYER_FORWARD_

}  // namespace kpcif
