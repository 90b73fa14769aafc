/*
 * An in-memory printer system for tests: printers, capabilities and jobs live in maps that the
 * test fills and reads back, and every method holds the one mutex. A job starts held with reason
 * "job-incoming" and becomes pending when its document is read. It becomes canceled through
 * CancelJob or ControlJob. Other moves happen only through SetJobState. The armed failures answer
 * one call each and then reset to kOk.
 */
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/printing/printers.h"

namespace plat {

// The list is cleared before the failure check, so a failing call leaves it empty; failing calls
// are counted too.
bool FakePrinterSystem::ListPrinters(std::vector<PrinterInfo>* out) {
    std::lock_guard guard(lock_);
    ++listCalls_;
    out->clear();
    if (listFails_) return false;
    *out = printers_;
    return true;
}

// The first printer marked default wins; with none, name is left untouched. Every call is counted,
// found or not.
bool FakePrinterSystem::DefaultPrinter(std::string* name) {
    std::lock_guard guard(lock_);
    ++defaultCalls_;
    for (const auto& p : printers_) {
        if (p.isDefault) {
            *name = p.name;
            return true;
        }
    }
    return false;
}

// Only names given to SetCapabilities answer, whether or not they are in the printer list.
bool FakePrinterSystem::ReadCapabilities(const std::string& printer, PrinterCapabilities* out) {
    std::lock_guard guard(lock_);
    const auto it = caps_.find(printer);
    if (it == caps_.end()) return false;
    *out = it->second;
    return true;
}

PrintError FakePrinterSystem::CreateJob(const std::string& printer, const std::string& title,
                                        const JobOptions& options, int32_t* jobId) {
    std::lock_guard guard(lock_);
    // std::exchange hands back the armed error and disarms it, so exactly one create fails. No job
    // is made and no id is consumed.
    if (failCreate_ != PrintError::kOk) return std::exchange(failCreate_, PrintError::kOk);
    const auto it = caps_.find(printer);
    // CreateJob looks in caps_, not printers_: a listed printer without capabilities gets
    // kNoPrinter.
    if (it == caps_.end()) return PrintError::kNoPrinter;
    if (!it->second.accepting) return PrintError::kQueueFull;
    Job job;
    job.printer = printer;
    job.title = title;
    job.options = options;
    // JobStatusWord reads the "job-incoming" reason as spooling (0x8), whatever the state.
    job.state = {kJobHeld, {"job-incoming"}};
    *jobId = nextJob_++;
    jobs_[*jobId] = std::move(job);
    return PrintError::kOk;
}

PrintError FakePrinterSystem::SetJobOptions(const std::string& printer, int32_t jobId,
                                            const JobOptions& options) {
    std::lock_guard guard(lock_);
    const auto it = jobs_.find(jobId);
    // An id that belongs to another printer answers the same as an unknown one.
    if (it == jobs_.end() || it->second.printer != printer) return PrintError::kNoSuchJob;
    // The states from kJobCanceled up (7, 8, 9) are canceled, aborted and completed.
    if (it->second.submitted || it->second.state.state >= kJobCanceled) return PrintError::kFailed;
    // Each option given replaces the job's of that name; the rest stay.
    JobOptions& held = it->second.options;
    // Example: held {media=a4, copies=1} given {media=letter, sides=two} becomes {media=letter,
    // copies=1, sides=two}. Order is kept and new names are appended.
    for (const auto& option : options) {
        const auto same = std::find_if(held.begin(), held.end(),
                                       [&](const auto& o) { return o.first == option.first; });
        if (same != held.end()) {
            same->second = option.second;
        } else {
            held.push_back(option);
        }
    }
    return PrintError::kOk;
}

PrintError FakePrinterSystem::SubmitDocument(const std::string& printer, int32_t jobId,
                                             const std::string& pdfPath) {
    std::lock_guard guard(lock_);
    // The armed error returns before any lookup, so the job stays as it was.
    if (failSubmit_ != PrintError::kOk) return std::exchange(failSubmit_, PrintError::kOk);
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end() || it->second.printer != printer) return PrintError::kNoSuchJob;
    if (it->second.submitted || it->second.state.state >= kJobCanceled) return PrintError::kFailed;
    std::ifstream in(pdfPath, std::ios::binary);
    // An unreadable path leaves the job held and unsubmitted, so a later submit may succeed.
    if (!in) return PrintError::kFailed;
    // The whole file is read as raw bytes; an empty file still counts as submitted.
    it->second.document.assign(std::istreambuf_iterator<char>(in), {});
    it->second.submitted = true;
    // Clearing the reasons drops the spooling status word.
    it->second.state = {kJobPending, {}};
    return PrintError::kOk;
}

