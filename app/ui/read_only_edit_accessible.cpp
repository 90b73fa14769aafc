#include "app/ui/read_only_edit_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace qzs::app::ui {
namespace {

class ReadOnlyEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit ReadOnlyEditAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Read live: a field made editable again reads as one.
        state.readOnly = Edit()->isReadOnly();
        state.editable = !state.readOnly;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return Edit()->text();
        return QAccessibleWidget::text(kind);
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !Edit()->hasSelectedText()) return;
        *start = Edit()->selectionStart();
        *end = *start + static_cast<int>(Edit()->selectedText().size());
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) Edit()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        const int from = Clamp(start);
        Edit()->setSelection(from, Clamp(end) - from);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(Clamp(position)); }
    QString text(int start, int end) const override {
        const int from = Clamp(start);
        return Edit()->text().mid(from, std::max(0, Clamp(end) - from));
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    QRect characterRect(int offset) const override {
        // Where the character lies on the screen, measured from the field's text area as the
        // field draws it (unscrolled: these fields hold a short line that fits).
        const QString text = Edit()->text();
        if (offset < 0 || offset >= text.size()) return {};
        QStyleOptionFrame option;
        option.initFrom(Edit());
        const QRect area =
            Edit()->style()->subElementRect(QStyle::SE_LineEditContents, &option, Edit());
        const QFontMetrics metrics(Edit()->font());
        const int x = metrics.horizontalAdvance(text.left(offset));
        const QRect local(area.left() + x, area.top(), metrics.horizontalAdvance(text.at(offset)),
                          area.height());
        return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int /*start*/, int /*end*/) override {}
    QString attributes(int offset, int* start, int* end) const override {
        // One run of the field's own font over the whole text: no attributes of their own.
        *start = 0;
        *end = characterCount();
        if (offset < 0 || offset > *end) *start = *end = -1;
        return {};
    }

  private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
    int Clamp(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

QAccessibleInterface* ReadOnlyEditFactory(const QString& className, QObject* object) {
    // Asked once per field, when a reader first asks for it; the fields of the program's windows
    // are made read-only when they are made and stay so.
    if (className != QLatin1String("QLineEdit")) return nullptr;
    auto* edit = qobject_cast<QLineEdit*>(object);
    if (edit == nullptr || !edit->isReadOnly()) return nullptr;
    return new ReadOnlyEditAccessible(edit);
}

}  // namespace

void InstallReadOnlyEditAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(ReadOnlyEditFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace qzs::app::ui
