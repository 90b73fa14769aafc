// The report model in process: properties and their rules, the layer pass and the flags each
// object is drawn with, recorded marks, site events, and report files that must be refused.
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/core/engine_class.h"
#include "engine/include/kpengn_members.h"
#include "engine/include/qzs_global_memory.h"
#include "platform/gdi/emf_reader.h"
#include "platform/gdi/emf_recorder.h"
#include "platform/gdi/qpainter_dc.h"
#include "tests/engine/report_model_fixture.h"

namespace {

using namespace reportfix;

// ---------------------------------------------------------------------------------------------
// Properties

TEST_F(ReportTest, NewReportDefaultsAndPaperRules) {
    // The first reads show the defaults of a report that no printer has answered for: size code 9,
    // 2100 by 2970 tenths of a millimetre and orientation 1.
    ReportObject* report = NewReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->paperSizeCode(), 9);
    EXPECT_EQ(report->paperWidth(), 2100);
    EXPECT_EQ(report->paperLength(), 2970);
    EXPECT_EQ(report->paperOrientation(), 1);
    // Each case is one put on the same report, checked by its return code. The cases run in order,
    // so a later case sees what the earlier accepted puts stored.
    struct Case {
        const char* why;
        int32_t id;
        Variant value;
        int32_t code;
    };
    // Order matters here. The first length put is refused with kPaperNotInList while the code is
    // still a listed size, and the same put succeeds only after code 256 is in place. 29700
    // hundredths of a millimetre is kept as 2970 tenths, and 200006 hundredths is 2000.06 mm, just
    // past two metres. The read-only and unknown members answer kUnknownMember, and a value of the
    // wrong variant type answers kBadArgument.
    const Case cases[] = {
        {"length put needs the user size", KPM_REPORT_PAPER_LENGTH, VariantI4(29700),
         rc::kPaperNotInList},
        {"unknown paper 48", KPM_REPORT_PAPER_SIZE, VariantI2(48), rc::kOutOfRange},
        {"unknown paper 300", KPM_REPORT_PAPER_SIZE, VariantI2(300), rc::kOutOfRange},
        {"user size keeps width and length", KPM_REPORT_PAPER_SIZE, VariantI2(256), 0},
        {"length 29700 hundredths", KPM_REPORT_PAPER_LENGTH, VariantI4(29700), 0},
        {"length 0", KPM_REPORT_PAPER_LENGTH, VariantI4(0), rc::kOutOfRange},
        {"width beyond 2 m", KPM_REPORT_PAPER_WIDTH, VariantI4(200006), rc::kOutOfRange},
        {"unit 4", KPM_REPORT_UNIT, VariantUI2(4), rc::kOutOfRange},
        {"cpi 21", KPM_REPORT_CPI, VariantUI2(21), rc::kOutOfRange},
        {"cpl 0", KPM_REPORT_CPL, VariantUI2(0), rc::kOutOfRange},
        {"select mode 4", KPM_REPORT_PRINTER_SELECT_MODE, VariantUI2(4), rc::kOutOfRange},
        {"orientation 3", KPM_REPORT_PAPER_ORIENTATION, VariantI2(3), rc::kOutOfRange},
        {"hWnd not a window", KPM_REPORT_HWND, VariantUI4(12345), rc::kBadArgument},
        {"5019 of 13 characters", KPM_REPORT_VALUE5019, VariantBstr(nullptr), 0},
        {"FileName is read-only", KPM_REPORT_FILE_NAME, VariantBstr(nullptr), rc::kUnknownMember},
        {"Layers is read-only", KPM_REPORT_LAYERS, VariantDispatch(nullptr), rc::kUnknownMember},
        {"5017 unknown", 5017, VariantI4(0), rc::kUnknownMember},
        {"wrong type", KPM_REPORT_UNIT, VariantI4(1), rc::kBadArgument},
    };
    // All cases share one EXPECT, so `c.why` names the failing one in the output.
    for (const Case& c : cases) {
        EXPECT_EQ(Put(report, c.id, c.value), c.code) << c.why;
    }
    // The refused puts left nothing behind: the code is still 256 from the user-size case, and the
    // length is the 2970 tenths stored by the accepted put.
    EXPECT_EQ(report->paperSizeCode(), 256);
    EXPECT_EQ(report->paperLength(), 2970);
    // Thirteen characters are refused with kOutOfRange, where the null string in the table was
    // accepted. The test owns the string and frees it after the put.
    Bstr thirteen = BstrAllocView(u"1234567890123");
    EXPECT_EQ(Put(report, KPM_REPORT_VALUE5019, VariantBstr(thirteen)), rc::kOutOfRange);
    BstrFree(thirteen);

    // Gets round as puts do: 8268 thousandths of an inch is 2100 tenths of a millimetre and
    // reads back as 8268, not 8267.
    ASSERT_EQ(Put(report, KPM_REPORT_UNIT, VariantUI2(2)), 0);
    // Unit 2 is in force from the line above, so 8268 is read as thousandths of an inch: 8268 ×
    // 0.254 = 2100.07 tenths of a millimetre, stored as 2100.
    ASSERT_EQ(Put(report, KPM_REPORT_PAPER_WIDTH, VariantI4(8268)), 0);
    Variant v{};
    // The read converts back: 2100 / 0.254 = 8267.7, which rounds to 8268. Cutting the fraction
    // would give 8267 and fail the check.
    ASSERT_EQ(GetValue(report, KPM_REPORT_PAPER_WIDTH, &v), 0);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 8268);
    EXPECT_EQ(report->paperWidth(), 2100);

    // Each use call answers a count. Unlocking a fresh report gives 0, the lock after it gives 1,
    // and the next unlock gives 0 again.
    EXPECT_EQ(UnlockReportUse(report), 0);
    EXPECT_EQ(LockReportUse(report), 1);
    EXPECT_EQ(UnlockReportUse(report), 0);
    // IsReportObject answers 1 for the report and 0 for the layer collection it owns, so
    // scriptable objects of other kinds are told apart.
    EXPECT_EQ(IsReportObject(report), 1);
    EXPECT_EQ(IsReportObject(&report->layers()), 0);
}

TEST_F(ReportTest, AttachTakesTheDefaultPrintersNameAndPaper) {
    // One printer, marked default by its last field, is installed in the fake printer service
    // before a report is made, so the next NewReport sees it.
    printers_->SetPrinters({{"Office", "m", "u", true}});
    PrinterCapabilities caps;
    // Media are given in hundredths of a millimetre. The listed size maps to code 1, and the
    // unlisted one must be taken as a user size.
    caps.media = {{"na_letter_8.5x11in", "Letter", 21590, 27940},
                  {"custom_1", "Odd", 10000, 15000}};
    caps.defaultMedia = "na_letter_8.5x11in";
    printers_->SetCapabilities("Office", caps);
    ReportObject* letter = NewReport();
    // Reading the paper code makes the report consult the printer, and the printer name read
    // afterwards is the default printer's own.
    EXPECT_EQ(letter->paperSizeCode(), 1);
    Variant name{};
    ASSERT_EQ(GetValue(letter, KPM_REPORT_PRINTER_NAME, &name), 0);
    EXPECT_EQ(BstrView(name.bstrVal), u"Office");
    VariantClear(&name);
    EXPECT_EQ(letter->paperOrientation(), 1);
    // Changing the fake's capabilities only affects reports made after the change; the first
    // report is not read again here.
    caps.defaultMedia = "custom_1";
    caps.orientationDefault = 4;
    printers_->SetCapabilities("Office", caps);
    ReportObject* odd = NewReport();
    // With orientation default 4 the report reads orientation 2. The unlisted 10000 × 15000 media
    // becomes code 256 with 1000 × 1500 tenths of a millimetre, a tenth of the media figures.
    EXPECT_EQ(odd->paperOrientation(), 2);
    EXPECT_EQ(odd->paperSizeCode(), 256);
    EXPECT_EQ(odd->paperWidth(), 1000);
    EXPECT_EQ(odd->paperLength(), 1500);
}

