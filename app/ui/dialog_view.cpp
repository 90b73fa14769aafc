#include "app/ui/dialog_view.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWindow>
#include <algorithm>

#include "app/ui/read_only_edit_accessible.h"
#include "platform/qt_screen_fit.h"

namespace qzs::app::ui {
namespace {

QString ToQ(const std::string& text) {
    return QString::fromStdString(text);
}

// Every dialog view alive, in the order they were made: the last one still shown is the
// innermost dialog when no window is active (between two windows, or before the first shows).
QList<DialogView*>& LiveViews() {
    static QList<DialogView*> views;
    return views;
}

}  // namespace

QIcon ProgramIcon() {
    return QIcon(QStringLiteral(":/korva-qzs/korva-qzs.png"));
}

namespace {

constexpr const char* kBlocked = "qzsBlocked";  // on a window a modal dialog blocks
constexpr const char* kShut = "qzsShut";        // on each child shut for that

// Whether the widget is disabled only because its window is blocked (see BlockedWindows):
// nothing between it and its window was disabled on its own account.
bool ShutOnly(const QWidget* w) {
    if (w == nullptr || w->isEnabled() || !w->window()->property(kBlocked).toBool()) return false;
    for (const QWidget* p = w; p != nullptr && !p->isWindow(); p = p->parentWidget()) {
        if (p->testAttribute(Qt::WA_ForceDisabled) && !p->property(kShut).toBool()) return false;
    }
    return true;
}

const QWidget* Drawn(const QStyleOption* option, const QWidget* widget) {
    if (widget != nullptr) return widget;
    return option != nullptr ? qobject_cast<const QWidget*>(option->styleObject) : nullptr;
}

// A control of a blocked window is drawn as the window showed it before, inactive behind the
// dialog: the option reads enabled, in the inactive colours, while it draws.
class AsBefore {
  public:
    AsBefore(const QStyleOption* option, const QWidget* widget)
        : option_(ShutOnly(Drawn(option, widget)) ? const_cast<QStyleOption*>(option) : nullptr) {
        if (option_ == nullptr) return;
        state_ = option_->state;
        group_ = option_->palette.currentColorGroup();
        option_->state |= QStyle::State_Enabled;
        option_->palette.setCurrentColorGroup(QPalette::Inactive);
    }
    ~AsBefore() {
        if (option_ == nullptr) return;
        option_->state = state_;
        option_->palette.setCurrentColorGroup(group_);
    }
    AsBefore(const AsBefore&) = delete;
    AsBefore& operator=(const AsBefore&) = delete;

