/*
 * Builds, at compile time, type descriptions for eleven classes: the type library, the application
 * and its events, and the printer, preview, file, report, layer and drawing classes. Most rows are
 * derived from the public member table through consteval helpers whose throws stop compilation
 * whenever a row's kind, result or parameter count is inconsistent. ClassInfoSet binds one
 * ClassInfo to each row of kClasses. Each ClassInfo answers type queries from its row: attributes,
 * per-call allocated descriptions, names, related classes and, for the type library, the
 * implemented types. Each description must go back through the matching Release method. ClassInfo
 * forwards reference counting and class lookups to its set, which forwards counting to its owner.
 */
#include "engine/core/class_info.h"

#include <initializer_list>
#include <new>

#include "engine/include/member_table.h"

namespace kp {

using namespace plat;

// ---------------------------------------------------------------------------------------------
// The classes as they describe themselves. The class information numbers members on its own
// (properties from 1, methods from 500 or 501, events from 1); each row ties that id and the
// name hosts read to the class's Invoke member in the public member table, and takes the
// member's type and access from there. Only where the class information declares another type
// or access than Invoke uses (the printer job's bracketed types, JobNumber's put) does a row say
// so. Rows without a member describe what Invoke does not serve; their types and access were
// settled here so that the counts of descriptions are the classes' counts. Methods declare
// their parameters as the class information lists them, which is not always as Invoke takes
// them; a method without a value declares VT_VOID, one returning an engine object VT_USERDEFINED
// with the returned class.

struct ParamDescription {
    // Reported by GetNames after the method's own name, in this order.
    const char16_t* name;
    VarType type;
};

struct MethodDescription {
    int32_t id;
    const char16_t* name;
    VarType resultType;
    uint32_t refType;  // for VT_USERDEFINED results
    // How many entries of params are used; GetNames lists the name plus these, at most nine
    // strings in all.
    uint8_t paramCount;
    ParamDescription params[8];
};

struct PropertyDescription {
    int32_t id;
    const char16_t* name;
    VarType type;
    // A writable property yields two accessors (put, then get) in GetTypeAttr's varCount and
    // GetVarDesc's indexing.
    bool writable;
};

// Consulted by GetNames only when no method or property carries the id.
struct NameDescription {
    int32_t id;
    const char16_t* name;
};

// One row per class; ClassInfoSet binds its i-th ClassInfo to kClasses[i].
struct ClassData {
    uint32_t typeCode;
    InterfaceId iid;
    // Copied into TypeAttr.kind.
    uint32_t kind;
    std::span<const MethodDescription> methods;
    std::span<const PropertyDescription> properties;
    std::span<const NameDescription> extraNames;  // names without descriptions
    // The only type codes GetRefTypeInfo resolves for this class; any other answers unrelatedCode.
    std::span<const uint32_t> related;
    int32_t unrelatedCode;  // answer of GetRefTypeInfo for a class not related
};

namespace {

constexpr VarType kObj = VT_USERDEFINED;
// VT_EMPTY serves as the marker for "take the type from the member row", so a row cannot declare
// VT_EMPTY itself.
constexpr VarType kAsMember = VT_EMPTY;

// The description of the property row of an Invoke member.
template <size_t N>
consteval PropertyDescription PropertyOf(const members::ArgsRow (&rows)[N], int32_t member,
                                         int32_t id, const char16_t* name,
                                         VarType declared = kAsMember, int access = 0) {
    const members::ArgsRow row = members::Row(rows, member);
    // A throw reached in a consteval call is not a constant expression, so a property row that
    // points at a method member fails to compile.
    if (row.access == KPM_METHOD) throw "a property row describes a property";
    // A nonzero access argument replaces the member's. Example: JobNumber passes KPM_GETPUT and is
    // described as writable.
    const int a = access != 0 ? access : row.access;
    return {id, name, declared != kAsMember ? declared : row.type, (a & KPM_PUT) != 0};
}

// The description of the method row of an Invoke member; refType names the class of an engine
// object it returns.
template <size_t N>
consteval MethodDescription MethodOf(const members::ArgsRow (&rows)[N], int32_t member, int32_t id,
                                     const char16_t* name,
                                     std::initializer_list<ParamDescription> params,
                                     uint32_t refType = 0, VarType declared = kAsMember) {
    const members::ArgsRow row = members::Row(rows, member);
    if (row.access != KPM_METHOD) throw "a method row describes a method";
    // An explicit declared type wins. Otherwise a dispatch result becomes an object result, an
    // empty or null result becomes VT_VOID, and any other type is kept. Example: GetJobStatus
    // declares VT_UI2.
    VarType result = declared;
    if (result == kAsMember) {
        result = row.type == VT_DISPATCH                       ? kObj
                 : row.type == VT_EMPTY || row.type == VT_NULL ? VT_VOID
                                                               : row.type;
    }
    // An object result and a nonzero refType must come together. Example: CreatePreview returns an
    // object and names typecode::kPreview.
    if ((result == kObj) != (refType != 0)) throw "an object result names its class";
    if (params.size() > 8) throw "at most eight parameters";
    // The trailing {} zeroes all eight parameter slots before the used ones are filled.
    MethodDescription described{id, name, result, refType, static_cast<uint8_t>(params.size()), {}};
    size_t i = 0;
    for (const ParamDescription& p : params) described.params[i++] = p;
    return described;
}

// A method the class information lists without an Invoke member behind it.
consteval MethodDescription OwnMethod(int32_t id, const char16_t* name, VarType result,
                                      std::initializer_list<ParamDescription> params,
                                      uint32_t refType = 0) {
    if ((result == kObj) != (refType != 0)) throw "an object result names its class";
    MethodDescription described{id, name, result, refType, static_cast<uint8_t>(params.size()), {}};
    size_t i = 0;
    for (const ParamDescription& p : params) described.params[i++] = p;
    return described;
}

// Pastes the class and member into the table name and the member constant:
// KP_METHOD_OF(APPLICATION, CREATE_FILE, ...) becomes MethodOf(members::APPLICATION,
// KPM_APPLICATION_CREATE_FILE, ...).
#define KP_PROPERTY_OF(CLASS, MEMBER, ...) \
    PropertyOf(members::CLASS, KPM_##CLASS##_##MEMBER, __VA_ARGS__)
#define KP_METHOD_OF(CLASS, MEMBER, ...) \
    MethodOf(members::CLASS, KPM_##CLASS##_##MEMBER, __VA_ARGS__)

// Application ------------------------------------------------------------------------------
constexpr MethodDescription kApplicationMethods[] = {
    KP_METHOD_OF(APPLICATION, CREATE_PREVIEW, 500, u"CreatePreview", {}, typecode::kPreview),
    KP_METHOD_OF(APPLICATION, CREATE_PRINTER, 501, u"CreatePrinter", {{u"Source", VT_VARIANT}},
                 typecode::kPrinterJob),
    KP_METHOD_OF(APPLICATION, CREATE_FILE, 502, u"CreateFile", {{u"FileName", VT_VARIANT}},
                 typecode::kFileObject),
    KP_METHOD_OF(APPLICATION, CREATE_REPORT, 503, u"CreateReport", {{u"FileName", VT_VARIANT}},
                 typecode::kReport),
    KP_METHOD_OF(APPLICATION, PRINTER_DEVICE_NAME, 504, u"PrinterDeviceName", {{u"Number", VT_I2}}),
    KP_METHOD_OF(APPLICATION, PRINTER_NAME, 505, u"PrinterName", {{u"Number", VT_I2}}),
    KP_METHOD_OF(APPLICATION, PRINTER_PORT_NAME, 506, u"PrinterPortName", {{u"Number", VT_I2}}),
};
// Property ids 1 to 5; each row takes its type and access from its member.
constexpr PropertyDescription kApplicationProperties[] = {
    KP_PROPERTY_OF(APPLICATION, CURRENT_PATH, 1, u"CurrentPath"),
    KP_PROPERTY_OF(APPLICATION, TEMP_PATH, 2, u"TempPath"),
    KP_PROPERTY_OF(APPLICATION, PRINTER_DEVICES, 3, u"PrinterDevices"),
    KP_PROPERTY_OF(APPLICATION, DEFAULT_USER_ID, 4, u"DefaultUserID"),
    KP_PROPERTY_OF(APPLICATION, DEFAULT_USER_PASSWORD, 5, u"DefaultUserPassword"),
};
// The classes this one's methods can return, which GetRefTypeInfo will resolve.
constexpr uint32_t kApplicationRelated[] = {typecode::kPrinterJob, typecode::kPreview,
                                            typecode::kFileObject, typecode::kReport};

// Application events ------------------------------------------------------------------------
// Parameters as the event interface lists them; PrintMode's type was settled here (VT_I2).
constexpr MethodDescription kEventMethods[] = {
    OwnMethod(1, u"PreviewOnPrint", VT_VOID,
              {{u"Preview", VT_DISPATCH},
               {u"PrintMode", VT_I2},
               {u"StartPage", VT_UI4},
               {u"EndPage", VT_UI4}}),
    OwnMethod(2, u"PreviewOnNextPage", VT_VOID, {{u"Preview", VT_DISPATCH}}),
    OwnMethod(3, u"PreviewOnPrevPage", VT_VOID, {}),
    OwnMethod(4, u"PreviewOnTopPage", VT_VOID, {}),
    OwnMethod(5, u"PreviewOnLastPage", VT_VOID, {}),
    OwnMethod(6, u"PreviewOnCancel", VT_VOID, {}),
    OwnMethod(7, u"PrintCancel", VT_VOID, {{u"Printer", VT_DISPATCH}}),
    OwnMethod(8, u"PrintEnd", VT_VOID, {{u"Printer", VT_DISPATCH}}),
    OwnMethod(9, u"RptObjAtive", VT_VOID, {}),
    OwnMethod(10, u"RptObjUIAtive", VT_VOID, {}),
    OwnMethod(11, u"RptObjDeative", VT_VOID, {}),
    OwnMethod(12, u"RptObjUIDeative", VT_VOID, {}),
    OwnMethod(13, u"RptObjClose", VT_VOID, {}),
    OwnMethod(14, u"ReportClose", VT_VOID, {}),
    OwnMethod(15, u"RptObjPosRectChange", VT_VOID, {}),
    OwnMethod(16, u"RptObjPosRectChanging", VT_VOID, {}),
    OwnMethod(17, u"RptObjSetMenu", VT_VOID, {}),
    OwnMethod(18, u"RptObjRemoveMenu", VT_VOID, {}),
};
// Event rows pass VT_DISPATCH parameters but no object result, so these codes serve lookups by
// hosts only.
constexpr uint32_t kEventRelated[] = {typecode::kPrinterJob, typecode::kPreview, typecode::kReport,
                                      typecode::kDrawingObject};

// Printer job -------------------------------------------------------------------------------
constexpr MethodDescription kPrinterJobMethods[] = {
    KP_METHOD_OF(PRINTER_JOB, OPEN_PRINTER, 501, u"OpenPrinter", {}),
    KP_METHOD_OF(PRINTER_JOB, CLOSE_PRINTER, 502, u"ClosePrinter", {{u"JobCancel", VT_BOOL}}),
    KP_METHOD_OF(PRINTER_JOB, CLOSE, 503, u"Close", {}),
    KP_METHOD_OF(PRINTER_JOB, GET_PAPER, 504, u"GetPaper", {{u"SEQNumber", VT_UI2}}),
    KP_METHOD_OF(PRINTER_JOB, GET_SOURCE, 505, u"GetSource", {{u"SEQNumber", VT_UI2}}),
    KP_METHOD_OF(PRINTER_JOB, GET_JOB_STATUS, 506, u"GetJobStatus", {{u"JobNumber", VT_UI4}}, 0,
                 VT_UI2),
    KP_METHOD_OF(PRINTER_JOB, SET_JOB_STATUS, 507, u"SetJobStatus",
                 {{u"JobNumber", VT_UI4}, {u"Status", VT_UI2}}, 0, VT_UI2),
    KP_METHOD_OF(PRINTER_JOB, PRINT, 508, u"Print", {{u"ReportObject", VT_DISPATCH}}),
    KP_METHOD_OF(PRINTER_JOB, SHOW_PRT_SELECT_DLG, 509, u"ShowPrtSelectDlg",
                 {{u"ParentWnd", VT_UI4}}),
    KP_METHOD_OF(PRINTER_JOB, UPDATE_INFO, 510, u"UpdateInfo", {}),
    KP_METHOD_OF(PRINTER_JOB, FILE_PRINT, 511, u"FilePrint", {{u"FileObject", VT_DISPATCH}}),
    KP_METHOD_OF(PRINTER_JOB, PREVIEW_PRINT, 512, u"PreviewPrint",
                 {{u"PreviewObject", VT_DISPATCH}, {u"StartPage", VT_UI4}, {u"EndPage", VT_UI4}}),
};
// Ids skip 10. The UI2 rows declare a type other than the member's, as the file comment says.
constexpr PropertyDescription kPrinterJobProperties[] = {
    KP_PROPERTY_OF(PRINTER_JOB, SUPPORT_PAPERS, 1, u"SupportPapers", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, SUPPORT_SOURCES, 2, u"SupportSources", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, INFO_SIZE, 3, u"InfoSize"),
    KP_PROPERTY_OF(PRINTER_JOB, PRINTER_NAME, 4, u"PrinterName"),
    KP_PROPERTY_OF(PRINTER_JOB, DEVICE_NAME, 5, u"DeviceName"),
    KP_PROPERTY_OF(PRINTER_JOB, CANCEL_DLG_CAPTION, 6, u"CancelDlgCaption"),
    KP_PROPERTY_OF(PRINTER_JOB, CANCEL_DLG, 7, u"CancelDlg"),
    KP_PROPERTY_OF(PRINTER_JOB, CANCEL_DLG_MESSAGE, 8, u"CancelDlgMessage"),
    KP_PROPERTY_OF(PRINTER_JOB, CANCEL_BUTTON, 9, u"CancelButton"),
    KP_PROPERTY_OF(PRINTER_JOB, STATUS, 11, u"Status"),
    KP_PROPERTY_OF(PRINTER_JOB, MIN_PAPER_WIDTH, 12, u"MinPaperWidth", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, MIN_PAPER_LENGTH, 13, u"MinPaperLength", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, MAX_PAPER_WIDTH, 14, u"MaxPaperWidth", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, MAX_PAPER_LENGTH, 15, u"MaxPaperLength", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, PAPER_SIZE, 16, u"PaperSize"),
    KP_PROPERTY_OF(PRINTER_JOB, PAPER_WIDTH, 17, u"PaperWidth"),
    KP_PROPERTY_OF(PRINTER_JOB, PAPER_LENGTH, 18, u"PaperLength"),
    KP_PROPERTY_OF(PRINTER_JOB, SOURCE, 19, u"Source", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, ORIENTATION, 20, u"Orientation"),
    KP_PROPERTY_OF(PRINTER_JOB, COPIES, 21, u"Copies"),
    KP_PROPERTY_OF(PRINTER_JOB, QUALITY, 22, u"Quality", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, COLOR, 23, u"Color"),
    KP_PROPERTY_OF(PRINTER_JOB, ASYNC_MODE, 24, u"ASyncMode"),
    KP_PROPERTY_OF(PRINTER_JOB, PAGE_COUNT, 25, u"PageCount"),
    KP_PROPERTY_OF(PRINTER_JOB, MULTI_PRINT, 26, u"MultiPrint"),
    KP_PROPERTY_OF(PRINTER_JOB, MULTI_PRINT_LAYOUT, 27, u"MultiPrintLayout"),
    KP_PROPERTY_OF(PRINTER_JOB, SCALE, 28, u"Scale"),
    KP_PROPERTY_OF(PRINTER_JOB, JOB_NAME, 29, u"JobName"),
    // Described as writable, although the job's Invoke only reads it.
    KP_PROPERTY_OF(PRINTER_JOB, JOB_NUMBER, 30, u"JobNumber", kAsMember, KPM_GETPUT),
    KP_PROPERTY_OF(PRINTER_JOB, MIN_TOP_MARGIN, 31, u"MinTopMargin", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, MIN_LEFT_MARGIN, 32, u"MinLeftMargin", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, MIN_BOTTOM_MARGIN, 33, u"MinBottomMargin", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, MIN_RIGHT_MARGIN, 34, u"MinRightMargin", VT_UI2),
    KP_PROPERTY_OF(PRINTER_JOB, HDC, 35, u"hDC"),
};
// The printer job can resolve the preview, file and report classes it receives as parameters.
constexpr uint32_t kPrinterJobRelated[] = {typecode::kPreview, typecode::kFileObject,
                                           typecode::kReport};

// Preview -----------------------------------------------------------------------------------
constexpr MethodDescription kPreviewMethods[] = {
    KP_METHOD_OF(PREVIEW, OPEN_PREVIEW, 501, u"OpenPreview", {{u"Style", VT_UI4}}),
    KP_METHOD_OF(PREVIEW, CLOSE_PREVIEW, 502, u"ClosePreview", {}),
    KP_METHOD_OF(PREVIEW, CLOSE, 503, u"Close", {}),
    KP_METHOD_OF(PREVIEW, PRINT, 504, u"Print", {{u"Report", VT_DISPATCH}}),
    OwnMethod(505, u"FilePrint", VT_VOID,
              {{u"FileObj", VT_DISPATCH}, {u"StartPage", VT_UI4}, {u"EndPage", VT_UI4}}),
};
// Ids skip 14. Rows 17 and 19 are literal descriptions with no member behind them.
constexpr PropertyDescription kPreviewProperties[] = {
    KP_PROPERTY_OF(PREVIEW, WINDOW_TOP, 1, u"WindowTop"),
    KP_PROPERTY_OF(PREVIEW, WINDOW_LEFT, 2, u"WindowLeft"),
    KP_PROPERTY_OF(PREVIEW, WINDOW_RIGHT, 3, u"WindowRight"),
    KP_PROPERTY_OF(PREVIEW, WINDOW_BOTTOM, 4, u"WindowBottom"),
    KP_PROPERTY_OF(PREVIEW, WINDOW_MAX, 5, u"WindowMax"),
    KP_PROPERTY_OF(PREVIEW, WINDOW_MIN, 6, u"WindowMin"),
    KP_PROPERTY_OF(PREVIEW, PARENT_WINDOW, 7, u"ParentWindow"),
    KP_PROPERTY_OF(PREVIEW, STATUS, 8, u"Status"),
    KP_PROPERTY_OF(PREVIEW, PAGE_COUNT, 9, u"PageCount"),
    KP_PROPERTY_OF(PREVIEW, PAGE, 10, u"Page"),
    KP_PROPERTY_OF(PREVIEW, TOOLS, 11, u"Tools"),
    KP_PROPERTY_OF(PREVIEW, ZOOM, 12, u"Zoom"),
    KP_PROPERTY_OF(PREVIEW, TITLE, 13, u"Title"),
    KP_PROPERTY_OF(PREVIEW, CANCEL_BUTTON, 15, u"CancelButton"),
    KP_PROPERTY_OF(PREVIEW, CANCEL_MESSAGE, 16, u"CancelMessage"),
    {17, u"CancelDlg", VT_BOOL, true},  // settled here: a BOOL like the printer job's CancelDlg
    KP_PROPERTY_OF(PREVIEW, CANCEL_DLG_TITLE, 18, u"CancelDlgTitle"),
    {19, u"hDC", VT_UI4, false},  // settled here: a handle, read only
    KP_PROPERTY_OF(PREVIEW, REPORT_INDEX_LEVEL, 20, u"ReportIndexLevel"),
};
constexpr uint32_t kPreviewRelated[] = {typecode::kFileObject, typecode::kReport};

// File object: one name, no descriptions ----------------------------------------------------
constexpr NameDescription kFileObjectNames[] = {{1, u"WindowTop"}};
// The file object has no methods or properties, so its one name is answered through extraNames.
constexpr uint32_t kFileObjectRelated[] = {typecode::kPrinterJob, typecode::kReport};

// Report ------------------------------------------------------------------------------------
constexpr MethodDescription kReportMethods[] = {
    KP_METHOD_OF(REPORT, DRAW, 501, u"Draw",
                 {{u"hDCDraw", VT_UI4},
                  {u"hDCAttr", VT_UI4},
                  {u"Top", VT_I4},
                  {u"Left", VT_I4},
                  {u"Bottom", VT_I4},
                  {u"Right", VT_I4},
                  {u"DrawFlags", VT_UI4}}),
    OwnMethod(502, u"VirtualReport", kObj, {{u"GrpObject", VT_DISPATCH}}, typecode::kReport),
    KP_METHOD_OF(REPORT, SAVE, 503, u"Save", {{u"FileName", VT_BSTR}, {u"WriteMode", VT_BOOL}}),
    KP_METHOD_OF(REPORT, IS_DIRTY, 504, u"IsDirty", {}),
    KP_METHOD_OF(REPORT, CLEAR_DATA, 505, u"ClearData", {}),
    OwnMethod(506, u"Reload", VT_VOID, {}),
};
// Rows 11, 17-25 and 28 have no report member of their own; their types follow the printer
// job's members of the same meaning and the access was settled so that 23 are writable.
constexpr PropertyDescription kReportProperties[] = {
    KP_PROPERTY_OF(REPORT, FILE_NAME, 1, u"FileName"),
    KP_PROPERTY_OF(REPORT, TITLE, 2, u"Title"),
    KP_PROPERTY_OF(REPORT, UNIT, 3, u"Unit"),
    KP_PROPERTY_OF(REPORT, ON_GRID, 4, u"OnGrid"),
    KP_PROPERTY_OF(REPORT, GRID_VIEW, 5, u"GridView"),
    KP_PROPERTY_OF(REPORT, GRID_INTERVAL, 6, u"GridInterval"),
    KP_PROPERTY_OF(REPORT, GRID_PITCH, 7, u"GridPitch"),
    KP_PROPERTY_OF(REPORT, CPI, 8, u"CPI"),
    KP_PROPERTY_OF(REPORT, CPL, 9, u"CPL"),
    KP_PROPERTY_OF(REPORT, PRINTER_NAME, 10, u"PrinterName"),
    {11, u"PrinterDeviceName", VT_BSTR, true},
    KP_PROPERTY_OF(REPORT, PRINTER_SELECT_MODE, 12, u"PrinterSelectMode"),
    KP_PROPERTY_OF(REPORT, PAPER_SIZE, 13, u"PaperSize"),
    KP_PROPERTY_OF(REPORT, PAPER_LENGTH, 14, u"PaperLength"),
    KP_PROPERTY_OF(REPORT, PAPER_WIDTH, 15, u"PaperWidth"),
    KP_PROPERTY_OF(REPORT, PAPER_ORIENTATION, 16, u"PaperOrientation"),
    {17, u"PrintPaperSize", VT_I2, false},
    {18, u"PrintPaperLength", VT_I4, false},
    {19, u"PrintPaperWidth", VT_I4, false},
    {20, u"PrinterInfoSize", VT_UI2, false},
    {21, u"PrinterInfo", VT_PTR, true},
    {22, u"Source", VT_UI2, true},
    {23, u"Color", VT_UI2, true},
    {24, u"Copies", VT_UI2, true},
    {25, u"Quality", VT_UI2, true},
    KP_PROPERTY_OF(REPORT, MEMO, 26, u"Memo"),
    KP_PROPERTY_OF(REPORT, LAYERS, 27, u"Layers"),
    {28, u"BackImage", VT_BSTR, true},
    KP_PROPERTY_OF(REPORT, HWND, 29, u"hWnd"),
};
// The report relates to itself because VirtualReport returns a report.
constexpr uint32_t kReportRelated[] = {typecode::kReport, typecode::kLayerCollection,
                                       typecode::kDrawingObject};

// Layer collection, layer, object collection, drawing object --------------------------------
constexpr MethodDescription kLayerCollectionMethods[] = {
    KP_METHOD_OF(LAYER_COLLECTION, LAYER, 501, u"Layer", {{u"Number", VT_UI2}}, typecode::kLayer),
    OwnMethod(502, u"ClearData", VT_VOID, {}),  // named, but the collection does not serve it
};
constexpr PropertyDescription kLayerCollectionProperties[] = {
    KP_PROPERTY_OF(LAYER_COLLECTION, COUNT, 1, u"Count"),
};
// Layer is what the collection's Layer method returns.
constexpr uint32_t kLayerCollectionRelated[] = {typecode::kLayer};

constexpr PropertyDescription kLayerProperties[] = {
    KP_PROPERTY_OF(LAYER, OBJECTS, 1, u"Objects"),
    KP_PROPERTY_OF(LAYER, Z_ODER, 2, u"ZOder"),
    KP_PROPERTY_OF(LAYER, VISIBLE, 3, u"Visible"),
};
// A layer resolves only the object collection.
constexpr uint32_t kLayerRelated[] = {typecode::kObjectCollection};

constexpr MethodDescription kObjectCollectionMethods[] = {
    KP_METHOD_OF(OBJECT_COLLECTION, OBJECT, 501, u"Object", {{u"Item", VT_BSTR}},
                 typecode::kDrawingObject),
    KP_METHOD_OF(OBJECT_COLLECTION, CREATE_OBJECT, 502, u"CreateObject",
                 {{u"ObjType", VT_CLSID},
                  {u"Top", VT_I4},
                  {u"Left", VT_I4},
                  {u"Bottom", VT_I4},
                  {u"Right", VT_I4}},
                 typecode::kDrawingObject),
    KP_METHOD_OF(OBJECT_COLLECTION, COPY_OBJECT, 503, u"CopyObject", {}, typecode::kDrawingObject),
    KP_METHOD_OF(OBJECT_COLLECTION, MOVE_OBJECT, 504, u"MoveObject", {{u"Object", VT_DISPATCH}},
                 typecode::kDrawingObject),
};
// Invoke serves the count as a method that takes the layer; described, it is a read-only UI2.
constexpr PropertyDescription kObjectCollectionProperties[] = {{1, u"Count", VT_UI2, false}};
// Each object collection method returns a drawing object, the only class it resolves.
constexpr uint32_t kObjectCollectionRelated[] = {typecode::kDrawingObject};

constexpr MethodDescription kDrawingObjectMethods[] = {
    KP_METHOD_OF(DRAWING_OBJECT, CLOSE, 501, u"Close", {}),
};
constexpr PropertyDescription kDrawingObjectProperties[] = {
    KP_PROPERTY_OF(DRAWING_OBJECT, DRAW_OBJECT, 1, u"DrawObject"),
    KP_PROPERTY_OF(DRAWING_OBJECT, NAME, 2, u"Name"),
    KP_PROPERTY_OF(DRAWING_OBJECT, VISIBLE, 3, u"Visible"),
    KP_PROPERTY_OF(DRAWING_OBJECT, TOP, 4, u"Top"),
    KP_PROPERTY_OF(DRAWING_OBJECT, LEFT, 5, u"Left"),
    KP_PROPERTY_OF(DRAWING_OBJECT, BOTOOM, 6, u"Botoom"),
    KP_PROPERTY_OF(DRAWING_OBJECT, RIGHT, 7, u"Right"),
};

#undef KP_PROPERTY_OF
#undef KP_METHOD_OF

// Type library ------------------------------------------------------------------------------
constexpr uint32_t kTypeLibraryRelated[] = {typecode::kApplication, typecode::kApplicationEvents};

// Copied into TypeAttr.kind for every class except the type library, whose row uses 0.
constexpr uint32_t kInterfaceKind = 3;

// The type library's id; ClassInfoQueryInterface skips that row, so this id is never matched.
constexpr InterfaceId kNoId{0, 0};

// Row order is the order ClassInfoSet binds and searches its infos; the first row whose type code
// matches wins in GetInterfaceByType.
const ClassData kClasses[11] = {
    {typecode::kTypeLibrary, kNoId, 0, {}, {}, {}, kTypeLibraryRelated, rc::kUnknownMember},
    {typecode::kApplication,
     iid::kApplication,
     kInterfaceKind,
     kApplicationMethods,
     kApplicationProperties,
     {},
     kApplicationRelated,
     rc::kUnknownMember},
    {typecode::kApplicationEvents,
     iid::kApplicationEvents,
     kInterfaceKind,
     kEventMethods,
     {},
     {},
     kEventRelated,
     rc::kUnknownMember},
    {typecode::kPrinterJob,
     iid::kPrinterJob,
     kInterfaceKind,
     kPrinterJobMethods,
     kPrinterJobProperties,
     {},
     kPrinterJobRelated,
     rc::kUnknownMember},
    {typecode::kPreview,
     iid::kPreview,
     kInterfaceKind,
     kPreviewMethods,
     kPreviewProperties,
     {},
     kPreviewRelated,
     rc::kUnknownMember},
    {typecode::kFileObject,
     iid::kFileObject,
     kInterfaceKind,
     {},
     {},
     kFileObjectNames,
     kFileObjectRelated,
     rc::kUnknownMember},
    {typecode::kReport,
     iid::kReport,
     kInterfaceKind,
     kReportMethods,
     kReportProperties,
     {},
     kReportRelated,
     rc::kUnknownMember},
    {typecode::kLayerCollection,
     iid::kLayerCollection,
     kInterfaceKind,
     kLayerCollectionMethods,
     kLayerCollectionProperties,
     {},
     kLayerCollectionRelated,
     rc::kUnknownMember},
    {typecode::kLayer,
     iid::kLayer,
     kInterfaceKind,
     {},
     kLayerProperties,
     {},
     kLayerRelated,
     rc::kUnknownMember},
    {typecode::kObjectCollection,
     iid::kObjectCollection,
     kInterfaceKind,
     kObjectCollectionMethods,
     kObjectCollectionProperties,
     {},
     kObjectCollectionRelated,
     rc::kUnknownMember},
    // The drawing object refers to no class: every code answers "not implemented".
    {typecode::kDrawingObject,
     iid::kDrawingObject,
     kInterfaceKind,
     kDrawingObjectMethods,
     kDrawingObjectProperties,
     {},
     {},
     rc::kNotImplemented},
};

size_t AccessorCount(const ClassData& data) {
    size_t n = 0;
    // Example: three properties of which one is writable give 4 accessors.
    for (const auto& p : data.properties) n += p.writable ? 2 : 1;
    return n;
}

// The index-th accessor: a writable property has its put entry followed by its get entry.
bool FindAccessor(const ClassData& data, size_t index, const PropertyDescription** property,
                  uint32_t* access) {
    // index counts down one per accessor. Example: properties A (writable) and B (read-only): 0 is
    // A's put, 1 is A's get, 2 is B's get, 3 finds nothing.
    for (const auto& p : data.properties) {
        if (p.writable) {
            if (index == 0) {
                *property = &p;
                *access = kAccessPut;
                return true;
            }
            --index;
        }
        if (index == 0) {
            *property = &p;
            *access = kAccessGet;
            return true;
        }
        --index;
    }
    // index at or beyond AccessorCount; GetVarDesc turns this into kBadArgument.
    return false;
}

}  // namespace

InterfaceId TypeAttrInterfaceId(const TypeAttr& attr) {
    // Reverses GetTypeAttr's split into 16-bit words. Example: first 0x12345678 is stored as words
    // 0x5678 and 0x1234, and the shift rebuilds it.
    return {static_cast<uint32_t>(attr.iidWords[0] | (uint32_t{attr.iidWords[1]} << 16)),
            static_cast<uint32_t>(attr.iidWords[2] | (uint32_t{attr.iidWords[3]} << 16))};
}

// ---------------------------------------------------------------------------------------------
// ClassInfo

int32_t ClassInfo::QueryInterface(const InterfaceId* iid, void** out) {
    // A ClassInfo has no identity of its own; an unbound one answers kFailed and counts 0.
    return set_ ? set_->QueryInterface(iid, out) : rc::kFailed;
}
int32_t ClassInfo::AddRef() {
    return set_ ? set_->AddRef() : 0;
}
int32_t ClassInfo::Release() {
    return set_ ? set_->Release() : 0;
}

uint32_t ClassInfo::TypeCode() const {
    // data_ is set by Bind in ClassInfoSet's constructor, which every ClassInfo of a set goes
    // through.
    return data_->typeCode;
}

int32_t ClassInfo::GetTypeAttr(TypeAttr** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    auto* attr = new (std::nothrow) TypeAttr{};
    *out = attr;
    if (!attr) return rc::kOutOfMemory;
    attr->size = sizeof(TypeAttr);
    attr->iidWords[0] = static_cast<uint16_t>(data_->iid.first & 0xFFFF);
    attr->iidWords[1] = static_cast<uint16_t>(data_->iid.first >> 16);
    attr->iidWords[2] = static_cast<uint16_t>(data_->iid.second & 0xFFFF);
    attr->iidWords[3] = static_cast<uint16_t>(data_->iid.second >> 16);
    attr->kind = data_->kind;
    attr->funcCount = static_cast<uint16_t>(data_->methods.size());
    // varCount counts accessors rather than properties, to match the indexes GetVarDesc accepts.
    attr->varCount = static_cast<uint16_t>(AccessorCount(*data_));
    // Two implemented types, matching the indexes 0 and 1 that GetImplTypeFlags and
    // GetRefTypeOfImplType accept.
    attr->implTypeCount = data_->typeCode == typecode::kTypeLibrary ? 2 : 0;
    return rc::kOk;
}

int32_t ClassInfo::GetFuncDesc(uint32_t index, FuncDesc** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (index >= data_->methods.size()) return rc::kBadArgument;
    const MethodDescription& m = data_->methods[index];
    auto* desc = new (std::nothrow) FuncDesc{};
    if (!desc) return rc::kOutOfMemory;
    desc->memberId = m.id;
    desc->one = 1;
    desc->resultType = m.resultType;
    desc->paramCount = m.paramCount;
    // Only an object result names a class; otherwise the code is 0 even when refType holds a
    // value.
    desc->refTypeCode = m.resultType == VT_USERDEFINED ? m.refType : 0;
    // A method returning an engine object always gets an array, even without parameters.
    const size_t slots = m.paramCount > 0 ? m.paramCount : (m.resultType == VT_USERDEFINED ? 1 : 0);
    if (slots > 0) {
        desc->params = new (std::nothrow) ParamDesc[slots]{};
        if (!desc->params) {
            delete desc;
            // desc owns nothing yet, so deleting it alone frees everything allocated so far.
            return rc::kOutOfMemory;
        }
        // Only parameter types are copied; names come from GetNames. The extra slot for an object
        // result stays zero.
        for (size_t i = 0; i < m.paramCount; ++i) desc->params[i].type = m.params[i].type;
    }
    *out = desc;
    return rc::kOk;
}

int32_t ClassInfo::GetVarDesc(uint32_t index, VarDesc** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    const PropertyDescription* property = nullptr;
    uint32_t access = 0;
    // index is in accessor order, not property order; access reports which half of a writable
    // property this entry is.
    if (!FindAccessor(*data_, index, &property, &access)) return rc::kBadArgument;
    auto* desc = new (std::nothrow) VarDesc{};
    if (!desc) return rc::kOutOfMemory;
    desc->memberId = property->id;
    desc->access = access;
    desc->one = 1;
    desc->varType = property->type;
    *out = desc;
    return rc::kOk;
}

void ClassInfo::ReleaseTypeAttr(TypeAttr* attr) {
    delete attr;
}

void ClassInfo::ReleaseFuncDesc(FuncDesc* desc) {
    if (!desc) return;
    // delete[] on null does nothing, so descriptions without slots are released the same way.
    delete[] desc->params;
    delete desc;
}

void ClassInfo::ReleaseVarDesc(VarDesc* desc) {
    delete desc;
}

int32_t ClassInfo::GetNames(int32_t memberId, Bstr* names, uint32_t maximum, uint32_t* count) {
    // The type library row carries no members, so it declines name queries outright.
    if (data_->typeCode == typecode::kTypeLibrary) return rc::kNotImplemented;
    // With maximum 0 the names pointer is not checked, and the call only reports whether the id
    // exists.
    if (SafeIsBadWritePtr(count, sizeof(*count)) ||
        (maximum > 0 && SafeIsBadWritePtr(names, sizeof(Bstr) * maximum))) {
        return rc::kBadPointer;
    }
    *count = 0;
    // Every output slot is nulled, so slots beyond the names filled stay null.
    for (uint32_t i = 0; i < maximum; ++i) names[i] = nullptr;

    // The member's name and then its parameter names.
    const char16_t* list[9] = {};
    size_t listed = 0;
    // Methods are searched first, then properties, then extra names; the first hit in each is
    // taken.
    for (const auto& m : data_->methods) {
        if (m.id != memberId) continue;
        list[listed++] = m.name;
        for (size_t i = 0; i < m.paramCount; ++i) list[listed++] = m.params[i].name;
        break;
    }
    if (listed == 0) {
        for (const auto& p : data_->properties) {
            if (p.id == memberId && p.name != nullptr) {
                list[listed++] = p.name;
                break;
            }
        }
    }
    if (listed == 0) {
        for (const auto& n : data_->extraNames) {
            if (n.id == memberId) {
                list[listed++] = n.name;
                break;
            }
        }
    }
    if (listed == 0) return rc::kUnknownMember;

    // Names beyond maximum are dropped. Example: CreateObject (502) lists six names; with maximum
    // 3 the caller gets CreateObject, ObjType and Top, and count 3.
    for (size_t i = 0; i < listed && i < maximum; ++i) {
        names[i] = BstrAlloc(list[i]);
        if (!names[i]) {
            // A failed allocation frees the names already made, so the caller owns nothing after
            // kOutOfMemory.
            for (size_t k = 0; k < i; ++k) {
                BstrFree(names[k]);
                names[k] = nullptr;
            }
            *count = 0;
            return rc::kOutOfMemory;
        }
        ++*count;
    }
    return rc::kOk;
}

int32_t ClassInfo::GetRefTypeInfo(uint32_t typeCode, ClassInfo** out) {
    if (set_ == nullptr) return rc::kFailed;
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    bool related = false;
    // The related list is scanned linearly; the drawing object's empty list answers its
    // unrelatedCode, kNotImplemented, for every code.
    for (uint32_t code : data_->related) related = related || code == typeCode;
    if (!related) return data_->unrelatedCode;
    ClassInfo* info = nullptr;
    if (const int32_t code = set_->GetInterfaceByType(typeCode, &info); code != rc::kOk) {
        return code;
    }
    // GetInterfaceByType adds no reference, so this AddRef supplies the one the caller now owns.
    info->AddRef();
    *out = info;
    return rc::kOk;
}

int32_t ClassInfo::GetImplTypeFlags(uint32_t index, int32_t* flags) {
    if (data_->typeCode != typecode::kTypeLibrary) return rc::kNotImplemented;
    if (SafeIsBadWritePtr(flags, sizeof(*flags))) return rc::kBadPointer;
    // Index 0 is the application interface and index 1 the event interface, in the same order as
    // GetRefTypeOfImplType.
    if (index == 0) {
        *flags = 1;  // default
    } else if (index == 1) {
        *flags = 3;  // default, source
    } else {
        return rc::kUnknownMember;
    }
    return rc::kOk;
}

int32_t ClassInfo::GetRefTypeOfImplType(uint32_t index, uint32_t* typeCode) {
    if (data_->typeCode != typecode::kTypeLibrary) return rc::kNotImplemented;
    if (SafeIsBadWritePtr(typeCode, sizeof(*typeCode))) return rc::kBadPointer;
    if (index == 0) {
        *typeCode = typecode::kApplication;
    } else if (index == 1) {
        *typeCode = typecode::kApplicationEvents;
    } else {
        return rc::kUnknownMember;
    }
    return rc::kOk;
}

int32_t ClassInfo::FindClassInfo(const InterfaceId* iid, ClassInfo** out) {
    if (set_ == nullptr) return rc::kFailed;
    // Lookup by interface id goes through the set, which adds the reference for the caller.
    return set_->ClassInfoQueryInterface(iid, out);
}

// ---------------------------------------------------------------------------------------------
// ClassInfoSet

ClassInfoSet::ClassInfoSet(plat::Unknown* owner) : owner_(owner) {
    for (size_t i = 0; i < infos_.size(); ++i) {
        // infos_ is indexed into kClasses, so it may hold at most the table's eleven rows.
        infos_[i].Bind(this, &kClasses[i]);
    }
}

int32_t ClassInfoSet::QueryInterface(const InterfaceId* iid, void** out) {
    // The set shares its owner's identity and lifetime; without an owner, counts are 0.
    return owner_ ? owner_->QueryInterface(iid, out) : rc::kFailed;
}
int32_t ClassInfoSet::AddRef() {
    return owner_ ? owner_->AddRef() : 0;
}
int32_t ClassInfoSet::Release() {
    return owner_ ? owner_->Release() : 0;
}

int32_t ClassInfoSet::ClassInfoQueryInterface(const InterfaceId* iid, ClassInfo** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    if (SafeIsBadReadPtr(iid, sizeof(*iid))) return rc::kBadPointer;
    for (auto& info : infos_) {
        const uint32_t code = info.Data()->typeCode;
        // The type library and event rows are not found by id. Example: asking for
        // iid::kApplicationEvents answers kUnknownMember.
        if (code == typecode::kTypeLibrary || code == typecode::kApplicationEvents) continue;
        if (IsEqualInterfaceId(info.Data()->iid, *iid)) {
            // A reference is added here, whereas GetInterfaceByType leaves that to its caller.
            info.AddRef();
            *out = &info;
            return rc::kOk;
        }
    }
    return rc::kUnknownMember;
}

int32_t ClassInfoSet::GetInterfaceByType(uint32_t typeCode, ClassInfo** out) {
    if (SafeIsBadWritePtr(out, sizeof(void*))) return rc::kBadPointer;
    *out = nullptr;
    for (auto& info : infos_) {
        // Matches by type code over all rows, including the type library and events rows that
        // ClassInfoQueryInterface skips, and adds no reference.
        if (info.Data()->typeCode == typeCode) {
            *out = &info;
            return rc::kOk;
        }
    }
    return rc::kUnknownMember;
}

}  // namespace kp
