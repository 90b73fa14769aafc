/*
 * Keeps the state of the printer selection dialog without any window. Initialise copies the
 * printers' names, drivers and ports and the job's settings record, and Start fills the controls.
 * The view then reports each user edit through Select, SetText or SetCheck before sending the
 * matching Command. Controls live in a map keyed by id: at() creates an entry on first use, while
 * control() only reads. Command re-derives the printer, paper, source, copies and layout state
 * after each change, and returns an end code for OK, Cancel or a failed handler; the read-back
 * accessors then give the chosen printer, record and layout.
 */
#include "engine/output/printer_select_dialog.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "platform/printing/printers.h"

namespace kp {

using plat::DevMode;

namespace {

using Self = PrinterSelectDialog;

// The number an edit holds, as the edit's owner reads it: digits only, anything else is 0.
int32_t TypedNumber(const std::string& text) {
    // More than nine characters is refused so that the sum stays inside int32_t, since nine digits
    // reach at most 999999999. For example "12" gives 12, while "", "1a" and "-3" all give 0,
    // which the callers treat as invalid.
    if (text.empty() || text.size() > 9) return 0;
    int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The first limit characters (code points) of a UTF-8 text.
std::string CutToChars(const std::string& text, int32_t limit) {
    // A limit of 0 or less means the edit has no limit, so the text is kept whole. Each pass steps
    // over one lead byte and then its continuation bytes (10xxxxxx). For "aéb" with limit 2, i
    // ends at 3 after "a" and the two bytes of "é", giving "aé".
    if (limit <= 0) return text;
    size_t i = 0;
    for (int32_t n = 0; i < text.size() && n < limit; ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

}  // namespace

// Reading never inserts: an id that at() has not yet created yields a shared default Control that
// is enabled and unchecked, with no items and selection -1.
const PrinterSelectDialog::Control& PrinterSelectDialog::control(int32_t id) const {
    static const Control kNone{};
    const auto it = controls_.find(id);
    return it == controls_.end() ? kNone : it->second;
}

// ---------------------------------------------------------------------------------------------
// Preparing

bool PrinterSelectDialog::Initialise(const std::string& printerName, const DevMode* devMode,
                                     const Layout& layout, uint16_t copiesLimit) {
    // Capabilities are read first, so a printer that does not answer fails before any state
    // changes. requested_ and devMode_ are taken even if a later step fails.
    if (printerName.empty() || devMode == nullptr) return false;
    const auto system = plat::GetPrinterSystem();
    plat::PrinterCapabilities caps;
    if (!system->ReadCapabilities(printerName, &caps)) return false;
    requested_ = printerName;
    devMode_ = *devMode;
    std::vector<plat::PrinterInfo> printers;
    if (!system->ListPrinters(&printers)) return false;
    names_.clear();
    drivers_.clear();
    ports_.clear();
    for (const auto& p : printers) {
        names_.push_back(p.name);
        drivers_.push_back(p.makeAndModel);
        ports_.push_back(p.deviceUri);
    }
    // The name must match a listed printer exactly; otherwise the three lists are emptied so that
    // HasLists reports false.
    if (std::find(names_.begin(), names_.end(), requested_) == names_.end()) {
        names_.clear();
        drivers_.clear();
        ports_.clear();
        return false;
    }
    scalePrint_ = layout.scalePrint;
    fit_ = layout.scalePaperFit;
    multiPrint_ = layout.multiPrint;
    alignment_ = layout.scalePrintLayout;
    // A multiPrintLayout of 2 (one above the other) becomes direction 1, and any other value
    // becomes direction 2; Chosen maps it back the same way.
    direction_ = layout.multiPrintLayout == 2 ? 1 : 2;
    scale_ = layout.scale;
    copiesLimit_ = copiesLimit == 0 ? 99 : copiesLimit;
    return true;
}

int32_t PrinterSelectDialog::Start(uint32_t optionBits) {
    options_ = optionBits;
    Control& list = at(kPrinterList);
    list.items = names_;
    // When the requested name is not in the list, the selection is -1, ShowPrinter returns kFailed
    // and Start ends with that code.
    const auto it = std::find(names_.begin(), names_.end(), requested_);
    list.selected = it == names_.end() ? -1 : static_cast<int32_t>(it - names_.begin());
    // Without adaptation the record from Initialise is kept as it is. SelectPaperAndSource then
    // fits its paper and source to the printer just read, so it must come after ShowPrinter.
    if (const int32_t code = ShowPrinter(false); code != 0) return code;
    if (const int32_t code = SelectPaperAndSource(); code != 0) return code;
    ShowOrientation();
    ShowCopies();
    // The layout values are shown from the start; the box's state then decides which of them
    // can be changed.
    ShowLayout();
    // SetControlStates runs last because, while the output paper box is unchecked, it disables the
    // layout controls that ShowLayout has just enabled.
    SetControlStates();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The printer shown

int32_t PrinterSelectDialog::ShowPrinter(bool adaptDevMode) {
    const Control& list = control(kPrinterList);
    if (list.selected < 0 || list.selected >= static_cast<int32_t>(list.items.size())) {
        return kFailed;
    }
    // The selected text is looked up in names_ rather than used as an index, so current_ indexes
    // names_, drivers_ and ports_ together.
    const auto it = std::find(names_.begin(), names_.end(), list.items[list.selected]);
    if (it == names_.end()) return kFailed;
    current_ = static_cast<size_t>(it - names_.begin());
    at(kDriverText).text = drivers_[current_];
    at(kPortText).text = ports_[current_];
    plat::PrinterCapabilities caps;
    // A failed query leaves printerOpen_ false and keeps the earlier printer_ in place.
    if (!plat::GetPrinterSystem()->ReadCapabilities(names_[current_], &caps)) {
        printerOpen_ = false;
        return kFailed;
    }
    printer_ = CodePrinter(names_[current_], caps);
    printerOpen_ = true;
    at(kStatusText).text = StatusText(printer_.status);

    // Without papers nothing can be selected, so the handler ends with kQueryFailed. Both lists
    // are refilled and left with no selection until SelectPaperAndSource marks one.
    if (printer_.papers.empty()) return kQueryFailed;
    Control& papers = at(kPaperList);
    papers.items.clear();
    for (const auto& p : printer_.papers) papers.items.push_back(p.name);
    papers.selected = -1;
    Control& sources = at(kSourceList);
    sources.items.clear();
    for (const auto& s : printer_.sources) sources.items.push_back(s.name);
    sources.selected = -1;

    if (adaptDevMode) {
        // The new printer's own record takes the paper and orientation of the working one; its
        // merge keeps what the printer takes, then the paper is written back so that the paper
        // selection below finds the nearest the new printer has.
        DevMode own = printer_.defaults;
        // The new printer's own default paper and source become the fallbacks that
        // SelectPaperAndSource uses. They are set only on this path, so before the first printer
        // change they hold their earlier values (0 at first).
        defaultPaper_ = own.dmPaperSize;
        defaultSource_ = own.dmDefaultSource;
        own.dmPaperWidth = devMode_.dmPaperWidth;
        own.dmPaperLength = devMode_.dmPaperLength;
        own.dmPaperSize = devMode_.dmPaperSize;
        own.dmOrientation = devMode_.dmOrientation;
        DevMode merged = MergeDevMode(printer_, own);
        merged.dmPaperWidth = own.dmPaperWidth;
        merged.dmPaperLength = own.dmPaperLength;
        merged.dmPaperSize = own.dmPaperSize;
        // The field bits are the new printer's own, not the ones MergeDevMode produced.
        merged.dmFields = printer_.defaults.dmFields;
        devMode_ = merged;
    }
    return 0;
}

int32_t PrinterSelectDialog::SelectPaperAndSource() {
    const auto& papers = printer_.papers;
    bool userSeen = false;
    // Each pass tries the record's paper code, then its size, then the user-defined paper, then
    // the printer's default paper. For instance, a code the printer lacks whose width and length
    // match one of its papers takes that paper's code, and the next pass selects it. With no size
    // match the code turns user-defined; if the printer has no user-defined paper either, the
    // default paper is tried once before kFailed.
    for (;;) {
        const auto byCode = std::find_if(papers.begin(), papers.end(), [&](const CodedPaper& p) {
            return p.code == static_cast<uint16_t>(devMode_.dmPaperSize);
        });
        if (byCode != papers.end()) {
            at(kPaperList).selected = static_cast<int32_t>(byCode - papers.begin());
            // A user-defined paper keeps the record's own width and length; any other paper takes
            // the size the printer lists for it.
            if (devMode_.dmPaperSize != plat::kDmPaperUser) {
                devMode_.dmPaperWidth = static_cast<int16_t>(byCode->width);
                devMode_.dmPaperLength = static_cast<int16_t>(byCode->length);
            }
            break;
        }
        const auto bySize = std::find_if(papers.begin(), papers.end(), [&](const CodedPaper& p) {
            return p.width == devMode_.dmPaperWidth && p.length == devMode_.dmPaperLength;
        });
        if (bySize != papers.end()) {
            devMode_.dmPaperSize = static_cast<int16_t>(bySize->code);
            continue;
        }
        if (devMode_.dmPaperSize != plat::kDmPaperUser) {
            devMode_.dmPaperSize = plat::kDmPaperUser;
            devMode_.dmFields |= plat::kDmPaperLength | plat::kDmPaperWidth;
            continue;
        }
        // User-defined for the second time: neither the size nor the printer's default paper.
        if (userSeen) return kFailed;
        userSeen = true;
        devMode_.dmPaperSize = defaultPaper_;
        if (defaultPaper_ == plat::kDmPaperUser) {
            devMode_.dmFields |= plat::kDmPaperLength | plat::kDmPaperWidth;
        }
    }

    const auto& sources = printer_.sources;
    const auto findSource = [&] {
        return std::find_if(sources.begin(), sources.end(), [&](const CodedSource& s) {
            return s.code == devMode_.dmDefaultSource;
        });
    };
    // An unknown source falls back to the printer's default. If that is unknown too, the source
    // list keeps no selection and the step still succeeds.
    auto source = findSource();
    if (source == sources.end()) {
        devMode_.dmDefaultSource = defaultSource_;
        source = findSource();
        if (source == sources.end()) return 0;
    }
    at(kSourceList).selected = static_cast<int32_t>(source - sources.begin());
    return 0;
}

void PrinterSelectDialog::ShowOrientation() {
    // Any orientation other than portrait is shown as landscape.
    const bool portrait = devMode_.dmOrientation == plat::kDmOrientPortrait;
    at(kPortrait).checked = portrait;
    at(kLandscape).checked = !portrait;
}

void PrinterSelectDialog::ShowCopies() {
    Control& edit = at(kCopiesEdit);
    Control& spin = at(kCopiesSpin);
    // The copies controls work only when the record's fields say the printer takes a copies count.
    // Otherwise they are disabled and show 1 without changing dmCopies. The two-character limit
    // allows up to 99, and the spin runs from 1 to the limit given to Initialise.
    if (devMode_.dmFields & plat::kDmCopies) {
        edit.enabled = spin.enabled = true;
        edit.limit = 2;
        edit.text = std::to_string(devMode_.dmCopies);
        spin.low = 1;
        spin.high = copiesLimit_;
        spin.position = devMode_.dmCopies;
    } else {
        edit.enabled = spin.enabled = false;
        edit.text = "1";
    }
}

// ---------------------------------------------------------------------------------------------
// Control states and the layout settings

void PrinterSelectDialog::SetControlStates() {
    // clear(bit) is true when the caller's option bit is not set, so a set bit disables its
    // controls.
    const auto clear = [&](uint32_t bit) { return (options_ & bit) == 0; };
    at(kPrinterList).enabled = at(kOutputPaper).enabled = clear(kNoPrinterChoice);
    // No printer driver brings its own settings dialog here: the printer's settings are those
    // of this dialog.
    at(kProperties).enabled = false;
    // Paper choice and the layout depend on the output paper box. ShowLayout refines kMultiPrint's
    // state here, also requiring kNoMultiPrint to be clear.
    at(kPaperList).enabled = at(kMultiPrint).enabled = outputPaper_;
    at(kPortrait).enabled = at(kLandscape).enabled = clear(kNoOrientation);
    at(kScaleOn).enabled = at(kScaleOff).enabled = outputPaper_ && clear(kNoScaling);
    // With the box cleared, every layout control is disabled while its check marks and values
    // stay. With it set, ShowLayout works out again which of them can change.
    if (!outputPaper_) {
        for (int32_t id : {kAlignTopLeft, kAlignCentre, kAlignCentreLine, kFitToPaper, kFreeScale,
                           kOneAboveOther, kSideBySide, kScaleEdit, kScaleSpin}) {
            at(id).enabled = false;
        }
    } else {
        ShowLayout();
    }
}

void PrinterSelectDialog::ShowLayout() {
    at(kScaleOn).checked = scalePrint_ != 0;
    at(kScaleOff).checked = scalePrint_ == 0;
    // Alignment and fit can be changed only while scaled printing is on. This test does not look
    // at kNoScaling, which here limits only the ON and OFF buttons.
    for (int32_t id : {kAlignTopLeft, kAlignCentre, kAlignCentreLine, kFitToPaper, kFreeScale}) {
        at(id).enabled = scalePrint_ != 0;
    }
    at(kMultiPrint).enabled = outputPaper_ && (options_ & kNoMultiPrint) == 0;
    at(kAlignTopLeft).checked = alignment_ == 1;
    at(kAlignCentre).checked = alignment_ == 2;
    // Alignment 3, which ReadLayoutBack writes for the third button, and any other value outside 1
    // and 2 show as centre line.
    at(kAlignCentreLine).checked = alignment_ != 1 && alignment_ != 2;
    at(kFitToPaper).checked = fit_ != 0;
    at(kFreeScale).checked = fit_ == 0;
    // The scale can be typed only with scaled printing on and free scaling chosen. The
    // three-character limit allows up to 999 in the edit, while the spin runs from 5 to 1000.
    at(kScaleEdit).enabled = at(kScaleSpin).enabled = scalePrint_ != 0 && fit_ == 0;
    Control& edit = at(kScaleEdit);
    edit.limit = 3;
    edit.text = std::to_string(scale_);
    Control& spin = at(kScaleSpin);
    spin.low = 5;
    spin.high = 1000;
    spin.position = scale_;
    at(kMultiPrint).checked = multiPrint_ != 0;
    at(kOneAboveOther).enabled = at(kSideBySide).enabled = multiPrint_ != 0;
    at(kOneAboveOther).checked = direction_ == 1;
    at(kSideBySide).checked = direction_ != 1;
}

void PrinterSelectDialog::ReadLayoutBack() {
    // Each setting is rebuilt from the check marks, which relies on SetCheck keeping each radio
    // group to one checked button; a check gives 1 or 0. scale_ is not read here because the scale
    // edit's command keeps it.
    scalePrint_ = checked(kScaleOn);
    alignment_ = checked(kAlignTopLeft) ? 1 : checked(kAlignCentre) ? 2 : 3;
    fit_ = checked(kFitToPaper);
    multiPrint_ = checked(kMultiPrint);
    direction_ = checked(kOneAboveOther) ? 1 : 2;
}

PrinterSelectDialog::Layout PrinterSelectDialog::Chosen() const {
    Layout l;
    l.scalePrint = scalePrint_;
    l.scalePaperFit = fit_;
    l.multiPrint = multiPrint_;
    l.scale = scale_;
    l.scalePrintLayout = alignment_;
    // direction_ 1 (one above the other) goes back as multiPrintLayout 2, and anything else as 1,
    // mirroring Initialise.
    l.multiPrintLayout = direction_ == 1 ? 2 : 1;
    return l;
}

// ---------------------------------------------------------------------------------------------
// The user's actions

void PrinterSelectDialog::Select(int32_t id, int32_t index) {
    Control& list = at(id);
    // An index outside the items clears the selection to -1, which the list's command then reports
    // as kFailed.
    list.selected = index >= 0 && index < static_cast<int32_t>(list.items.size()) ? index : -1;
}

void PrinterSelectDialog::SetText(int32_t id, const std::string& text) {
    Control& edit = at(id);
    // The limit counts code points rather than bytes, and a limit of 0 keeps the text whole.
    edit.text = CutToChars(text, edit.limit);
}

void PrinterSelectDialog::SetCheck(int32_t id, bool on) {
    // Checking a radio button first clears every member of its group and then sets this one;
    // unchecking touches only this control. The loop stops at a 0 entry, so a two-button group
    // clears two ids.
    if (const int32_t* group = RadioGroupOf(id); group != nullptr && on) {
        for (int i = 0; i < 3 && group[i] != 0; ++i) at(group[i]).checked = false;
    }
    at(id).checked = on;
}

std::optional<int32_t> PrinterSelectDialog::Command(int32_t id, int32_t notification) {
    // A handler's 0 keeps the dialog open (nullopt); any other code ends the dialog with that
    // code.
    const auto end = [](int32_t code) -> std::optional<int32_t> {
        if (code == 0) return std::nullopt;
        return code;
    };
    switch (id) {
        case kPrinterList: {
            if (notification != kSelectionChanged) return std::nullopt;
            // Choosing another printer adapts the working record to it before the paper and source
            // are matched again; a failure of either step ends the dialog.
            if (const int32_t code = ShowPrinter(true); code != 0) return code;
            if (const int32_t code = SelectPaperAndSource(); code != 0) return code;
            ShowOrientation();
            ShowCopies();
            return std::nullopt;
        }
        case kPaperList:
        case kSourceList: {
            if (notification != kSelectionChanged) return std::nullopt;
            const Control& list = control(id);
            if (list.selected < 0 || list.selected >= static_cast<int32_t>(list.items.size())) {
                return kFailed;
            }
            const std::string& name = list.items[list.selected];
            if (id == kPaperList) {
                // The selection is matched back by name, and the chosen code goes into the record.
                // SelectPaperAndSource then takes that paper's width and length and marks both
                // lists again.
                const auto it = std::find_if(printer_.papers.begin(), printer_.papers.end(),
                                             [&](const CodedPaper& p) { return p.name == name; });
                if (it == printer_.papers.end()) return kFailed;
                devMode_.dmPaperSize = static_cast<int16_t>(it->code);
            } else {
                const auto it = std::find_if(printer_.sources.begin(), printer_.sources.end(),
                                             [&](const CodedSource& s) { return s.name == name; });
                if (it == printer_.sources.end()) return kFailed;
                devMode_.dmDefaultSource = it->code;
            }
            return end(SelectPaperAndSource());
        }
        case kCopiesEdit: {
            if (notification != kEditChanged) return std::nullopt;
            // Any text that is not a positive number, such as "" or "0", resets both the edit and
            // dmCopies to 1, and the spin follows the resulting count.
            const int32_t n = TypedNumber(control(id).text);
            if (n > 0) {
                devMode_.dmCopies = static_cast<int16_t>(n);
            } else {
                at(id).text = "1";
                devMode_.dmCopies = 1;
            }
            at(kCopiesSpin).position = devMode_.dmCopies;
            return std::nullopt;
        }
        case kScaleEdit: {
            if (notification != kEditChanged) return std::nullopt;
            // An invalid scale falls back to 5, the spin's lowest value.
            const int32_t n = TypedNumber(control(id).text);
            if (n > 0) {
                scale_ = static_cast<uint16_t>(n);
            } else {
                at(id).text = "5";
                scale_ = 5;
            }
            at(kScaleSpin).position = scale_;
            return std::nullopt;
        }
        case kPortrait:
        case kLandscape:
            // The record follows whichever button is checked. If neither is, the orientation stays
            // as it was and ShowOrientation checks the button that matches it.
            if (checked(kPortrait)) devMode_.dmOrientation = plat::kDmOrientPortrait;
            if (checked(kLandscape)) devMode_.dmOrientation = plat::kDmOrientLandscape;
            ShowOrientation();
            return std::nullopt;
        case kOutputPaper:
            // The box gates paper choice and the layout, so the control states are worked out
            // again.
            outputPaper_ = checked(kOutputPaper);
            SetControlStates();
            return std::nullopt;
        case kMultiPrint:
        case kScaleOn:
        case kScaleOff:
        case kAlignTopLeft:
        case kAlignCentre:
        case kAlignCentreLine:
        case kFitToPaper:
        case kFreeScale:
        case kOneAboveOther:
        case kSideBySide:
            // The layout is read back as a whole and shown again, since one choice changes which
            // others can be changed. For example, turning scaling off disables alignment, fit and
            // the scale edit.
            ReadLayoutBack();
            ShowLayout();
            return std::nullopt;
        case kOk:
            // kEndOk is 0 yet still ends the dialog, because it is returned as a value rather than
            // passed through end.
            return kEndOk;
        case kCancel:
            return kEndCancel;
        default:
            return std::nullopt;
    }
}

}  // namespace kp