// The default printer is asked only when the report's paper is first needed, and only for a
// report whose host has chosen none of paper, orientation and printer name.
TEST_F(ReportTest, DefaultPrinterAskedOnlyWhenThePaperIsNeededAndUnset) {
    printers_->SetPrinters({{"Office", "m", "u", true}});
    PrinterCapabilities caps;
    caps.media = {{"jis_b5_182x257mm", "B5", 18200, 25700}};
    caps.defaultMedia = "jis_b5_182x257mm";
    caps.orientationDefault = 4;
    printers_->SetCapabilities("Office", caps);
    // The printer-name case refers to this Bstr from inside the const table, so it is freed only
    // after the loop.
    Bstr laser = BstrAllocView(u"Laser");
    // Designated initializers leave putId at 0 in the first case, so that case makes no put.
    // `asked` counts the default-printer questions from NewReport to the end of the case.
    struct Case {
        const char* why;
        int32_t putId = 0;  // 0: no put
        Variant value{};
        int32_t putCode = 0;
        int asked = 0;  // questions for the default printer, by the end
        int16_t code, width, orientation;
        const char16_t* printer;  // property 5027 as read last
    };
    // B5 media of 18200 × 25700 hundredths becomes code 13 with width 1820, and orientation
    // default 4 reads as 2. Any accepted put of paper, orientation or name counts as the host's
    // choice: no question is asked and the other fields keep the report's defaults. A refused put
    // is no choice. A length put asks first because checking it needs the current paper, and it is
    // still refused because code 13 is not the user size.
    const Case cases[] = {
        {.why = "nothing set: the first read takes B5 landscape",
         .asked = 1,
         .code = 13,
         .width = 1820,
         .orientation = 2,
         .printer = u"Office"},
        {.why = "paper set",
         .putId = KPM_REPORT_PAPER_SIZE,
         .value = VariantI2(12),
         .code = 12,
         .width = 2570,
         .orientation = 1,
         .printer = nullptr},
        {.why = "orientation alone set",
         .putId = KPM_REPORT_PAPER_ORIENTATION,
         .value = VariantI2(2),
         .code = 9,
         .width = 2100,
         .orientation = 2,
         .printer = nullptr},
        {.why = "printer name set",
         .putId = KPM_REPORT_PRINTER_NAME,
         .value = VariantBstr(laser),
         .code = 9,
         .width = 2100,
         .orientation = 1,
         .printer = u"Laser"},
        {.why = "a refused paper is no choice",
         .putId = KPM_REPORT_PAPER_SIZE,
         .value = VariantI2(300),
         .putCode = rc::kOutOfRange,
         .asked = 1,
         .code = 13,
         .width = 1820,
         .orientation = 2,
         .printer = u"Office"},
        {.why = "a length depends on the default paper: asked before the put",
         .putId = KPM_REPORT_PAPER_LENGTH,
         .value = VariantI4(10000),
         .putCode = rc::kPaperNotInList,
         .asked = 1,
         .code = 13,
         .width = 1820,
         .orientation = 2,
         .printer = u"Office"},
    };
    // Each case gets a new report. `before` is taken first because the printer service keeps
    // counting across cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const int before = printers_->DefaultCalls();
        ReportObject* report = NewReport();
        // Creating the report must not consult the printer; only the reads below may.
        EXPECT_EQ(printers_->DefaultCalls(), before) << "attaching asks nothing";
        if (c.putId != 0) {
            EXPECT_EQ(Put(report, c.putId, c.value), c.putCode);
        }
        // This first read is where an unset report asks. The reads after it must reuse the answer,
        // which the count check at the end enforces.
        EXPECT_EQ(report->paperSizeCode(), c.code);
        EXPECT_EQ(report->paperOrientation(), c.orientation);
        Variant name{};
        ASSERT_EQ(GetValue(report, KPM_REPORT_PRINTER_NAME, &name), 0);
        // A null name and a null expected printer both compare as the empty u16string, so "no
        // printer name" is checked without dereferencing null.
        EXPECT_EQ(
            name.bstrVal == nullptr ? std::u16string() : std::u16string(BstrView(name.bstrVal)),
            c.printer == nullptr ? std::u16string() : std::u16string(c.printer));
        VariantClear(&name);
        EXPECT_EQ(report->paperWidth(), c.width);
        EXPECT_EQ(printers_->DefaultCalls() - before, c.asked) << "asked once at most";
    }
    BstrFree(laser);

    // Without a default printer the report keeps its own defaults, and is not asked again at
    // every read.
    printers_->SetPrinters({});
    // With no printers installed the question gets no answer. The two reads after NewReport must
    // cost only one question, so the failed answer is remembered.
    const int before = printers_->DefaultCalls();
    ReportObject* lonely = NewReport();
    EXPECT_EQ(lonely->paperSizeCode(), 9);
    EXPECT_EQ(lonely->paperLength(), 2970);
    EXPECT_EQ(printers_->DefaultCalls() - before, 1);
}

TEST_F(ReportTest, InvokeTables) {
    ReportObject* report = NewReport();
    // layer() counts from 0. The Layer method refuses 0 and 6 and Count reads 5, so the method's
    // numbers run from 1 to 5.
    LayerCollection& layers = report->layers();
    LayerObject& layer = layers.layer(0);
    ObjectCollection& objects = layer.objects();
    struct Case {
        const char* why;
        ScriptableObject* object;
        int32_t id;
        int32_t kind;
        std::vector<Variant> args;
        int32_t code;
    };
    // Each case calls Invoke directly with a member id, a call kind and its arguments. A kind of 3
    // always answers kBadArgument. Puts to read-only members, method calls to properties and ids a
    // table does not serve answer kUnknownMember. Argument errors answer kBadArgument, kOutOfRange
    // or kNoSuchObject depending on the member, so each code is pinned case by case.
    const std::vector<Case> cases = {
        {"report: unknown method", report, 15999, kInvokeMethod, {}, rc::kUnknownMember},
        {"report: bad kind", report, 5002, 3, {}, rc::kBadArgument},
        {"report: Draw with seven",
         report,
         KPM_REPORT_DRAW,
         kInvokeMethod,
         {VariantDispatch(nullptr), VariantUI4(0), VariantUI4(0), VariantI4(0), VariantI4(0),
          VariantI4(0), VariantI4(0)},
         rc::kBadArgument},
        {"report: IsDirty", report, KPM_REPORT_IS_DIRTY, kInvokeMethod, {}, rc::kFailed},
        {"report: Save without a name",
         report,
         KPM_REPORT_SAVE,
         kInvokeMethod,
         {VariantBstr(nullptr), VariantBool(true)},
         rc::kSaveWithoutName},
        {"layers: Count put",
         &layers,
         KPM_LAYER_COLLECTION_COUNT,
         kInvokePut,
         {VariantUI2(5)},
         rc::kUnknownMember},
        {"layers: Layer 0",
         &layers,
         KPM_LAYER_COLLECTION_LAYER,
         kInvokeMethod,
         {VariantUI2(0)},
         rc::kOutOfRange},
        {"layers: Layer 6",
         &layers,
         KPM_LAYER_COLLECTION_LAYER,
         kInvokeMethod,
         {VariantUI2(6)},
         rc::kOutOfRange},
        {"layers: Layer wrong type",
         &layers,
         KPM_LAYER_COLLECTION_LAYER,
         kInvokeMethod,
         {VariantI4(1)},
         rc::kBadArgument},
        {"layers: ClearData is not served", &layers, 16002, kInvokeMethod, {}, rc::kUnknownMember},
        {"layers: kind 3", &layers, 6001, 3, {}, rc::kBadArgument},
        {"layer: ZOder 6", &layer, KPM_LAYER_Z_ODER, kInvokePut, {VariantUI2(6)}, rc::kOutOfRange},
        {"layer: ZOder wrong type",
         &layer,
         KPM_LAYER_Z_ODER,
         kInvokePut,
         {VariantI4(1)},
         rc::kUnknownMember},
        {"layer: Objects put",
         &layer,
         KPM_LAYER_OBJECTS,
         kInvokePut,
         {VariantDispatch(nullptr)},
         rc::kUnknownMember},
        {"layer: method", &layer, KPM_LAYER_VISIBLE, kInvokeMethod, {}, rc::kUnknownMember},
        {"layer: kind 3", &layer, 7003, 3, {}, rc::kBadArgument},
        {"objects: get", &objects, KPM_OBJECT_COLLECTION_COUNT, kInvokeGet, {}, rc::kUnknownMember},
        {"objects: kind 3", &objects, 18007, 3, {}, rc::kBadArgument},
        {"objects: group not an object",
         &objects,
         KPM_OBJECT_COLLECTION_COUNT,
         kInvokeMethod,
         {VariantDispatch(report)},
         rc::kBadArgument},
        {"objects: no such name",
         &objects,
         KPM_OBJECT_COLLECTION_OBJECT,
         kInvokeMethod,
         {VariantDispatch(nullptr), VariantBstr(nullptr)},
         rc::kNoSuchObject},
        {"objects: list kind 3",
         &objects,
         KPM_OBJECT_COLLECTION_GET_OBJECT_LIST,
         kInvokeMethod,
         {VariantDispatch(nullptr), VariantUI2(3)},
         rc::kBadArgument},
        {"objects: position 1 of none",
         &objects,
         KPM_OBJECT_COLLECTION_OBJECT_AT,
         kInvokeMethod,
         {VariantDispatch(nullptr), VariantUI4(1)},
         rc::kNoSuchObject},
    };
    for (const Case& c : cases) {
        // The table is const while InvokeArgs takes a non-const pointer to the arguments, so each
        // case copies them.
        std::vector<Variant> args = c.args;
        InvokeArgs invokeArgs{args.data(), static_cast<uint32_t>(args.size())};
        Variant result{};
        EXPECT_EQ(c.object->Invoke(c.id, c.kind, &invokeArgs, &result), c.code) << c.why;
    }
    // An item is added so that the type-info loop covers a drawn object as well as the report and
    // the three collections.
    ItemObject* item = Add(report, 1, ctrlclass::kBox, u"Box", {0, 0, 1, 1});
    for (ScriptableObject* object :
         std::initializer_list<ScriptableObject*>{report, &layers, &layer, &objects, item}) {
        // GetTypeInfo must succeed and hand back a ClassInfo, which the test releases.
        ClassInfo* info = nullptr;
        EXPECT_EQ(object->GetTypeInfo(&info), 0);
        EXPECT_NE(info, nullptr);
        if (info != nullptr) info->Release();
    }
    Variant count{};
    // The layer collection's Count reads back as an unsigned 16-bit 5, one per layer.
    ASSERT_EQ(GetValue(&layers, KPM_LAYER_COLLECTION_COUNT, &count), 0);
    EXPECT_EQ(count.vt, VT_UI2);
    EXPECT_EQ(count.uiVal, 5);
}

