#include "engine/output/printer_document.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "base/temporary.h"
#include "engine/core/application.h"
#include "engine/output/pdf_fonts.h"
#include "engine/output/pdf_translate.h"
#include "engine/output/pdf_writer.h"
#include "engine/output/print_loop.h"
#include "platform/automation/automation.h"
#include "platform/gdi/printer_dc.h"

namespace kp {

namespace {

int32_t FromPrintError(plat::PrintError e) {
    switch (e) {
        case plat::PrintError::kOk:
            return rc::kOk;
        case plat::PrintError::kQueueFull:
            return rc::kQueueFull;
        case plat::PrintError::kNoSpace:
            return rc::kNoSpoolSpace;
        default:
            return rc::kDocumentFailed;
    }
}

class SpooledDocument final : public PrinterDocument {
  public:
    SpooledDocument(std::string printer, const PrinterModel& model, const PageGeometry& page,
                    const plat::DevMode& settings)
        : printer_(std::move(printer)),
          model_(model),
          options_(JobOptionsFor(model, settings)),
          dc_(PrinterDeviceInfo(page)),
          sheet_(page) {
        dc_.SetPageSink([this](plat::PrinterDc::Page&& p) { return AddPage(p); });
    }

    ~SpooledDocument() override {
        pdf_.Abandon();
        if (!path_.empty()) std::remove(path_.c_str());
    }

    plat::DeviceContext* dc() override { return &dc_; }
    void SetAbortProc(std::function<bool()> proc) override {
        abortProc_ = proc;
        dc_.SetAbortProc(std::move(proc));
    }

    bool Reset(const PageGeometry& page, const plat::DevMode& settings) override {
        if (!dc_.Reset(PrinterDeviceInfo(page))) return false;
        sheet_ = page;
        options_ = JobOptionsFor(model_, settings);
        return true;
    }

    int32_t StartDoc(const std::string& title, int32_t* jobId) override {
        path_ = qzs::base::NewTemporaryFile("KP");
        if (path_.empty()) return rc::kDocumentFailed;
        if (const int code = pdf_.Open(path_, plat::WideFromUtf8(title)); code != rc::kOk) {
            return code == rc::kPdfTables ? rc::kSpoolOutOfMemory : rc::kDocumentFailed;
        }
        // The spooler makes the job beside the window thread, whose cancel dialog stays drawn
        // and answers: a cancel meanwhile ends the wait at once, and a job the spooler makes
        // after it goes again.
        struct Creation {
            std::mutex lock;
            bool abandoned = false;
            bool done = false;
            plat::PrintError error = plat::PrintError::kFailed;
            int32_t job = 0;
        };
        auto creation = std::make_shared<Creation>();
        const auto create = [creation, printer = printer_, title, options = options_] {
            int32_t id = 0;
            const plat::PrintError e =
                plat::GetPrinterSystem()->CreateJob(printer, title, options, &id);
            bool abandoned = false;
            {
                std::lock_guard guard(creation->lock);
                creation->done = true;
                creation->error = e;
                creation->job = id;
                abandoned = creation->abandoned;
            }
            if (abandoned && e == plat::PrintError::kOk) {
                plat::GetPrinterSystem()->CancelJob(printer, id);
            }
        };
        const auto cancelled = [this] { return abortProc_ && !abortProc_(); };
        if (!RunBesideGuiUntil(create, cancelled)) {
            std::lock_guard guard(creation->lock);
            creation->abandoned = true;
            // Made just before the cancel was heard: it goes too, beside the window thread.
            if (creation->done && creation->error == plat::PrintError::kOk) {
                std::thread([printer = printer_, id = creation->job] {
                    plat::GetPrinterSystem()->CancelJob(printer, id);
                }).detach();
            }
            return rc::kJobCancelled;
        }
        if (creation->error != plat::PrintError::kOk) return FromPrintError(creation->error);
        job_ = creation->job;
        jobOptions_ = options_;
        *jobId = job_;
        return rc::kOk;
    }