PrintError FakePrinterSystem::CancelJob(const std::string& printer, int32_t jobId) {
    std::lock_guard guard(lock_);
    if (failCancel_ != PrintError::kOk) return std::exchange(failCancel_, PrintError::kOk);
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end() || it->second.printer != printer) return PrintError::kNoSuchJob;
    // A second cancel, or a cancel of a finished job, answers kFailed.
    if (it->second.state.state >= kJobCanceled) return PrintError::kFailed;
    it->second.state = {kJobCanceled, {}};
    return PrintError::kOk;
}

// Changes nothing and records nothing. It is true only for an unsubmitted job of this printer that
// has not ended.
bool FakePrinterSystem::StopRelease(const std::string& printer, int32_t jobId) {
    std::lock_guard guard(lock_);
    const auto it = jobs_.find(jobId);
    return it != jobs_.end() && it->second.printer == printer && !it->second.submitted &&
           it->second.state.state < kJobCanceled;
}

PrintError FakePrinterSystem::GetJobState(const std::string& printer, int32_t jobId,
                                          JobState* out) {
    std::lock_guard guard(lock_);
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end() || it->second.printer != printer) return PrintError::kNoSuchJob;
    *out = it->second.state;
    return PrintError::kOk;
}

PrintError FakePrinterSystem::ControlJob(const std::string& printer, int32_t jobId,
                                         JobControl control) {
    std::lock_guard guard(lock_);
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end() || it->second.printer != printer) return PrintError::kNoSuchJob;
    Job& job = it->second;
    // The control is recorded before it is checked, so refused controls appear in controls too.
    job.controls.push_back(control);
    const int32_t s = job.state.state;
    switch (control) {
        case JobControl::kHold:
            if (s != kJobPending && s != kJobHeld) return PrintError::kFailed;
            job.state = {kJobHeld, {"job-hold-until-specified"}};
            break;
        case JobControl::kRelease:
            // The job need not be submitted: a held job still waiting for its document also
            // becomes pending.
            if (s != kJobHeld) return PrintError::kFailed;
            job.state = {kJobPending, {}};
            break;
        case JobControl::kCancel:
        case JobControl::kPurge:
            if (s >= kJobCanceled) return PrintError::kFailed;
            job.state = {kJobCanceled, {}};
            break;
        case JobControl::kRestart:
            // Restart is accepted from stopped, canceled, aborted or completed (6 to 9).
            if (s < kJobStopped) return PrintError::kFailed;
            job.state = {kJobPending, {}};
            break;
    }
    return PrintError::kOk;
}

void FakePrinterSystem::SetPrinters(std::vector<PrinterInfo> printers) {
    std::lock_guard guard(lock_);
    printers_ = std::move(printers);
}

void FakePrinterSystem::SetListFails(bool fails) {
    std::lock_guard guard(lock_);
    listFails_ = fails;
}

int FakePrinterSystem::ListCalls() const {
    std::lock_guard guard(lock_);
    return listCalls_;
}

int FakePrinterSystem::DefaultCalls() const {
    std::lock_guard guard(lock_);
    return defaultCalls_;
}

void FakePrinterSystem::ForgetCapabilities(const std::string& printer) {
    std::lock_guard guard(lock_);
    caps_.erase(printer);
}

void FakePrinterSystem::SetCapabilities(const std::string& printer, PrinterCapabilities caps) {
    std::lock_guard guard(lock_);
    caps_[printer] = std::move(caps);
}

// Passing kOk disarms a pending failure.
void FakePrinterSystem::FailNextCreate(PrintError error) {
    std::lock_guard guard(lock_);
    failCreate_ = error;
}
void FakePrinterSystem::FailNextSubmit(PrintError error) {
    std::lock_guard guard(lock_);
    failSubmit_ = error;
}
void FakePrinterSystem::FailNextCancel(PrintError error) {
    std::lock_guard guard(lock_);
    failCancel_ = error;
}

bool FakePrinterSystem::GetJob(int32_t jobId, Job* out) const {
    std::lock_guard guard(lock_);
    const auto it = jobs_.find(jobId);
    if (it == jobs_.end()) return false;
    *out = it->second;
    return true;
}

void FakePrinterSystem::SetJobState(int32_t jobId, JobState state) {
    std::lock_guard guard(lock_);
    const auto it = jobs_.find(jobId);
    // An unknown id is ignored. The state is set without any transition check.
    if (it != jobs_.end()) it->second.state = std::move(state);
}

// Canceled and finished jobs stay counted.
size_t FakePrinterSystem::JobCount() const {
    std::lock_guard guard(lock_);
    return jobs_.size();
}

}  // namespace plat
