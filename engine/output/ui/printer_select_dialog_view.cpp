// The printer selection dialog's Qt view (dialog 1000).
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QThread>
#include <QVBoxLayout>
#include <functional>
#include <string_view>

#include "engine/output/ui/output_dialog_views.h"
#include "platform/qt_screen_fit.h"

namespace kp::ui {

namespace {

using Self = PrinterSelectDialog;

}  // namespace

namespace {

QString ToQ(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString ToQ(const char* s) {
    return QString::fromUtf8(s);
}

const char* TextOf(const std::vector<Self::ControlText>& table, int32_t id) {
    for (const auto& t : table) {
        if (t.id == id) return t.text;
    }
    return "";
}

// An edit with its up-down control's arrows inside it, drawn and announced as a Qt spin box.
// The text is the edit control's, typed freely (digits, up to its limit) since the dialog reads
// what is typed itself; the arrows move the up-down control's position within its range.
class SpinEdit final : public QAbstractSpinBox {
  public:
    explicit SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
        setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
        setKeyboardTracking(true);
    }
    QLineEdit* edit() const { return lineEdit(); }
    void SetRange(int low, int high, int position) {
        low_ = low;
        high_ = std::max(low, high);
        position_ = position;
        update();
    }
    std::function<void(int)> stepped;  // the position an arrow or key moved to

    // Three digits whole beside the arrows, in the dialog's font at any scale (the base class
    // measures no text of its own and leaves room for about one).
    QSize sizeHint() const override { return Fitting(QAbstractSpinBox::sizeHint()); }
    QSize minimumSizeHint() const override { return Fitting(QAbstractSpinBox::minimumSizeHint()); }

    void stepBy(int steps) override {
        const int next = std::clamp(position_ + steps, low_, high_);
        if (next == position_) return;
        position_ = next;
        if (stepped) stepped(next);
    }

  protected:
    StepEnabled stepEnabled() const override {
        if (!isEnabled()) return StepNone;
        StepEnabled e = StepNone;
        if (position_ < high_) e |= StepUpEnabled;
        if (position_ > low_) e |= StepDownEnabled;
        return e;
    }
    QValidator::State validate(QString& input, int&) const override {
        for (const QChar c : input) {
            if (!c.isDigit()) return QValidator::Invalid;
        }
        return input.size() <= lineEdit()->maxLength() ? QValidator::Acceptable
                                                       : QValidator::Invalid;
    }
    void fixup(QString&) const override {}

  private:
    QSize Fitting(QSize hint) const {
        ensurePolished();
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        // The cursor's room beside the text, as the spin boxes of Qt leave it.
        const QSize room(fontMetrics().horizontalAdvance(QStringLiteral("000")) + 2,
                         lineEdit()->sizeHint().height());
        const QSize needed = style()->sizeFromContents(QStyle::CT_SpinBox, &option, room, this);
        return hint.expandedTo(needed);
    }

    int low_ = 0;
    int high_ = 0;
    int position_ = 0;
};

// The dialog's groups, scrolled on a screen too small for them: asked for their whole size, so
// that the dialog opens as large as they need wherever the screen has the room.
class WholeScrollArea final : public QScrollArea {
  public:
    explicit WholeScrollArea(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
    }
    QSize sizeHint() const override {
        return widget() != nullptr ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
};

class Dialog final : public QDialog {
  public:
    Dialog(PrinterSelectDialog* presenter, QWidget* owner)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint),
          presenter_(presenter) {
        setObjectName(QStringLiteral("PrinterSelectDialog1000"));
        setWindowTitle(ToQ(Self::kCaption));
        // Modal to its owner only, so that an open preview or viewer frame is never blocked.
        setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
        QFont face = font();
        face.setFamilies({ToQ(Self::kFont), face.family()});
        setFont(face);
        Build();
    }

    // WM_INITDIALOG, then the modal loop: the dialog's end code.
    int32_t Run(uint32_t optionBits) {
        if (const int32_t code = presenter_->Start(optionBits); code != 0) return code;
        Refresh();
        // The dialog units of 297 x 183 at the default font, or more when the texts need it;
        // on a smaller screen as large as it lets the dialog be, the groups scrolled.
        const QSize whole = sizeHint();
        resize(std::max(whole.width(), 446), std::max(whole.height(), 297));
        QWidget* owner = parentWidget();
        const QRect area =
            owner ? owner->frameGeometry() : QApplication::primaryScreen()->availableGeometry();
        move(area.left() + area.width() / 2 - width() / 2,
             area.top() + area.height() / 2 - height() / 2);
        plat::KeepOnScreen(this);
        exec();
        return end_;
    }

  protected:
    // Escape and the window's close button act as Cancel.
    void reject() override { Command(Self::kCancel, Self::kClicked); }