    int32_t StartPage() override {
        // The job was made at StartDoc, before any page said its paper; the print loop sets the
        // first page's paper (one to one) only now. The job asks the printer for that paper, so
        // that media (and a driver queue's PageSize) is the sheet the page is drawn for.
        // A document whose pages change paper stays one job on its first page's paper: its
        // later pages keep their own size in the PDF, which the printer fits or places on that
        // paper; one job per paper run would split the document's job number, copies and
        // collation among jobs the host never hears of.
        if (!paperSet_ && job_ > 0 && options_ != jobOptions_) {
            if (plat::GetPrinterSystem()->SetJobOptions(printer_, job_, options_) !=
                plat::PrintError::kOk) {
                return rc::kPageFailed;
            }
            jobOptions_ = options_;
        }
        paperSet_ = true;
        if (!dc_.StartPage()) return rc::kPageFailed;
        // A page keeps the sheet it was started on, as the context keeps its device.
        pageSheet_ = sheet_;
        return rc::kOk;
    }
    int32_t EndPage() override { return dc_.EndPage() ? rc::kOk : rc::kPageFailed; }

    int32_t EndDoc() override {
        if (!pdf_.IsOpen()) {
            AbortDoc();
            return rc::kDocumentFailed;
        }
        const int written = pdf_.Finish();
        if (written != rc::kOk) {
            AbortDoc();
            return written == rc::kPdfDiskFull ? rc::kNoSpoolSpace : rc::kDocumentFailed;
        }
        // The document goes beside the window thread while the cancel dialog stays up and
        // answers: a cancel ends the wait at once, and the job goes as soon as the print server
        // hears it, whatever the transfer still does (the transfer removes its own file).
        struct Transfer {
            std::mutex lock;
            bool abandoned = false;
            plat::PrintError error = plat::PrintError::kFailed;
        };
        auto transfer = std::make_shared<Transfer>();
        const auto submit = [transfer, printer = printer_, job = job_, path = path_] {
            const plat::PrintError e = plat::GetPrinterSystem()->SubmitDocument(printer, job, path);
            std::remove(path.c_str());
            std::lock_guard guard(transfer->lock);
            transfer->error = e;
            // Cancelled meanwhile: a document that arrived whole after all still goes.
            if (transfer->abandoned && e == plat::PrintError::kOk) {
                plat::GetPrinterSystem()->CancelJob(printer, job);
            }
        };
        const auto cancelled = [this] { return abortProc_ && !abortProc_(); };
        const bool ended = RunBesideGuiUntil(submit, cancelled);
        path_.clear();
        if (!ended) {
            {
                std::lock_guard guard(transfer->lock);
                transfer->abandoned = true;
            }
            return CancelHandedOver();
        }
        const plat::PrintError e = transfer->error;
        // A document the queue refused (no filter takes PDF to the printer, say) leaves its job
        // held without a document; it goes, so that nothing waits in the queue for it.
        if (e != plat::PrintError::kOk) {
            plat::GetPrinterSystem()->CancelJob(printer_, job_);
        }
        return FromPrintError(e);
    }

    // The cancel of a job whose document was going to the print server when the user cancelled.
    // A job still held never prints: the cancel is answered at once and made beside, as the
    // server may take seconds to answer it. A job released already prints unless its cancel
    // takes: the cancel window waits for the server's answer, and a cancel that did not take is
    // not answered as one.
    int32_t CancelHandedOver() {
        plat::PrinterSystem& printers = *plat::GetPrinterSystem();
        if (printers.StopRelease(printer_, job_)) {
            std::thread([printer = printer_, id = job_] {
                plat::GetPrinterSystem()->CancelJob(printer, id);
            }).detach();
            return rc::kJobCancelled;
        }
        auto cancel = std::make_shared<plat::PrintError>(plat::PrintError::kFailed);
        RunBesideGuiUntil(
            [cancel, printer = printer_, id = job_] {
                *cancel = plat::GetPrinterSystem()->CancelJob(printer, id);
            },
            [] { return false; });
        if (*cancel == plat::PrintError::kOk) return rc::kJobCancelled;
        // Too late: a job that has printed is a print made; one whose fate the server does not
        // tell may still print, and the print is reported failed with that said.
        plat::JobState state;
        if (printers.GetJobState(printer_, job_, &state) == plat::PrintError::kOk &&
            state.state == plat::kJobCompleted) {
            return rc::kOk;
        }
        std::fprintf(stderr,
                     "qzs: print job %d on %s could not be cancelled (the print server did not "
                     "stop it); it may still print\n",
                     job_, printer_.c_str());
        return rc::kDocumentFailed;
    }

