// The sheet printing dialogs against a recorder of the report interface: the call sequences of
// the three roads, the messages of each failure, a second preview, closing while the preview is
// open, the selection dialog's buttons and the preview's print event.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/print_dialogs.h"
#include "programming/state.h"
#include "settings/data_image_startup.h"

namespace qzs::app {
namespace {

// Logs every call by its library name (page filling calls are counted, not logged) and answers
// 1, or the scripted answer of a name.
class Recorder final : public ReportInterface {
  public:
    // Every logged call in the order made, with its arguments. The page filling calls,
    // ClearLayerData, SetText and SetFontSize never reach this log, so the expected sequences
    // below leave them out.
    std::vector<std::string> log;
    // Scripted answers keyed by the bare call name without arguments; a name missing here answers
    // 1. Assigning a fresh Recorder to rec_ empties it.
    std::map<std::string, int> answers;
    // Handed out by GetPreviewStatus; the tests set kPreviewStatusOpen to stand for a preview
    // window the user still has open.
    int preview_status = 0;
    int printer_status = 0;
    // Written through the out parameter of GetLastErrorCode, so each failure case can choose the
    // error code the dialog reads after a failed call.
    int last_error = 0;
    // Counts PreviewReportPrint and PrinterReportPrint together, so each road of
    // CallSequencesOfTheThreeRoads can be checked for six pages whichever path filled them.
    int pages = 0;
    // Runs once from the next OpenPrinter: the event loop delivering a click while the print
    // waits for its printer.
    std::function<void()> while_opening;

    // Logs the full call text but looks up the answer by the bare name. For example,
    // SetLayerVisible(r, 2, 0) logs "KPRSetLayerVisible 2 0" and answers
    // answers["KPRSetLayerVisible"], or 1 when that is not set.
    int Log(const std::string& call, const std::string& name) {
        log.push_back(call);
        const auto it = answers.find(name);
        return it != answers.end() ? it->second : 1;
    }
    static std::string N(uint32_t v) { return std::to_string(v); }

