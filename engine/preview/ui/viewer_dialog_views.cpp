/*
 * Builds the Qt dialogs the viewer shows (document info, password, layer print, print range) and
 * the port that runs them for the core. The layer print and print range views each keep a
 * dialog-state object made from their inputs, and write the widgets' contents back into it only on
 * accept or when asked for a result. Every control gets an object name built from a numeric id.
 * The port's methods return -1 when no widget application exists, 2 when the user cancels, and 1
 * when the user accepts. Dialogs with a parent run modal to that window only.
 */
#include "engine/preview/ui/viewer_dialog_views.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/preview/file_object.h"
#include "platform/gdi/handles.h"
#include "platform/qt_screen_fit.h"

namespace kp::preview::ui {
namespace {

// Passes the byte length explicitly, so the whole string is converted, embedded null bytes
// included, rather than stopping at the first one.
QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}
// The labels of the print range's start and end page edits.
constexpr char kStartPageLabel[] = "開始ページ";
constexpr char kEndPageLabel[] = "終了ページ";

// Gives each control a stable name made from its numeric id; for example Id(1033) gives "c1033".
QString Id(int id) {
    return QStringLiteral("c%1").arg(id);
}

// The accept button is named c1 and made the default, so Enter accepts; the cancel button is named
// c2.
QDialogButtonBox* OkCancel(QDialog* dialog, const char* okText) {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(Q(okText), QDialogButtonBox::AcceptRole);
    ok->setObjectName(Id(1));
    ok->setDefault(true);
    QPushButton* cancel = box->addButton(Q("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(Id(2));
    // QDialog::accept is virtual, so a subclass override such as PrintRangeView::accept still runs
    // through this connection.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

}  // namespace

DocumentInfoView::DocumentInfoView(const DocumentInfo& info, QWidget* parent) : QDialog(parent) {
    setWindowTitle(Q(kDocumentInfoCaption));
    plat::KeepOnScreen(this);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // One read-only edit per field, in the order DocumentInfoFields gives them, each named by the
    // field's own id.
    for (const InfoField& f : DocumentInfoFields(info)) {
        auto* field = new QLineEdit(Q(f.text), this);
        field->setReadOnly(true);
        field->setMinimumWidth(240);
        field->setObjectName(Id(f.id));
        form->addRow(Q(f.label), field);
    }
    layout->addLayout(form);
    // ShowDocumentInfo ignores how this dialog closes, so OK and Cancel both simply dismiss it.
    layout->addWidget(OkCancel(this, "OK"));
}

PasswordView::PasswordView(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Q("パスワード"));
    plat::KeepOnScreen(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Q("この文章は保護されています。"), this));
    auto* form = new QFormLayout;
    edit_ = new QLineEdit(this);
    edit_->setObjectName(Id(1033));
    // Password echo mode hides the typed characters; the text itself stays readable through
    // edit().
    edit_->setEchoMode(QLineEdit::Password);
    form->addRow(Q("文章パスワード"), edit_);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this, "OK"));
}

LayerPrintView::LayerPrintView(const LayerPrintSettings& current, QWidget* parent)
    : QDialog(parent), dialog_(current) {
    setWindowTitle(Q(kLayerPrintCaption));
    plat::KeepOnScreen(this);
    auto* layout = new QVBoxLayout(this);
    // Layer labels are numbered from 1 while dialog_ indexes layers from 0, and the object ids run
    // from 1019 to 1023.
    for (int i = 0; i < 5; ++i) {
        checks_[i] = new QCheckBox(Q(LayerPrintDialog::LayerLabel(i + 1)), this);
        checks_[i]->setObjectName(Id(1019 + i));
        checks_[i]->setChecked(dialog_.layer(i));
        layout->addWidget(checks_[i]);
    }
    auto* group = new QGroupBox(Q(kLayerPrintGroup), this);
    auto* form = new QFormLayout(group);
    x_ = new QLineEdit(Q(dialog_.xText()), group);
    y_ = new QLineEdit(Q(dialog_.yText()), group);
    x_->setObjectName(Id(1024));
    y_->setObjectName(Id(1025));
    for (QLineEdit* e : {x_, y_}) e->setMaxLength(int(kOffsetEditLimit));
    form->addRow(Q("横方向(&S)"), x_);
    form->addRow(Q("縦方向(&E)"), y_);
    layout->addWidget(group);
    layout->addWidget(OkCancel(this, "設定(&P)"));
}

// Works on a copy of dialog_, so calling Result() leaves the view's state unchanged and can be
// repeated; the copy takes the widgets' current values and Accept() turns them into settings.
LayerPrintSettings LayerPrintView::Result() const {
    LayerPrintDialog d = dialog_;
    for (int i = 0; i < 5; ++i) d.SetLayer(i, checks_[i]->isChecked());
    d.SetXText(x_->text().toStdString());
    d.SetYText(y_->text().toStdString());
    return d.Accept();
}

