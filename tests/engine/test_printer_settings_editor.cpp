// The settings editor on its own, over a bound printer: each put checked against the printer
// and the waiting replacement, the edits merged into the record at UpdateInfo with the document
// closed or open, and dropped again.
#include <gtest/gtest.h>

#include <functional>

#include "engine/output/printer_codes.h"
#include "engine/output/printer_settings_editor.h"
#include "engine_fakes.h"

namespace {

using namespace kp;
using namespace plat;

// The office printer with A4 and A3 only, the automatic tray and tray 1, and no margins of its own
// for custom sizes.
PrinterModel Office() {
    PrinterCapabilities c = fakes::OfficeCaps();
    // Resizing keeps only the first two media and the first two sources of the fake capabilities,
    // so the paper and tray cases below rely on the order OfficeCaps lists them in.
    c.media.resize(2);
    c.sources.resize(2);
    c.customMargins = {};
    return CodePrinter("Office", c);
}

struct Fixture {
    Fixture() {
        PrinterModel model = Office();
        // The defaults are copied before the model is moved into Bind, since the moved-from model
        // may no longer hold them.
        const DevMode defaults = model.defaults;
        printer.Bind(std::move(model));
        printer.AdoptLimits();
        // Each fixture starts with the printer's defaults applied, so Current() has a record
        // (paper 9 here) and nothing is pending.
        EXPECT_EQ(editor.Apply(defaults), rc::kOk);
    }
    PrinterBinding printer;
    // Must stay declared after printer: members are built in declaration order, so the binding
    // exists when the editor is constructed from it.
    PrinterSettingsEditor editor{printer};
};

TEST(PrinterSettingsEditor, PutsCheckedAgainstThePrinter) {
    using Put = std::function<int32_t(PrinterSettingsEditor&)>;
    struct {
        Put put;
        int32_t code;
        const char* why;
    } cases[] = {
        {[](auto& e) { return e.PutPaperSize(8, true); }, rc::kOk, "A3 is listed"},
        {[](auto& e) { return e.PutPaperSize(11, true); }, rc::kPaperNotInList, "A5 is not"},
        {[](auto& e) { return e.PutPaperWidth(1500, true); }, rc::kPaperNotInList,
         "a width needs a user-defined size"},
        {[](auto& e) {
             // The user-defined size must be put first in the same editor; -1 marks a failure of
             // that first put, so the case fails rather than testing the width alone. 256 is the
             // size that UpdateWhileReadyMergesTheEdits reads back as kDmPaperUser.
             return e.PutPaperSize(256, true) == rc::kOk ? e.PutPaperWidth(1500, true) : -1;
         },
         rc::kOk, "after one is put"},
        {[](auto& e) { return e.PutPaperLength(20001, true); }, rc::kOutOfRange, "range first"},
        {[](auto& e) { return e.PutSource(7, true); }, rc::kOk, "automatic"},
        {[](auto& e) { return e.PutSource(4, true); }, rc::kSourceNotInList, "no manual tray"},
        {[](auto& e) { return e.PutOrientation(3, true); }, rc::kOutOfRange, "1 or 2"},
        {[](auto& e) { return e.PutCopies(0); }, rc::kOutOfRange, "0 reads as no edit"},
        {[](auto& e) { return e.PutCopies(100); }, rc::kOutOfRange, "above the limit"},
        {[](auto& e) { return e.PutCopies(99); }, rc::kOk, "the limit"},
        {[](auto& e) { return e.PutQuality(600); }, rc::kOk, "a listed resolution"},
        {[](auto& e) { return e.PutQuality(700); }, rc::kOutOfRange, "an unlisted one"},
        {[](auto& e) { return e.PutQuality(-4); }, rc::kOk, "high quality"},
        {[](auto& e) { return e.PutQuality(-5); }, rc::kOutOfRange, "no such quality"},
        {[](auto& e) { return e.PutColor(2); }, rc::kOk, "colour"},
        {[](auto& e) { return e.PutColor(0); }, rc::kOutOfRange, "1 or 2"},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case keeps one case's accepted put from still pending in the
        // next; the second check then shows that a refused put leaves nothing pending and an
        // accepted one does.
        Fixture f;
        EXPECT_EQ(c.put(f.editor), c.code) << c.why;
        EXPECT_EQ(f.editor.HasPendingEdits(), c.code == rc::kOk) << c.why;
    }
}

TEST(PrinterSettingsEditor, AWaitingReplacementRefusesEditsWhileReady) {
    Fixture f;
    // The replacement is only a copy of the current record, yet its presence alone makes puts for
    // the ready printer (true) answer kReplacementWaiting.
    f.editor.SetReplacement(*f.editor.Current());
    EXPECT_EQ(f.editor.PutPaperSize(8, true), rc::kReplacementWaiting);
    EXPECT_EQ(f.editor.PutCopies(2), rc::kReplacementWaiting);
    EXPECT_EQ(f.editor.PutColor(1), rc::kReplacementWaiting);
    EXPECT_EQ(f.editor.PutPaperSize(8, false), rc::kOk) << "the open document's edits go ahead";
    EXPECT_TRUE(f.editor.HasWaitingChanges());
    // HasWaitingChanges turns false after DropEdits, so dropping covers the open-document edit
    // just accepted.
    f.editor.DropEdits();
    EXPECT_FALSE(f.editor.HasWaitingChanges());

    // An editor over a binding with nothing bound refuses a put, Apply and UpdateReady, each with
    // the code listed.
    PrinterBinding unbound;
    PrinterSettingsEditor none(unbound);
    EXPECT_EQ(none.PutPaperWidth(1, true), rc::kFieldNotSupported);
    EXPECT_EQ(none.Apply(DevMode{}), rc::kNotReady);
    EXPECT_EQ(none.UpdateReady(), rc::kNotReady);
}

TEST(PrinterSettingsEditor, UpdateWhileReadyMergesTheEdits) {
    Fixture f;
    ASSERT_EQ(f.editor.PutPaperSize(256, true), rc::kOk);
    ASSERT_EQ(f.editor.PutOrientation(kDmOrientLandscape, true), rc::kOk);
    ASSERT_EQ(f.editor.PutPaperWidth(1500, true), rc::kOk);
    ASSERT_EQ(f.editor.PutPaperLength(2000, true), rc::kOk);
    ASSERT_EQ(f.editor.PutCopies(3), rc::kOk);
    // The scale is written straight into the deferred layout, not through a put; after the update
    // and commit it shows in the live layout.
    f.editor.Deferred().scale = 50;
    ASSERT_EQ(f.editor.UpdateReady(), rc::kOk);
    // Current() is read only after CommitEdits, which also leaves no pending edits.
    f.editor.CommitEdits();
    const DevMode& dm = *f.editor.Current();
    EXPECT_EQ(dm.dmPaperSize, kDmPaperUser);
    EXPECT_EQ(dm.dmOrientation, kDmOrientLandscape);
    // Turned, the width put is the page's across, the record's length.
    EXPECT_EQ(dm.dmPaperWidth, 2000);
    EXPECT_EQ(dm.dmPaperLength, 1500);
    EXPECT_EQ(dm.dmCopies, 3);
    EXPECT_FALSE(f.editor.HasPendingEdits());
    EXPECT_EQ(f.editor.Layout().scale, 50);
}

TEST(PrinterSettingsEditor, UpdateWithTheDocumentOpen) {
    struct {
        int32_t resetCode;
        int16_t paperAfter;
        bool editsStay;
    } cases[] = {{rc::kOk, 8, false}, {rc::kResetFailed, 9, true}};
    // With a successful reset the paper becomes 8 and the edits are used up; a failed reset leaves
    // paper 9 and keeps the edit for another try.
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_EQ(f.editor.Current()->dmPaperSize, 9);
        ASSERT_EQ(f.editor.PutPaperSize(8, false), rc::kOk);
        int resets = 0;
        // UpdateOpen hands its reset callback's result straight back, and the callback runs
        // exactly once when there is an open-document edit.
        const int32_t code = f.editor.UpdateOpen([&] {
            ++resets;
            return c.resetCode;
        });
        EXPECT_EQ(code, c.resetCode);
        EXPECT_EQ(resets, 1);
        // Commit only after a successful reset; with kResetFailed the record must stay as it was.
        if (code == rc::kOk) f.editor.CommitEdits();
        EXPECT_EQ(f.editor.Current()->dmPaperSize, c.paperAfter);
        EXPECT_EQ(f.editor.HasPendingEdits(), c.editsStay);
    }
    // Copies are no edit of the open document: nothing to reset.
    Fixture f;
    int resets = 0;
    // The comma operator counts the call and still returns kOk; zero resets shows that an update
    // with no open-document edit never resets.
    EXPECT_EQ(f.editor.UpdateOpen([&] { return ++resets, rc::kOk; }), rc::kOk);
    EXPECT_EQ(resets, 0);
}