    // Only a zero count is logged and answered; any other value returns 0 and leaves no trace in
    // the log.
    int StartEngine(int* c) override { return *c == 0 ? Log("KPStartEngine", "KPStartEngine") : 0; }
    int Exit(int*) override { return Log("KPExit", "KPExit"); }
    int SetErrorDispMode(int m) override {
        return Log("KPSetErrorDispMode " + N(m), "KPSetErrorDispMode");
    }
    int GetLastErrorCode(int* c) override {
        *c = last_error;
        return Log("KPGetLastErrorCode", "KPGetLastErrorCode");
    }
    // The procedure and user pointer last given to SetWEventProc. Tests call it back directly to
    // play the preview window sending its print event.
    ReportEventProcedure registered;
    int SetWEventProc(ReportEventProcedure p) override {
        registered = p;
        return Log("KPSetWEventProc", "KPSetWEventProc");
    }
    // The answer times 7 becomes the report handle: by default 1 gives handle 7, while a scripted
    // 0 gives handle 0, the missing layout of FailureMessages.
    uint32_t LoadReport(const std::string&) override {
        return static_cast<uint32_t>(Log("KPRLoadReport", "KPRLoadReport")) * 7;
    }
    int SetLayerVisible(uint32_t, int n, int v) override {
        return Log("KPRSetLayerVisible " + N(n) + " " + N(v), "KPRSetLayerVisible");
    }
    int SetEditLayer(uint32_t, int n) override {
        return Log("KPRSetEditLayer " + N(n), "KPRSetEditLayer");
    }
    int ClearLayerData(uint32_t, int) override { return 1; }
    int DeleteReport(uint32_t) override { return Log("KPRDeleteReport", "KPRDeleteReport"); }
    // Not logged, but scriptable under "KPOSetText"; the cancelled job case answers 0 here.
    int SetText(uint32_t, const std::string&, const std::string&) override {
        const auto it = answers.find("KPOSetText");
        return it != answers.end() ? it->second : 1;
    }
    int SetFontSize(uint32_t, const std::string&, float) override { return 1; }
    // The default answer gives preview handle 8, the handle PreviewPrintEvent passes to
    // ReportEventProc.
    uint32_t CreatePreview() override {
        return static_cast<uint32_t>(Log("KPVCreatePreview", "KPVCreatePreview")) * 8;
    }
    int GetPreviewStatus(uint32_t, int* s) override {
        *s = preview_status;
        return Log("KPVGetStatus", "KPVGetStatus");
    }
    int SetPreviewLayer(uint32_t, int n, int on) override {
        // No space between the name and the layer number, as "KPVSetPreviewLayer1 1"; the expected
        // lists are spelled the same way.
        return Log("KPVSetPreviewLayer" + N(n) + " " + N(on), "KPVSetPreviewLayer");
    }
    int SetPrintLayer(uint32_t, int n, int on) override {
        return Log("KPVSetPrintLayer" + N(n) + " " + N(on), "KPVSetPrintLayer");
    }
    int SetToolBarItems(uint32_t, uint32_t i) override {
        return Log("KPVSetToolBarItems " + N(i), "KPVSetToolBarItems");
    }
    int SetAutoScale(uint32_t, int on) override {
        return Log("KPVSetAutoScale " + N(on), "KPVSetAutoScale");
    }
    int SetPreviewScale(uint32_t, int p) override {
        return Log("KPVSetPreviewScale " + N(p), "KPVSetPreviewScale");
    }
    int SetPreviewMode(uint32_t, int m) override {
        return Log("KPVSetPreviewMode " + N(m), "KPVSetPreviewMode");
    }
    int SetWindowCaption(uint32_t, const std::string&) override {
        return Log("KPVSetWindowCaption", "KPVSetWindowCaption");
    }
    int OpenPreview(uint32_t, int s) override {
        return Log("KPVOpenPreview " + N(s), "KPVOpenPreview");
    }
    // Counts a page instead of logging it, so the sequences do not depend on how many pages a
    // sheet kind has.
    int PreviewReportPrint(uint32_t, uint32_t) override {
        ++pages;
        return 1;
    }
    int ClosePreview(uint32_t) override { return Log("KPVClosePreview", "KPVClosePreview"); }
    int DeletePreview(uint32_t) override { return Log("KPVDeletePreview", "KPVDeletePreview"); }
    // Every print in these tests asks for an empty printer name; anything else fails the running
    // test. The default answer gives printer handle 9.
    uint32_t CreatePrinter(const std::string& name) override {
        EXPECT_EQ(name, "");
        return static_cast<uint32_t>(Log("KPPCreatePrinter", "KPPCreatePrinter")) * 9;
    }
    int ShowPrinterDialog(uint32_t, uint32_t owner, int o) override {
        return Log("KPPShowDlg " + N(owner) + " " + N(o), "KPPShowDlg");
    }
    int SetJobName(uint32_t, const std::string&) override {
        return Log("KPPSetJobName", "KPPSetJobName");
    }
    // The printer setters are answered under "x", a name no case here scripts, so they answer 1.
    int SetScalePrint(uint32_t, int v) override { return Log("KPPSetScalePrint " + N(v), "x"); }
    int SetPaperSize(uint32_t, int v) override { return Log("KPPSetPaperSize " + N(v), "x"); }
    int SetOrientation(uint32_t, int v) override { return Log("KPPSetOrientation " + N(v), "x"); }
    int SetScalePaperFit(uint32_t, int v) override {
        return Log("KPPSetScalePaperFit " + N(v), "x");
    }
    int SetMultiPrint(uint32_t, int v) override { return Log("KPPSetMultiPrint " + N(v), "x"); }
    int SetMultiPrintLayout(uint32_t, int v) override {
        return Log("KPPSetMultiPrintLayout " + N(v), "x");
    }
    int SetScalePrintLayout(uint32_t, int v) override {
        return Log("KPPSetScalePrintLayout " + N(v), "x");
    }
    int SetCancelDlg(uint32_t, int v) override {
        return Log("KPPSetCancelDlg " + N(v), "KPPSetCancelDlg");
    }
    int UpdateInfo(uint32_t) override { return Log("KPPUpdateInfo", "x"); }
    // Runs while_opening at most once, before this call is logged. std::exchange clears it before
    // calling it, so a nested print that reaches OpenPrinter again does not run the click a second
    // time.
    int OpenPrinter(uint32_t, uint32_t owner) override {
        if (while_opening) std::exchange(while_opening, nullptr)();
        return Log("KPPOpenPrinter " + N(owner), "KPPOpenPrinter");
    }
    int PrinterReportPrint(uint32_t, uint32_t) override {
        ++pages;
        return 1;
    }
    // Logged with its page number, so a test can count the pages one preview print event asked
    // for.
    int PreviewPrint(uint32_t, uint32_t, uint32_t page) override {
        return Log("KPPPreviewPrint " + N(page), "KPPPreviewPrint");
    }
    int GetPrinterStatus(uint32_t, int* s) override {
        *s = printer_status;
        return Log("KPPGetStatus", "KPPGetStatus");
    }
    int ClosePrinter(uint32_t, int c) override {
        return Log("KPPClosePrinter " + N(c), "KPPClosePrinter");
    }
    int DeletePrinter(uint32_t) override { return Log("KPPDeletePrinter", "KPPDeletePrinter"); }
};

// One call to the message port: text, caption and icon, compared field by field in the failure
// tests.
struct Message {
    std::string text, caption;
    MessageIcon icon;
};
// Records every message and answers kIdOk, so no test ever waits on a real box.
class Messages final : public MessagePort {
  public:
    std::vector<Message> shown;
    int ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                    MessageButtons) override {
        shown.push_back({std::string(text), std::string(caption), icon});
        return kIdOk;
    }
};

class PrintDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = std::make_unique<ProgrammingState>();
        // The data image has to be filled before a dialog reads the programming state.
        InitDataImage(*state_);
        // The context keeps the address of rec_, so later assignments of a fresh Recorder to rec_
        // still reach the dialogs.
        context_.rif = &rec_;
        context_.state = state_.get();
        context_.messages = &messages_;
        context_.start_directory = "/opt/qzs";
        // Window handle 42 appears as the owner in "KPPShowDlg 42 0" and "KPPOpenPrinter 42".
        context_.active_window = [] { return 42u; };
        // A fixed date, so whatever the sheet prints as today never depends on the clock.
        context_.today = [] { return SheetDate{2026, 3, 9}; };
    }
    std::unique_ptr<ProgrammingState> state_;
    Recorder rec_;
    Messages messages_;
    SheetPrintContext context_;
};