TEST_F(ReportTest, ObjectMembersAndNames) {
    ReportObject* report = NewReport();
    // Add takes the layer number, class, name and rectangle, and optionally a parent group. M is
    // created as a member of G.
    ItemObject* a = Add(report, 1, ctrlclass::kText, u"A", {0, 0, 1000, 1000});
    ItemObject* g = Add(report, 1, ctrlclass::kGroup, u"G", {0, 0, 5000, 5000});
    ItemObject* m = Add(report, 1, ctrlclass::kBox, u"M", {10, 10, 20, 20}, g);
    ObjectCollection& objects = Objects(report, 1);
    // Find resolves dotted paths level by level: "G.M" is member M of group G, and an unknown
    // member under a known group gives null.
    EXPECT_EQ(objects.Find(u"G.M", nullptr), m);
    EXPECT_EQ(objects.Find(u"G", nullptr), g);
    EXPECT_EQ(objects.Find(u"G.X", nullptr), nullptr);
    ItemObject* notGroup = nullptr;
    // Create with a parent that is not a group fails with kNotAGroup and leaves the out pointer
    // null.
    EXPECT_EQ(objects.Create(a, ctrlclass::kBox, {0, 0, 1, 1}, &notGroup, 0), rc::kNotAGroup);
    EXPECT_EQ(notGroup, nullptr);

    struct Case {
        const char* why;
        int32_t id;
        Variant value;
        int32_t code;
    };
    Bstr dotted = BstrAllocView(u"a.b"), empty = BstrAllocView(u""), taken = BstrAllocView(u"G"),
         same = BstrAllocView(u"A");
    // All these puts go to A. A name with a dot and an empty name are refused as bad names, and
    // another object's name on the level is refused as taken. A's own name is accepted as no
    // clash.
    const Case cases[] = {
        {"name with a dot", KPM_DRAWING_OBJECT_NAME, VariantBstr(dotted), rc::kBadName},
        {"empty name", KPM_DRAWING_OBJECT_NAME, VariantBstr(empty), rc::kBadName},
        {"a sibling's name", KPM_DRAWING_OBJECT_NAME, VariantBstr(taken), rc::kNameTaken},
        {"its own name", KPM_DRAWING_OBJECT_NAME, VariantBstr(same), 0},
        {"top beyond the limit", 9004,
         [] {
             Variant v{};
             v.vt = VT_DECIMAL;
             v.lVal = 200001;  // 20,000,100 internal units
             return v;
         }(),
         rc::kOutOfRange},
        {"DrawObject put", KPM_DRAWING_OBJECT_DRAW_OBJECT, VariantDispatch(nullptr),
         rc::kUnknownMember},
        {"edge of the wrong type", KPM_DRAWING_OBJECT_LEFT, VariantI4(1), rc::kBadArgument},
    };
    // Each case names itself on failure; the Bstrs are freed only after all puts, since the table
    // refers to them.
    for (const Case& c : cases) EXPECT_EQ(Put(a, c.id, c.value), c.code) << c.why;
    for (Bstr s : {dotted, empty, taken, same}) BstrFree(s);
    // A renamed object is found under its new name only, in its place of the name order, and
    // a refused rename leaves it under the old one.
    Bstr last = BstrAllocView(u"Z"), first = BstrAllocView(u"0"), member = BstrAllocView(u"N");
    // The order of renames matters: A moves to "Z" first, so G can then take "0", and A's later
    // attempt at "0" clashes.
    ASSERT_EQ(Put(a, KPM_DRAWING_OBJECT_NAME, VariantBstr(last)), 0);
    ASSERT_EQ(Put(m, KPM_DRAWING_OBJECT_NAME, VariantBstr(member)), 0);
    ASSERT_EQ(Put(g, KPM_DRAWING_OBJECT_NAME, VariantBstr(first)), 0);
    EXPECT_EQ(Put(a, KPM_DRAWING_OBJECT_NAME, VariantBstr(first)), rc::kNameTaken);
    for (Bstr s : {last, first, member}) BstrFree(s);
    struct Lookup {
        const char16_t* name;
        ItemObject* found;
        const char* why;
    };
    const Lookup lookups[] = {
        {.name = u"Z", .found = a, .why = "new name, last in order"},
        {.name = u"A", .found = nullptr, .why = "old name"},
        {.name = u"0", .found = g, .why = "new group name, first in order"},
        {.name = u"G", .found = nullptr, .why = "old group name"},
        {.name = u"0.N", .found = m, .why = "renamed member of the renamed group"},
        {.name = u"0.M", .found = nullptr, .why = "old member name"},
        {.name = u"G.N", .found = nullptr, .why = "member under the old group name"},
    };
    // The old names must no longer resolve. This holds for the member too, both under its old name
    // and under its group's old name.
    for (const Lookup& l : lookups) EXPECT_EQ(objects.Find(l.name, nullptr), l.found) << l.why;
    // The old names back for the rest of the test.
    for (auto [object, name] : {std::pair{a, u"A"}, {g, u"G"}, {m, u"M"}}) {
        Bstr back = BstrAllocView(name);
        ASSERT_EQ(Put(object, KPM_DRAWING_OBJECT_NAME, VariantBstr(back)), 0);
        BstrFree(back);
    }
    // Top reads as VT_DECIMAL, with lVal 0 for A placed at the origin.
    Variant top{};
    ASSERT_EQ(GetValue(a, KPM_DRAWING_OBJECT_TOP, &top), 0);
    EXPECT_EQ(top.vt, VT_DECIMAL);
    EXPECT_EQ(top.lVal, 0);
    Variant z{};
    z.vt = VT_I2;
    z.iVal = 2;
    // ChangeZOrder takes a VT_I2 argument, and 2 is refused here as out of range.
    InvokeArgs args{&z, 1};
    Variant result{};
    EXPECT_EQ(a->Invoke(KPM_DRAWING_OBJECT_CHANGE_Z_ORDER, kInvokeMethod, &args, &result),
              rc::kOutOfRange);

    // Two new objects of one base name take consecutive numbers of the shared counter.
    ItemObject* t1 = nullptr;
    ItemObject* t2 = nullptr;
    // Create with a null parent puts the object on the collection's own level and names it from
    // its class. Both names are read only after the second creation, and the second takes the
    // number after the first.
    ASSERT_EQ(objects.Create(nullptr, ctrlclass::kText, {0, 0, 1, 1}, &t1, 0), 0);
    ASSERT_EQ(objects.Create(nullptr, ctrlclass::kText, {0, 0, 1, 1}, &t2, 0), 0);
    std::u16string n1, n2;
    t1->GetNameString(&n1);
    t2->GetNameString(&n2);
    EXPECT_EQ(n1, u"Text3");
    EXPECT_EQ(n2, u"Text4");

    // Closing a group deletes its members with it.
    EXPECT_EQ(g->Invoke(KPM_DRAWING_OBJECT_CLOSE, kInvokeMethod, nullptr, &result), 0);
    EXPECT_EQ(objects.Find(u"G", nullptr), nullptr);
    // Count takes a group argument, and null counts the collection's own level. After the close
    // that level holds A, Text3 and Text4, hence 3.
    Variant group = VariantDispatch(nullptr);
    InvokeArgs countArgs{&group, 1};
    ASSERT_EQ(objects.Invoke(KPM_OBJECT_COLLECTION_COUNT, kInvokeMethod, &countArgs, &result), 0);
    EXPECT_EQ(result.uiVal, 3);
}

// A level of 100,000 objects: Count and SelectedCount keep their 16-bit type and say 65,535
// past it (never the size cut to its low bits), while ObjectAt and the lists reach every object.
// A list is a block the host reads and frees through the exported C entries; one it has not
// freed goes with its application, whose end leaves the handle bad, never a crash.
TEST_F(ReportTest, CountsSaturateAndListsAreTheHostsToFree) {
    // UseFakes switches the fixture to fake controls, so objects of kFakePlain can be made in the
    // 100,000s.
    UseFakes() = true;
    ReportObject* report = NewReport();
    ObjectCollection& objects = Objects(report, 1);
    std::vector<ItemObject*> made;
    // `call` wraps Invoke as a method call. The argument vector is a by-value parameter, so its
    // data pointer stays valid through the call.
    auto call = [&](int32_t member, std::vector<Variant> args, Variant* result) {
        InvokeArgs invokeArgs{args.data(), uint32_t(args.size())};
        return objects.Invoke(member, kInvokeMethod, &invokeArgs, result);
    };
    const struct {
        size_t objects;
        uint16_t count;
    } rows[] = {
        {.objects = 65534, .count = 65534},
        {.objects = 65535, .count = 65535},
        {.objects = 65536, .count = 65535},
        {.objects = 100000, .count = 65535},
    };
    for (const auto& row : rows) {
        while (made.size() < row.objects) {
            ItemObject* o = nullptr;
            ASSERT_EQ(objects.Create(nullptr, kFakePlain, {0, 0, 10, 10}, &o, 0), 0);
            made.push_back(o);
        }
        Variant result{};
        ASSERT_EQ(call(KPM_OBJECT_COLLECTION_COUNT, {VariantDispatch(nullptr)}, &result), 0);
        EXPECT_EQ(result.vt, VT_UI2);
        EXPECT_EQ(result.uiVal, row.count) << row.objects << " objects";
        // SelectAll selects the whole level, so SelectedCount meets the same cap as Count.
        ASSERT_EQ(call(KPM_OBJECT_COLLECTION_SELECT_ALL, {VariantDispatch(nullptr)}, &result), 0);
        ASSERT_EQ(call(KPM_OBJECT_COLLECTION_SELECTED_COUNT, {VariantDispatch(nullptr)}, &result),
                  0);
        EXPECT_EQ(result.vt, VT_UI2);
        EXPECT_EQ(result.uiVal, row.count) << row.objects << " selected";
    }
    Variant last{};
    // ObjectAt counts from 1, so position 100000 is the last object made, beyond the 16-bit range
    // that Count reports.
    ASSERT_EQ(call(KPM_OBJECT_COLLECTION_OBJECT_AT, {VariantDispatch(nullptr), VariantUI4(100000)},
                   &last),
              0);
    EXPECT_EQ(last.pdispVal, static_cast<ScriptableObject*>(made.back()));

    // The drawing order, read through the host's entries, every object and a null after them.
    Variant list{};
    // List kind 2 is the drawing order. The result is a VT_UI4 handle to a global block, which the
    // host must lock to read.
    ASSERT_EQ(call(KPM_OBJECT_COLLECTION_GET_OBJECT_LIST, {VariantDispatch(nullptr), VariantUI2(2)},
                   &list),
              0);
    EXPECT_EQ(list.vt, VT_UI4);
    // The block holds each object's ScriptableObject pointer, in creation order here, followed by
    // a null.
    auto* const* entries = static_cast<void* const*>(QzsGlobalLock(list.ulVal));
    ASSERT_NE(entries, nullptr);
    size_t same = 0;
    for (size_t i = 0; i < made.size(); ++i) {
        // Counting matches instead of checking each entry keeps one wrong entry from producing up
        // to 100,000 failure messages.
        same += entries[i] == static_cast<void*>(static_cast<ScriptableObject*>(made[i]));
    }
    EXPECT_EQ(same, made.size());
    EXPECT_EQ(entries[made.size()], nullptr);
    // Unlock answers 0 once no lock is left. Free answers 0 on success and the handle itself on
    // failure, so a second free returns the handle and a later lock returns null.
    EXPECT_EQ(QzsGlobalUnlock(list.ulVal), 0) << "no lock left";
    EXPECT_EQ(QzsGlobalFree(list.ulVal), 0u);
    EXPECT_EQ(QzsGlobalFree(list.ulVal), list.ulVal) << "freed twice";
    EXPECT_EQ(QzsGlobalLock(list.ulVal), nullptr);
    // Unlocking handle 0 answers 0 rather than failing.
    EXPECT_EQ(QzsGlobalUnlock(0), 0);

    // Lists the host keeps past its application's end.
    Variant kept{}, selected{};
    // Two lists the host never frees: kind 1 of the level's objects and kind 3 of its selection.
    // The selection list is also left locked.
    ASSERT_EQ(call(KPM_OBJECT_COLLECTION_GET_OBJECT_LIST, {VariantDispatch(nullptr), VariantUI2(1)},
                   &kept),
              0);
    ASSERT_EQ(call(KPM_OBJECT_COLLECTION_GET_SELECTED_LIST,
                   {VariantDispatch(nullptr), VariantUI2(3)}, &selected),
              0);
    ASSERT_NE(QzsGlobalLock(selected.ulVal), nullptr);  // still locked at the end
    // Release answers 0 because this was the application's last reference. app_ is cleared because
    // the object is gone.
    EXPECT_EQ(app_->Release(), 0);
    app_ = nullptr;
    // Each handle went with the application: lock gives null, unlock gives 0, and free reports
    // failure by returning the handle.
    for (uint32_t handle : {kept.ulVal, selected.ulVal}) {
        EXPECT_EQ(QzsGlobalLock(handle), nullptr);
        EXPECT_EQ(QzsGlobalUnlock(handle), 0);
        EXPECT_EQ(QzsGlobalFree(handle), handle) << "freed with its application";
    }
}

