/*
 * Implements the sheet-printing dialogs and the preview's event procedure over the report
 * interface. The selection dialog maps each button to a sheet kind, runs a mode dialog modally for
 * it and then exits the engine. The mode dialog starts the engine when it opens. For each of its
 * buttons, RunReport loads the kind's layout, opens a preview or a printer job, has the report
 * filled, releases what it made and tells the user of any failure. ReportEventProc prints preview
 * pages when the preview asks. All of them share one SheetPrintContext, whose printing flag, held
 * by the Printing guard, refuses a second print while one is on the stack.
 */
#include "app/print_dialogs.h"

#include <array>

namespace qzs::app {
namespace {

// Indexed by sheet kind; LayoutPath uses entry 0 for a kind out of range. Kinds 0 and 3 name the
// same layout file.
constexpr const char* kLayoutFiles[kSheetKinds] = {
    "QzSReport/データ設定.k30",
    "QzSReport/システム短ダ.k30",
    "QzSReport/電話機毎短縮.k30",
    "QzSReport/データ設定.k30",
};
constexpr const char* kJobName = "MX-QzS ｼｽﾃﾑﾃﾞｰﾀ";
constexpr uint32_t kToolBarItems = 0x100005F2;
constexpr const char* kCaption = "KORVA-QZS";
constexpr const char* kErrorCaption = "エラー";
constexpr const char* kCancelledText = "印刷／プレビューは中止されました。";
constexpr const char* kMissingText = "レポートファイルが見つかりません。";
constexpr const char* kPrintErrorText = "印刷エラーです。";
// The layer loops below run from 1 to this value inclusive, switching each layer on or off.
constexpr int kLayers = 5;

// A null message port drops the message, so printing still works where nothing can be shown.
void Inform(MessagePort* port, const char* text) {
    if (port != nullptr) {
        port->ShowMessage(text, kCaption, MessageIcon::kInformation, MessageButtons::kOk);
    }
}
void Warn(MessagePort* port, const char* text) {
    if (port != nullptr) {
        port->ShowMessage(text, kErrorCaption, MessageIcon::kWarning, MessageButtons::kOk);
    }
}
void Wait(const SheetPrintContext& c, bool on) {
    if (c.wait_cursor) c.wait_cursor(on);
}
// The code starts at 0, so a call that leaves it unwritten compares as 0.
bool LastErrorIs(ReportInterface& rif, int error) {
    int code = 0;
    rif.GetLastErrorCode(&code);
    return code == error;
}
// True only when the status could be read and carries the cancelled bit; a failed read counts as
// not cancelled.
bool Cancelled(ReportInterface& rif, uint32_t printer) {
    int status = 0;
    return rif.GetPrinterStatus(printer, &status) != 0 && (status & kStatusCancelled) != 0;
}

// Holds the context's printing flag for as long as one print or preview is on the stack.
class Printing {
  public:
    // The destructor clears the flag, so every return path of RunReport and ReportEventProc leaves
    // printing false; copying is deleted so the flag is cleared only once.
    explicit Printing(SheetPrintContext& c) : c_(c) { c_.printing = true; }
    ~Printing() { c_.printing = false; }
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;