// The opening of every road: error display mode 0, the report loaded, then layer 1 shown and
// layers 2 to 5 hidden.
const std::vector<std::string> kLoad = {"KPSetErrorDispMode 0",   "KPRLoadReport",
                                        "KPRSetLayerVisible 1 1", "KPRSetLayerVisible 2 0",
                                        "KPRSetLayerVisible 3 0", "KPRSetLayerVisible 4 0",
                                        "KPRSetLayerVisible 5 0"};
// The printer settings applied only on the direct print road; the printer dialog road sets just
// the job name and leaves the rest to the user.
const std::vector<std::string> kDefaults = {"KPPSetJobName",
                                            "KPPSetScalePrint 1",
                                            "KPPSetPaperSize 9",
                                            "KPPSetOrientation 2",
                                            "KPPSetScalePaperFit 1",
                                            "KPPSetMultiPrint 1",
                                            "KPPSetMultiPrintLayout 1",
                                            "KPPSetScalePrintLayout 3",
                                            "KPPUpdateInfo"};
// Before printing, layers 1 and 2 are visible and layers 3 to 5 are hidden.
const std::vector<std::string> kPrintLayers = {"KPRSetLayerVisible 1 1", "KPRSetLayerVisible 2 1",
                                               "KPRSetLayerVisible 3 0", "KPRSetLayerVisible 4 0",
                                               "KPRSetLayerVisible 5 0"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(PrintDialogsTest, CallSequencesOfTheThreeRoads) {
    const auto preview =
        Join({kLoad,
              {"KPVCreatePreview", "KPVGetStatus", "KPVSetPreviewLayer1 1", "KPVSetPreviewLayer2 1",
               "KPVSetPreviewLayer3 0", "KPVSetPreviewLayer4 0", "KPVSetPreviewLayer5 0",
               "KPVSetToolBarItems 268436978", "KPVSetAutoScale 0", "KPVSetPreviewScale 50",
               "KPVSetPreviewMode 1", "KPVSetWindowCaption", "KPVOpenPreview 1",
               "KPRSetEditLayer 1", "KPRDeleteReport", "KPVGetStatus", "KPSetWEventProc"}});
    const auto print = Join({kLoad,
                             {"KPPCreatePrinter"},
                             kDefaults,
                             {"KPPSetCancelDlg 1", "KPPOpenPrinter 42"},
                             kPrintLayers,
                             {"KPRSetEditLayer 1", "KPPGetStatus", "KPPClosePrinter 1",
                              "KPPDeletePrinter", "KPRDeleteReport"}});
    const auto throughDialog = Join({kLoad,
                                     {"KPPCreatePrinter", "KPPShowDlg 42 0", "KPPSetJobName",
                                      "KPPSetCancelDlg 1", "KPPOpenPrinter 42"},
                                     kPrintLayers,
                                     {"KPRSetEditLayer 1", "KPPGetStatus", "KPPClosePrinter 1",
                                      "KPPDeletePrinter", "KPRDeleteReport"}});
    // Button 1001 previews, 1005 prints directly and 1003 prints through the printer dialog; each
    // refers to its expected call list.
    const struct {
        int button;
        const std::vector<std::string>& calls;
    } roads[] = {{1001, preview}, {1005, print}, {1003, throughDialog}};
    for (const auto& road : roads) {
        // A fresh Recorder for each road; the dialog is also built anew, so nothing carries over
        // between roads.
        rec_ = Recorder();
        CPrintModeDialog dialog(context_);
        dialog.set_sheet_kind(2);
        dialog.Press(road.button);
        EXPECT_EQ(rec_.log, road.calls) << road.button;
        EXPECT_EQ(rec_.pages, 6) << road.button;
        EXPECT_TRUE(messages_.shown.empty()) << road.button;
    }
}

// Each case scripts one failing call and the last error code or printer status the dialog then
// reads, and names the single message expected, or none.
TEST_F(PrintDialogsTest, FailureMessages) {
    const struct {
        const char* name;
        std::map<std::string, int> answers;
        int error;
        int printer_status;
        int button;
        const char* text;  // null: no message
        const char* caption;
    } cases[] = {
        {"missing layout",
         {{"KPRLoadReport", 0}},
         114,
         0,
         1005,
         "レポートファイルが見つかりません。",
         "エラー"},
        {"dialog cancelled", {{"KPPShowDlg", 0}}, 10311, 0, 1003, nullptr, nullptr},
        {"printer failed", {{"KPPOpenPrinter", 0}}, 5, 0, 1005, "印刷エラーです。", "エラー"},
        {"cancelled job",
         {{"KPOSetText", 0}},
         10112,
         4096,
         1005,
         "印刷／プレビューは中止されました。",
         "KORVA-QZS"},
    };
    for (const auto& c : cases) {
        rec_ = Recorder();
        rec_.answers = c.answers;
        rec_.last_error = c.error;
        rec_.printer_status = c.printer_status;
        messages_.shown.clear();
        CPrintModeDialog dialog(context_);
        // No sheet kind is set here, so the dialog prints its default kind.
        dialog.Press(c.button);
        if (c.text == nullptr) {
            EXPECT_TRUE(messages_.shown.empty()) << c.name;
        } else {
            ASSERT_EQ(messages_.shown.size(), 1u) << c.name;
            EXPECT_EQ(messages_.shown[0].text, c.text) << c.name;
            EXPECT_EQ(messages_.shown[0].caption, c.caption) << c.name;
        }
    }
}

TEST_F(PrintDialogsTest, ASecondPreviewOnlyNotifiesAndCancelWaitsForTheWindow) {
    CPrintModeDialog dialog(context_);
    dialog.set_sheet_kind(1);
    dialog.Press(1001);
    // Kept to show that the second press and the later reopen work on this same preview handle.
    const uint32_t preview = dialog.preview();
    ASSERT_NE(preview, 0u);
    rec_.preview_status = kPreviewStatusOpen;
    rec_.log.clear();
    dialog.Press(1001);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "既にプレビューは表示されています。");
    EXPECT_EQ(dialog.preview(), preview) << "the open preview is kept";
    // The refused second preview must leave the open window alone, so ClosePreview may not appear
    // in the log.
    for (const auto& call : rec_.log) EXPECT_NE(call, "KPVClosePreview");

    // 戻る, Esc and the close box alike refuse while the preview is open.
    const std::function<void()> ways_out[] = {[&] { dialog.Press(kIdCancel); },
                                              [&] { dialog.OnEscape(); },
                                              [&] { dialog.OnCloseRequest(); }};
    // Each way out must leave the dialog running and show the same single notice.
    for (const auto& leave : ways_out) {
        messages_.shown.clear();
        leave();
        EXPECT_FALSE(dialog.ended());
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown.back().text, "プレビュー表示中です。");
    }
    // Closed by the user: the same preview opens again, and the dialog may close.
    rec_.preview_status = 0;
    // With the status no longer open, pressing 1001 must reuse the kept handle: no CreatePreview
    // is logged, and afterwards cancel may end the dialog.
    rec_.log.clear();
    dialog.Press(1001);
    EXPECT_EQ(dialog.preview(), preview);
    EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "KPVCreatePreview"), 0);
    dialog.Press(kIdCancel);
    EXPECT_TRUE(dialog.ended());
}

