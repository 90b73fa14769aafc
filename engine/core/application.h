// The top-level object a host creates through WCreateObject: the engine-wide settings of one
// host (folders, default user, installed printers), the factory and owner of every other engine
// object (five tables of 1000 slots), the host's event sinks and the class information.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/class_info.h"
#include "engine/core/services.h"
#include "engine/include/event_sinks.h"
#include "engine/include/kpengn_members.h"
#include "engine/include/scriptable.h"

namespace kp {

class ApplicationObject;

// The kinds of child, in the order of the application's tables.
enum class ChildKind : int {
    kReport = 0,
    kPreview = 1,
    kFileObject = 2,
    kPdfDocument = 3,
    kPrinter = 4,
};
inline constexpr size_t kChildKinds = 5;
inline constexpr size_t kChildSlots = 1000;

// A child whose work goes on in threads of its own (a printer job's asynchronous page). The
// application's end waits for them before it destroys anything, so that no such thread is
// left drawing a report or firing an event into a list that is gone.
class ThreadedChild {
  public:
    // Returns once no thread of the child runs any more, the caller's own excepted (the
    // application may end on a print thread, from a sink of its PrintEnd).
    virtual void WaitForThreads() = 0;

  protected:
    ~ThreadedChild() = default;
};

class ApplicationObject final : public ScriptableObject {
  public:
    // Invoke ids.
    enum Member : int32_t {
        kCurrentPath = KPM_APPLICATION_CURRENT_PATH,
        kTempPath = KPM_APPLICATION_TEMP_PATH,
        kPrinterDevices = KPM_APPLICATION_PRINTER_DEVICES,
        kDefaultUserId = KPM_APPLICATION_DEFAULT_USER_ID,
        kDefaultUserPassword = KPM_APPLICATION_DEFAULT_USER_PASSWORD,
        kKeepLayerOrder = KPM_APPLICATION_KEEP_LAYER_ORDER,
        kControlLibraryName = KPM_APPLICATION_CONTROL_LIBRARY_NAME,
        kCreatePreview = KPM_APPLICATION_CREATE_PREVIEW,
        kCreatePrinter = KPM_APPLICATION_CREATE_PRINTER,
        kCreatePrinterForReport = KPM_APPLICATION_CREATE_PRINTER_FOR_REPORT,
        kCreateFile = KPM_APPLICATION_CREATE_FILE,
        kCreateReport = KPM_APPLICATION_CREATE_REPORT,
        kPrinterDeviceName = KPM_APPLICATION_PRINTER_DEVICE_NAME,
        kPrinterName = KPM_APPLICATION_PRINTER_NAME,
        kPrinterPortName = KPM_APPLICATION_PRINTER_PORT_NAME,
        kReservedCreate = KPM_APPLICATION_RESERVED,
        kOpenReport = KPM_APPLICATION_OPEN_REPORT,
        kCreatePdfDocument = KPM_APPLICATION_CREATE_PDF_DOCUMENT,
    };

    // The application makes its children with these and hands them what else they need.
    explicit ApplicationObject(const EngineServices& services = {});
    // Destroys every child still in the tables; the host's references to them are invalid then.
    ~ApplicationObject() override;
    ApplicationObject(const ApplicationObject&) = delete;
    ApplicationObject& operator=(const ApplicationObject&) = delete;

    // Folders, as WCreateObject sets the object up. The printers are listed only when a member
    // first needs them (EnsurePrinters).
    int32_t Initialize();

    int32_t QueryInterface(const InterfaceId* iid, void** out) override;
    int32_t AddRef() override;
    int32_t Release() override;
    int32_t GetTypeInfo(ClassInfo** out) override;
    int32_t Invoke(int32_t memberId, int32_t kind, const InvokeArgs* args,
                   plat::Variant* result) override;