  private:
    QStyleOption* option_;
    QStyle::State state_;
    QPalette::ColorGroup group_ = QPalette::Active;
};

class FocusMarkStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const AsBefore as_before(option, widget);
        QProxyStyle::drawControl(element, option, painter, widget);
        if ((element != CE_PushButton && element != CE_RadioButton) ||
            (option->state & State_HasFocus) == 0) {
            return;
        }
        const QRect mark = element == CE_PushButton
                               ? option->rect.adjusted(4, 4, -5, -5)
                               : subElementRect(SE_RadioButtonFocusRect, option, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(option->palette.color(QPalette::WindowText), 1, Qt::DotLine));
        painter->drawRect(mark);
        painter->restore();
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const AsBefore as_before(option, widget);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const AsBefore as_before(option, widget);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    // A label draws its text and picture through these, with no option that names it: the
    // painter's device is the label.
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text, QPalette::ColorRole role) const override {
        if (!enabled && ShutOnly(dynamic_cast<const QWidget*>(painter->device()))) {
            QPalette inactive = palette;
            inactive.setCurrentColorGroup(QPalette::Inactive);
            QProxyStyle::drawItemText(painter, rect, flags, inactive, true, text, role);
            return;
        }
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override {
        if (mode == QIcon::Disabled && ShutOnly(Drawn(option, nullptr))) return pixmap;
        return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    }
};

// A window that a modal dialog blocks (a print and a transfer run under one too): Qt keeps the
// mouse and the keys from it, but a screen reader's actions (press, toggle, typing into an edit)
// still reach its controls, and they report themselves usable. While the window is blocked its
// controls are shut: each child of the window (not the window itself, which would shut the
// dialogs it owns as well), so that the controls' own states, which the dialog keeps changing,
// stay as they are beneath. The style draws what is shut as it was; the edits, which draw their
// own text, keep their colours; the focus comes back where it was.
class BlockedWindows final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool blocked = event->type() == QEvent::WindowBlocked;
        if (!blocked && event->type() != QEvent::WindowUnblocked) return false;
        // Qt tells the native window; the widget it shows is the one shut.
        QWidget* window = qobject_cast<QWidget*>(watched);
        if (const auto* native = qobject_cast<QWindow*>(watched)) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->windowHandle() == native) window = top;
            }
        }
        if (window == nullptr || !window->isWindow()) return false;
        if (blocked) {
            Block(window);
        } else {
            Unblock(window);
        }
        return false;
    }

  private:
    struct Recoloured {
        QPointer<QWidget> edit;
        QPalette palette;
        bool own = false;
    };
    struct Shut {
        QList<QPointer<QWidget>> children;
        QList<Recoloured> edits;
        QPointer<QWidget> focus;
    };

    void Block(QWidget* window) {
        if (shut_.contains(window)) return;
        if (!watched_.contains(window)) {
            watched_.insert(window);
            connect(window, &QObject::destroyed, this, [this, window] {
                shut_.remove(window);
                watched_.remove(window);
            });
        }
        Shut& shut = shut_[window];
        shut.focus = window->focusWidget();
        // Let go first, as the window's going inactive does: a shut control would hand the
        // focus on to its neighbour instead.
        if (!shut.focus.isNull()) shut.focus->clearFocus();
        window->setProperty(kBlocked, true);
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || !child->isEnabled()) continue;
            child->setProperty(kShut, true);
            shut.children.append(child);
            child->setEnabled(false);
        }
        for (QWidget* edit : window->findChildren<QWidget*>()) {
            const bool text = qobject_cast<QLineEdit*>(edit) != nullptr ||
                              qobject_cast<QPlainTextEdit*>(edit) != nullptr;
            if (!text || !ShutOnly(edit)) continue;
            shut.edits.append({edit, edit->palette(), edit->testAttribute(Qt::WA_SetPalette)});
            QPalette look = edit->palette();
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto r = static_cast<QPalette::ColorRole>(role);
                look.setBrush(QPalette::Disabled, r, look.brush(QPalette::Inactive, r));
            }
            edit->setPalette(look);
        }
    }

    void Unblock(QWidget* window) {
        const auto it = shut_.find(window);
        if (it == shut_.end()) return;
        const Shut shut = *it;
        shut_.erase(it);
        for (const Recoloured& r : shut.edits) {
            if (!r.edit.isNull()) r.edit->setPalette(r.own ? r.palette : QPalette());
        }
        for (const QPointer<QWidget>& child : shut.children) {
            if (child.isNull()) continue;
            child->setEnabled(true);
            child->setProperty(kShut, false);
        }
        window->setProperty(kBlocked, false);
        if (!shut.focus.isNull() && shut.focus->isEnabled()) {
            shut.focus->setFocus(Qt::OtherFocusReason);
        }
    }

    QHash<QWidget*, Shut> shut_;
    QSet<QWidget*> watched_;
};

}  // namespace

void InstallProgramLook(QApplication& application) {
    QApplication::setWindowIcon(ProgramIcon());
    application.setStyle(new FocusMarkStyle(QStyleFactory::create(application.style()->name())));
    application.installEventFilter(new BlockedWindows(&application));
    InstallReadOnlyEditAccessible();
}

QWidget* OpenerWindow() {
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible()) {
        return active;
    }
    const QList<DialogView*>& views = LiveViews();
    for (auto it = views.crbegin(); it != views.crend(); ++it) {
        if ((*it)->isVisible()) return *it;
    }
    return nullptr;
}

std::function<void()> ShowModeless(DialogPresenter& dialog) {
    auto* view = new DialogView(dialog, OpenerWindow());
    view->setModal(false);
    view->show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QPointer<DialogView> guard(view);
    return [guard] {
        if (guard.isNull()) return;
        guard->hide();
        delete guard.data();
    };
}

DialogView::DialogView(DialogPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    LiveViews().append(this);
    setWindowTitle(ToQ(presenter.caption()));
    setFixedSize(presenter.size().width, presenter.size().height);
    setObjectName(QStringLiteral("dialog%1").arg(presenter.resource_id()));
    // The controls lie on a body of the dialog's size rather than on the dialog itself: a small
    // screen scrolls it.
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("body"));
    body_->setGeometry(0, 0, presenter.size().width, presenter.size().height);
    Build();
    // Qt has no window menu of its own to extend: the dialog's items are offered on its context
    // menu instead.
    for (const DialogPresenter::MenuItem& item : presenter.SystemMenuItems()) {
        auto* action = new QAction(ToQ(item.text), this);
        const int command = item.command;
        connect(action, &QAction::triggered, this,
                [this, command] { presenter_.OnSystemCommand(command); });
        addAction(action);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    presenter_.changed = [this] { Refresh(); };
    presenter_.OnInit();
    Refresh();
    plat::KeepOnScreen(this, [this](QSize client) { FitInto(client); });
}