TEST_F(PrintDialogsTest, PreviewPrintEvent) {
    const struct {
        uint32_t first, last;
        int pages;
        bool error;
    } cases[] = {{2, 3, 2, false}, {3, 2, 0, true}, {0xFFFFFFFE, 0xFFFFFFFF, 2, false}};
    for (const auto& c : cases) {
        rec_ = Recorder();
        messages_.shown.clear();
        uint32_t first = c.first, last = c.last;
        // 8 is the default preview handle and 1001 the print event; the procedure answers 1 even
        // when the range is refused.
        EXPECT_EQ(ReportEventProc(&context_, 8, 1001, &first, &last), 1);
        EXPECT_EQ(
            std::count_if(rec_.log.begin(), rec_.log.end(),
                          [](const std::string& s) { return s.rfind("KPPPreviewPrint", 0) == 0; }),
            c.pages);
        // Print layer 1 is switched on exactly once per event, including the refused range.
        EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "KPVSetPrintLayer1 1"), 1);
        EXPECT_EQ(messages_.shown.size(), c.error ? 1u : 0u) << c.first;
        if (c.error) {
            EXPECT_EQ(messages_.shown[0].text, "印刷エラーです。");
        }
    }
    uint32_t a = 0, b = 0;
    // Event 1008 is answered 1 and event 1002 is answered 0; neither has pages to print.
    EXPECT_EQ(ReportEventProc(&context_, 8, 1008, &a, &b), 1);
    EXPECT_EQ(ReportEventProc(&context_, 8, 1002, &a, &b), 0);
}