  private:
    SheetPrintContext& c_;
};

}  // namespace

// A '/' is added only to a non-empty directory that lacks one. For example, "C:/app" with kind 2
// gives "C:/app/" plus entry 2; an empty directory gives the bare file name; kind 7 falls back to
// entry 0.
std::string LayoutPath(const std::string& start_directory, int kind) {
    // Any length: the path is formed as a string, not in a fixed buffer.
    std::string path = start_directory;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + kLayoutFiles[kind >= 0 && kind < kSheetKinds ? kind : 0];
}

// Applied before OpenPrinter on the direct road and by ReportEventProc; the printer-dialog road
// skips it so the user's choices stand. The setter results are not checked.
void SetPrinterDefaults(ReportInterface& rif, uint32_t printer) {
    rif.SetJobName(printer, Cp932(kJobName));
    rif.SetScalePrint(printer, 1);
    rif.SetPaperSize(printer, 9);
    rif.SetOrientation(printer, 2);
    rif.SetScalePaperFit(printer, 1);
    rif.SetMultiPrint(printer, 1);
    rif.SetMultiPrintLayout(printer, 1);
    rif.SetScalePrintLayout(printer, 3);
    rif.UpdateInfo(printer);
}

// ---------------------------------------------------------------------------------------------
// 351

CPrintModeDialog::CPrintModeDialog(SheetPrintContext& context)
    : DialogPresenter(kPrintModeDialogId, "印刷種別選択", {0, 0, 220, 140}), context_(context) {
    // OnCommand maps buttons 1001, 1003 and 1005 to RunReport modes 1 (preview), 4 (printer
    // dialog) and 3 (direct print).
    Add({.id = 1001,
         .kind = ControlKind::kButton,
         .text = "プレビュー表示",
         .rect = {40, 16, 140, 26},
         .is_default = true});
    Add({.id = 1003,
         .kind = ControlKind::kButton,
         .text = "ダイアログ表示",
         .rect = {40, 48, 140, 26}});
    Add({.id = 1005, .kind = ControlKind::kButton, .text = "印刷実行", .rect = {40, 80, 140, 26}});
    Add({.id = kIdCancel,
         .kind = ControlKind::kButton,
         .text = "戻る",
         .rect = {40, 112, 140, 22}});
}

// Resets the per-showing state each time the dialog opens. The engine started here is exited by
// CPrintSelectDialog once the modal run returns.
void CPrintModeDialog::OnInit() {
    preview_ = 0;
    preview_already_open_ = false;
    printer_dialog_cancelled_ = false;
    int zero = 0;
    context_.rif->StartEngine(&zero);
}

void CPrintModeDialog::OnCommand(int id) {
    // While a print or preview of this dialog or a print from its preview runs (their waits
    // deliver the window's events), every button, Esc and the close box do nothing: no second
    // print starts inside the first, and neither the dialog nor the preview ends under it.
    if (context_.printing) return;
    // Without an active-window callback, the owner passed on is 0.
    const uint32_t owner = context_.active_window ? context_.active_window() : 0;
    switch (id) {
        case 1001:
            RunReport(owner, 1);
            break;
        case 1003:
            RunReport(owner, 4);
            break;
        case 1005:
            RunReport(owner, 3);
            break;
        // Cancel is refused while this dialog's preview is still open: the user is told and the
        // dialog stays.
        case kIdCancel: {
            int status = 0;
            if (preview_ != 0 && context_.rif->GetPreviewStatus(preview_, &status) != 0 &&
                status == kPreviewStatusOpen) {
                Inform(context_.messages, "プレビュー表示中です。");
                break;
            }
            End(kIdCancel);
            break;
        }
        default:
            break;
    }
}

// Reuses preview_ when one exists. If that preview is already open, preview_already_open_ tells
// RunReport to neither close it nor report an error. The setters are chained with &&, so the first
// one that fails stops the chain. The preview is then closed and deleted, and preview_ is reset so
// the next attempt creates a new one.
bool CPrintModeDialog::OpenPreview() {
    ReportInterface& rif = *context_.rif;
    if (preview_ == 0) preview_ = rif.CreatePreview();
    if (preview_ == 0) return false;
    int status = 0;
    rif.GetPreviewStatus(preview_, &status);
    if (status == kPreviewStatusOpen) {
        Inform(context_.messages, "既にプレビューは表示されています。");
        preview_already_open_ = true;
        return false;
    }
    for (int n = 1; n <= kLayers; ++n) rif.SetPreviewLayer(preview_, n, n <= 2 ? 1 : 0);
    const bool ok = rif.SetToolBarItems(preview_, kToolBarItems) != 0 &&
                    rif.SetAutoScale(preview_, 0) != 0 && rif.SetPreviewScale(preview_, 50) != 0 &&
                    rif.SetPreviewMode(preview_, 1) != 0 &&
                    rif.SetWindowCaption(preview_, Cp932("プレビュー")) != 0 &&
                    rif.OpenPreview(preview_, 1) != 0;
    if (!ok) {
        rif.ClosePreview(preview_);
        rif.DeletePreview(preview_);
        preview_ = 0;
    }
    return ok;
}

// Mode 4 asks the user through the printer dialog; every other mode takes SetPrinterDefaults. On
// any failure the printer is deleted and *printer set to 0, so RunReport does not close it. A
// cancel in the printer dialog sets printer_dialog_cancelled_, which keeps RunReport silent.
bool CPrintModeDialog::PrintReport(uint32_t report, int mode, uint32_t owner, uint32_t* printer) {
    ReportInterface& rif = *context_.rif;
    printer_dialog_cancelled_ = false;
    *printer = rif.CreatePrinter("");
    if (*printer == 0) return false;
    bool ok = true;
    if (mode == 4) {
        if (rif.ShowPrinterDialog(*printer, owner, 0) == 0) {
            int code = 0;
            rif.GetLastErrorCode(&code);
            if (code == kErrorPrinterDialogCancelled) printer_dialog_cancelled_ = true;
            ok = false;
        } else {
            // The user's choices in the dialog stand; only the job is named.
            rif.SetJobName(*printer, Cp932(kJobName));
        }
    } else {
        SetPrinterDefaults(rif, *printer);
    }
    // Enables the job's cancel window, which is where print_cancelled_ comes from.
    if (ok) ok = rif.SetCancelDlg(*printer, 1) != 0;
    if (ok) {
        Wait(context_, true);
        ok = rif.OpenPrinter(*printer, owner) != 0;
        // A cancel while opening is recorded so that RunReport shows the cancelled text rather
        // than the print error.
        print_cancelled_ = !ok && LastErrorIs(rif, kErrorPrintCancelled);
    }
    if (ok) {
        // For printing, layers 1 and 2 are shown, where RunReport had left only layer 1 visible.
        for (int n = 1; n <= kLayers; ++n) rif.SetLayerVisible(report, n, n <= 2 ? 1 : 0);
    }
    if (!ok || printer_dialog_cancelled_) {
        rif.DeletePrinter(*printer);
        *printer = 0;
        return false;
    }
    return true;
}

// Returns 0 at once while another print is on the stack. Otherwise it loads the layout, opens the
// preview (mode 1) or a printer job (modes 3 and 4), and fills the report. It then closes the job,
// removes a preview that failed, deletes the report and, on failure, picks one message.
int CPrintModeDialog::RunReport(uint32_t owner, int mode) {
    if (context_.printing) return 0;
    const Printing printing(context_);
    ReportInterface& rif = *context_.rif;
    Wait(context_, true);
    rif.SetErrorDispMode(0);
    preview_already_open_ = false;
    print_cancelled_ = false;
    int result = 0;
    uint32_t printer = 0;
    int previewStatus = 0, printerStatus = 0;
    std::string path;
    // A layout path that cannot be converted to CP932 skips loading, and the run ends as a
    // failure.
    if (!ToCp932(LayoutPath(context_.start_directory, sheet_kind_), &path)) path.clear();
    const uint32_t report = path.empty() ? 0 : rif.LoadReport(path);
    if (report != 0) {
        // Only layer 1 is visible before opening; the preview road keeps it so, while PrintReport
        // switches on layers 1 and 2.
        for (int n = 1; n <= kLayers; ++n) rif.SetLayerVisible(report, n, n == 1 ? 1 : 0);
        const bool opened = mode == 1 ? OpenPreview() : PrintReport(report, mode, owner, &printer);
        if (opened && rif.SetEditLayer(report, 1) != 0) {
            FillTarget target;
            target.mode = mode;
            target.report = report;
            target.preview = mode == 1 ? preview_ : 0;
            target.printer = printer;
            target.wait_cursor = context_.wait_cursor;
            // Without a today callback, the sheet is dated 2000-01-01.
            const SheetDate date = context_.today ? context_.today() : SheetDate{2000, 1, 1};
            result = FillReport(rif, *context_.state, sheet_kind_, target, date);
        }
    }
    // A nonzero fill result is what ClosePrinter is asked to hand over. Suppose the fill returns 1
    // but the close fails with the print-cancelled error: result becomes 0 and the cancelled text
    // is shown. The status is read before the close for the check below.
    if (printer != 0) {
        rif.GetPrinterStatus(printer, &printerStatus);
        const bool delivering = result != 0;
        result = delivering && rif.ClosePrinter(printer, result) != 0 ? 1 : 0;
        // A cancel while the document was handed over ends the print as any other cancel.
        if (delivering && result == 0 && LastErrorIs(rif, kErrorPrintCancelled)) {
            print_cancelled_ = true;
        }
        // A cancel handled as the last page ended leaves the job cancelled, as read before the
        // close (which readies the job again); the close then throws the document away and
        // still answers success.
        if ((printerStatus & kStatusCancelled) != 0) result = 0;
        rif.DeletePrinter(printer);
    }
    // On failure, any preview opened by this run is removed; one that was already open before this
    // run stays for the user.
    if (result == 0 && !preview_already_open_ && preview_ != 0) {
        rif.ClosePreview(preview_);
        rif.DeletePreview(preview_);
        preview_ = 0;
    }
    // The loaded report is deleted on every path, success included.
    if (report != 0) rif.DeleteReport(report);
    // On success with a preview, ReportEventProc is registered with this context so that the
    // preview's print requests reach it. A cancelled preview or a failed registration turns the
    // run into a failure and removes the preview.
    if (result != 0 && preview_ != 0) {
        const bool ok = rif.GetPreviewStatus(preview_, &previewStatus) != 0 &&
                        (previewStatus & kStatusCancelled) == 0 &&
                        rif.SetWEventProc({&ReportEventProc, &context_}) != 0;
        if (!ok) {
            result = 0;
            rif.ClosePreview(preview_);
            rif.DeletePreview(preview_);
            preview_ = 0;
        }
    }
    Wait(context_, false);
    // Nothing is shown after a printer-dialog cancel or an already-open preview, since the user
    // acted or was told already. Otherwise the order is: cancelled text, then missing report, then
    // the generic print error.
    if (result == 0) {
        int code = 0;
        rif.GetLastErrorCode(&code);
        if (!printer_dialog_cancelled_ && !preview_already_open_) {
            if (print_cancelled_ || ((previewStatus | printerStatus) & kStatusCancelled) != 0) {
                Inform(context_.messages, kCancelledText);
            } else if (code == kErrorReportMissing) {
                Warn(context_.messages, kMissingText);
            } else {
                Warn(context_.messages, kPrintErrorText);
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// 316

// Wide enough for the whole caption in the window's title bar.
CPrintSelectDialog::CPrintSelectDialog(SheetPrintContext& context, DialogRunner& runner)
    : DialogPresenter(kPrintSelectDialogId, "システムデータシート印刷選択", {0, 0, 320, 190}),
      context_(context),
      runner_(runner) {
    Add({.id = 1000,
         .kind = ControlKind::kButton,
         .text = "データ設定印刷",
         .rect = {80, 16, 160, 26}});
    // The label of this button is not given anywhere; it prints the button settings.
    Add({.id = 1007,
         .kind = ControlKind::kButton,
         .text = "ボタン設定印刷",
         .rect = {80, 48, 160, 26}});
    Add({.id = 1002,
         .kind = ControlKind::kButton,
         .text = "共通電話帳印刷",
         .rect = {80, 80, 160, 26}});
    Add({.id = 1004,
         .kind = ControlKind::kButton,
         .text = "マイ電話帳印刷",
         .rect = {80, 112, 160, 26}});
    Add({.id = kIdCancel,
         .kind = ControlKind::kButton,
         .text = "キャンセル",
         .rect = {80, 150, 160, 24}});
}

// Buttons map to sheet kinds: 1000 to 0, 1007 to 3, 1002 to 1 and 1004 to 2. Unknown ids are
// ignored.
void CPrintSelectDialog::OnCommand(int id) {
    int kind = -1;
    switch (id) {
        case 1000:
            kind = 0;
            break;
        case 1007:
            kind = 3;
            break;
        case 1002:
            kind = 1;
            break;
        case 1004:
            kind = 2;
            break;
        case kIdCancel:
            End(kIdCancel);
            return;
        default:
            return;
    }
    {
        // A fresh mode dialog is made for each choice. Exit after its modal run pairs with the
        // StartEngine in the mode dialog's OnInit.
        CPrintModeDialog dialog(context_);
        dialog.set_sheet_kind(kind);
        runner_.RunModal(dialog);
        int ignored = 0;
        context_.rif->Exit(&ignored);
    }
}

// ---------------------------------------------------------------------------------------------
// Preview events

int ReportEventProc(void* user, uint32_t preview, int event, uint32_t* first, uint32_t* last) {
    // Event 1008 is answered 1 and any event other than 1001 is answered 0, without touching the
    // context. Every path past this point answers 1.
    if (event == 1008) return 1;
    if (event != 1001) return 0;
    auto* c = static_cast<SheetPrintContext*>(user);
    if (c == nullptr || c->rif == nullptr) return 1;
    // A print of the dialog, or another from this preview, is running: this one is refused.
    if (c->printing) return 1;
    const Printing printing(*c);
    ReportInterface& rif = *c->rif;
    const uint32_t printer = rif.CreatePrinter("");
    if (printer == 0) return 1;
    SetPrinterDefaults(rif, printer);
    rif.SetCancelDlg(printer, 1);
    int printed = 0;
    bool cancelled = false;
    // A failed open still deletes the printer and reports a cancel or an error from the last error
    // code.
    if (rif.OpenPrinter(printer, c->active_window ? c->active_window() : 0) != 0) {
        // Preview printing enables only print layer 1.
        for (int n = 1; n <= kLayers; ++n) rif.SetPrintLayer(preview, n, n == 1 ? 1 : 0);
        // With a null page pointer, or *first greater than *last, no page prints: printed stays 0
        // and the print error is shown. For example, first 2 and last 4 prints pages 2, 3 and 4,
        // then stops at the check on 4.
        if (first != nullptr && last != nullptr) {
            // Up to *last inclusive, stopping there: a last page of 0xFFFFFFFF ends the loop
            // instead of wrapping round to 0.
            for (uint32_t page = *first; page <= *last; ++page) {
                Wait(*c, true);
                // printed keeps the result of the last page tried; a 0 stops the loop and decides
                // whether it was a cancel.
                printed = rif.PreviewPrint(printer, preview, page);
                if (printed == 0) {
                    int code = 0;
                    rif.GetLastErrorCode(&code);
                    cancelled = code == kErrorPrintCancelled;
                    break;
                }
                if (page == *last) break;
            }
        }
        // A cancel handled as the last page ended is seen in the status before the close;
        // the close throws the document away and still answers success.
        const bool cancelled_at_end = printed != 0 && Cancelled(rif, printer);
        // What the handing over of the document answers is what the user is told.
        if (rif.ClosePrinter(printer, printed) == 0 && printed != 0) {
            printed = 0;
            cancelled = LastErrorIs(rif, kErrorPrintCancelled);
        } else if (cancelled_at_end) {
            printed = 0;
            cancelled = true;
        }
    } else {
        cancelled = LastErrorIs(rif, kErrorPrintCancelled);
    }
    rif.DeletePrinter(printer);
    Wait(*c, false);
    if (printed == 0) {
        if (cancelled) {
            Inform(c->messages, kCancelledText);
        } else {
            Warn(c->messages, kPrintErrorText);
        }
    }
    return 1;
}

}  // namespace qzs::app
