// An assistive set-text on a QML text field arrives as one typed edit.
#include "app/shell/editable_text_access.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <memory>

#include "qt_app.h"

namespace nv::shell {
namespace {

struct Field {
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* item = nullptr;
};

Field make_field(QQmlEngine& engine, const char* properties) {
    QQmlComponent c(&engine);
    c.setData(QByteArray("import QtQuick\nimport QtQuick.Controls.Basic\nWindow { TextField { objectName: \"f\"; "
                         "Accessible.name: \"field\"; ") +
                  properties + " } }",
              QUrl("qrc:/editable_text_access_test.qml"));
    Field f;
    f.window.reset(qobject_cast<QQuickWindow*>(c.create()));
    EXPECT_TRUE(f.window) << c.errorString().toStdString();
    if (f.window) f.item = f.window->findChild<QQuickItem*>("f");
    return f;
}

TEST(EditableTextAccess, SetTextArrivesAsOneTypedEditThroughTheFieldsRules) {
    testing::qt_app();
    install_editable_text_access();
    QQmlEngine engine;
    struct Case {
        const char* tag;
        const char* properties;
        int start, end;
        const char* text;
        const char* want;
        int edits;
    };
    const Case cases[] = {
        {"replace all", "text: \"20\"", 0, 2, "10", "10", 1},
        {"insert", "text: \"20\"", 1, 1, "5", "250", 1},
        {"delete", "text: \"250\"", 0, 1, "", "50", 1},
        {"validator refuses", "text: \"20\"; validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }", 0,
         2, "ab", "20", 0},
        {"read-only refuses", "text: \"20\"; readOnly: true", 0, 2, "10", "20", 0},
        {"disabled refuses", "text: \"20\"; enabled: false", 0, 2, "10", "20", 0},
        {"length limit", "text: \"\"; maximumLength: 3", 0, 0, "12345", "123", 1},
    };
    for (const Case& c : cases) {
        Field f = make_field(engine, c.properties);
        ASSERT_TRUE(f.item) << c.tag;
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(f.item);
        ASSERT_TRUE(access) << c.tag;
        EXPECT_EQ(access->role(), QAccessible::EditableText) << c.tag;
        EXPECT_EQ(access->object(), f.item) << c.tag;
        QAccessibleEditableTextInterface* editable = access->editableTextInterface();
        ASSERT_TRUE(editable) << c.tag;
        QSignalSpy changed(f.item, SIGNAL(textChanged()));
        QSignalSpy edited(f.item, SIGNAL(textEdited()));
        editable->replaceText(c.start, c.end, QString::fromUtf8(c.text));
        EXPECT_EQ(f.item->property("text").toString(), QString::fromUtf8(c.want)) << c.tag;
        EXPECT_EQ(changed.count(), c.edits) << c.tag;
        EXPECT_EQ(edited.count(), c.edits) << c.tag;
        // Reading goes on as before.
        ASSERT_TRUE(access->textInterface()) << c.tag;
        EXPECT_EQ(access->textInterface()->text(0, -1), QString::fromUtf8(c.want)) << c.tag;
    }
}

// A set-text on a field the person is not in is a whole edit: the field ends it (its owner may
// store on that) and shows no cursor. A field in the keyboard focus goes on being edited.
TEST(EditableTextAccess, SetTextOutsideTheFocusEndsTheEditWithoutACursor) {
    testing::qt_app();
    install_editable_text_access();
    QQmlEngine engine;
    for (const bool focused : {false, true}) {
        Field f = make_field(engine, "text: \"20\"");
        ASSERT_TRUE(f.item);
        f.window->show();
        f.window->requestActivate();
        if (focused) f.item->forceActiveFocus();
        ASSERT_EQ(f.item->hasActiveFocus(), focused);
        QSignalSpy finished(f.item, SIGNAL(editingFinished()));
        QAccessible::queryAccessibleInterface(f.item)->editableTextInterface()->replaceText(0, 2, "10");
        EXPECT_EQ(f.item->property("text").toString(), "10") << focused;
        EXPECT_EQ(f.item->property("cursorVisible").toBool(), focused) << focused;
        EXPECT_EQ(finished.count(), focused ? 0 : 1) << focused;
    }
    // A text the validator does not take whole is not a finished edit.
    Field f = make_field(engine, "text: \"2\"; validator: IntValidator { bottom: 10; top: 99 }");
    ASSERT_TRUE(f.item);
    QSignalSpy finished(f.item, SIGNAL(editingFinished()));
    QAccessible::queryAccessibleInterface(f.item)->editableTextInterface()->replaceText(1, 1, "");
    QAccessible::queryAccessibleInterface(f.item)->editableTextInterface()->insertText(0, "1");
    EXPECT_EQ(f.item->property("text").toString(), "12");
    EXPECT_EQ(finished.count(), 1);
}

// Qt Quick gives a masked field no name; the field names itself for assistive tools.
TEST(EditableTextAccess, AMaskedFieldIsNamedByItsAccessName) {
    testing::qt_app();
    install_editable_text_access();
    QQmlEngine engine;
    Field f = make_field(engine, "echoMode: TextInput.Password; Accessible.passwordEdit: true; "
                                 "property string access_name: \"Encryption Key\"");
    ASSERT_TRUE(f.item);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(f.item);
    ASSERT_TRUE(access && access->state().passwordEdit);
    EXPECT_EQ(access->text(QAccessible::Name), "Encryption Key");
    // An unmasked field keeps its own name.
    Field plain = make_field(engine, "property string access_name: \"other\"");
    ASSERT_TRUE(plain.item);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(plain.item)->text(QAccessible::Name), "field");
}

// The accessibility cache deletes its interfaces at exit in no set order: ours for a field must
// still name the field once Qt Quick's own interface under it is gone.
TEST(EditableTextAccess, TheFieldsInterfaceOutlivesQtQuicksUnderIt) {
    testing::qt_app();
    install_editable_text_access();
    QQmlEngine engine;
    Field f = make_field(engine, "text: \"20\"");
    ASSERT_TRUE(f.item);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(f.item);
    ASSERT_TRUE(access);
    // Qt Quick's was made just before ours, for the same field.
    const QAccessible::Id quick = QAccessible::uniqueId(access) - 1;
    QAccessibleInterface* under = QAccessible::accessibleInterface(quick);
    ASSERT_TRUE(under && under != access && under->object() == f.item);
    QAccessible::deleteAccessibleInterface(quick);
    EXPECT_EQ(access->object(), f.item);
}

}  // namespace
}  // namespace nv::shell