// The procedure a preview registers carries the context of the dialog that opened it: a print
// request from that preview prints through that context's interface and no other.
TEST_F(PrintDialogsTest, APreviewsPrintRequestComesBackToItsOwnContext) {
    Recorder other;
    // A copy of the fixture's context that differs only in its recorder, so any call that reaches
    // rec_ shows a leak to the wrong context.
    SheetPrintContext second = context_;
    second.rif = &other;
    CPrintModeDialog dialog(second);
    dialog.set_sheet_kind(1);
    dialog.Press(1001);
    ASSERT_NE(dialog.preview(), 0u);
    EXPECT_TRUE(rec_.log.empty());
    // The registered user pointer is the address of second itself, not a copy, so that context
    // must outlive the preview that calls back into it.
    ASSERT_EQ(other.registered.proc, &ReportEventProc);
    EXPECT_EQ(other.registered.user, &second);

    other.log.clear();
    uint32_t first = 1, last = 1;
    // Called as the preview would call it: with the stored user pointer, the dialog's preview
    // handle and page 1 to 1.
    EXPECT_EQ(other.registered.proc(other.registered.user, dialog.preview(), 1001, &first, &last),
              1);
    EXPECT_EQ(std::count(other.log.begin(), other.log.end(), "KPPPreviewPrint 1"), 1);
    EXPECT_TRUE(rec_.log.empty()) << "the first context heard nothing";
}

