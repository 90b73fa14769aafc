// The seam between the sheet printing and the report interface library: one method per library
// function the program calls (the five layer functions of a kind as one method taking the layer),
// made from the library's rows, so that the printing logic runs against a recorder in tests and
// against libkpcif30.so in the program. Strings are CP932 bytes; handles and results as the
// library gives them (0 failure).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "reportif/include/kpcif30_functions.h"

namespace qzs::app {

// The preview event procedure the library calls (preview handle, event, first and last page),
// given back the user data it was registered with.
using ReportEventCallback = int (*)(void* user, uint32_t preview, int event, uint32_t* first,
                                    uint32_t* last);
struct ReportEventProcedure {
    ReportEventCallback proc = nullptr;
    void* user = nullptr;
};

class ReportInterface {
  public:
    virtual ~ReportInterface() = default;

#define QZS_REPORT_METHOD_(RET, NAME, METHOD, PARAMS, ARGS) virtual RET METHOD PARAMS = 0;
#define QZS_REPORT_LAYER_METHOD_(NAME, METHOD) \
    virtual int METHOD(uint32_t preview, int layer, int on) = 0;
    KPCIF_FUNCTIONS(QZS_REPORT_METHOD_, QZS_REPORT_LAYER_METHOD_, const std::string&,
                    ReportEventProcedure)
#undef QZS_REPORT_METHOD_
#undef QZS_REPORT_LAYER_METHOD_
};

}  // namespace qzs::app