TEST_F(ReportTest, SelectionStateCodesAndHitTestCycle) {
    UseFakes() = true;
    ReportObject* report = NewReport();
    ItemObject* a = Add(report, 1, kFakePlain, u"A", {0, 0, 100, 100});
    ItemObject* b = Add(report, 1, kFakePlain, u"B", {0, 0, 100, 100});
    ItemObject* c = Add(report, 1, kFakePlain, u"C", {0, 0, 100, 100});
    // `state` reads the state code that the engine set on the fake control behind an object.
    auto state = [](ItemObject* o) { return static_cast<FakeControl*>(o->control())->state(); };
    // Selecting A alone makes it the sole selection. Adding B moves both to the not-sole state,
    // and deselecting A brings B back to sole, so the other selected control is updated whenever
    // the count passes through one.
    ASSERT_EQ(Put(a, KPM_DRAWING_OBJECT_SELECTED, VariantBool(true)), 0);
    EXPECT_EQ(state(a), kStateSoleSelected);
    ASSERT_EQ(Put(b, KPM_DRAWING_OBJECT_SELECTED, VariantBool(true)), 0);
    EXPECT_EQ(state(a), kStateNotSoleSelected);
    EXPECT_EQ(state(b), kStateNotSoleSelected);
    ASSERT_EQ(Put(a, KPM_DRAWING_OBJECT_SELECTED, VariantBool(false)), 0);
    EXPECT_EQ(state(b), kStateSoleSelected);

    // Stacked objects: the top one, then with it as start the one below, and so round.
    ObjectCollection& objects = Objects(report, 1);
    // `hit` asks HitTest at point (50, 50) on the level (null group), beginning after `start`; all
    // three objects cover that point.
    auto hit = [&](ItemObject* start) {
        Variant args[] = {VariantDispatch(nullptr), VariantDispatch(start), VariantI4(50),
                          VariantI4(50)};
        InvokeArgs invokeArgs{args, 4};
        Variant result{};
        EXPECT_EQ(
            objects.Invoke(KPM_OBJECT_COLLECTION_HIT_TEST, kInvokeMethod, &invokeArgs, &result), 0);
        return static_cast<ScriptableObject*>(result.pdispVal);
    };
    // C, the last added, is on top. Each call starting from the previous answer gives the next one
    // down, and after A the search wraps back to C.
    EXPECT_EQ(hit(nullptr), c);
    EXPECT_EQ(hit(c), b);
    EXPECT_EQ(hit(b), a);
    EXPECT_EQ(hit(a), c);
}

