// The viewer's and the preview's dialogs on the offscreen platform: captions, labels and fields,
// what OK hands back, the print-range dialog staying open on a bad range; a PNG of each.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/ole_date.h"
#include "engine/preview/ui/viewer_dialog_views.h"
#include "tests/fixtures/offscreen_widgets.h"

namespace kp::preview::ui {
namespace {

// Registering at static initialization makes the offscreen setup run before any test; the pointer
// is kept only so that this initialization runs.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new qzs_test::OffscreenWidgets("engine_test_viewer_views"));

// Writes the PNG under $QZS_BINARY_DIR/artifacts, or ./artifacts when that is unset, creating the
// folder if needed. The widget is shown and events are processed so the grab sees it laid out; a
// failed save fails the test.
void Screenshot(QWidget& w, const char* name) {
    const char* binary = std::getenv("QZS_BINARY_DIR");
    const std::filesystem::path folder = std::filesystem::path(binary ? binary : ".") / "artifacts";
    std::filesystem::create_directories(folder);
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString::fromStdString((folder / name).string())));
}

template <class T>
T* Control(QWidget& w, int id) {
    // Controls are found by the object name "c<id>", so 1026 looks up "c1026". A missing control
    // gives nullptr, and the tests dereference it directly.
    return w.findChild<T*>(QStringLiteral("c%1").arg(id));
}

TEST(ViewerViews, DocumentInformation) {
    DocumentInfo info;
    info.title = u"月次";
    info.author = u"山田";
    info.protect = 1;
    MakeOleDate(2026, 12, 10, 9, 5, 7, &info.updateDate);
    DocumentInfoView view(info);
    EXPECT_EQ(view.windowTitle(), QString::fromUtf8("文書情報"));
    EXPECT_EQ(Control<QLineEdit>(view, 1026)->text(), QString::fromUtf8("月次"));
    EXPECT_EQ(Control<QLineEdit>(view, 1027)->text(), QString::fromUtf8("山田"));
    // The OLE date built from 2026-12-10 09:05:07 is shown in this form, with seconds.
    EXPECT_EQ(Control<QLineEdit>(view, 1030)->text(), "2026-12-10 09:05:07");
    EXPECT_EQ(Control<QLineEdit>(view, 1031)->text(), QString::fromUtf8("はい"));
    // Field 1031 follows protect = 1 and shows はい; the blank info shows いいえ.
    EXPECT_EQ(Control<QLineEdit>(view, 1032)->text(), QString::fromUtf8("許可"));
    EXPECT_EQ(Control<QLineEdit>(view, 1028)->text(), "");
    Screenshot(view, "viewer_document_info.png");
    DocumentInfo none;
    DocumentInfoView blank(none);
    EXPECT_EQ(Control<QLineEdit>(blank, 1030)->text(), "");  // date 0: the field stays empty
    EXPECT_EQ(Control<QLineEdit>(blank, 1031)->text(), QString::fromUtf8("いいえ"));
}

TEST(ViewerViews, Password) {
    PasswordView view;
    EXPECT_EQ(view.windowTitle(), QString::fromUtf8("パスワード"));
    EXPECT_EQ(view.edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Control<QPushButton>(view, 2)->text(), QString::fromUtf8("ｷｬﾝｾﾙ"));
    bool label = false;
    for (QLabel* l : view.findChildren<QLabel*>())
        label |= l->text() == QString::fromUtf8("この文章は保護されています。");
    EXPECT_TRUE(label);
    Screenshot(view, "viewer_password.png");

    // Through the port: typed text comes back whole, cancel answers 2.
    QtViewerDialogPort port;
    // AskPassword runs the dialog modally, so this timer fires inside that dialog's event loop and
    // accepts the visible PasswordView; without it the call would wait for a user.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<PasswordView*>(w); p && p->isVisible()) {
                p->edit()->setText(QString::fromUtf8("pä\u00e9ss"));
                p->accept();
            }
    });
    std::u16string typed;
    EXPECT_EQ(port.AskPassword(&typed), 1);
    // Text that is not ASCII comes back into the UTF-16 string unchanged.
    EXPECT_EQ(typed, u"pä\u00e9ss");
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<PasswordView*>(w); p && p->isVisible()) p->reject();
    });
    EXPECT_EQ(port.AskPassword(&typed), 2);
}

