// The module (registry of applications, control-library binding, print DC owners, the PDF
// settings file) and the application object: creation, its members and limits, and its
// factories over stand-in children.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine_fakes.h"

namespace {

using namespace kp;
using namespace plat;
using fakes::Answer;
using fakes::Control;
using fakes::FakeChild;

// ---------------------------------------------------------------------------------------------
// Children made by the factories

struct Script {
    // Returned by AttachReport; any non-zero value makes report creation fail with that code.
    int32_t attach = 0;
    // A non-zero value makes InitializePreview fail with it before the child is given its
    // application.
    int32_t previewInit = 0;
    // Names that OpenPrinterJob refuses with rc::kNoSuchPrinter.
    std::vector<std::string> missingPrinters;
    // Copied into every report child when it is made.
    std::map<int32_t, Answer> report;
    // Copied into every printer job when it is made.
    std::map<int32_t, Answer> job;
    // Each name OpenPrinterJob was asked for, in UTF-8 and in order; refused names are included.
    std::vector<std::string> opened;
};
// One script for the process, reset in every SetUp.
Script& S() {
    static Script script;
    return script;
}

// The answers are copied now, so a test that sets S().report after the report exists must edit the
// child instead.
ScriptableObject* NewReport() {
    auto* c = new FakeChild(ChildKind::kReport, signature::kReport);
    c->answers = S().report;
    return c;
}
// Setting `app` lets the child leave the application's table when it is destroyed.
int32_t AttachReport(ScriptableObject* c, ApplicationObject* app) {
    static_cast<FakeChild*>(c)->app = app;
    return S().attach;
}
ScriptableObject* NewPreview() {
    return new FakeChild(ChildKind::kPreview, signature::kDisplay);
}
// Returning before `app` is set means a preview that fails here is destroyed without calling
// UnregisterChild.
int32_t InitializePreview(ScriptableObject* c, ApplicationObject* app) {
    // Fails, when told to, before it knows its application.
    if (S().previewInit != 0) return S().previewInit;
    static_cast<FakeChild*>(c)->app = app;
    return 0;
}
// File and PDF children get their application at construction and have no separate set-up step.
ScriptableObject* NewFileObject(ApplicationObject* app) {
    auto* c = new FakeChild(ChildKind::kFileObject, signature::kFile);
    c->app = app;
    return c;
}
ScriptableObject* NewPdfDocument(ApplicationObject* app) {
    auto* c = new FakeChild(ChildKind::kPdfDocument, "PDF");
    c->app = app;
    return c;
}
// Giving the job a closing member lets the application close it through Invoke; tests see that
// call as "0:11003" at the end of the log.
ScriptableObject* NewPrinterJob() {
    auto* c = new FakeChild(ChildKind::kPrinter, "JOB");
    c->answers = S().job;
    c->closeMember = KPM_PRINTER_JOB_CLOSE;
    return c;
}
// The name is recorded before the missing check, so refused names show up in `opened` as well.
int32_t OpenPrinterJob(ScriptableObject* c, ApplicationObject* app, const OleChar* name) {
    static_cast<FakeChild*>(c)->app = app;
    std::string text;
    Utf8FromWide(BstrView(name), &text);
    S().opened.push_back(text);
    for (const auto& missing : S().missingPrinters) {
        if (missing == text) return rc::kNoSuchPrinter;
    }
    return 0;
}

// Binds all eight factories; a default EngineServices leaves them unset, and the application's
// create members then answer -2.
EngineServices AllServices() {
    EngineServices services;
    ChildFactories& f = services.children;
    f.newReport = NewReport;
    f.attachReport = AttachReport;
    f.newPreview = NewPreview;
    f.initializePreview = InitializePreview;
    f.newFileObject = NewFileObject;
    f.newPdfDocument = NewPdfDocument;
    f.newPrinterJob = NewPrinterJob;
    f.openPrinterJob = OpenPrinterJob;
    return services;
}

// ---------------------------------------------------------------------------------------------
// Fixture: an attached module with a stand-in control library and three printers.

int moduleToken;

// SetUp resets every piece of shared static state first, then installs the loader and the
// printers, and attaches the module last so that it sees both.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // These statics outlive a test, so they must be reset, or one test's counts and answers
        // would leak into the next.
        Control() = {};
        S() = {};
        FakeChild::Destroyed() = 0;
        FakeChild::Log().clear();
        SetControlLibraryLoader(&fakes::kFakeLoader);
        printers_ = std::make_shared<FakePrinterSystem>();
        printers_->SetPrinters(fakes::ThreePrinters());
        SetPrinterSystem(printers_);
        InitModule(&moduleToken);
    }
    void TearDown() override {
        // The printers and the loader are removed only after the detach, so destroying what was
        // left alive still finds them installed.
        InitModule(nullptr);  // destroys whatever a test left alive
        SetPrinterSystem(nullptr);
        SetControlLibraryLoader(nullptr);
    }

    // The out pointer was stored as a plat::Unknown*, so it must be cast back to that exact type
    // before moving down to ApplicationObject.
    static ApplicationObject* AsApp(void* out) {
        return static_cast<ApplicationObject*>(static_cast<plat::Unknown*>(out));
    }

    // A new application whose host has set a site.
    ApplicationObject* Create(const EngineServices& services = {}) {
        // EXPECT rather than ASSERT, so a failed creation returns null to the caller; the site is
        // set because an application without one answers -11 from every member.
        void* out = nullptr;
        EXPECT_EQ(CreateEngineObject(services, &iid::kApplication, &iid::kApplication, &out), 0);
        ApplicationObject* app = AsApp(out);
        if (app) app->Site().SetSite(1);
        return app;
    }

    // The result is cleared first, so a member that writes nothing leaves VT_EMPTY.
    static int32_t Get(ApplicationObject* app, int32_t id, Variant* out) {
        *out = Variant{};
        return app->Invoke(id, kInvokeGet, nullptr, out);
    }
    // The value is a local copy that the argument block points at for the whole call.
    static int32_t Put(ApplicationObject* app, int32_t id, Variant value) {
        InvokeArgs args{&value, 1};
        Variant result{};
        return app->Invoke(id, kInvokePut, &args, &result);
    }
    static int32_t Call(ApplicationObject* app, int32_t id, std::vector<Variant> args,
                        Variant* out) {
        // The vector is owned by this frame, so the block stays valid during the call.
        InvokeArgs block{args.data(), static_cast<uint32_t>(args.size())};
        *out = Variant{};
        return app->Invoke(id, kInvokeMethod, &block, out);
    }
    static std::u16string Text(const Variant& v) { return std::u16string(BstrView(v.bstrVal)); }

    std::shared_ptr<FakePrinterSystem> printers_;
};