    // The child tables. Register answers 0 or -10312 when the kind's table is full; Unregister
    // always answers 0.
    int32_t RegisterChild(ChildKind kind, ScriptableObject* child);
    int32_t UnregisterChild(ChildKind kind, ScriptableObject* child);
    int32_t RegisterReport(ScriptableObject* c) { return RegisterChild(ChildKind::kReport, c); }
    int32_t RegisterPreview(ScriptableObject* c) { return RegisterChild(ChildKind::kPreview, c); }
    int32_t RegisterFileObject(ScriptableObject* c) {
        return RegisterChild(ChildKind::kFileObject, c);
    }
    int32_t RegisterPdfDocument(ScriptableObject* c) {
        return RegisterChild(ChildKind::kPdfDocument, c);
    }
    int32_t RegisterPrinter(ScriptableObject* c) { return RegisterChild(ChildKind::kPrinter, c); }
    int32_t UnregisterReport(ScriptableObject* c) { return UnregisterChild(ChildKind::kReport, c); }
    int32_t UnregisterPreview(ScriptableObject* c) {
        return UnregisterChild(ChildKind::kPreview, c);
    }
    int32_t UnregisterFileObject(ScriptableObject* c) {
        return UnregisterChild(ChildKind::kFileObject, c);
    }
    int32_t UnregisterPdfDocument(ScriptableObject* c) {
        return UnregisterChild(ChildKind::kPdfDocument, c);
    }
    int32_t UnregisterPrinter(ScriptableObject* c) {
        return UnregisterChild(ChildKind::kPrinter, c);
    }
    size_t ChildCount(ChildKind kind);

    // Events of every engine object leave through here, the one place where the engine calls
    // its host: the application is held for the call's length (ApplicationHold), so a sink may
    // release it, and an application already on its way out fires nothing (answers -1).
    int32_t FireEvent(int32_t eventId, const InvokeArgs* args);

    // Takes a reference for ApplicationHold unless the application is on its way out (false).
    // *counted is false for an application nobody counts (made directly rather than through
    // WCreateObject, as tests do): it is not held, and still fires.
    bool Hold(bool* counted);

    // New copies (null when unset); -5 when the copy fails.
    int32_t GetCurrentPath(plat::Bstr* out);
    int32_t GetTempPath(plat::Bstr* out);
    // The printers of the machine, listed once when first needed and kept from then on as the
    // application's "printers found at creation": 0, or -10102 when the listing failed (tried
    // again at the next need), -10003 or -5 as the conversion of a name fails.
    int32_t EnsurePrinters();
    // Printer n (0-based) of that list; false when n is out of range or the list is not taken.
    // The strings stay the application's.
    uint32_t PrinterCount();
    bool PrinterAt(uint32_t n, std::u16string* name, std::u16string* driver, std::u16string* port);
    // Held by the PDF document around the recording of a page.
    std::recursive_mutex& DrawingLock() { return drawingLock_; }
    bool KeepLayerOrder();

    EventSinkList& Sinks() { return sinks_; }
    const EngineServices& Services() const { return services_; }
    // A print thread whose job was closed on that thread (from the job's own PrintEnd, or by a
    // Close that waited for the page) is still on its way out through this application's event
    // list when the job is gone. The application keeps it and joins it before it goes itself;
    // `ended` is set by the thread as its last act, so that ended ones are joined early.
    void KeepEndingThread(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended);
    EventSource& Events() { return eventSource_; }
    SiteHolder& Site() { return siteHolder_; }
    ClassInfoSet& Classes() { return classInfo_; }

  private:
    // Members reached through Invoke (the ones that only hold a value are bound to their fields).
    int32_t PutCurrentPath(const plat::Variant& argument);
    int32_t PutTempPath(const plat::Variant& argument);
    int32_t GetPrinterDevices(plat::Variant* value);
    int32_t PutDefaultUserId(const plat::Variant& argument);
    int32_t PutDefaultUserPassword(const plat::Variant& argument);
    int32_t GetControlLibraryName(plat::Variant* value);

    int32_t CreatePreviewMember(const plat::Variant* args, plat::Variant* value);
    int32_t CreatePrinterMember(const plat::Variant* args, plat::Variant* value);
    int32_t CreatePrinterForReportMember(const plat::Variant* args, plat::Variant* value);
    int32_t CreateFileMember(const plat::Variant* args, plat::Variant* value);
    int32_t CreateReportMember(const plat::Variant* args, plat::Variant* value);
    int32_t PrinterDeviceNameMember(const plat::Variant* args, plat::Variant* value);
    int32_t PrinterNameMember(const plat::Variant* args, plat::Variant* value);
    int32_t PrinterPortNameMember(const plat::Variant* args, plat::Variant* value);
    int32_t ReservedCreateMember(const plat::Variant* args, plat::Variant* value);
    int32_t OpenReportMember(const plat::Variant* args, plat::Variant* value);
    int32_t CreatePdfDocumentMember(const plat::Variant* args, plat::Variant* value);