PrintRangeView::PrintRangeView(int current, int count, QWidget* parent)
    : QDialog(parent), dialog_(current, count) {
    setWindowTitle(Q(kPrintRangeCaption));
    plat::KeepOnScreen(this);
    auto* layout = new QVBoxLayout(this);
    all_ = new QRadioButton(Q("全て印刷 (&A)"), this);
    current_ = new QRadioButton(Q("現在のページを印刷(&N)"), this);
    typed_ = new QRadioButton(Q("指定したページを印刷(&C)"), this);
    all_->setObjectName(Id(1000));
    current_->setObjectName(Id(1002));
    typed_->setObjectName(Id(1004));
    auto* group = new QButtonGroup(this);
    group->addButton(all_, int(RangeChoice::kAll));
    group->addButton(current_, int(RangeChoice::kCurrent));
    group->addButton(typed_, int(RangeChoice::kTyped));
    // A programmatic check does not emit idClicked, so dialog_ keeps its own initial choice, and
    // the Refresh at the end sets the page edits from that choice.
    all_->setChecked(true);
    start_ = new QLineEdit(Q(dialog_.startText()), this);
    end_ = new QLineEdit(Q(dialog_.endText()), this);
    start_->setObjectName(Id(1006));
    end_->setObjectName(Id(1007));
    // Each page edit takes at most five characters.
    for (QLineEdit* e : {start_, end_}) e->setMaxLength(5);
    for (QWidget* w : {static_cast<QWidget*>(all_), static_cast<QWidget*>(current_),
                       static_cast<QWidget*>(typed_)})
        layout->addWidget(w);
    // Each edit is named by the label beside it, for the eye and for a screen reader alike.
    auto* pages = new QFormLayout;
    pages->addRow(Q(kStartPageLabel), start_);
    pages->addRow(Q(kEndPageLabel), end_);
    start_->setAccessibleName(Q(kStartPageLabel));
    end_->setAccessibleName(Q(kEndPageLabel));
    layout->addLayout(pages);
    layout->addWidget(OkCancel(this, "OK"));
    // Only user clicks reach this handler, and the id maps back to the RangeChoice the button was
    // added with.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        dialog_.Choose(RangeChoice(id));
        Refresh();
    });
    Refresh();
}

void PrintRangeView::Refresh() {
    start_->setEnabled(dialog_.EditsEnabled());
    end_->setEnabled(dialog_.EditsEnabled());
}

// A range that dialog_ rejects shows its message and keeps the dialog open; only an accepted range
// reaches QDialog::accept, and result_ holds the range for Result().
void PrintRangeView::accept() {
    dialog_.SetStartText(start_->text().toStdString());
    dialog_.SetEndText(end_->text().toStdString());
    result_ = dialog_.Accept();
    if (!result_.ok) {
        QMessageBox::information(this, Q(kRangeCaption), Q(result_.message));
        return;  // the dialog stays open
    }
    QDialog::accept();
}

namespace {
// Modal to the frame it belongs to only: the host's windows and other frames go on taking input.
int RunOwned(QDialog& view) {
    // Without a parent widget the dialog keeps its default modality.
    if (view.parentWidget() != nullptr) view.setWindowModality(Qt::WindowModal);
    return view.exec();
}

}  // namespace

int QtViewerDialogPort::AskPassword(std::u16string* typed) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
    PasswordView view(parent_);
    // Any close other than accept, including the window's own close button, counts as a cancel.
    if (RunOwned(view) != QDialog::Accepted) return 2;
    const QString text = view.edit()->text();
    // Copies QString's UTF-16 code units as they are, so the length counts code units, not
    // characters.
    typed->assign(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    return 1;
}

void QtViewerDialogPort::Warn(const std::string& text, const std::string& caption) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QMessageBox::warning(parent_, Q(caption), Q(text));
}

namespace {
bool HaveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
}  // namespace

// Returns 0 once the dialog has been shown, however it was closed.
int QtViewerDialogPort::ShowDocumentInfo(const DocumentInfo& info) {
    if (!HaveWidgets()) return -1;
    DocumentInfoView view(info, parent_);
    RunOwned(view);
    return 0;
}

int QtViewerDialogPort::AskLayerPrint(LayerPrintSettings* settings) {
    if (!HaveWidgets()) return -1;
    LayerPrintView view(*settings, parent_);
    // The caller's settings are overwritten only when the user accepts.
    if (RunOwned(view) != QDialog::Accepted) return 2;
    *settings = view.Result();
    return 1;
}

int QtViewerDialogPort::AskPrintRange(int current, int count, int* start, int* end) {
    if (!HaveWidgets()) return -1;
    PrintRangeView view(current, count, parent_);
    if (RunOwned(view) != QDialog::Accepted) return 2;
    *start = view.Result().start;
    *end = view.Result().end;
    return 1;
}

// Each call of the registered factory makes a port whose dialogs are parented to the widget that
// the owner handle resolves to.
void AddQtViewerDialogServices(EngineServices& services) {
    services.viewerDialogs = [](uint32_t owner) -> std::unique_ptr<ViewerDialogPort> {
        return std::make_unique<QtViewerDialogPort>(
            static_cast<QWidget*>(plat::WindowFromHandle(owner)));
    };
}

}  // namespace kp::preview::ui
