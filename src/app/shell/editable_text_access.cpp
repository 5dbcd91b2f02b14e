#include "app/shell/editable_text_access.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <algorithm>

namespace nv::shell {
namespace {

// A text field's accessible interface as Qt Quick makes it, with EditableText added; everything
// else is Qt Quick's.
class EditableTextField : public QAccessibleInterface, public QAccessibleEditableTextInterface {
public:
    explicit EditableTextField(QAccessibleInterface* quick) : quick_(quick), object_(quick->object()) {}

    // EditableText: each call is one edit, typed over the range [start, end).
    void deleteText(int start, int end) override { type_over(start, end, {}); }
    void insertText(int offset, const QString& text) override { type_over(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override { type_over(start, end, text); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::EditableTextInterface)
            return quick_->role() == QAccessible::EditableText ? static_cast<QAccessibleEditableTextInterface*>(this)
                                                               : nullptr;
        return quick_->interface_cast(t);
    }
    bool isValid() const override { return quick_->isValid(); }
    // Asked by the accessibility cache as it deletes this at exit, when Qt Quick's interface may
    // be gone already: answered without it.
    QObject* object() const override { return object_; }
    QWindow* window() const override { return quick_->window(); }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return quick_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return quick_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return quick_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return quick_->parent(); }
    QAccessibleInterface* child(int index) const override { return quick_->child(index); }
    int childCount() const override { return quick_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return quick_->indexOfChild(child); }
    // Qt Quick withholds a masked field's Accessible.name (its name is no secret, its text is), and
    // its description is the placeholder: such a field is named by its `access_name` property.
    QString text(QAccessible::Text t) const override {
        QString text = quick_->text(t);
        if (t == QAccessible::Name && text.isEmpty() && quick_->state().passwordEdit && object())
            return object()->property("access_name").toString();
        return text;
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) return quick_->setText(t, text);
        const QString now = object() ? object()->property("text").toString() : QString();
        type_over(0, static_cast<int>(now.size()), text);
    }
    QRect rect() const override { return quick_->rect(); }
    QAccessible::Role role() const override { return quick_->role(); }
    QAccessible::State state() const override { return quick_->state(); }
    QColor foregroundColor() const override { return quick_->foregroundColor(); }
    QColor backgroundColor() const override { return quick_->backgroundColor(); }

private:
    // The text arrives as an input method's commit replacing the range: the field takes it as one
    // typed edit (validator, length limit, undo step, edited signal). A read-only or disabled field
    // takes no typing, so none of this either. A field the person is not in is not being edited
    // afterwards: it shows no cursor, and its edit ends as leaving it ends one (its owner stores
    // then), when the validator takes the text whole.
    void type_over(int start, int end, const QString& text) {
        QObject* field = object();
        if (!field || field->property("readOnly").toBool() || !field->property("enabled").toBool()) return;
        const int length = static_cast<int>(field->property("text").toString().size());
        start = std::clamp(start, 0, length);
        end = std::clamp(end, start, length);
        const bool focused = field->property("activeFocus").toBool();
        field->setProperty("cursorPosition", start);
        QInputMethodEvent commit;
        commit.setCommitString(text, 0, end - start);
        QCoreApplication::sendEvent(field, &commit);
        if (focused) return;
        field->setProperty("cursorVisible", false);
        if (field->property("acceptableInput").toBool()) QMetaObject::invokeMethod(field, "editingFinished");
    }

    // Owned by the accessibility cache, which made it first and deletes it at exit.
    QAccessibleInterface* quick_;
    QPointer<QObject> object_;
};

bool making = false;

QAccessibleInterface* text_field_factory(const QString&, QObject* object) {
    if (making || !object || !object->inherits("QQuickTextInput")) return nullptr;
    // Qt Quick's own interface first (this factory declines while it is made), then ours over it,
    // which the cache then gives out for the field.
    making = true;
    QAccessibleInterface* quick = QAccessible::queryAccessibleInterface(object);
    making = false;
    return quick ? new EditableTextField(quick) : nullptr;
}

}  // namespace

void install_editable_text_access() {
    static const bool installed = [] {
        QAccessible::installFactory(&text_field_factory);
        return true;
    }();
    (void)installed;
}

}  // namespace nv::shell