    int32_t AbortDoc() override {
        dc_.DropPage();
        pdf_.Abandon();
        if (!path_.empty()) std::remove(path_.c_str());
        path_.clear();
        if (job_ <= 0) return rc::kOk;
        const plat::PrintError e = plat::GetPrinterSystem()->CancelJob(printer_, job_);
        if (e == plat::PrintError::kOk) return rc::kOk;
        // A job that has ended already (cancelled from its queue, say) needs no abort.
        plat::JobState state;
        if (plat::GetPrinterSystem()->GetJobState(printer_, job_, &state) ==
                plat::PrintError::kOk &&
            state.state >= plat::kJobCanceled) {
            return rc::kOk;
        }
        return rc::kDocumentFailed;
    }

  private:
    // A finished page goes through the export's translator into the document at once, on
    // whatever thread drew it; only its metafile was held meanwhile.
    bool AddPage(const plat::PrinterDc::Page& page) {
        return pdf_.AddPage(page, pageSheet_.sheetWidth, pageSheet_.sheetLength) == rc::kOk;
    }

    std::string printer_;
    PrinterModel model_;
    plat::JobOptions options_;     // for the paper of the pages that follow
    plat::JobOptions jobOptions_;  // what the job asks for
    bool paperSet_ = false;        // the first page has set the job's paper
    plat::PrinterDc dc_;
    PageGeometry sheet_;      // of the pages that follow
    PageGeometry pageSheet_;  // of the page being drawn
    PrinterPdf pdf_;
    std::string path_;
    int32_t job_ = 0;
    std::function<bool()> abortProc_;  // the job's: false once the user has cancelled
};

}  // namespace

struct PrinterPdf::Files {
    PdfFileWriter writer;
    PdfFontTable fonts;
    std::u16string title;
};

PrinterPdf::PrinterPdf() : files_(std::make_unique<Files>()) {}
PrinterPdf::~PrinterPdf() = default;

bool PrinterPdf::IsOpen() const {
    return files_->writer.IsOpen();
}

int PrinterPdf::Open(const std::string& path, std::u16string title) {
    if (const int code = files_->writer.AllocateTables(); code != rc::kOk) return code;
    files_->fonts.Clear();
    if (const int code = files_->writer.CreateFile(path, true); code != rc::kOk) {
        files_->writer.FreeTables();
        return code;
    }
    files_->title = std::move(title);
    return rc::kOk;
}

int PrinterPdf::AddPage(const plat::PrinterDc::Page& page, int32_t sheetWidth,
                        int32_t sheetLength) {
    if (!files_->writer.IsOpen()) return rc::kPdfPosition;
    return ConvertPrinterPage(files_->writer, files_->fonts, page.metafile, page.device,
                              sheetWidth * 10, sheetLength * 10);
}

int PrinterPdf::Finish() {
    if (!files_->writer.IsOpen()) return rc::kPdfPosition;
    const std::u16string creator = u"KORVA-QZS", none;
    const std::u16string* texts[5] = {&creator, &files_->title, &none, &none, &none};
    const int written = files_->writer.FinishFile(texts, files_->fonts);
    files_->writer.FreeTables();
    files_->fonts.Clear();
    return written;
}

void PrinterPdf::Abandon() {
    files_->writer.Abandon();
    files_->writer.FreeTables();
    files_->fonts.Clear();
}

plat::DeviceInfo PrinterDeviceInfo(const PageGeometry& page) {
    plat::DeviceInfo info =
        plat::DeviceInfo::ForPixels(page.horzRes, page.vertRes, page.dpiX, plat::kDtRasPrinter);
    info.logPixelsY = page.dpiY;
    info.physicalWidth = page.physicalWidth;
    info.physicalHeight = page.physicalHeight;
    info.physicalOffsetX = page.offsetX;
    info.physicalOffsetY = page.offsetY;
    return info;
}

std::unique_ptr<PrinterDocument> MakeSpooledDocument(const std::string& printer,
                                                     const PrinterModel& model,
                                                     const PageGeometry& page,
                                                     const plat::DevMode& settings) {
    return std::unique_ptr<PrinterDocument>(new (std::nothrow)
                                                SpooledDocument(printer, model, page, settings));
}

void AddPrinterJobServices(EngineServices& services) {
    // Whatever asks the print server on a host's window thread waits beside it.
    plat::SetWaitingCallRunner(RunBesideGui);
    services.children.newPrinterJob = NewPrinterJob;
    services.children.openPrinterJob = OpenPrinterJob;
    services.printerDocument = MakeSpooledDocument;
}

}  // namespace kp