  private:
    template <class W, class... A>
    W* Make(int32_t id, A&&... args) {
        auto* w = new W(std::forward<A>(args)..., this);
        w->setObjectName(QString::number(id));
        widgets_[id] = w;
        return w;
    }
    QLabel* Label(int32_t forId, QWidget* buddy) {
        auto* l = new QLabel(ToQ(TextOf(Self::LabelTexts(), forId)), this);
        if (buddy != nullptr) l->setBuddy(buddy);
        return l;
    }
    QAbstractButton* Button(int32_t id) {
        QAbstractButton* b = nullptr;
        const QString text = ToQ(TextOf(Self::ButtonTexts(), id));
        if (id == Self::kOutputPaper || id == Self::kMultiPrint) {
            b = Make<QCheckBox>(id, text);
        } else if (const int32_t* group = Self::RadioGroupOf(id); group != nullptr) {
            auto* r = Make<QRadioButton>(id, text);
            // One button group per radio group: the buttons are exclusive (and announced as
            // radio buttons) as the dialog's groups are.
            QButtonGroup*& buttons = groups_[group];
            if (buttons == nullptr) buttons = new QButtonGroup(this);
            buttons->addButton(r);
            b = r;
        } else {
            b = Make<QPushButton>(id, text);
        }
        connect(b, &QAbstractButton::clicked, this, [this, id, b] {
            presenter_->SetCheck(id, Self::RadioGroupOf(id) != nullptr || b->isChecked());
            Command(id, Self::kClicked);
        });
        return b;
    }
    QComboBox* List(int32_t id) {
        auto* c = Make<QComboBox>(id);
        connect(c, &QComboBox::activated, this, [this, id](int index) {
            presenter_->Select(id, index);
            Command(id, Self::kSelectionChanged);
        });
        return c;
    }
    // A number edit and its up-down control as one spin box (named by the edit): moving the
    // arrows writes the position into the edit, as the up-down control does to its buddy.
    SpinEdit* Spin(int32_t editId, int32_t spinId) {
        auto* s = Make<SpinEdit>(editId);
        spins_[spinId] = s;
        connect(s->edit(), &QLineEdit::textEdited, this, [this, editId](const QString& text) {
            presenter_->SetText(editId, text.toStdString());
            Command(editId, Self::kEditChanged);
        });
        s->stepped = [this, editId](int value) {
            presenter_->SetText(editId, std::to_string(value));
            Command(editId, Self::kEditChanged);
        };
        return s;
    }

    void Build() {
        auto* outer = new QVBoxLayout(this);
        // The two groups scroll where the screen is too small for them; OK and Cancel stay in
        // view below them.
        auto* body = new QWidget(this);
        body->setObjectName(QStringLiteral("body"));
        auto* groups = new QVBoxLayout(body);
        groups->setContentsMargins(0, 0, 0, 0);
        auto* top = new QGroupBox(ToQ(Self::kPrinterGroup), body);
        auto* upper = new QGridLayout(top);
        QComboBox* printers = List(Self::kPrinterList);
        upper->addWidget(Label(Self::kPrinterList, printers), 0, 0);
        upper->addWidget(printers, 0, 1, 1, 3);
        upper->addWidget(Button(Self::kProperties), 0, 4);
        int row = 1;
        for (int32_t id : {Self::kStatusText, Self::kDriverText, Self::kPortText}) {
            upper->addWidget(Label(id, nullptr), row, 0);
            upper->addWidget(Make<QLabel>(id), row, 1, 1, 4);
            ++row;
        }
        SpinEdit* copies = Spin(Self::kCopiesEdit, Self::kCopiesSpin);
        auto* copiesRow = new QHBoxLayout;
        copiesRow->addWidget(copies);
        copiesRow->addStretch();
        upper->addWidget(Label(Self::kCopiesEdit, copies), row, 0);
        upper->addLayout(copiesRow, row, 1, 1, 4);
        groups->addWidget(top);

        auto* bottom = new QGroupBox(body);
        auto* lower = new QGridLayout(bottom);
        lower->addWidget(Button(Self::kOutputPaper), 0, 0, 1, 5);
        QComboBox* papers = List(Self::kPaperList);
        lower->addWidget(Label(Self::kPaperList, papers), 1, 0);
        lower->addWidget(papers, 1, 1, 1, 4);
        QComboBox* sources = List(Self::kSourceList);
        lower->addWidget(Label(Self::kSourceList, sources), 2, 0);
        lower->addWidget(sources, 2, 1, 1, 4);
        lower->addWidget(Label(Self::kPortrait, nullptr), 3, 0);
        lower->addWidget(Button(Self::kPortrait), 3, 1);
        lower->addWidget(Button(Self::kLandscape), 3, 2);
        lower->addWidget(Label(Self::kScaleOn, nullptr), 4, 0);
        lower->addWidget(Button(Self::kScaleOn), 4, 1);
        lower->addWidget(Button(Self::kScaleOff), 4, 2);
        lower->addWidget(Label(Self::kAlignTopLeft, nullptr), 5, 0);
        lower->addWidget(Button(Self::kAlignTopLeft), 5, 1);
        lower->addWidget(Button(Self::kAlignCentre), 5, 2);
        lower->addWidget(Button(Self::kAlignCentreLine), 5, 3);
        lower->addWidget(Button(Self::kFitToPaper), 6, 1);
        lower->addWidget(Button(Self::kFreeScale), 6, 2);
        SpinEdit* scale = Spin(Self::kScaleEdit, Self::kScaleSpin);
        auto* scaleRow = new QHBoxLayout;
        scaleRow->addWidget(Label(Self::kScaleEdit, scale));
        scaleRow->addWidget(scale);
        lower->addLayout(scaleRow, 6, 3, 1, 2);
        lower->addWidget(Button(Self::kMultiPrint), 7, 0);
        lower->addWidget(Button(Self::kOneAboveOther), 7, 1);
        lower->addWidget(Button(Self::kSideBySide), 7, 2);
        auto* note = new QLabel(ToQ(Self::kNote), bottom);
        note->setObjectName(QStringLiteral("note"));
        lower->addWidget(note, 8, 0, 1, 5);
        groups->addWidget(bottom);
        auto* scroll = new WholeScrollArea(this);
        scroll->setObjectName(QStringLiteral("scroll"));
        scroll->setWidget(body);
        outer->addWidget(scroll);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* ok = static_cast<QPushButton*>(Button(Self::kOk));
        ok->setDefault(true);
        buttons->addWidget(ok);
        buttons->addWidget(Button(Self::kCancel));
        outer->addLayout(buttons);
    }