    // Factories; each leaves the new child in *out or null.
    int32_t CreatePreview(ScriptableObject** out);
    int32_t CreateFile(ScriptableObject** out);
    int32_t CreateReport(ScriptableObject** out);
    int32_t OpenReport(const plat::OleChar* fileName, ScriptableObject** out);
    int32_t CreatePdfDocument(ScriptableObject** out);
    int32_t CreateDefaultPrinter(ScriptableObject** out);
    int32_t CreatePrinterByName(const plat::OleChar* name, ScriptableObject** out);
    int32_t CreatePrinterForReport(plat::Unknown* report, uint32_t parentWindow,
                                   uint32_t dialogOptions, ScriptableObject** out);
    // Registers a new child and runs its initialisation; on any failure the child is destroyed.
    template <class Init>
    int32_t AdoptChild(ChildKind kind, ScriptableObject* child, Init init, ScriptableObject** out);

    // A copy of the path for the binary interface's getters (null when none is set).
    int32_t CopyPath(plat::Bstr ApplicationObject::*path, plat::Bstr* out);
    int32_t PutPathMember(plat::Bstr ApplicationObject::*path, const plat::Variant& argument);
    int32_t PutUserString(plat::Bstr ApplicationObject::*field, const plat::Variant& argument);
    int32_t PrinterStringMember(const std::vector<plat::Bstr>& list, const plat::Variant* args,
                                plat::Variant* value);
    void ClearPrinters();

    static const PropertyRow<ApplicationObject> kProperties[];
    static const MethodRow<ApplicationObject> kMethods[];

    struct EndingThread {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> ended;
    };
    void JoinEndingThreads(bool onlyEnded);

    const EngineServices services_;
    std::recursive_mutex drawingLock_;
    int32_t refs_ = 0;
    // Set when the last reference goes (or the object is destroyed directly): from then on
    // nothing holds it again, no event leaves it and a stray Release does nothing.
    bool dying_ = false;  // under lock_
    std::mutex endingLock_;
    std::vector<EndingThread> ending_;
    std::recursive_mutex lock_;  // the object lock
    std::array<std::array<ScriptableObject*, kChildSlots>, kChildKinds> children_{};
    Held<EventSinkList> sinks_;
    Held<EventSource> eventSource_;
    Held<ClassInfoSet> classInfo_;
    Held<SiteHolder> siteHolder_;
    plat::Bstr currentPath_ = nullptr;
    plat::Bstr tempPath_ = nullptr;
    std::vector<plat::Bstr> printerNames_;
    std::vector<plat::Bstr> portNames_;
    std::vector<plat::Bstr> driverNames_;
    bool printersListed_ = false;  // under lock_
    // One listing at a time, taken without the object lock: a scheduler that is slow to answer
    // keeps only those who need the printers waiting, not the child tables. Recursive: the
    // window thread delivers events while it waits, and one of them may need the printers too.
    std::recursive_mutex listingLock_;
    plat::Bstr defaultUserId_ = nullptr;
    plat::Bstr defaultUserPassword_ = nullptr;
    int32_t keepLayerOrder_ = 0;
};

// Holds an application for as long as the scope lives: while the engine calls out of it or of
// one of its children (an event, a member that may fire one), the host may drop its last
// reference from a sink, and the application goes, with everything it owns, only when the scope
// ends. Declared before anything the scope locks or counts, so that it is released last.
class ApplicationHold {
  public:
    explicit ApplicationHold(ApplicationObject* app);
    ~ApplicationHold();
    ApplicationHold(const ApplicationHold&) = delete;
    ApplicationHold& operator=(const ApplicationHold&) = delete;
    // False when the application is already on its way out: nothing is called out of it then.
    // True without an application (a child not attached yet), which has nothing to hold.
    bool live() const { return live_; }

  private:
    ApplicationObject* held_ = nullptr;
    // The hold this thread had before this one counted its reference, restored at its end.
    ApplicationObject* outer_ = nullptr;
    bool live_ = true;
};

// Creates the application, sets it up, answers the interface asked for and registers it with the
// module. -4 for null pointers, -3 for another class id; on any failure the object is destroyed
// and *out is null. The first takes the module's services, the second the ones given.
int32_t CreateEngineObject(const InterfaceId* classId, const InterfaceId* iid, void** out);
int32_t CreateEngineObject(const EngineServices& services, const InterfaceId* classId,
                           const InterfaceId* iid, void** out);

// Destroys an application directly (module detach), not through Release.
void DestroyApplicationObject(ApplicationObject* object);

}  // namespace kp