TEST_F(ReportTest, LayerOrders) {
    ReportObject* report = NewReport();
    LayerCollection& layers = report->layers();
    // `orders` reads order() of the five layers, indexed from 0.
    auto orders = [&] {
        std::vector<int> o;
        for (int i = 0; i < 5; ++i) o.push_back(layers.layer(i).order());
        return o;
    };
    // Moving index 4, which has order 5, to order 1 shifts orders 1 to 4 up by one: {1,2,3,4,5}
    // becomes {2,3,4,5,1}.
    ASSERT_EQ(Put(&layers.layer(4), KPM_LAYER_Z_ODER, VariantUI2(1)), 0);
    EXPECT_EQ(orders(), (std::vector<int>{2, 3, 4, 5, 1}));
    // Putting it back at 5 restores {1,2,3,4,5}. Moving index 0 to 5 then shifts orders 2 to 5
    // down by one, giving {5,1,2,3,4}.
    ASSERT_EQ(Put(&layers.layer(4), KPM_LAYER_Z_ODER, VariantUI2(5)), 0);
    ASSERT_EQ(Put(&layers.layer(0), KPM_LAYER_Z_ODER, VariantUI2(5)), 0);
    EXPECT_EQ(orders(), (std::vector<int>{5, 1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------------------------
// Drawing

struct Recorded {
    // The payload of each comment record, without its record header.
    std::vector<std::vector<uint8_t>> comments;
    // The type of every record, in recording order.
    std::vector<uint32_t> types;
};

// Enumerate walks an EMF byte buffer record by record. The callback always returns true, so the
// walk never stops early, and EXPECT_TRUE checks that the buffer parsed.
Recorded Enumerate(const std::vector<uint8_t>& emf) {
    Recorded r;
    EXPECT_TRUE(EnumEnhMetaFile(emf, [&](const EmfRecord& record) {
        r.types.push_back(record.type);
        if (record.type == 70) {  // GDICOMMENT: size, type, count, data
            uint32_t count = 0;
            // The data count is read from byte 8 of the record, and the data copied from byte 12,
            // so each kept comment is exactly its announced bytes.
            std::memcpy(&count, record.bytes.data() + 8, 4);
            r.comments.emplace_back(record.bytes.begin() + 12, record.bytes.begin() + 12 + count);
        }
        return true;
    }));
    return r;
}

// Every DrawTest starts from one scene. A and B sit on layer 1 with B hidden, and group G holds M.
// H sits on layer 2, whose layer (index 1) is hidden. A and G are selected. The flag cases below
// are read against this scene.
class DrawTest : public ReportTest {
  protected:
    void SetUp() override {
        ReportTest::SetUp();
        UseFakes() = true;
        report_ = NewReport();
        a_ = Add(report_, 1, kFakePlain, u"A", {0, 0, 100, 100});
        b_ = Add(report_, 1, kFakePlain, u"B", {0, 0, 100, 100});
        g_ = Add(report_, 1, kFakeGroup, u"G", {0, 0, 1000, 1000});
        Add(report_, 1, kFakePlain, u"M", {0, 0, 10, 10}, g_);
        Add(report_, 2, kFakePlain, u"H", {0, 0, 10, 10});
        b_->SetVisibleFlag(0);
        report_->layers().layer(1).SetVisible(0);
        EXPECT_EQ(Put(a_, KPM_DRAWING_OBJECT_SELECTED, VariantBool(true)), 0);
        EXPECT_EQ(Put(g_, KPM_DRAWING_OBJECT_SELECTED, VariantBool(true)), 0);
    }

    // Draws onto a recorder with flags; the draws logged and the recording.
    Recorded Draw(uint32_t flags, int32_t* code, int32_t* depth) {
        // The fake control's draw log is cleared so that each call sees only its own pass.
        Script().draws.clear();
        // The reference device of 794 × 1123 pixels at 96 dpi also gives the Draw area below. The
        // recorder is built on it with no bounds and an empty description.
        InfoDc reference(DeviceInfo::ForPixels(794, 1123, 96, kDtRasPrinter));
        EmfRecorder recorder(reference.device(), std::nullopt, u"");
        *code =
            report_->Draw(nullptr, recorder.handle(), reference.handle(), 0, 0, 794, 1123, flags);
        *depth = recorder.GetSaveDepth();
        return Enumerate(recorder.Close());
    }

    ReportObject* report_ = nullptr;
    ItemObject* a_ = nullptr;
    ItemObject* b_ = nullptr;
    ItemObject* g_ = nullptr;
};

TEST_F(DrawTest, FlagsMatrix) {
    struct Case {
        uint32_t flags;
        std::vector<std::string> draws;
    };
    // Log entries are name:flags in hex, as each control was asked. Flags 0 and 0x80000000 ask no
    // object. With 1, hidden B and layer-2 H are skipped, and a selection pass follows for A and G
    // with a000. With 0x1001, B is drawn too and the selection pass uses b000. With 0x10001001, B
    // receives only 1000. 0x20000000 starts with H and includes every hidden object, with no
    // selection pass. 0x08002001 reaches controls as 8000001, without the 0x2000 bit.
    const Case cases[] = {
        {0, {}},
        {0x80000000, {}},
        {1, {"A:1", "G:1", "M:1", "A:a000", "G:a000"}},
        {0x1001, {"A:1001", "B:1001", "G:1001", "M:1001", "A:b000", "G:b000"}},
        {0x10001001,
         {"A:10001001", "B:1000", "G:10001001", "M:10001001", "A:1000b000", "G:1000b000"}},
        {0x20000000, {"H:20000000", "A:20000000", "B:20000000", "G:20000000", "M:20000000"}},
        {0x08002001, {"A:8000001", "G:8000001", "M:8000001"}},
    };
    for (const Case& c : cases) {
        int32_t code = -1, depth = -1;
        const Recorded r = Draw(c.flags, &code, &depth);
        EXPECT_EQ(code, 0) << std::hex << c.flags;
        EXPECT_EQ(Script().draws, c.draws) << std::hex << c.flags;
        EXPECT_EQ(depth, 0) << std::hex << c.flags;
        // Only 0x08002001 records comments: a mark per layer from 5 down to 1, then begin and end
        // around each object, with M's pair nested inside G's.
        if (c.flags == 0x08002001) {
            std::vector<std::string> marks;
            for (const auto& comment : r.comments) {
                uint32_t kind = 0;
                uint16_t n = 0;
                // Each comment starts with its kind in 4 bytes. In a layer mark, the 16-bit value
                // at byte 6 is the layer number.
                std::memcpy(&kind, comment.data(), 4);
                std::memcpy(&n, comment.data() + 6, 2);
                if (kind == kLayerMark) marks.push_back("L" + std::to_string(n));
                if (kind == kObjectBegins) marks.push_back("begin");
                if (kind == kObjectEnds) marks.push_back("end");
            }
            EXPECT_EQ(marks, (std::vector<std::string>{"L5", "L4", "L3", "L2", "L1", "begin", "end",
                                                       "begin", "begin", "end", "end"}));
        } else {
            EXPECT_TRUE(r.comments.empty()) << std::hex << c.flags;
        }
        // The background step fills the page white and the rest in its colour.
        const bool painted = std::count(r.types.begin(), r.types.end(), 39u) >= 2;  // brushes
        // Two or more records of this type mean the page and the rest were both filled. Of these
        // flag words only 0x80000000 does so, and it asks no object.
        EXPECT_EQ(painted, c.flags == 0x80000000) << std::hex << c.flags;
    }
}

TEST_F(DrawTest, WithoutADrawingContextTheLayersStillRun) {
    // A page prepared before any device exists passes no context: the objects are still asked,
    // only the background step refuses.
    Script().draws.clear();
    // With context 0 and flag 0x20000000 all five objects are still asked, hidden ones included,
    // and the call succeeds.
    EXPECT_EQ(report_->Draw(nullptr, 0, 0, 0, 0, 10, 10, 0x20000000), 0);
    EXPECT_EQ(Script().draws.size(), 5u);
    Script().draws.clear();
    // Adding 0x80000000 brings in the background step, which fails without a context. The objects
    // were asked all the same, starting with A.
    EXPECT_EQ(report_->Draw(nullptr, 0, 0, 0, 0, 10, 10, 0x80000001), rc::kBadArgument);
    EXPECT_EQ(Script().draws.front(), "A:80000001") << "the flags pass on as given";
}

TEST_F(DrawTest, DataShorterThanAnnouncedIsRefusedOnSaveAndWhenRecording) {
    // saveShort makes A's fake control hand back less data than it announces.
    Script().saveShort[u"A"] = true;
    int32_t code = 0, depth = -1;
    Draw(0x08002001, &code, &depth);
    // Recording with 0x08002001 needs each object's data. A's short data fails the call with
    // kControlSaveFailed and A is not drawn, while G and M still are.
    EXPECT_EQ(code, rc::kControlSaveFailed);
    EXPECT_EQ(Script().draws, (std::vector<std::string>{"G:8000001", "M:8000001"}))
        << "A is not drawn";
    char pattern[] = "/tmp/kpshortXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The target sits in a fresh directory, so the checks below can see that neither the file nor
    // a temporary was left by the failed save.
    const std::string target = std::string(pattern) + "/short.kp";
    Bstr name = BstrFromUtf8(target);
    EXPECT_EQ(report_->Save(name, true), rc::kControlSaveFailed);
    BstrFree(name);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::is_empty(pattern)) << "no temporary left";
    std::filesystem::remove_all(pattern);
}

TEST_F(DrawTest, ObjectDataInChunks) {
    struct Case {
        uint32_t size;
        std::vector<size_t> lengths;  // of the comments of object A
    };
    // A's data goes out in comments of at most 65280 bytes, counting a 42-byte head and a closing
    // zero byte. 42 + 65237 + 1 = 65280, so 65237 bytes fit one comment, followed by a 43-byte
    // end. One byte more no longer fits: a 43-byte begin, two chunks of 65280 and a 43-byte end.
    // Size 0 leaves the 43-byte begin and end alone.
    const Case cases[] = {
        {65237, {65280, 43}},
        {65238, {43, 65280, 65280, 43}},
        {0, {43, 43}},
    };
    for (const Case& c : cases) {
        Script().size[u"A"] = c.size;
        int32_t code = -1, depth = -1;
        // G's fake is told to answer 0 in every case, so the comments after A's come from a
        // successful group draw.
        Script().drawAnswer[u"G"] = 0;
        const Recorded r = Draw(0x08002001, &code, &depth);
        // Layer marks are skipped, and collection stops after as many comments as the case
        // expects, so the comments of G and M are not compared.
        std::vector<size_t> lengths;
        for (const auto& comment : r.comments) {
            uint32_t kind = 0;
            std::memcpy(&kind, comment.data(), 4);
            if (kind == kLayerMark) continue;
            lengths.push_back(comment.size());
            if (lengths.size() == c.lengths.size()) break;
        }
        EXPECT_EQ(lengths, c.lengths) << c.size;
        if (c.size == 65237) {
            // One comment: the first 42 bytes of the mark, the data, then a zero byte.
            const auto& one = r.comments[5];
            uint16_t chunks = 0;
            uint32_t size = 0;
            std::memcpy(&chunks, one.data() + 4, 2);
            std::memcpy(&size, one.data() + 38, 4);
            EXPECT_EQ(chunks, 1);
            EXPECT_EQ(size, 65237u);
            EXPECT_EQ(one[42], 1) << "data starts after 42 bytes";
            EXPECT_EQ(one.back(), 0);
        }
    }
}

TEST_F(DrawTest, OutlineWhenTheControlCannotDrawAndAFaultStopsThePass) {
    // kNotImplemented from A's control makes the engine draw an outline in its place, and the call
    // still succeeds.
    Script().drawAnswer[u"A"] = rc::kNotImplemented;
    int32_t code = -1, depth = -1;
    Recorded r = Draw(1, &code, &depth);
    EXPECT_EQ(code, 0);
    // Record types 4 and 87 are counted together. Two are expected, one for each pass in which A
    // is drawn under flag 1.
    EXPECT_EQ(std::count(r.types.begin(), r.types.end(), 4u) +
                  std::count(r.types.begin(), r.types.end(), 87u),
              2)
        << "an outline in the pass and one in the selection pass";
    Script().drawAnswer[u"A"] = 99;  // throws
    r = Draw(1, &code, &depth);
    // The thrown fault ends the call with kBadPointer. A is drawn first, so the log holds only its
    // two calls, and the depth check shows that state saved before the fault was restored.
    EXPECT_EQ(code, rc::kBadPointer);
    EXPECT_EQ(Script().draws, (std::vector<std::string>{"A:1", "A:a000"}))
        << "the pass stops; the selection pass runs and stops at the same fault";
    EXPECT_EQ(depth, 0);
}

TEST_F(ReportTest, PageOnQPainterShowsWhatIsVisibleWhereItBelongs) {
    ReportObject* report = NewReport();
    // G is placed at (5000,5000) and its member box at (0,0,5000,5000), so the box must land at
    // 5000..10000 on the page.
    ItemObject* g = Add(report, 1, ctrlclass::kGroup, u"G", {5000, 5000, 15000, 15000});
    ItemObject* box = Add(report, 1, ctrlclass::kBox, u"B", {0, 0, 5000, 5000}, g);
    ItemObject* hidden = Add(report, 1, ctrlclass::kBox, u"Hid", {0, 20000, 5000, 25000});
    ItemObject* onHidden = Add(report, 2, ctrlclass::kBox, u"L2", {10000, 20000, 15000, 25000});
    ItemObject* text = Add(report, 1, ctrlclass::kText, u"T", {0, 0, 10000, 2000});
    // The fill is put through each box's main interface, and 0x0000FF must come out as the red
    // that `red` tests for.
    for (ItemObject* o : {box, hidden, onHidden}) {
        ASSERT_EQ(Put(o->mainInterface(), KPM_SHAPE_CONTROL_FILL_COLOR, VariantUI4(0x0000FF)),
                  0);  // red fill
    }
    Bstr t = BstrAllocView(u"\u6F22\u5B57\u6F22\u5B57");
    ASSERT_EQ(Put(text->mainInterface(), KPM_TEXT_CONTROL_TEXT, VariantBstr(t)), 0);
    BstrFree(t);
    // Hid is hidden by its own flag, and L2 by its layer, since index 1 is layer 2.
    hidden->SetVisibleFlag(0);
    report->layers().layer(1).SetVisible(0);

    const int32_t dpi = 96;
    QImage image(794, 1123, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The QPainterDc lives in its own scope, so painting is over before the image is read.
        QPainterDc dc(&image, dpi);
        // One handle serves as both drawing and reference context, and 0x80000001 asks for the
        // background and the objects.
        ASSERT_EQ(report->Draw(nullptr, dc.handle(), dc.handle(), 0, 0, 794, 1123, 0x80000001), 0);
    }
    // Pixels of a rectangle in hundredths of a millimetre, inset by two pixels.
    auto count = [&](RectL r, auto predicate) {
        // `px` converts hundredths of a millimetre to pixels at 96 dpi: 5000 × 96 / 2540 = 188.98,
        // which rounds to 189. Insetting by two pixels keeps edge pixels out of the counts.
        const auto px = [&](int32_t v) { return static_cast<int>(std::lround(v * dpi / 2540.0)); };
        int n = 0;
        for (int y = px(r.top) + 2; y < px(r.bottom) - 2; ++y) {
            for (int x = px(r.left) + 2; x < px(r.right) - 2; ++x)
                n += predicate(image.pixel(x, y));
        }
        return n;
    };
    auto red = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; };
    auto ink = [](QRgb p) { return qGray(p) < 128; };
    // 10000 maps to 378, so the inset box region spans 191..375 on each axis, 185 × 185 red
    // pixels, well over 1000 when the member sits at its group's offset.
    EXPECT_GT(count({5000, 5000, 10000, 10000}, red), 1000) << "the member at its group's offset";
    EXPECT_EQ(count({0, 5000, 4900, 10000}, red), 0) << "not at the page's origin";
    EXPECT_EQ(count({0, 20000, 5000, 25000}, red), 0) << "hidden object";
    EXPECT_EQ(count({10000, 20000, 15000, 25000}, red), 0) << "hidden layer";
    // The text cell must hold dark pixels, and the strip below it must hold none, so the text
    // stays inside its rectangle.
    EXPECT_GT(count({0, 0, 10000, 2000}, ink), 20) << "text ink in its cell";
    EXPECT_EQ(count({0, 2100, 10000, 4900}, ink), 0) << "and nowhere below it";
}

// ---------------------------------------------------------------------------------------------
// Site events

class Sink final : public ScriptableObject {
  public:
    // Every interface query is answered with the sink itself, and reference counting is a no-op
    // because the sink lives on the test's stack.
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = this;
        return 0;
    }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(ClassInfo**) override { return rc::kNotImplemented; }
    int32_t Invoke(int32_t id, int32_t, const InvokeArgs* args, Variant*) override {
        std::string line = std::to_string(id);
        // Each logged line is the event id followed by the vt of every argument, in order.
        for (uint32_t i = 0; i < args->count; ++i) line += " " + std::to_string(args->args[i].vt);
        events.push_back(line);
        // For event 20014 with seven arguments the sink writes 77 through the fourth argument, the
        // first after the three head arguments, so the test can see a host's answer reach the
        // caller.
        if (id == KPM_EVENT_DRAWING_OBJECT_EVENT20014 && args->count == 7)
            *static_cast<int32_t*>(args->args[3].byref) = 77;
        return 0;
    }
    std::vector<std::string> events;
};

TEST_F(ReportTest, SiteOperationsThroughASink) {
    UseFakes() = true;
    ReportObject* report = NewReport();
    Sink sink;
    uint32_t cookie = 0;
    // AdviseSink registers the sink with the application and returns a cookie, which is used at
    // the end to unregister it.
    ASSERT_EQ(app_->Sinks().AdviseSink(&sink, &cookie), 0);
    // Adding A on layer 3 fixes the layer-index argument that every event carries.
    ItemObject* a = Add(report, 3, kFakePlain, u"A", {0, 0, 100, 100});
    // This is the site the engine handed to A's fake control; the calls below go through it as a
    // control would.
    ControlSite* site = static_cast<FakeControl*>(a->control())->site();
    ASSERT_NE(site, nullptr);
    int16_t flag = 0;
    RectL area{1, 2, 3, 4}, rect{5, 6, 7, 8};
    uint32_t value = 0;
    struct Case {
        const char* why;
        std::function<int32_t()> call;
        std::string event;  // empty: none
    };
    const std::string head = "9 18 9";  // report, layer index, object
    // Each expected line is the event id, the head, then the vt of each further argument; an empty
    // string means no event. A position change without the area raises nothing.
    const std::vector<Case> cases = {
        {"activate", [&] { return site->OnActivate(&flag); }, "20001 " + head + " 16395"},
        {"pos rect change", [&] { return site->OnPosRectChange(&area, &rect, nullptr); },
         "20007 " + head + " 16387 16387 16387 16387 3 3 3 3 3 3 3 3"},
        {"pos rect change without area",
         [&] { return site->OnPosRectChange(nullptr, &rect, &rect); }, ""},
        {"changing", [&] { return site->OnPosRectChanging(&area, &rect, &value); },
         "20008 " + head + " 16387 16387 16387 16387 3 3 3 3 16403"},
        {"menu", [&] { return site->OnSetMenu(1, &value); }, "20009 " + head + " 19 16403"},
        {"20014", [&] { return site->RaiseEvent20014(&rect); },
         "20014 " + head + " 16387 16387 16387 16387"},
        {"20015 again", [&] { return site->RaiseEvent20015Again(nullptr); },
         "20015 " + head + " 16387 16387 16387 16387"},
        {"close", [&] { return site->OnClose(); }, "20005 " + head},
        {"changed", [&] { return site->OnPropertyChanged(9003); }, "20012 " + head + " 3"},
        {"20017", [&] { return site->RaiseEvent20017(nullptr); }, "20017 " + head + " 3 3 3 3"},
    };
    for (const Case& c : cases) {
        sink.events.clear();
        c.call();
        EXPECT_EQ(sink.events,
                  c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event})
            << c.why;
    }
    // Only the 20014 case writes through that argument, and it was given &rect, so rect.left
    // holding 77 shows the sink's value was copied back.
    EXPECT_EQ(rect.left, 77) << "the sink's change written back";

    // Nothing while loading, but 20013.
    a->SetLoading(1);
    sink.events.clear();
    EXPECT_EQ(site->OnClose(), rc::kFailed);
    site->RaiseEvent20013(&value);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"20013 " + head + " 16403"}));
    a->SetLoading(0);

    struct Conversion {
        int32_t direction;
        int32_t code;
        RectL expected;
    };
    // Direction 2 scales {1,2,3,4} up by 100 to {100,200,300,400}. Direction 1 scales down by 100,
    // so 1 to 4 all drop to 0. Direction 3 is refused, and the rectangle is left as it was.
    for (const Conversion& c :
         {Conversion{2, 0, {100, 200, 300, 400}}, Conversion{1, 0, {0, 0, 0, 0}},
          Conversion{3, rc::kBadArgument, {1, 2, 3, 4}}}) {
        RectL r{1, 2, 3, 4};
        EXPECT_EQ(site->ConvertRect(c.direction, &r), c.code);
        EXPECT_EQ(std::memcmp(&r, &c.expected, sizeof r), 0) << c.direction;
    }
    uint32_t window = 1;
    // GetWindow writes 0 over the 1 placed before, and a null out pointer is refused with
    // kBadPointer.
    EXPECT_EQ(site->GetWindow(&window), 0);
    EXPECT_EQ(window, 0u);
    EXPECT_EQ(site->GetWindow(nullptr), rc::kBadPointer);
    app_->Sinks().UnadviseSink(cookie);
}