    void Command(int32_t id, int32_t notification) {
        if (refreshing_) return;
        const std::optional<int32_t> code = presenter_->Command(id, notification);
        Refresh();
        if (code) {
            end_ = *code;
            done(0);
        }
    }

    // Shows every control as the presenter has it; the widgets' own signals stay quiet meanwhile.
    void Refresh() {
        refreshing_ = true;
        // The presenter checks one button of a group and clears the others; the group would
        // refuse the clearing of its checked button, so it is exclusive again only afterwards.
        for (const auto& [ids, group] : groups_) group->setExclusive(false);
        for (const auto& [id, widget] : widgets_) {
            const Self::Control& c = presenter_->control(id);
            const QSignalBlocker block(widget);
            widget->setEnabled(c.enabled);
            if (auto* list = qobject_cast<QComboBox*>(widget)) {
                QStringList items;
                for (const auto& item : c.items) items.push_back(ToQ(item));
                QStringList shown;
                for (int i = 0; i < list->count(); ++i) shown.push_back(list->itemText(i));
                if (items != shown) {
                    list->clear();
                    list->addItems(items);
                }
                list->setCurrentIndex(c.selected);
            } else if (auto* spin = dynamic_cast<SpinEdit*>(widget)) {
                QLineEdit* edit = spin->edit();
                const QSignalBlocker blockEdit(edit);
                edit->setMaxLength(c.limit > 0 ? c.limit : 32767);
                if (edit->text() != ToQ(c.text)) edit->setText(ToQ(c.text));
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                label->setText(ToQ(c.text));
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                if (button->isCheckable()) button->setChecked(c.checked);
            }
        }
        for (const auto& [id, spin] : spins_) {
            const Self::Control& c = presenter_->control(id);
            spin->SetRange(c.low, c.high, c.position);
        }
        for (const auto& [ids, group] : groups_) group->setExclusive(true);
        refreshing_ = false;
    }

    PrinterSelectDialog* presenter_;
    std::map<int32_t, QWidget*> widgets_;
    std::map<int32_t, SpinEdit*> spins_;  // by the up-down control's id
    std::map<const int32_t*, QButtonGroup*> groups_;
    bool refreshing_ = false;
    int32_t end_ = Self::kFailed;
};

}  // namespace

int32_t RunPrinterSelectDialog(PrinterSelectDialog* dialog, void* ownerWindow,
                               uint32_t optionBits) {
    if (dialog == nullptr || !dialog->HasLists()) return PrinterSelectDialog::kNoLists;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return PrinterSelectDialog::kFailed;
    }
    Dialog view(dialog, static_cast<QWidget*>(ownerWindow));
    return view.Run(optionBits);
}

}  // namespace kp::ui