void DialogView::FitInto(QSize client) {
    const QSize whole(presenter_.size().width, presenter_.size().height);
    if (scroll_ == nullptr && whole.width() <= client.width() &&
        whole.height() <= client.height()) {
        return;
    }
    if (scroll_ == nullptr) WrapInScrollArea();
    QRect row;
    for (const QRect& r : std::as_const(foot_)) row |= r;
    constexpr int kMargin = 8;
    const int foot = row.isNull() ? 0 : row.height() + 2 * kMargin;
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    // Room for the vertical bar beside the controls, where the screen has it.
    const QSize size(std::min(whole.width() + bar, client.width()),
                     std::min(whole.height() + foot, client.height()));
    setFixedSize(size);
    scroll_->setGeometry(0, 0, size.width(), std::max(0, size.height() - foot));
    foot_bar_->setGeometry(0, size.height() - foot, size.width(), foot);
    // The row moves left as far as the window is narrower than the dialog.
    const int shift = std::min(0, size.width() - kMargin - (row.x() + row.width()));
    for (auto it = foot_.cbegin(); it != foot_.cend(); ++it) {
        const QRect r = it.value();
        it.key()->move(std::max(0, r.x() + shift), kMargin + r.y() - row.y());
    }
}

void DialogView::WrapInScrollArea() {
    // The foot row: the lowest push button and those beside it.
    const Control* lowest = nullptr;
    for (const Control& c : presenter_.controls()) {
        if (c.kind == ControlKind::kButton && (lowest == nullptr || c.rect.y > lowest->rect.y)) {
            lowest = &c;
        }
    }
    foot_bar_ = new QWidget(this);
    foot_bar_->setObjectName(QStringLiteral("foot"));
    QList<QWidget*> order;
    for (const Control& c : presenter_.controls()) {
        QWidget* widget = widgets_.value(c.id, nullptr);
        if (widget == nullptr) continue;
        order.append(widget);
        const bool in_foot = lowest != nullptr && c.kind == ControlKind::kButton &&
                             c.rect.y < lowest->rect.y + lowest->rect.height &&
                             lowest->rect.y < c.rect.y + c.rect.height;
        if (!in_foot) continue;
        foot_.insert(widget, widget->geometry());
        const bool shown = !widget->isHidden();
        widget->setParent(foot_bar_);
        widget->setVisible(shown);
    }
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(body_);
    scroll_->show();
    foot_bar_->show();
    // Tab goes round the controls in the dialog's own order still.
    for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

DialogView::~DialogView() {
    LiveViews().removeAll(this);
    presenter_.changed = nullptr;
}

void DialogView::Build() {
    QLabel* last_label = nullptr;
    for (const Control& c : presenter_.controls()) {
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::kButton: {
                auto* button = new QPushButton(body_);
                button->setAutoDefault(false);
                button->setDefault(c.is_default);
                const int id = c.id;
                connect(button, &QPushButton::clicked, this, [this, id] { presenter_.Press(id); });
                widget = button;
                break;
            }
            case ControlKind::kLabel: {
                auto* label = new QLabel(body_);
                label->setTextFormat(Qt::PlainText);
                if (c.centred) label->setAlignment(Qt::AlignCenter);
                if (c.wrap) {
                    label->setWordWrap(true);
                    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                }
                widget = label;
                break;
            }
            case ControlKind::kIcon: {
                auto* label = new QLabel(body_);
                // Icon 128 is the program's own; the others are the system's warning sign.
                label->setPixmap(
                    c.id == 128 ? ProgramIcon().pixmap(32)
                                : style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32));
                widget = label;
                break;
            }
            case ControlKind::kEdit:
            case ControlKind::kReadOnlyEdit: {
                auto* edit = new QLineEdit(body_);
                edit->setReadOnly(c.kind == ControlKind::kReadOnlyEdit);
                if (c.numeric) edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
                const int id = c.id;
                connect(edit, &QLineEdit::textEdited, this, [this, edit, id](const QString& text) {
                    if (!presenter_.OnEdit(id, text.toStdString())) {
                        // Over the byte limit or not expressible in Shift-JIS: keep the old text.
                        const int cursor = edit->cursorPosition();
                        edit->setText(ToQ(presenter_.Text(id)));
                        edit->setCursorPosition(std::max(0, cursor - 1));
                    }
                });
                edit->installEventFilter(this);
                widget = edit;
                break;
            }
            case ControlKind::kMultiLineEdit: {
                auto* edit = new QPlainTextEdit(body_);
                // Tab moves on as from any other control; Ctrl+Tab types the tab (eventFilter).
                edit->setTabChangesFocus(true);
                const int id = c.id;
                connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, id] {
                    if (refreshing_) return;
                    if (!presenter_.OnEdit(id, edit->toPlainText().toStdString())) {
                        refreshing_ = true;
                        edit->setPlainText(ToQ(presenter_.Text(id)));
                        edit->moveCursor(QTextCursor::End);
                        refreshing_ = false;
                    }
                });
                widget = edit;
                break;
            }
            case ControlKind::kComboBox: {
                auto* combo = new QComboBox(body_);
                combo->setEditable(false);
                const int id = c.id;
                connect(combo, &QComboBox::activated, this,
                        [this, id](int index) { presenter_.OnSelect(id, index); });
                widget = combo;
                break;
            }
            case ControlKind::kRadio: {
                // One exclusive button group per radio group: the radios stay radios to a screen
                // reader (an auto-exclusive button), and a group never reaches into another.
                auto* radio = new QRadioButton(body_);
                QButtonGroup*& group = radio_groups_[c.group];
                if (group == nullptr) group = new QButtonGroup(this);
                group->addButton(radio, c.id);
                const int id = c.id;
                connect(radio, &QRadioButton::clicked, this, [this, id] { presenter_.Press(id); });
                widget = radio;
                break;
            }
            case ControlKind::kGroupBox: {
                auto* box = new QGroupBox(body_);
                box->setFocusPolicy(Qt::NoFocus);
                widget = box;
                break;
            }
            case ControlKind::kProgress: {
                auto* bar = new QProgressBar(body_);
                bar->setRange(0, 100);
                bar->setTextVisible(false);
                widget = bar;
                break;
            }
        }
        widget->setObjectName(QStringLiteral("control%1").arg(c.id));
        widget->setGeometry(c.rect.x, c.rect.y, c.rect.width, c.rect.height);
        // Every control reports its focus, for Enter and for the arrow keys of a radio group.
        if (c.kind != ControlKind::kEdit && c.kind != ControlKind::kReadOnlyEdit) {
            widget->installEventFilter(this);
        }
        widgets_.insert(c.id, widget);
        if (!c.name.empty()) widget->setAccessibleName(ToQ(c.name));
        // An edit or list is named by the label just before it, as the system names a control by
        // the static text ahead of it in tab order; a screen reader reads that name.
        const bool named = c.kind == ControlKind::kEdit || c.kind == ControlKind::kReadOnlyEdit ||
                           c.kind == ControlKind::kMultiLineEdit ||
                           c.kind == ControlKind::kComboBox;
        if (named && last_label != nullptr) last_label->setBuddy(widget);
        last_label = c.kind == ControlKind::kLabel && !c.text.empty()
                         ? qobject_cast<QLabel*>(widget)
                         : nullptr;
    }
    // Frames lie behind the controls they hold.
    for (const Control& c : presenter_.controls()) {
        if (c.kind == ControlKind::kGroupBox) widgets_.value(c.id)->lower();
    }
}