// A print of the dialog or of its preview waits with events delivered; a click meanwhile on
// the dialog or the preview's print starts nothing, and the preview stays open under its print.
TEST_F(PrintDialogsTest, ASecondRequestWhileAPrintRunsIsRefused) {
    const struct {
        const char* name;
        // Chooses which print is already waiting in OpenPrinter when the click arrives.
        bool from_preview;  // the print in flight: the preview's, or the dialog's direct one
        int button;         // the dialog's button pressed meanwhile; 0: the preview's print
        std::map<std::string, int> answers;
        int last_error;
    } cases[] = {
        {"preview print, then 印刷実行", true, 1005, {}, 0},
        // The printer dialog cancelled would have closed the preview under its print.
        {"preview print, then ダイアログ表示", true, 1003, {{"KPPShowDlg", 0}}, 10311},
        {"preview print, then プレビュー表示", true, 1001, {}, 0},
        {"印刷実行, then the preview's print", false, 0, {}, 0},
    };
    for (const auto& c : cases) {
        rec_ = Recorder();
        messages_.shown.clear();
        CPrintModeDialog dialog(context_);
        dialog.set_sheet_kind(1);
        dialog.Press(1001);
        const uint32_t preview = dialog.preview();
        ASSERT_NE(preview, 0u) << c.name;
        rec_.answers = c.answers;
        rec_.last_error = c.last_error;
        // An open preview, so a second preview request would only notify and nothing may close the
        // window.
        rec_.preview_status = kPreviewStatusOpen;
        rec_.log.clear();
        const auto preview_print = [&] {
            uint32_t first = 1, last = 1;
            rec_.registered.proc(rec_.registered.user, preview, 1001, &first, &last);
        };
        // Either a dialog button or a second print event from the preview, whichever the case
        // names.
        const auto click = [&] { c.button != 0 ? dialog.Press(c.button) : preview_print(); };
        // The click is delivered while the first print is inside OpenPrinter, as an event loop
        // would deliver it.
        rec_.while_opening = click;
        if (c.from_preview) {
            preview_print();
        } else {
            dialog.Press(1005);
        }
        const auto count = [&](const std::string& call) {
            return std::count(rec_.log.begin(), rec_.log.end(), call);
        };
        // Exactly one printer opened: the nested request was refused before it reached a printer,
        // a printer dialog or a preview.
        EXPECT_EQ(count("KPPOpenPrinter 42"), 1) << c.name;
        EXPECT_EQ(count("KPPShowDlg 42 0"), 0) << c.name;
        EXPECT_EQ(count("KPVOpenPreview 1"), 0) << c.name;
        EXPECT_EQ(count("KPVClosePreview"), 0) << c.name;
        EXPECT_EQ(dialog.preview(), preview) << c.name;
        // The refusal is silent; no notice is shown.
        EXPECT_TRUE(messages_.shown.empty()) << c.name;

        // Once the print has ended, the next request is taken.
        rec_.answers.clear();
        rec_.log.clear();
        dialog.Press(1005);
        EXPECT_EQ(count("KPPOpenPrinter 42"), 1) << c.name;
    }
}