TEST_F(ReportTest, CloseReportTellsTheSinksWhileTheReportIsWhole) {
    ReportObject* report = NewReport();
    Add(report, 1, ctrlclass::kText, u"T", {0, 0, 1, 1});
    Sink sink;
    uint32_t cookie = 0;
    ASSERT_EQ(app_->Sinks().AdviseSink(&sink, &cookie), 0);
    // The report is one child of the application until it is closed.
    EXPECT_EQ(app_->ChildCount(ChildKind::kReport), 1u);
    Variant result{};
    // Closing raises 20006 with the report as its single argument, vt 9 as in the head, and only
    // then leaves the application's children at 0.
    EXPECT_EQ(report->Invoke(ReportObject::kCloseReport, kInvokeMethod, nullptr, &result), 0);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"20006 9"}));
    EXPECT_EQ(app_->ChildCount(ChildKind::kReport), 0u);
    app_->Sinks().UnadviseSink(cookie);
}

// A host may end things from inside the report's own events: release the application (its last
// reference), or close the report again. The firing call still ends on live memory, the report
// is destroyed once, and the application goes when the call is over.
TEST_F(ReportTest, SinksEndTheApplicationOrTheReportFromInsideItsEvents) {
    // EndingSink logs every event id. It runs `act` on the first event equal to `on`, and `done`
    // keeps a nested event with the same id from acting again.
    class EndingSink final : public ScriptableObject {
      public:
        int32_t QueryInterface(const InterfaceId*, void** out) override {
            *out = this;
            return 0;
        }
        int32_t AddRef() override { return 1; }
        int32_t Release() override { return 1; }
        int32_t GetTypeInfo(ClassInfo**) override { return rc::kNotImplemented; }
        int32_t Invoke(int32_t id, int32_t, const InvokeArgs*, Variant*) override {
            events.push_back(id);
            if (id == on && !done) {
                done = true;
                act();
            }
            return 0;
        }
        std::vector<int32_t> events;
        int32_t on = 0;
        bool done = false;
        std::function<void()> act;
    };
    enum class Trigger { kCloseReport, kVisiblePut };
    enum class Act { kReleaseApplication, kCloseReport };
    struct Case {
        const char* why;
        Trigger trigger;
        int32_t on;
        Act act;
        std::vector<int32_t> events;  // what the sink hears, in order
    };
    const Case cases[] = {
        {"release inside ReportClose",
         Trigger::kCloseReport,
         20006,
         Act::kReleaseApplication,
         {20006}},
        {"close again inside ReportClose",
         Trigger::kCloseReport,
         20006,
         Act::kCloseReport,
         {20006}},
        {"release inside a drawing object's event",
         Trigger::kVisiblePut,
         20012,
         Act::kReleaseApplication,
         {20012}},
        {"close the report inside a drawing object's event",
         Trigger::kVisiblePut,
         20012,
         Act::kCloseReport,
         {20012, 20006}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A case that released the application leaves app_ null. The next case then builds a new
        // one through CreateEngineObject with the fixture's services and sets its site to 1.
        if (app_ == nullptr) {
            EngineServices services;
            AddServices(services);
            void* out = nullptr;
            ASSERT_EQ(CreateEngineObject(services, &iid::kApplication, &iid::kApplication, &out),
                      0);
            app_ = static_cast<ApplicationObject*>(static_cast<Unknown*>(out));
            app_->Site().SetSite(1);
        }
        ReportObject* report = NewReport();
        ItemObject* item = Add(report, 1, ctrlclass::kText, u"T", {0, 0, 100, 100});
        ASSERT_NE(item, nullptr);
        EndingSink sink;
        sink.on = c.on;
        // `app` is a local copy because the release cases clear app_ after the call, while the
        // lambda and the checks still need the pointer.
        ApplicationObject* app = app_;
        sink.act = [&] {
            Variant result{};
            if (c.act == Act::kReleaseApplication) {
                // The release inside the event must answer more than 0, since the firing call
                // still holds a reference; the last one is dropped when that call returns.
                EXPECT_GT(app->Release(), 0) << "the call in progress holds the application";
            } else {
                EXPECT_EQ(
                    report->Invoke(ReportObject::kCloseReport, kInvokeMethod, nullptr, &result), 0);
            }
        };
        uint32_t cookie = 0;
        ASSERT_EQ(app->Sinks().AdviseSink(&sink, &cookie), 0);
        Variant result{};
        if (c.trigger == Trigger::kCloseReport) {
            EXPECT_EQ(report->Invoke(ReportObject::kCloseReport, kInvokeMethod, nullptr, &result),
                      0);
        } else {
            // Putting Visible to false on the item raises 20012 through its site; this is the
            // trigger of the drawing-object cases.
            EXPECT_EQ(Put(item, ItemObject::kVisible, VariantBool(false)), 0);
        }
        // A second close inside 20006 raises no second 20006. Closing the report from inside 20012
        // raises 20006 once, after it.
        EXPECT_EQ(sink.events, c.events);
        if (c.act == Act::kReleaseApplication) {
            // Once the release case's call has returned, no engine object remains.
            EXPECT_EQ(LiveEngineObjectCount(), 0u) << "the application went with the call";
            app_ = nullptr;
        } else {
            EXPECT_EQ(app->ChildCount(ChildKind::kReport), 0u) << "the report went with the call";
            app->Sinks().UnadviseSink(cookie);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Files

class FileTest : public ReportTest {
  protected:
    // Each file test works in its own fresh temporary directory, which TearDown removes before the
    // base fixture's teardown.
    void SetUp() override {
        ReportTest::SetUp();
        char pattern[] = "/tmp/kpreportXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        ReportTest::TearDown();
    }
    std::u16string Path(const std::string& name) { return WideFromUtf8(dir_ + "/" + name); }

    // A container of the given streams, written as they are.
    std::u16string Write(const std::string& name,
                         const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& s) {
        // The container at the path is created anew (replacing any old file) with one stream per
        // pair, in order. An empty byte vector gives an empty stream, since nothing is written.
        StreamFileFactory factory;
        StreamFile* file = nullptr;
        EXPECT_EQ(factory.Create(Path(name), kCreateAlways, kAccessReadWrite, &file), 0);
        for (const auto& [streamName, bytes] : s) {
            Stream* stream = nullptr;
            EXPECT_EQ(file->CreateStream(streamName, &stream), 0);
            uint32_t written = 0;
            if (!bytes.empty()) stream->Write(bytes.data(), uint32_t(bytes.size()), &written);
            stream->Release();
        }
        file->Release();
        return Path(name);
    }

    // The path goes to LoadReportFile as a Bstr that is freed afterwards; the load's code is
    // returned.
    int32_t Load(ReportObject* report, const std::u16string& path) {
        Bstr name = BstrAllocView(path);
        const int32_t code = report->LoadReportFile(name);
        BstrFree(name);
        return code;
    }

    std::string dir_;
};

// Bytes appends values in host byte order. Tag writes an 8-byte id and length. Obj writes a
// 12-byte object header: depth, two zero bytes, id and length.
struct Bytes {
    std::vector<uint8_t> v;
    template <class T>
    Bytes& Put(T value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        v.insert(v.end(), p, p + sizeof(T));
        return *this;
    }
    Bytes& Tag(int32_t id, int32_t length) { return Put(id).Put(length); }
    Bytes& Obj(uint16_t depth, int32_t id, int32_t length) {
        return Put(depth).Put(uint16_t{0}).Put(id).Put(length);
    }
    Bytes& Raw(const std::vector<uint8_t>& bytes) {
        v.insert(v.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

// The engine's class description is copied, and its 4 bytes at offset 12 are overwritten with
// `major`.
std::vector<uint8_t> Description(uint32_t major = 3) {
    const auto& d = EngineClassDescription();
    std::vector<uint8_t> out(d.begin(), d.end());
    std::memcpy(out.data() + 12, &major, 4);
    return out;
}

// The report element holds record 5003 set to 1, 5008 holding cpl, 5009 holding cpi, then the
// description under id -1 with 140 bytes.
std::vector<uint8_t> ReportElement(uint32_t major = 3, uint16_t cpl = 3, uint16_t cpi = 10) {
    return Bytes{}
        .Tag(5003, 2)
        .Put(uint16_t{1})
        .Tag(5008, 2)
        .Put(cpl)
        .Tag(5009, 2)
        .Put(cpi)
        .Tag(-1, 140)
        .Raw(Description(major))
        .v;
}

// One group with a box member, or the objects given, on layer 1.
std::vector<uint8_t> GroupWithBox() {
    // These are raw control bytes of the group and the box. The malformed cases below edit them at
    // fixed offsets, so changing them moves those offsets.
    const std::vector<uint8_t> group{1, 0, 4, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> box{1,    0,    3, 0, 24, 0, 0, 0,  //
                                   0x75, 0x27, 0, 0, 4,  0, 0, 0, 5,    0,    0,    0,
                                   0x76, 0x27, 0, 0, 4,  0, 0, 0, 0,    0,    0,    0,
                                   0x77, 0x27, 0, 0, 4,  0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    // `object` writes one object: the class record (id -1, 8 bytes), the name under 9002 as UTF-16
    // with a closing zero, edges 9005, 9004, 9007 and 9006 of 100 each, 9003 as 1, 9009 as 0, and
    // the control data under id 0. For a one-character name the records before the data take
    // 12+8+12+4+6×16+12 = 144 bytes.
    auto object = [](uint16_t depth, InterfaceId id, const std::u16string& name,
                     const std::vector<uint8_t>& data) {
        Bytes b;
        b.Obj(depth, -1, 8).Put(id).Obj(depth, 9002, int32_t(name.size() * 2 + 2));
        for (char16_t c : name) b.Put(c);
        b.Put(char16_t{0});
        for (int32_t rid : {9005, 9004, 9007, 9006}) b.Obj(depth, rid, 4).Put(int32_t{100});
        b.Obj(depth, 9003, 4).Put(int32_t{1}).Obj(depth, 9009, 4).Put(int32_t{0});
        b.Obj(depth, 0, int32_t(data.size())).Raw(data);
        return b.v;
    };
    Bytes all;
    // The group at depth 0 comes first, and the box at depth 1 after it becomes its member. The
    // group's 144 + 8 bytes end at byte 152, where the box's depth field starts.
    all.Raw(object(0, ctrlclass::kGroup, u"G", group)).Raw(object(1, ctrlclass::kBox, u"B", box));
    return all.v;
}

// Streams are laid out in order: KPREPORT30, KPLAYERS30 with count 5, then for each layer n its
// KPLAYER30-n, KPOBJECTS30-n and KPOBJECT30-n, with objects only on layer 1. With layer4 false,
// layer 4's three streams are left out. Each layer element holds 7002 as n and 7003 as 1.
std::vector<std::pair<std::u16string, std::vector<uint8_t>>> Report(
    std::vector<uint8_t> report, const std::vector<uint8_t>& objects, bool layer4 = true) {
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> s;
    s.push_back({u"KPREPORT30", std::move(report)});
    s.push_back({u"KPLAYERS30", Bytes{}.Tag(6001, 4).Put(int32_t{5}).v});
    for (int n = 1; n <= 5; ++n) {
        if (n == 4 && !layer4) continue;
        const std::u16string digit(1, char16_t(u'0' + n));
        s.push_back({u"KPLAYER30-" + digit,
                     Bytes{}.Tag(7002, 2).Put(uint16_t(n)).Tag(7003, 4).Put(int32_t{1}).v});
        s.push_back({u"KPOBJECTS30-" + digit, {}});
        s.push_back({u"KPOBJECT30-" + digit, n == 1 ? objects : std::vector<uint8_t>{}});
    }
    return s;
}

TEST_F(FileTest, MalformedFilesAreRefused) {
    std::vector<uint8_t> good = GroupWithBox();
    // `with` copies the sound object bytes and overwrites them from `at`. le16 and le32 spell
    // values little-endian whatever the host order.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> v = good;
        std::copy(bytes.begin(), bytes.end(), v.begin() + static_cast<ptrdiff_t>(at));
        return v;
    };
    auto le16 = [](uint16_t x) { return std::vector<uint8_t>{uint8_t(x), uint8_t(x >> 8)}; };
    auto le32 = [](int32_t x) {
        return std::vector<uint8_t>{uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16),
                                    uint8_t(x >> 24)};
    };
    // Offsets in the group's records: the first header at 0, the name's length at 28.
    const size_t memberStart = 12 + 8 + 12 + 4 + 6 * 16 + 12 + 8;
    struct Case {
        const char* why;
        std::vector<uint8_t> report;
        std::vector<uint8_t> objects;
        int32_t code;
        bool layer4 = true;
    };
    // A 40-byte 5019 record is placed ahead of the report element, and the load is expected to cut
    // it to the field rather than fail.
    std::vector<uint8_t> longText = Bytes{}.Tag(5019, 40).Raw(std::vector<uint8_t>(40, 'x')).v;
    // Offset 28 is the name record's length, so -2 and 1<<20 break it. memberStart is the box's
    // depth, where 65535 and a jump from 0 to 2 are refused. Offset 56 is the id of the second
    // edge record, so one id repeats. Dropping the last 4 bytes leaves the box data short of its
    // length. memberStart + 144 is the first byte of the box data, where 2 in place of 1 is
    // reported as newer.
    const std::vector<Case> cases = {
        {"sound", ReportElement(), good, 0},
        {"negative report length", Bytes{}.Tag(5003, -8).Raw(ReportElement()).v, good,
         rc::kMalformedRecords},
        {"report length past the end", Bytes{}.Tag(5002, 4000).Raw(ReportElement()).v, good,
         rc::kMalformedRecords},
        {"long 5019 is cut to its field", Bytes{}.Raw(longText).Raw(ReportElement()).v, good, 0},
        {"description alone", Bytes{}.Tag(-1, 140).Raw(Description()).v, good,
         rc::kUnusableElement},
        {"empty element", {}, good, rc::kUnusableElement},
        {"newer engine", ReportElement(0x30001), good, rc::kNewerFormat},
        {"negative object length", ReportElement(), with(28, le32(-2)), rc::kMalformedRecords},
        {"object length past the end", ReportElement(), with(28, le32(1 << 20)),
         rc::kMalformedRecords},
        {"depth 65535", ReportElement(), with(memberStart, le16(65535)), rc::kMalformedRecords},
        {"depth jump", ReportElement(), with(memberStart, le16(2)), rc::kMalformedRecords},
        {"duplicate record", ReportElement(),
         with(12 + 8 + 12 + 4 + 16 + 4, std::vector<uint8_t>{0x2D, 0x23}),  // 9004 made 9005
         rc::kMalformedRecords},
        {"short control data", ReportElement(),
         Bytes{}.Raw(std::vector<uint8_t>(good.begin(), good.end() - 4)).v, rc::kMalformedRecords},
        {"newer control format goes on", ReportElement(),
         with(memberStart + 144, std::vector<uint8_t>{2, 0}), rc::kNewerFormat},
        {"no layer element 4", ReportElement(), good, 0, false},
    };
    for (const Case& c : cases) {
        ReportObject* report = NewReport();
        // Each case writes m.kp anew and loads it into a new report.
        const int32_t code = Load(report, Write("m.kp", Report(c.report, c.objects, c.layer4)));
        EXPECT_EQ(code, c.code) << c.why;
        // For the sound file, and for the one without layer 4's streams, the box must resolve as
        // G.B and CPL must read back 3. Layer index 3 stays visible even when its element is
        // missing.
        if (std::string(c.why) == "sound" || std::string(c.why).starts_with("no layer")) {
            EXPECT_NE(Objects(report, 1).Find(u"G.B", nullptr), nullptr) << c.why;
            Variant cpl{};
            ASSERT_EQ(GetValue(report, KPM_REPORT_CPL, &cpl), 0);
            EXPECT_EQ(cpl.uiVal, 3) << "record 5008 holds CPL";
            EXPECT_TRUE(report->layers().layer(3).visible());
        }
        // kNewerFormat here does not stop the load: the box is still there.
        if (std::string(c.why).starts_with("newer control")) {
            EXPECT_NE(Objects(report, 1).Find(u"G.B", nullptr), nullptr) << "loading went on";
        }
    }
}

TEST_F(FileTest, SavedLoadedAndSavedAgainIsTheSame) {
    ReportObject* report = NewReport();
    // Text on layer 2, a group on layer 1 and a hidden line inside it bring layers, membership and
    // the visible flag into the round trip.
    Add(report, 2, ctrlclass::kText, u"T", {0, 0, 100, 100});
    ItemObject* g = Add(report, 1, ctrlclass::kGroup, u"G", {0, 0, 100, 100});
    ItemObject* hidden = Add(report, 1, ctrlclass::kLine, u"L", {0, 0, 100, 100}, g);
    hidden->SetVisibleFlag(0);
    Bstr first = BstrAllocView(Path("a.kp"));
    // A save with true may replace a file, while a save with false refuses an existing one, so the
    // repeated save to b.kp answers kExists.
    ASSERT_EQ(report->Save(first, true), 0);
    ReportObject* again = NewReport();
    ASSERT_EQ(Load(again, Path("a.kp")), 0);
    Bstr second = BstrAllocView(Path("b.kp"));
    ASSERT_EQ(again->Save(second, false), 0);
    EXPECT_EQ(again->Save(second, false), rc::kExists);
    BstrFree(first);
    BstrFree(second);
    auto read = [&](const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    // The file saved from the loaded report must match the first byte for byte.
    EXPECT_EQ(read("a.kp"), read("b.kp"));
    Variant fileName{};
    // FileName holds the path of the last successful save, b.kp.
    ASSERT_EQ(GetValue(again, KPM_REPORT_FILE_NAME, &fileName), 0);
    EXPECT_EQ(BstrView(fileName.bstrVal), Path("b.kp"));
    VariantClear(&fileName);
}

// A FIFO where the report should be saved is never replaced by a file: the save answers its
// write error, the FIFO stays and nothing is left beside it.
TEST_F(FileTest, ASaveOntoAFifoIsRefusedAndTheFifoStays) {
    ReportObject* report = NewReport();
    Add(report, 1, ctrlclass::kText, u"T", {0, 0, 1, 1});
    const std::string target = dir_ + "/pipe.kp";
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    Bstr name = BstrFromUtf8(target);
    // The save answers kNoTemporaryFile, and the listing below must hold the FIFO alone.
    EXPECT_EQ(report->Save(name, true), rc::kNoTemporaryFile);
    BstrFree(name);
    EXPECT_TRUE(std::filesystem::is_fifo(target));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(FileTest, ASaveFailingUnderAFileSizeLimitKeepsTheOldFile) {
    ReportObject* report = NewReport();
    // Fifty text objects make a report that this save cannot write under the 2048-byte limit set
    // below.
    for (int i = 0; i < 50; ++i)
        Add(report, 1, ctrlclass::kText, u"T" + WideFromUtf8(std::to_string(i)), {0, 0, 1, 1});
    const std::string target = dir_ + "/keep.kp";
    { std::ofstream(target) << "the old report"; }
    // The old limit is kept so it can be put back. SIGXFSZ is ignored, so a write past the limit
    // fails with an error instead of ending the process.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    limit.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    Bstr name = BstrFromUtf8(target);
    const int32_t code = report->Save(name, true);
    // Limit and handler are restored before any check, so a failure below leaves neither in force
    // for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    BstrFree(name);
    EXPECT_NE(code, 0);
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    // The old file still reads as before, and the directory holds only it, so the failed save left
    // no temporary beside it.
    EXPECT_EQ(text, "the old report");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1)
        << "no temporary left";
    Variant fileName{};
    ASSERT_EQ(GetValue(report, KPM_REPORT_FILE_NAME, &fileName), 0);
    // FileName stays null, since no save of this report succeeded.
    EXPECT_EQ(fileName.bstrVal, nullptr);
}

TEST_F(FileTest, KeptLayerOrdersAndDrawingOnlyForm) {
    ReportObject* report = NewReport();
    // The stored orders differ from the default 1 to 5, so the tests below can tell a kept order
    // from a reset one.
    const uint16_t stored[] = {3, 1, 2, 5, 4};
    auto s = Report(ReportElement(), {});
    for (int n = 0; n < 5; ++n) {
        // s[2 + 3*n] is KPLAYER30-(n+1), since Report writes two leading streams and then three
        // per layer. Each layer element gets its stored order under 7002.
        s[2 + 3 * n].second = Bytes{}.Tag(7002, 2).Put(stored[n]).Tag(7003, 4).Put(int32_t{1}).v;
    }
    const std::u16string path = Write("o.kp", s);
    ASSERT_EQ(Load(report, path), 0);
    EXPECT_EQ(report->layers().layer(0).order(), 1) << "orders reset without property 6";
    // With kKeepLayerOrder set on the application, reloading the same file keeps the stored orders
    // as they were written.
    ASSERT_EQ(Put(app_, ApplicationObject::kKeepLayerOrder, VariantBool(true)), 0);
    ASSERT_EQ(Load(report, path), 0);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(report->layers().layer(n).order(), stored[n]);

    // The drawing-only form leaves out the full-form records, hidden layers and hidden objects.
    ReportObject* drawn = NewReport();
    Add(drawn, 1, ctrlclass::kBox, u"Shown", {0, 0, 1, 1});
    Add(drawn, 1, ctrlclass::kBox, u"Gone", {0, 0, 1, 1})->SetVisibleFlag(0);
    Add(drawn, 2, ctrlclass::kBox, u"OnHidden", {0, 0, 1, 1});
    drawn->layers().layer(1).SetVisible(0);
    StreamFileFactory factory;
    StreamFile* file = nullptr;
    ASSERT_EQ(factory.Create(Path("d.kp"), kCreateAlways, kAccessReadWrite, &file), 0);
    // SaveToContainer with 1 writes the drawing-only form into the open container, and
    // LoadFromContainer with 1 reads that form back.
    ASSERT_EQ(drawn->SaveToContainer(file, 1, nullptr), 0);
    file->Release();
    ASSERT_EQ(factory.Open(Path("d.kp"), kAccessRead, &file), 0);
    ReportObject* back = NewReport();
    ASSERT_EQ(back->LoadFromContainer(file, 1), 0);
    Stream* stream = nullptr;
    // Layer 2 was hidden, so the file holds no objects stream for it, and opening that stream
    // answers kNotFound.
    EXPECT_EQ(file->OpenStream(u"KPOBJECT30-2", &stream), rc::kNotFound);
    file->Release();
    EXPECT_NE(Objects(back, 1).Find(u"Shown", nullptr), nullptr);
    EXPECT_EQ(Objects(back, 1).Find(u"Gone", nullptr), nullptr);
    // The loaded report still shows layer index 1 as not visible, so the hidden state survives the
    // drawing-only form.
    EXPECT_FALSE(back->layers().layer(1).visible());
}

}  // namespace