// The printer selection dialog shows the live layout; what is chosen there replaces the live one
// and a put still waiting in the deferred copy alike.
TEST(PrinterSettingsEditor, LayoutThroughTheSelectionDialog) {
    struct {
        int16_t align;
        int16_t taken;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 1}, {4, 1}};
    // Alignments 1 to 3 are taken as chosen; 0 and 4, outside that range, are taken as 1.
    for (const auto& c : cases) {
        Fixture f;
        f.editor.Layout().scale = 70;
        f.editor.Layout().multiPrintLayout = 2;
        // A scale of 5 left waiting in the deferred copy must be overwritten by the chosen 250,
        // just as the live 70 is.
        f.editor.Deferred().scale = 5;
        const PrinterSelectDialog::Layout shown = f.editor.SelectionLayout();
        EXPECT_EQ(shown.scale, 70);
        EXPECT_EQ(shown.multiPrintLayout, 2);
        EXPECT_EQ(shown.multiPrint, 0);
        PrinterSelectDialog::Layout chosen;
        chosen.scalePrint = chosen.scalePaperFit = chosen.multiPrint = 1;
        chosen.scale = 250;
        chosen.scalePrintLayout = c.align;
        chosen.multiPrintLayout = 1;
        f.editor.TakeChosenLayout(chosen);
        // Both the live layout and the deferred copy are checked against what the dialog returned.
        for (const auto* l : {&f.editor.Layout(), &f.editor.Deferred()}) {
            EXPECT_EQ(l->scale, 250) << c.align;
            EXPECT_EQ(l->scalePrintLayout, c.taken) << c.align;
            EXPECT_EQ(l->multiPrintLayout, 1) << c.align;
            EXPECT_TRUE(l->scalePrint && l->scalePaperFit && l->multiPrint) << c.align;
        }
    }
}

}  // namespace