void DialogView::Refresh() {
    if (refreshing_) return;
    refreshing_ = true;
    // A busy state disables the control that has the focus, and Qt then leaves the focus nowhere
    // (or on a neighbour): the control is remembered and given the focus back once it is usable.
    if (const int id = widgets_.key(focusWidget(), 0); id != 0 && focus_to_restore_ == 0) {
        const Control* c = presenter_.Find(id);
        if (c != nullptr && (!c->enabled || !c->visible)) focus_to_restore_ = id;
    }
    // A group with no checked radio: an exclusive group refuses to clear its last check.
    for (QButtonGroup* group : std::as_const(radio_groups_)) group->setExclusive(false);
    for (const Control& c : presenter_.controls()) {
        QWidget* widget = widgets_.value(c.id, nullptr);
        if (widget == nullptr) continue;
        widget->setVisible(c.visible);
        widget->setEnabled(c.enabled);
        const QString text = ToQ(c.text);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (c.kind == ControlKind::kLabel) {
                label->setText(text);
                if (c.wrap) {
                    label->setToolTip(text);
                    label->setAccessibleDescription(text);
                }
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            if (edit->text() != text) edit->setText(text);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            if (plain->toPlainText() != text) plain->setPlainText(text);
        } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            radio->setText(text);
            radio->setChecked(c.checked);
            // One tab stop per group: the checked radio, or the first while none is.
            radio->setFocusPolicy(IsTabStop(c) ? Qt::StrongFocus : Qt::ClickFocus);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            box->setTitle(text);
        } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            bar->setValue(std::clamp(c.position, 0, 100));
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            QStringList items;
            for (const std::string& item : c.items) items << ToQ(item);
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
            if (shown != items) {
                combo->clear();
                combo->addItems(items);
            }
            if (combo->currentIndex() != c.selected) combo->setCurrentIndex(c.selected);
        }
    }
    for (QButtonGroup* group : std::as_const(radio_groups_)) group->setExclusive(true);
    if (focus_to_restore_ != 0) {
        QWidget* widget = widgets_.value(focus_to_restore_, nullptr);
        if (widget != nullptr && widget->isEnabled() && widget->isVisibleTo(this)) {
            focus_to_restore_ = 0;
            widget->setFocus(Qt::OtherFocusReason);
        }
    }
    // While the dialog is busy its close box does nothing: the presenter ignores the request.
    refreshing_ = false;
    if (presenter_.ended() && isVisible()) done(presenter_.result());
}