// A cancel handled as the last page ends leaves the pages drawn but the job cancelled; the
// close then throws the document away, which is told as a cancel, not as a print made.
TEST_F(PrintDialogsTest, ACancelAsTheLastPageEndsIsToldAsACancel) {
    // Both roads print under a printer status of kStatusCancelled and must report it as not
    // printed, with one cancel notice.
    const struct {
        const char* name;
        std::function<int(CPrintModeDialog&)> print;  // 1: printed
    } roads[] = {
        {"direct", [](CPrintModeDialog& d) { return d.RunReport(0, 3); }},
        {"preview",
         [this](CPrintModeDialog&) {
             uint32_t first = 1, last = 2;
             ReportEventProc(&context_, 8, 1001, &first, &last);
             // The event procedure's own answer says nothing about cancelling, so this road counts
             // as printed only when no message appeared.
             return messages_.shown.empty() ? 1 : 0;
         }},
    };
    for (const auto& road : roads) {
        rec_ = Recorder();
        rec_.printer_status = kStatusCancelled;
        messages_.shown.clear();
        CPrintModeDialog dialog(context_);
        EXPECT_EQ(road.print(dialog), 0) << road.name;
        EXPECT_EQ(messages_.shown.size(), 1u) << road.name;
        // Stops here instead of indexing an empty list when the expected message did not appear.
        if (messages_.shown.empty()) continue;
        EXPECT_EQ(messages_.shown[0].text, "印刷／プレビューは中止されました。") << road.name;
        EXPECT_EQ(messages_.shown[0].caption, "KORVA-QZS") << road.name;
    }
}

// Stands in for showing the mode dialog modally: it records the sheet kind it was given and
// answers kIdCancel at once.
class Runner final : public DialogRunner {
  public:
    std::vector<int> kinds;
    int RunModal(DialogPresenter& dialog) override {
        // The cast relies on the selection dialog handing over a CPrintModeDialog.
        kinds.push_back(static_cast<CPrintModeDialog&>(dialog).sheet_kind());
        return kIdCancel;
    }
};

TEST_F(PrintDialogsTest, SelectionButtonsRunTheModeDialogAndExit) {
    Runner runner;
    CPrintSelectDialog select(context_, runner);
    // The selection buttons 1000, 1007, 1002 and 1004 open sheet kinds 0, 3, 1 and 2, in that
    // order.
    for (int id : {1000, 1007, 1002, 1004}) select.Press(id);
    EXPECT_EQ(runner.kinds, (std::vector<int>{0, 3, 1, 2}));
    // KPExit is called once after each mode dialog run, four in all.
    EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "KPExit"), 4);
    EXPECT_FALSE(select.ended());
    select.Press(kIdCancel);
    EXPECT_TRUE(select.ended());
    // Sheet kinds 3 and 0 resolve to the same layout file.
    EXPECT_EQ(LayoutPath("/opt/qzs", 3), LayoutPath("/opt/qzs", 0));
}

}  // namespace
}  // namespace qzs::app