TEST(ViewerViews, LayerPrintSettings) {
    LayerPrintSettings current;
    // Checkboxes 1019 to 1023 stand for layers[0] to layers[4], so layers[2] shows as 1021
    // unchecked.
    current.layers[2] = false;
    current.offsetX = 10;
    LayerPrintView view(current);
    EXPECT_EQ(view.windowTitle(), QString::fromUtf8("印刷設定"));
    EXPECT_EQ(Control<QCheckBox>(view, 1019)->text(), QString::fromUtf8("レイヤー１"));
    EXPECT_FALSE(Control<QCheckBox>(view, 1021)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(view, 1024)->text(), "10.00");
    EXPECT_EQ(Control<QLineEdit>(view, 1025)->text(), "0.00");
    EXPECT_EQ(Control<QPushButton>(view, 1)->text(), QString::fromUtf8("設定(&P)"));
    Screenshot(view, "viewer_layer_print.png");
    Control<QCheckBox>(view, 1023)->setChecked(false);
    QLineEdit* x = Control<QLineEdit>(view, 1024);
    x->clear();
    // Typing key by key makes the edit apply its length limit, which setText would not apply.
    QTest::keyClicks(x, "1e300123");  // the edit keeps five characters
    EXPECT_EQ(x->text(), "1e300");
    Control<QLineEdit>(view, 1025)->setText("abc");
    const LayerPrintSettings out = view.Result();
    // layers[4] is false because of the unchecked 1023, and layers[2] keeps its false from the
    // start.
    EXPECT_EQ(out.layers, (std::array<bool, 5>{true, true, false, true, false}));
    // "1e300" comes back as the number, and "abc" in the other edit gives 0.
    EXPECT_EQ(out.offsetX, 1e300);
    EXPECT_EQ(out.offsetY, 0);
}

TEST(ViewerViews, PrintRangeStaysOpenOnABadRange) {
    PrintRangeView view(2, 5);
    EXPECT_TRUE(Control<QRadioButton>(view, 1000)->isChecked());
    // With radio 1000 chosen, the start edit is disabled.
    EXPECT_FALSE(Control<QLineEdit>(view, 1006)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(view, 1007)->text(), "5");
    Screenshot(view, "preview_print_range.png");
    Control<QRadioButton>(view, 1004)->click();
    EXPECT_TRUE(Control<QLineEdit>(view, 1006)->isEnabled());
    Control<QLineEdit>(view, 1006)->setText("3");
    Control<QLineEdit>(view, 1007)->setText("2");
    QString seen;
    // Accepting with start 3 after end 2 opens a modal message box; the timer records its title
    // and text, then closes it.
    QTimer::singleShot(0, [&seen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                seen = box->windowTitle() + "|" + box->text();
                box->accept();
            }
    });
    view.accept();
    EXPECT_EQ(seen, QString::fromUtf8("入力エラー|開始ページと終了ページの関係に矛盾があります。"));
    // The refused accept leaves the dialog shown and its result unset.
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.result(), 0);
    Control<QLineEdit>(view, 1007)->setText("4");
    view.accept();
    // With end 4 the range is valid, so accept goes through and Result gives 3 to 4.
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_EQ(view.Result().start, 3);
    EXPECT_EQ(view.Result().end, 4);
}

// Every edit of the engine's dialogs is named, as a screen reader reads it, by the label beside
// it (its mnemonic marker dropped).
TEST(ViewerViews, EveryEditIsNamedByItsLabel) {
    DocumentInfo info;
    DocumentInfoView documentInfo(info);
    PasswordView password;
    LayerPrintView layers(LayerPrintSettings{});
    PrintRangeView range(1, 3);
    struct Row {
        QWidget* dialog;
        std::vector<std::pair<int, const char*>> names;  // edit id, the name read
    };
    const Row rows[] = {
        {.dialog = &range, .names = {{1006, "開始ページ"}, {1007, "終了ページ"}}},
        {.dialog = &password, .names = {{1033, "文章パスワード"}}},
        {.dialog = &layers, .names = {{1024, "横方向(S)"}, {1025, "縦方向(E)"}}},
        {.dialog = &documentInfo, .names = {{1026, "タイトル"}, {1032, "印刷許可"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dialog->windowTitle().toStdString());
        row.dialog->show();
        for (const auto& [id, name] : row.names) {
            QLineEdit* edit = Control<QLineEdit>(*row.dialog, id);
            ASSERT_NE(edit, nullptr) << id;
            // Returns nullptr when the edit has no accessible interface, and the ASSERT stops on
            // that.
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(edit);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->text(QAccessible::Name), QString::fromUtf8(name)) << id;
        }
        // No edit of the dialog is left without a name.
        for (QLineEdit* edit : row.dialog->findChildren<QLineEdit*>()) {
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(edit)
                             ->text(QAccessible::Name)
                             .trimmed()
                             .isEmpty())
                << edit->objectName().toStdString();
        }
        // Hidden before the next dialog, so only one of them is shown at a time.
        row.dialog->hide();
    }
}

}  // namespace
}  // namespace kp::preview::ui