void DialogView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        presenter_.OnEscape();
        event->accept();
        if (presenter_.ended()) done(presenter_.result());
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        presenter_.OnEnter();
        event->accept();
        if (presenter_.ended()) done(presenter_.result());
        return;
    }
    QDialog::keyPressEvent(event);
}

bool DialogView::IsTabStop(const Control& radio) const {
    for (const Control& c : presenter_.controls()) {
        if (c.kind != ControlKind::kRadio || c.group != radio.group) continue;
        if (c.checked) return c.id == radio.id;
    }
    for (const Control& c : presenter_.controls()) {
        if (c.kind == ControlKind::kRadio && c.group == radio.group) return c.id == radio.id;
    }
    return false;
}

bool DialogView::eventFilter(QObject* watched, QEvent* event) {
    const int id = widgets_.key(qobject_cast<QWidget*>(watched), 0);
    if (id != 0 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool entering = event->type() == QEvent::FocusIn;
        if (entering) {
            presenter_.SetFocused(id);
        } else if (presenter_.focused() == id) {
            presenter_.SetFocused(0);
        }
        presenter_.OnFocus(id, entering);
        // A control that takes the focus inside the scrolled controls comes into view.
        if (entering && scroll_ != nullptr && !foot_.contains(static_cast<QWidget*>(watched))) {
            scroll_->ensureWidgetVisible(static_cast<QWidget*>(watched));
        }
    }
    if (id != 0 && event->type() == QEvent::KeyPress && qobject_cast<QPlainTextEdit*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            static_cast<QPlainTextEdit*>(watched)->insertPlainText(QStringLiteral("\t"));
            return true;
        }
    }
    if (id != 0 && event->type() == QEvent::KeyPress && qobject_cast<QRadioButton*>(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                         : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                                     : 0;
        if (step != 0) {
            const int next = presenter_.MoveInGroup(id, step);
            if (QWidget* target = widgets_.value(next, nullptr))
                target->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DialogView::closeEvent(QCloseEvent* event) {
    if (!presenter_.ended()) {
        presenter_.OnCloseRequest();
        if (!presenter_.ended()) {
            event->ignore();
            return;
        }
    }
    event->accept();
    QDialog::done(presenter_.result());
}

void DialogView::reject() {
    // Esc reaches keyPressEvent; any other road to reject is the close request.
    presenter_.OnCloseRequest();
    if (presenter_.ended()) QDialog::done(presenter_.result());
}

int QtMessagePort::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                               MessageButtons buttons) {
    QMessageBox box(OpenerWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<int>(caption.size())));
    box.setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    switch (icon) {
        case MessageIcon::kExclamation:
        case MessageIcon::kWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::kQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::kInformation:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::kNone:
            break;
    }
    if (buttons == MessageButtons::kYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? kIdYes : kIdNo;
    }
    if (buttons == MessageButtons::kOkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok ? kIdOk : kIdCancel;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kIdOk;
}

int QtDialogRunner::RunModal(DialogPresenter& dialog) {
    DialogView view(dialog, OpenerWindow());
    // A dialog that ended while it was initialised never shows.
    if (dialog.ended()) return dialog.result();
    // exec() alone would make the dialog application modal and block the engine's preview,
    // which the same dialog asks the user to use.
    view.setWindowModality(Qt::WindowModal);
    view.exec();
    return dialog.ended() ? dialog.result() : kIdCancel;
}

}  // namespace qzs::app::ui
