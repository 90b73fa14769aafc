// The cancel dialog's Qt view (dialog 102).
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include "engine/output/ui/output_dialog_views.h"
#include "platform/qt_screen_fit.h"

namespace kp::ui {

namespace {

QString ToQ(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

class Dialog final : public QDialog, public CancelDialogView {
  public:
    Dialog(CancelDialogPresenter* presenter, QWidget* owner)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
          presenter_(presenter) {
        setObjectName(QStringLiteral("CancelDialog102"));
        // Modal to the window that started the print, and to that window only: it takes no
        // second print, no close and no key until the document is handed over or cancelled,
        // while every other window (a preview, the viewer) goes on answering.
        setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
        auto* layout = new QVBoxLayout(this);
        message_ = new QLabel(this);
        message_->setObjectName(QStringLiteral("1016"));
        message_->setAlignment(Qt::AlignCenter);
        message_->setWordWrap(true);
        button_ = new QPushButton(ToQ(CancelDialogPresenter::kButtonText), this);
        button_->setObjectName(QStringLiteral("1017"));
        button_->setDefault(true);
        button_->installEventFilter(this);
        layout->addWidget(message_);
        layout->addWidget(button_, 0, Qt::AlignHCenter);
        connect(button_, &QPushButton::clicked, this, [this] { Press(); });
        Refresh();
        // The dialog units of 227 x 71 at the default font.
        resize(340, 115);
        const QRect area =
            owner ? owner->frameGeometry() : QApplication::primaryScreen()->availableGeometry();
        move(area.left() + area.width() / 2 - width() / 2,
             area.top() + area.height() / 2 - height() / 2);
        plat::KeepOnScreen(this);
        show();
        button_->setFocus();
    }

    void Refresh() override {
        const QString caption = ToQ(presenter_->caption());
        const QString message = ToQ(presenter_->message());
        const bool visible = presenter_->buttonVisible();
        auto apply = [this, caption, message, visible] {
            setWindowTitle(caption);
            message_->setText(message);
            button_->setVisible(visible);
        };
        if (QThread::currentThread() == thread()) {
            apply();
        } else {
            QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (CancelDialogPresenter::IsButtonKey(key->key(),
                                                   key->modifiers() & Qt::AltModifier)) {
                Press();
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }
    // The dialog closes with its document, not with Escape or the window's close.
    void reject() override {}

  public:
    // True while the button's command runs: the cancel may end the job that owns the dialog,
    // and the dialog must then outlive its own handler.
    bool pressing() const { return pressing_; }

  private:
    void Press() {
        pressing_ = true;
        presenter_->OnCommand(CancelDialogPresenter::kCancelButtonId, 0);
        pressing_ = false;
    }

    CancelDialogPresenter* presenter_;
    bool pressing_ = false;
    QLabel* message_;
    QPushButton* button_;
};

}  // namespace

std::unique_ptr<CancelDialogView> MakeCancelDialogView(CancelDialogPresenter* presenter,
                                                       void* ownerWindow) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
    return std::make_unique<Dialog>(presenter, static_cast<QWidget*>(ownerWindow));
}

void DestroyCancelDialogView(std::unique_ptr<CancelDialogView> view) {
    auto* dialog = dynamic_cast<Dialog*>(view.get());
    if (dialog == nullptr) return;
    const bool ownThread = QThread::currentThread() == dialog->thread();
    if (ownThread && !dialog->pressing()) return;  // freed here, with the pointer
    static_cast<void>(view.release());             // deleteLater frees it
    if (ownThread) dialog->hide();
    dialog->deleteLater();
}

void AddOutputDialogServices(EngineServices& services) {
    services.outputDialogs.makeCancel = &MakeCancelDialogView;
    services.outputDialogs.destroyCancel = &DestroyCancelDialogView;
    services.outputDialogs.runPrinterSelect = &RunPrinterSelectDialog;
}

}  // namespace kp::ui