// ---------------------------------------------------------------------------------------------
// Module

TEST_F(EngineTest, CreateChecksClassIdAndPointers) {
    // The out pointer starts non-null, so the test can see the failed creation clear it.
    void* out = reinterpret_cast<void*>(1);
    const InterfaceId events{0x00010000, 0x00000101};
    // A class id other than the application's answers -3.
    EXPECT_EQ(CreateEngineObject(&events, &iid::kApplication, &out), -3);
    EXPECT_EQ(out, nullptr);
    // A null out pointer or a null class id answers -4.
    EXPECT_EQ(CreateEngineObject(&iid::kApplication, &iid::kApplication, nullptr), -4);
    EXPECT_EQ(CreateEngineObject(nullptr, &iid::kApplication, &out), -4);
    const InterfaceId unknown{0x12345678, 1};
    // An unknown interface on the right class answers -2, and the out pointer is cleared.
    EXPECT_EQ(CreateEngineObject(&iid::kApplication, &unknown, &out), -2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(EngineRegistrySlotCount(), 0u) << "a failed creation registers nothing";
    EXPECT_EQ(Control().opens, 0) << "the control library is bound on registration only";
}

// Each row gives the library state and the expected code and close count: a library that never
// opened is not closed, and one that opened but lacks an entry is closed once.
TEST_F(EngineTest, ControlLibraryFailures) {
    struct {
        bool loads, hasClassInfo, hasCreate;
        int32_t code;
        int closes;
        const char* why;
    } const cases[] = {
        {false, true, true, -10000, 0, "library missing"},
        {true, false, true, -10001, 1, "WGetClassInfo missing"},
        {true, true, false, -10001, 1, "WCreateObject missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Reset per row so that opens and closes count only this case.
        Control() = {};
        Control().loads = c.loads;
        Control().hasClassInfo = c.hasClassInfo;
        Control().hasCreate = c.hasCreate;
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateEngineObject(&iid::kApplication, &iid::kApplication, &out), c.code);
        EXPECT_EQ(out, nullptr);
        // The module asks for the same file whatever the outcome.
        EXPECT_EQ(Control().lastName, "libkpctrl30.so");
        EXPECT_EQ(Control().closes, c.closes) << "an incomplete library is let go again";
        EXPECT_EQ(GetControlCreateEntry(), nullptr);
        EXPECT_EQ(EngineRegistrySlotCount(), 0u);
    }
}

TEST_F(EngineTest, RegistryReusesFreedSlotsAndBindsTheControlLibraryOnce) {
    ApplicationObject* a = Create();
    ApplicationObject* b = Create();
    EXPECT_EQ(EngineRegistrySlotCount(), 2u);
    EXPECT_EQ(Control().opens, 1);
    EXPECT_EQ(GetControlCreateEntry(), &fakes::ControlCreate);
    EXPECT_EQ(GetControlClassInfoEntry(), &fakes::ControlClassInfo);

    // Releasing the only reference returns 0 and frees the slot, but the registry does not shrink.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(EngineRegistrySlotCount(), 2u) << "the freed slot stays";
    ApplicationObject* c = Create();
    EXPECT_EQ(EngineRegistrySlotCount(), 2u) << "and is taken again";
    ApplicationObject* d = Create();
    EXPECT_EQ(EngineRegistrySlotCount(), 3u) << "grows by one when no slot is free";
    EXPECT_EQ(Control().opens, 1);

    // A null object and one that was never registered both return 0 and change nothing.
    EXPECT_EQ(UnregisterEngineObject(nullptr), 0);
    ApplicationObject stranger;
    EXPECT_EQ(UnregisterEngineObject(&stranger), 0) << "not registered";
    EXPECT_EQ(EngineRegistrySlotCount(), 3u);

    b->Release();
    c->Release();
    d->Release();
    EXPECT_NE(GetControlCreateEntry(), nullptr) << "stays bound while the library is loaded";
    // The detach closes the library once and clears the bound entries; attaching again leaves the
    // module as TearDown expects it.
    InitModule(nullptr);
    EXPECT_EQ(Control().closes, 1);
    EXPECT_EQ(GetControlCreateEntry(), nullptr);
    InitModule(&moduleToken);
}

// The services the module is attached with are the ones every application it makes gets (the
// host's WCreateObject); a detach forgets them.
TEST_F(EngineTest, ApplicationsOfTheModuleGetItsServices) {
    // SetUp attached without services, and services are taken only at attach, so the module has to
    // be detached and attached again.
    InitModule(nullptr);
    InitModule(&moduleToken, AllServices());
    void* out = nullptr;
    ASSERT_EQ(CreateEngineObject(&iid::kApplication, &iid::kApplication, &out), 0);
    ApplicationObject* app = AsApp(out);
    app->Site().SetSite(1);
    Variant v{};
    EXPECT_EQ(Call(app, ApplicationObject::kCreateReport, {}, &v), 0);
    EXPECT_EQ(app->ChildCount(ChildKind::kReport), 1u);
    app->Release();

    // Once attached again without services, the same member answers -2, so nothing carried over
    // from the earlier attach.
    InitModule(nullptr);
    InitModule(&moduleToken);
    app = Create();
    EXPECT_EQ(Call(app, ApplicationObject::kCreateReport, {}, &v), -2);
    app->Release();
}

// Each add returns the index of the entry it took, starting from 0, so the add for 0x1000 + 567
// went into entry 567.
TEST_F(EngineTest, PrintDcOwnerTable) {
    FakeChild job(ChildKind::kPrinter, "JOB");
    for (int32_t i = 0; i < kPrintDcOwnerSlots; ++i) {
        ASSERT_EQ(AddPrintDcOwner(0x1000 + i, &job), i);
    }
    // With every entry taken, an add answers -1.
    EXPECT_EQ(AddPrintDcOwner(0x9999, &job), -1) << "table full";
    ScriptableObject* found = nullptr;
    EXPECT_EQ(FindPrintDcOwner(0x1000 + 567, &found), 567);
    EXPECT_EQ(found, &job);
    EXPECT_EQ(FindPrintDcOwner(0x9999, &found), -1);

    // Per the message below, 1000 and -1 are outside the table; removing them must change nothing.
    RemovePrintDcOwner(1000);
    RemovePrintDcOwner(-1);
    EXPECT_EQ(AddPrintDcOwner(0x9999, &job), -1) << "out-of-range removals change nothing";
    RemovePrintDcOwner(567);
    EXPECT_EQ(FindPrintDcOwner(0x1000 + 567, &found), -1);
    // After 567 is freed, the next add takes it, because it is the first free entry.
    EXPECT_EQ(AddPrintDcOwner(0x9999, &job), 567) << "the first free entry is reused";
}

// A child whose destructor gives up its DC-owner entry, as a printer job does.
class DcOwningChild : public FakeChild {
  public:
    // The entry is taken in the constructor; if the table were full, index would be -1, and
    // removing -1 changes nothing.
    DcOwningChild() : FakeChild(ChildKind::kPrinter, "JOB") {
        index = AddPrintDcOwner(0x4242, this);
    }
    ~DcOwningChild() override { RemovePrintDcOwner(index); }
    int32_t index;
};

// After the detach, only this child has been destroyed, its entry is free and the registry is
// empty; attaching again leaves the module as TearDown expects it.
TEST_F(EngineTest, DetachDestroysObjectsBeforeTheModuleLock) {
    ApplicationObject* app = Create();
    auto* child = new DcOwningChild;
    child->app = app;
    ASSERT_GE(child->index, 0);
    // Registered as a printer so that destroying the application reaches this child.
    ASSERT_EQ(app->RegisterPrinter(child), 0);
    // The host never releases the application: unloading destroys it and its children, whose
    // destructors still need the module lock.
    InitModule(nullptr);
    EXPECT_EQ(FakeChild::Destroyed(), 1);
    // A null out pointer is accepted when only the index is wanted.
    EXPECT_EQ(FindPrintDcOwner(0x4242, nullptr), -1) << "the child's entry was given up";
    EXPECT_EQ(EngineRegistrySlotCount(), 0u);
    InitModule(&moduleToken);
}

// ---------------------------------------------------------------------------------------------
// The PDF settings file

class PdfSettingsTest : public ::testing::Test {
  protected:
    // A folder named after the process id keeps parallel runs apart; XDG_CONFIG_HOME is pointed at
    // it so PdfSettingsPath resolves inside, and the old value is kept.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("qzs-engcore-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    // The environment is restored before the folder is removed, and the settings are read again so
    // later tests do not see a character read from this folder.
    void TearDown() override {
        if (old_) {
            setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        std::filesystem::remove_all(dir_);
        ReadPdfSettings();
    }
    // Parent folders are made first; binary mode writes the bytes as they are, so "\r\n" reaches
    // the reader unchanged.
    void Write(const std::string& body) {
        std::filesystem::create_directories(std::filesystem::path(PdfSettingsPath()).parent_path());
        std::ofstream(PdfSettingsPath(), std::ios::binary) << body;
    }
    std::filesystem::path dir_;
    std::optional<std::string> old_;
};

TEST_F(PdfSettingsTest, UnknownCharTable) {
    // The expected path is fixed under XDG_CONFIG_HOME.
    EXPECT_EQ(PdfSettingsPath(), dir_.string() + "/Tessaryn/Kelvaprint/3.1/PDF");
    struct {
        std::string body;
        char16_t expected;
        const char* why;
    } const cases[] = {
        {"UnknownChar=?\n", u'?', "one single-byte character"},
        {"UnknownChar=ab\n", u'a', "two single-byte characters: the first"},
        {"UnknownChar=\x81\x9A\n", u'\u2605', "one double-byte character (black star)"},
        {"UnknownChar=\r\n", 0, "empty value"},
        {"UnknownChar=abc\n", 0, "three bytes are too long"},
        {"UnknownChar=\x81\n", 0, "a lead byte alone is not a character"},
        {"Other=1\nunknownchar=#\r\n", u'#', "names compare without case; CRLF lines"},
        {"Other=1\n", 0, "value missing"},
    };
    // Each row rewrites the file and reads it again; a row with an unusable value must give 0, not
    // the previous row's character.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Write(c.body);
        ReadPdfSettings();
        EXPECT_EQ(GetUnknownChar(), c.expected);
    }
    // With the file gone, the read answers -1 and the character goes back to 0.
    std::filesystem::remove(PdfSettingsPath());
    EXPECT_EQ(ReadPdfSettings(), -1);
    EXPECT_EQ(GetUnknownChar(), 0);
}

// This fixture attaches no module, so the test attaches one itself; attaching reads the file, and
// read access is all the read needs.
TEST_F(PdfSettingsTest, ReadAtAttachFromAReadOnlyFile) {
    Write("UnknownChar=*\n");
    chmod(PdfSettingsPath().c_str(), 0444);
    InitModule(&moduleToken);
    EXPECT_EQ(GetUnknownChar(), u'*');
    InitModule(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Application object

TEST_F(EngineTest, WithoutSiteEveryMemberAnswersMinus11) {
    // Created without SetSite, unlike Create().
    void* out = nullptr;
    ASSERT_EQ(CreateEngineObject(&iid::kApplication, &iid::kApplication, &out), 0);
    ApplicationObject* app = AsApp(out);
    Variant v{};
    // Gets of ids 1 to 7, a put and two method calls all answer -11 without a site.
    for (int32_t id : {1, 2, 3, 4, 5, 6, 7}) {
        EXPECT_EQ(Get(app, id, &v), -11) << id;
    }
    EXPECT_EQ(Put(app, KPM_APPLICATION_DEFAULT_USER_ID, VariantBstr(nullptr)), -11);
    EXPECT_EQ(Call(app, KPM_APPLICATION_CREATE_REPORT, {}, &v), -11);
    EXPECT_EQ(Call(app, KPM_APPLICATION_PRINTER_NAME, {VariantUI4(0)}, &v), -11);
    app->Release();
}

// Every successful QueryInterface, and GetTypeInfo, adds a reference; refs counts them, starting
// from the one creation gives.
TEST_F(EngineTest, QueryInterfaceTableAndReferenceCount) {
    ApplicationObject* app = Create();
    struct {
        InterfaceId id;
        const void* expected;
    } const cases[] = {
        {iid::kApplication, static_cast<plat::Unknown*>(app)},
        {iid::kBase, static_cast<plat::Unknown*>(app)},
        {iid::kScriptable, static_cast<plat::Unknown*>(app)},
        {iid::kEventSource, static_cast<plat::Unknown*>(&app->Events())},
        {iid::kSiteHolder, static_cast<plat::Unknown*>(&app->Site())},
    };
    // With five interfaces, the type library and GetTypeInfo, refs reaches 8; AddRef then returns
    // 9, the loop releases 8 down to 1, and the last Release returns 0.
    int32_t refs = 1;
    for (const auto& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(app->QueryInterface(&c.id, &out), 0);
        EXPECT_EQ(out, c.expected);
        ++refs;
    }
    // The type library comes back as a ClassInfo with typecode::kTypeLibrary, and it counts as a
    // reference too.
    void* library = nullptr;
    ASSERT_EQ(app->QueryInterface(&iid::kTypeLibrary, &library), 0);
    EXPECT_EQ(static_cast<ClassInfo*>(static_cast<plat::Unknown*>(library))->TypeCode(),
              typecode::kTypeLibrary);
    ++refs;
    // An interface the application lacks answers -2 and clears the pointer; a null out pointer
    // answers -4; neither adds a reference.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(app->QueryInterface(&iid::kPrinterJob, &none), -2);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(app->QueryInterface(&iid::kBase, nullptr), -4);

    ClassInfo* info = nullptr;
    ASSERT_EQ(app->GetTypeInfo(&info), 0);
    EXPECT_EQ(info->TypeCode(), typecode::kApplication);
    ++refs;
    EXPECT_EQ(app->AddRef(), refs + 1);
    for (int32_t i = refs; i > 0; --i) EXPECT_EQ(app->Release(), i);
    EXPECT_EQ(app->Release(), 0);
    // The released application's slot stays in the registry.
    EXPECT_EQ(EngineRegistrySlotCount(), 1u);
}

TEST_F(EngineTest, PathProperties) {
    ApplicationObject* app = Create();
    Variant v{};
    // getcwd with a null buffer allocates, so the result is freed with std::free.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(Get(app, ApplicationObject::kCurrentPath, &v), 0);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Text(v), WideFromUtf8(cwd));
    VariantClear(&v);
    std::free(cwd);
    ASSERT_EQ(Get(app, ApplicationObject::kTempPath, &v), 0);
    EXPECT_EQ(Text(v).back(), u'/') << "the temporary folder ends in a separator";
    VariantClear(&v);

    // Code 0 means the folder is taken; -7 means it is refused and the previous path kept.
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string file = dir + "/qzs-engcore-file-" + std::to_string(getpid());
    std::ofstream(file) << "x";
    struct {
        std::string path;
        int32_t code;
        const char* why;
    } const cases[] = {
        {dir, 0, "a folder"},
        {dir + "/", 0, "with one trailing separator"},
        {"/", 0, "the root with its separator"},
        {dir + "/no-such-folder-here", -7, "missing folder"},
        {file, -7, "a file, not a folder"},
        {"", -7, "empty"},
    };
    // Both path members follow the same rules; an accepted path reads back exactly as it was
    // given, trailing separator included, so after the table each path is "/".
    for (int32_t id : {ApplicationObject::kCurrentPath, ApplicationObject::kTempPath}) {
        std::u16string kept = u"/";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.why);
            UniqueBstr path(BstrFromUtf8(c.path));
            EXPECT_EQ(Put(app, id, VariantBstr(path.get())), c.code);
            if (c.code == 0) kept = BstrView(path.get());
            ASSERT_EQ(Get(app, id, &v), 0);
            EXPECT_EQ(Text(v), kept) << "a refused folder keeps the old path";
            VariantClear(&v);
        }
        // A null string and a value that is not a string are both refused with -7.
        EXPECT_EQ(Put(app, id, VariantBstr(nullptr)), -7) << "null string";
        EXPECT_EQ(Put(app, id, VariantI4(1)), -7) << "not a string";
    }
    std::filesystem::remove(file);

    // The direct getter returns "/", the last path the table accepted; the caller frees the string
    // with BstrFree.
    Bstr direct = nullptr;
    ASSERT_EQ(app->GetCurrentPath(&direct), 0);
    EXPECT_EQ(BstrView(direct), u"/");
    BstrFree(direct);
    app->Release();
}

TEST_F(EngineTest, UserStringsFlagAndFixedMembers) {
    ApplicationObject* app = Create();
    Variant v{};
    // Both user strings start unset (a null VT_BSTR); a put stores a copy, and an empty string
    // clears the value back to null.
    for (int32_t id :
         {ApplicationObject::kDefaultUserId, ApplicationObject::kDefaultUserPassword}) {
        ASSERT_EQ(Get(app, id, &v), 0);
        EXPECT_EQ(v.vt, VT_BSTR);
        EXPECT_EQ(v.bstrVal, nullptr) << "unset";
        UniqueBstr text(BstrAllocView(u"installer"));
        EXPECT_EQ(Put(app, id, VariantBstr(text.get())), 0);
        ASSERT_EQ(Get(app, id, &v), 0);
        EXPECT_EQ(Text(v), u"installer");
        EXPECT_NE(v.bstrVal, text.get()) << "a copy each way";
        VariantClear(&v);
        UniqueBstr empty(BstrAllocView(u""));
        EXPECT_EQ(Put(app, id, VariantBstr(empty.get())), 0);
        ASSERT_EQ(Get(app, id, &v), 0);
        EXPECT_EQ(v.bstrVal, nullptr) << "an empty string clears it";
    }

    // Only VT_BOOL is accepted; a VT_I2 of 1 answers -7.
    EXPECT_EQ(Put(app, ApplicationObject::kKeepLayerOrder, VariantBool(true)), 0);
    ASSERT_EQ(Get(app, ApplicationObject::kKeepLayerOrder, &v), 0);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
    EXPECT_TRUE(app->KeepLayerOrder());
    EXPECT_EQ(Put(app, ApplicationObject::kKeepLayerOrder, VariantI2(1)), -7);

    // The control library name can be read but not set; a put on it, or on the printer count,
    // answers -6.
    ASSERT_EQ(Get(app, ApplicationObject::kControlLibraryName, &v), 0);
    EXPECT_EQ(Text(v), u"libkpctrl30.so");
    VariantClear(&v);
    EXPECT_EQ(Put(app, ApplicationObject::kPrinterDevices, VariantUI4(1)), -6);
    EXPECT_EQ(Put(app, ApplicationObject::kControlLibraryName, VariantBstr(nullptr)), -6);
    // Id 8 and a method id both answer -6 when read as a property.
    EXPECT_EQ(Get(app, 8, &v), -6);
    EXPECT_EQ(Get(app, KPM_APPLICATION_CREATE_PREVIEW, &v), -6) << "a method id is no property";

    UniqueBstr name(BstrAllocView(u"x"));
    // The result starts with a raw value, so the test can see the member overwrite it with a null
    // VT_DISPATCH while answering -1.
    v.raw = 0x1234;
    EXPECT_EQ(Call(app, ApplicationObject::kReservedCreate, {VariantBstr(name.get())}, &v), -1);
    EXPECT_EQ(v.vt, VT_DISPATCH);
    EXPECT_EQ(v.pdispVal, nullptr);
    app->Release();
}

// The count is a VT_UI4; the name, driver and port members each take a VT_UI4 index.
TEST_F(EngineTest, PrinterList) {
    ApplicationObject* app = Create();
    Variant v{};
    ASSERT_EQ(Get(app, ApplicationObject::kPrinterDevices, &v), 0);
    EXPECT_EQ(v.vt, VT_UI4);
    EXPECT_EQ(v.ulVal, 3u);
    struct {
        int32_t member;
        uint32_t index;
        int32_t code;
        std::u16string text;
    } const cases[] = {
        {ApplicationObject::kPrinterName, 0, 0, u"Office"},
        {ApplicationObject::kPrinterName, 1, 0, u"\u7DCF\u52D9"},
        {ApplicationObject::kPrinterName, 2, 0, u"Label/small"},
        {ApplicationObject::kPrinterDeviceName, 0, 0, u"Generic PostScript"},
        {ApplicationObject::kPrinterPortName, 1, 0, u"socket://10.0.0.9"},
        {ApplicationObject::kPrinterName, 3, -7, u""},
        {ApplicationObject::kPrinterPortName, 0xFFFFFFFF, -7, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member * 100 + c.index);
        EXPECT_EQ(Call(app, c.member, {VariantUI4(c.index)}, &v), c.code);
        // A failing row still returns VT_BSTR; index 3 (one past the end) and 0xFFFFFFFF both
        // answer -7.
        EXPECT_EQ(v.vt, VT_BSTR);
        EXPECT_EQ(Text(v), c.text);
        VariantClear(&v);
    }
    // An index given as VT_I4 is refused.
    EXPECT_EQ(Call(app, ApplicationObject::kPrinterName, {VariantI4(0)}, &v), -7) << "VT_I4";
    app->Release();

    // A new application is needed because an application keeps the first list it took.
    printers_->SetPrinters({});
    app = Create();
    ASSERT_EQ(Get(app, ApplicationObject::kPrinterDevices, &v), 0);
    EXPECT_EQ(v.ulVal, 0u);
    EXPECT_EQ(Call(app, ApplicationObject::kPrinterName, {VariantUI4(0)}, &v), -7);
    app->Release();
}

// The printers are listed when a member first needs them, not at creation, and kept; a listing
// that fails answers -10102 from the member that needed it and is tried again at the next need.
TEST_F(EngineTest, PrinterListTakenWhenFirstNeededAndKept) {
    // Listing fails already at creation, yet creation succeeds with no listing made.
    printers_->SetListFails(true);
    ApplicationObject* app = Create();
    ASSERT_NE(app, nullptr) << "creation asks for no printers";
    EXPECT_EQ(printers_->ListCalls(), 0);
    // The rows run in order on one application, so listings accumulate: three failures list once
    // each (1, 2, 3), the first success makes 4, and later failing rows stay at 4.
    struct {
        const char* why;
        int32_t member;  // a get without arguments when kPrinterDevices, else a method of (0)
        bool fails;      // the listing fails at this call
        int32_t code;
        int listings;  // ListCalls by the end of the row
    } const cases[] = {
        {"a failed listing answers from the count", ApplicationObject::kPrinterDevices, true,
         -10102, 1},
        {"... from a name, tried again", ApplicationObject::kPrinterName, true, -10102, 2},
        {"... from a port", ApplicationObject::kPrinterPortName, true, -10102, 3},
        {"the first listing that answers is kept", ApplicationObject::kPrinterDeviceName, false, 0,
         4},
        {"kept: a later failure is not asked", ApplicationObject::kPrinterDevices, true, 0, 4},
        {"kept for the names too", ApplicationObject::kPrinterName, true, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        printers_->SetListFails(c.fails);
        Variant v{};
        // The count is a property get; the other members are methods called with index 0.
        const int32_t code = c.member == ApplicationObject::kPrinterDevices
                                 ? Get(app, c.member, &v)
                                 : Call(app, c.member, {VariantUI4(0)}, &v);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(printers_->ListCalls(), c.listings);
        if (code == 0 && c.member == ApplicationObject::kPrinterDevices) {
            EXPECT_EQ(v.ulVal, 3u);
        }
        VariantClear(&v);
    }
    app->Release();

    // A name that cannot be converted fails the member, and the listing is tried again.
    printers_->SetListFails(false);
    // The failed conversion answers -10003 and nothing is kept, so after the list is restored the
    // next get lists again and answers 3.
    printers_->SetPrinters({{"bad\xFF", "driver", "port", false}});
    app = Create();
    Variant v{};
    EXPECT_EQ(Get(app, ApplicationObject::kPrinterDevices, &v), -10003);
    printers_->SetPrinters(fakes::ThreePrinters());
    EXPECT_EQ(Get(app, ApplicationObject::kPrinterDevices, &v), 0);
    EXPECT_EQ(v.ulVal, 3u);
    app->Release();
}

// Without services, every factory member answers -2 with a null VT_DISPATCH, whatever its
// argument.
TEST_F(EngineTest, FactoriesNotYetBoundAnswerNotImplemented) {
    ApplicationObject* app = Create();
    UniqueBstr name(BstrAllocView(u"Office"));
    struct {
        int32_t member;
        std::vector<Variant> args;
    } const cases[] = {
        {ApplicationObject::kCreatePreview, {}},
        {ApplicationObject::kCreatePrinter, {VariantBstr(name.get())}},
        {ApplicationObject::kCreatePrinter, {VariantBstr(nullptr)}},
        {ApplicationObject::kCreateFile, {}},
        {ApplicationObject::kCreateReport, {}},
        {ApplicationObject::kOpenReport, {VariantBstr(name.get())}},
        {ApplicationObject::kCreatePdfDocument, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        Variant v{};
        EXPECT_EQ(Call(app, c.member, c.args, &v), -2);
        EXPECT_EQ(v.vt, VT_DISPATCH);
        EXPECT_EQ(v.pdispVal, nullptr);
    }
    app->Release();
}

// Per kind, kChildSlots children fit and the next one fails and is destroyed; deleting one frees a
// slot; with 1000 slots, four kinds destroy 8 before the release and 4008 after it.
TEST_F(EngineTest, ChildTablesHoldAThousandOfEachKind) {
    ApplicationObject* app = Create(AllServices());
    struct {
        int32_t member;
        ChildKind kind;
    } const kinds[] = {
        {ApplicationObject::kCreateReport, ChildKind::kReport},
        {ApplicationObject::kCreatePreview, ChildKind::kPreview},
        {ApplicationObject::kCreateFile, ChildKind::kFileObject},
        {ApplicationObject::kCreatePdfDocument, ChildKind::kPdfDocument},
    };
    int expectedDestroyed = 0;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.member);
        std::vector<plat::Unknown*> made;
        Variant v{};
        for (size_t i = 0; i < kChildSlots; ++i) {
            ASSERT_EQ(Call(app, k.member, {}, &v), 0);
            ASSERT_EQ(v.vt, VT_DISPATCH);
            made.push_back(v.pdispVal);
        }
        EXPECT_EQ(Call(app, k.member, {}, &v), -10312) << "the 1001st";
        EXPECT_EQ(v.pdispVal, nullptr);
        ++expectedDestroyed;
        EXPECT_EQ(FakeChild::Destroyed(), expectedDestroyed) << "and nothing is left behind";
        EXPECT_EQ(app->ChildCount(k.kind), kChildSlots);

        // The factory set `app`, so the destructor leaves the table and frees a slot.
        delete static_cast<FakeChild*>(made[500]);  // closed by the host
        ++expectedDestroyed;
        EXPECT_EQ(Call(app, k.member, {}, &v), 0) << "room again";
    }
    // Releasing the application destroys every child the host still holds.
    EXPECT_EQ(app->Release(), 0);
    EXPECT_EQ(FakeChild::Destroyed(), expectedDestroyed + 4 * static_cast<int>(kChildSlots));
}

// The preview fails before it has an application, and its code -14001 is passed through; a failed
// attach passes -4 through; both children are destroyed and their slots freed.
TEST_F(EngineTest, FailedInitialisationDestroysTheChild) {
    ApplicationObject* app = Create(AllServices());
    Variant v{};
    S().previewInit = -14001;
    EXPECT_EQ(Call(app, ApplicationObject::kCreatePreview, {}, &v), -14001);
    EXPECT_EQ(v.pdispVal, nullptr);
    EXPECT_EQ(app->ChildCount(ChildKind::kPreview), 0u) << "its slot is free again";
    S().attach = -4;
    EXPECT_EQ(Call(app, ApplicationObject::kCreateReport, {}, &v), -4);
    EXPECT_EQ(app->ChildCount(ChildKind::kReport), 0u);
    EXPECT_EQ(FakeChild::Destroyed(), 2);

    S().attach = 0;
    // Only the code is set; OpenReport invokes the load member as a method with the path, and its
    // failure destroys the new report.
    S().report[KPM_REPORT_LOAD_REPORT_FILE] = {-114};
    UniqueBstr file(BstrAllocView(u"/tmp/missing.k30"));
    EXPECT_EQ(Call(app, ApplicationObject::kOpenReport, {VariantBstr(file.get())}, &v), -114);
    EXPECT_EQ(FakeChild::Log().back(), "0:15006 8=\"/tmp/missing.k30\"");
    EXPECT_EQ(app->ChildCount(ChildKind::kReport), 0u);
    // Once the load answers 0, the open succeeds and returns the report.
    S().report[KPM_REPORT_LOAD_REPORT_FILE] = {0};
    EXPECT_EQ(Call(app, ApplicationObject::kOpenReport, {VariantBstr(file.get())}, &v), 0);
    EXPECT_NE(v.pdispVal, nullptr);
    app->Release();
}

// Office opens by name; an empty or null name opens the second printer; "Gone" is recorded but
// refused with -10101 and its job destroyed, so three jobs remain.
TEST_F(EngineTest, CreatePrinterByNameOrDefault) {
    ApplicationObject* app = Create(AllServices());
    Variant v{};
    UniqueBstr office(BstrAllocView(u"Office"));
    UniqueBstr empty(BstrAllocView(u""));
    UniqueBstr gone(BstrAllocView(u"Gone"));
    S().missingPrinters = {"Gone"};
    EXPECT_EQ(Call(app, ApplicationObject::kCreatePrinter, {VariantBstr(office.get())}, &v), 0);
    EXPECT_NE(v.pdispVal, nullptr);
    EXPECT_EQ(Call(app, ApplicationObject::kCreatePrinter, {VariantBstr(empty.get())}, &v), 0);
    EXPECT_EQ(Call(app, ApplicationObject::kCreatePrinter, {VariantBstr(nullptr)}, &v), 0);
    EXPECT_EQ(Call(app, ApplicationObject::kCreatePrinter, {VariantBstr(gone.get())}, &v), -10101);
    EXPECT_EQ(v.pdispVal, nullptr);
    const std::vector<std::string> opened = {"Office", "\xE7\xB7\x8F\xE5\x8B\x99",
                                             "\xE7\xB7\x8F\xE5\x8B\x99", "Gone"};
    EXPECT_EQ(S().opened, opened) << "an empty or null name means the default printer";
    EXPECT_EQ(app->ChildCount(ChildKind::kPrinter), 3u);

    // With a list whose only printer has a false last field, an empty name answers -10103.
    printers_->SetPrinters({{"Office", "d", "p", false}});
    EXPECT_EQ(Call(app, ApplicationObject::kCreatePrinter, {VariantBstr(empty.get())}, &v), -10103);
    app->Release();
}

class PrinterForReportTest : public EngineTest {
  protected:
    // Each test gets an application with all factories and a report set up for mode 3 with printer
    // Office; the job accepts the dialog by answering true.
    void SetUp() override {
        EngineTest::SetUp();
        app = Create(AllServices());
        S().report = {
            {KPM_REPORT_PRINTER_SELECT_MODE, {0, VT_UI2, 3}},
            {KPM_REPORT_PRINTER_NAME, {0, VT_BSTR, 0, u"Office"}},
            {KPM_REPORT_PAPER_SIZE, {0, VT_I2, 9}},
            {KPM_REPORT_PAPER_WIDTH, {0, VT_I4, 2100}},
            {KPM_REPORT_PAPER_LENGTH, {0, VT_I4, 2970}},
            {KPM_REPORT_PAPER_ORIENTATION, {0, VT_I2, 2}},
            {KPM_REPORT_TITLE, {0, VT_BSTR, 0, u"\u8ACB\u6C42\u66F8"}},  // 請求書
        };
        S().job = {{KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, {0, VT_BOOL, 1}}};
    }
    void TearDown() override {
        // Released before the base TearDown, which detaches the module.
        app->Release();
        EngineTest::TearDown();
    }

    plat::Unknown* NewReportObject() {
        Variant v{};
        EXPECT_EQ(Call(app, ApplicationObject::kCreateReport, {}, &v), 0);
        return v.pdispVal;
    }
    // The log and the opened names are cleared first, so each run shows only its own calls; the
    // two VT_UI4 values come out as the final logged call "0:11013 19=85 19=3".
    int32_t Run(plat::Unknown* report, Variant* v) {
        FakeChild::Log().clear();
        S().opened.clear();
        return Call(app, ApplicationObject::kCreatePrinterForReport,
                    {VariantDispatch(report), VariantUI4(0x55), VariantUI4(3)}, v);
    }
    // What the new job was told, in order (the report's gets left out).
    static std::vector<std::string> JobCalls() {
        std::vector<std::string> calls;
        for (const auto& c : FakeChild::Log()) {
            if (c.rfind("1:", 0) != 0) calls.push_back(c);
        }
        return calls;
    }

    ApplicationObject* app = nullptr;
};

// Two string puts, four numeric puts and two method calls, in the order a full set-up makes them;
// an untitled report leaves both strings null.
const std::vector<std::string> kFullSetUp = {
    "2:1029 8=\"\xE8\xAB\x8B\xE6\xB1\x82\xE6\x9B\xB8\"",
    // One row in two literals: the parentheses keep it one element.
    ("2:1008 8=\"\xE3\x80\x8C \xE8\xAB\x8B\xE6\xB1\x82\xE6\x9B\xB8 \xE3\x80\x8D\xE3\x82\x92"
     "\xE5\x8D\xB0\xE5\x88\xB7\xE4\xB8\xAD\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\""),
    "2:1016 2=9",
    "2:1048 2=2100",
    "2:1049 2=2970",
    "2:1020 18=2",
    "0:11014",
    "0:11013 19=85 19=3",
};

// With mode 3 and Office present, only Office is opened.
TEST_F(PrinterForReportTest, CopiesTheReportSettingsAndRunsTheDialog) {
    plat::Unknown* report = NewReportObject();
    Variant v{};
    ASSERT_EQ(Run(report, &v), 0);
    EXPECT_EQ(v.vt, VT_DISPATCH);
    EXPECT_NE(v.pdispVal, nullptr);
    EXPECT_EQ(S().opened, std::vector<std::string>{"Office"});
    EXPECT_EQ(JobCalls(), kFullSetUp);
}

// Each row changes only the already-made report's answer for 5010 and the missing list; the same
// report serves every row.
TEST_F(PrinterForReportTest, SelectModes) {
    plat::Unknown* report = NewReportObject();
    const std::string defaultName = "\xE7\xB7\x8F\xE5\x8B\x99";
    struct {
        int mode;
        bool missing;
        int32_t code;
        std::vector<std::string> opened;
        bool setUp;
        const char* why;
    } const cases[] = {
        {1, false, 0, {defaultName}, false, "default printer, nothing copied"},
        {2, false, 0, {"Office"}, false, "the named printer, nothing copied"},
        {2, true, -10101, {"Office"}, false, "the named printer is missing"},
        {3, true, 0, {"Office", defaultName}, true, "missing: falls back to the default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto* fake = static_cast<FakeChild*>(report);
        fake->answers[5010] = {0, VT_UI2, c.mode};
        S().missingPrinters =
            c.missing ? std::vector<std::string>{"Office"} : std::vector<std::string>{};
        Variant v{};
        EXPECT_EQ(Run(report, &v), c.code);
        EXPECT_EQ(S().opened, c.opened);
        EXPECT_EQ(JobCalls().empty(), !c.setUp);
    }
}

// Each row resets the job script and overrides one member; every failure closes the job through
// its closing member, destroys it, leaves no printer child and returns a null object.
TEST_F(PrinterForReportTest, FailuresCloseTheJob) {
    plat::Unknown* report = NewReportObject();
    struct {
        int32_t member;
        Answer answer;
        int32_t code;
        const char* why;
    } const cases[] = {
        {KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG,
         {0, VT_BOOL, 0},
         -10311,
         "the user cancelled the dialog"},
        {KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, {-11002, VT_BOOL, 0}, -11002, "the dialog failed"},
        {KPM_PRINTER_JOB_DEV_MODE_PAPER_WIDTH, {-10301, VT_NULL, 0}, -10301, "a put failed"},
        {KPM_PRINTER_JOB_UPDATE_INFO, {-9, VT_NULL, 0}, -9, "UpdateInfo failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        S().job = {{KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, {0, VT_BOOL, 1}}};
        S().job[c.member] = c.answer;
        const int before = FakeChild::Destroyed();
        Variant v{};
        // A raw value is set first, so a result left unset would show.
        v.raw = 1;
        EXPECT_EQ(Run(report, &v), c.code);
        EXPECT_EQ(v.pdispVal, nullptr);
        EXPECT_EQ(JobCalls().back(), "0:11003") << "closed through its Close member";
        EXPECT_EQ(FakeChild::Destroyed(), before + 1);
        EXPECT_EQ(app->ChildCount(ChildKind::kPrinter), 0u);
    }
    // A paper code the printer does not list is no failure.
    S().job = {{KPM_PRINTER_JOB_SHOW_PRT_SELECT_DLG, {0, VT_BOOL, 1}},
               {KPM_PRINTER_JOB_PAPER_SIZE, {-10113, VT_NULL, 0}}};
    Variant v{};
    EXPECT_EQ(Run(report, &v), 0);
    EXPECT_EQ(JobCalls(), kFullSetUp);
}

// A preview, a null object and a destroyed report each answer -7 before any printer is opened.
TEST_F(PrinterForReportTest, OnlyAReportIsAccepted) {
    Variant v{};
    ASSERT_EQ(Call(app, ApplicationObject::kCreatePreview, {}, &v), 0);
    plat::Unknown* preview = v.pdispVal;
    EXPECT_EQ(Run(preview, &v), -7);
    EXPECT_EQ(Run(nullptr, &v), -7);
    plat::Unknown* report = NewReportObject();
    // Deleting the report takes it out of the application's table, so its pointer no longer
    // matches a live child.
    delete static_cast<FakeChild*>(report);
    EXPECT_EQ(Run(report, &v), -7) << "a report that no longer exists";
    EXPECT_TRUE(S().opened.empty());
}

TEST_F(PrinterForReportTest, UntitledReportLeavesNamesNull) {
    plat::Unknown* report = NewReportObject();
    // A VT_BSTR answer without text gives a null title, and both string puts carry null.
    static_cast<FakeChild*>(report)->answers[5002] = {0, VT_BSTR, 0, std::nullopt};
    Variant v{};
    ASSERT_EQ(Run(report, &v), 0);
    const auto calls = JobCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "2:1029 8=null");
    EXPECT_EQ(calls[1], "2:1008 8=null");
}

// The event list found for the application's events is the application's own Sinks().
TEST_F(EngineTest, EventsLeaveThroughTheHostsSinks) {
    ApplicationObject* app = Create();
    void* source = nullptr;
    ASSERT_EQ(app->QueryInterface(&iid::kEventSource, &source), 0);
    void* list = nullptr;
    ASSERT_EQ(static_cast<EventSource*>(static_cast<plat::Unknown*>(source))
                  ->FindEventList(&iid::kApplicationEvents, &list),
              0);
    auto* sinks = static_cast<EventSinkList*>(static_cast<plat::Unknown*>(list));
    EXPECT_EQ(sinks, &app->Sinks());

    // A sink must hand itself out from QueryInterface for AdviseSink to accept it; it lives on the
    // stack, so nothing deletes it through Invoke.
    class HostSink : public FakeChild {
      public:
        HostSink() : FakeChild(ChildKind::kReport, "SINK") {}
        int32_t QueryInterface(const InterfaceId*, void** out) override {
            *out = static_cast<plat::Unknown*>(this);
            return 0;
        }
    } sink;
    uint32_t cookie = 0;
    ASSERT_EQ(sinks->AdviseSink(&sink, &cookie), 0);
    Variant arg = VariantI4(7);
    InvokeArgs args{&arg, 1};
    FakeChild::Log().clear();
    // FireEvent invokes each advised sink, which logs a method call on 21002 with a VT_I4 of 7.
    EXPECT_EQ(app->FireEvent(21002, &args), 0);
    EXPECT_EQ(FakeChild::Log(), std::vector<std::string>{"0:21002 3=7"});
    EXPECT_EQ(sinks->UnadviseSink(cookie), 0);
    // source and list each hold a reference on the application.
    EXPECT_EQ(app->Release(), 2);
    EXPECT_EQ(app->Release(), 1);
    EXPECT_EQ(app->Release(), 0);
}

}  // namespace
