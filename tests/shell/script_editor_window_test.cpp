// The Script Editor window wired as the program wires it, offscreen: the colours reach the code
// input's document at the right characters (UTF-8 offsets as UTF-16), and the Graph tab's
// rebuild runs on the window's text; the node search's rows and highlight reach the window.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/shell/signal_hook.h"
#include "app/shell/windows/script_editor_window.h"
#include "controller/node_graph_bridge.h"
#include "controller/search_row_model.h"
#include "node_editor/history.h"
#include "node_editor/palette.h"
#include "node_editor/lua_highlight.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

using Windows = test::LoadedWindows;

QColor colour_at(const QTextBlock& block, int position) {
    for (const auto& range : block.layout()->formats())
        if (position >= range.start && position < range.start + range.length) return range.format.foreground().color();
    return {};
}

// The editor without an engine, wired into the set's window as the program wires it.
std::shared_ptr<ScriptEditorPorts> wired_editor(WindowSet& set) {
    auto editor = make_script_editor(set, nullptr, nullptr);
    WiringPorts ports;
    ports.script_editor = editor;
    wire_script_editor_window(set, ports);
    return editor;
}

TEST_F(Windows, ScriptEditorColoursTheCodeInputAndRebuildsTheGraph) {
    const auto editor = wired_editor(*set);
    QQuickWindow* window = set->window(WindowId::ScriptEditor);
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "set_script_text",
                                          Q_ARG(QVariant, QVariant(QString::fromUtf8("-- caf\xC3\xA9 \xF0\x9F\x8E\xB5\nlocal x = 1")))));
    auto* input = window->findChild<QQuickItem*>("code_input");
    ASSERT_TRUE(input);
    QTextDocument* doc = input->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    const QTextBlock comment = doc->firstBlock();
    const QTextBlock code = comment.next();
    const QColor comment_colour(QString::fromLatin1(node_editor::COMMENT_COLOUR.data(), 7));
    const QColor keyword_colour(QString::fromLatin1(node_editor::KEYWORD_COLOUR.data(), 7));
    const QColor number_colour(QString::fromLatin1(node_editor::NUMBER_COLOUR.data(), 7));
    // "-- café 🎵" is 10 UTF-16 units: the comment colours all of them and nothing after.
    EXPECT_EQ(colour_at(comment, 0), comment_colour);
    EXPECT_EQ(colour_at(comment, 9), comment_colour);
    EXPECT_EQ(colour_at(code, 0), keyword_colour);
    EXPECT_FALSE(colour_at(code, 6).isValid()) << "x is uncoloured";
    EXPECT_EQ(colour_at(code, 10), number_colour);

    // A keystroke recolours through the window's edit: "1" becomes a name.
    QMetaObject::invokeMethod(input, "insert", Q_ARG(int, doc->characterCount() - 2), Q_ARG(QString, "y"));
    EXPECT_EQ(window->property("code").toString(), QString::fromUtf8("-- caf\xC3\xA9 \xF0\x9F\x8E\xB5\nlocal x = y1"));
    EXPECT_FALSE(colour_at(doc->firstBlock().next(), 10).isValid());
    EXPECT_EQ(colour_at(doc->firstBlock(), 3), comment_colour) << "the block before keeps its colours";

    // The Graph tab hands the text to the node editor, which rebuilds its graph from it.
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "script_view_changed", Q_ARG(int, 1)));
    EXPECT_GT(editor->node_editor->session.node_rows.count(), 0u);
}

// A graph edit hands its code to the Code tab once: the input shows it coloured, coloured once,
// and the check runs once on it; a Load of the text the input already holds recolours nothing.
TEST_F(Windows, AGraphEditColoursAndChecksItsCodeOnce) {
    const auto editor = wired_editor(*set);
    QQuickWindow* window = set->window(WindowId::ScriptEditor);
    window->setProperty("cue_id", 4);
    window->setProperty("script_name", QStringLiteral("Night Drive"));
    const auto colourings = std::make_shared<int>(0);
    const auto checks = std::make_shared<std::vector<QVariantList>>();
    on_signal(window, "highlight_lua", [colourings](const QVariantList&) { ++*colourings; });
    on_signal(window, "validate_script", [checks](const QVariantList& a) { checks->push_back(a); });

    node_editor::show_script_text(*editor->window, "local x = 1\n");
    EXPECT_EQ(window->property("code").toString(), QStringLiteral("local x = 1\n"));
    EXPECT_EQ(*colourings, 1);
    ASSERT_EQ(checks->size(), 1u);
    EXPECT_EQ(checks->at(0).value(0).toString(), QStringLiteral("local x = 1\n"));
    EXPECT_EQ(checks->at(0).value(1).toInt(), 4);
    EXPECT_EQ(checks->at(0).value(2).toString(), QStringLiteral("Night Drive"));
    auto* input = window->findChild<QQuickItem*>("code_input");
    QTextDocument* doc = input->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    EXPECT_EQ(colour_at(doc->firstBlock(), 10), QColor(QString::fromLatin1(node_editor::NUMBER_COLOUR.data(), 7)));

    // A keystroke in the code input: one check, one colouring.
    *colourings = 0;
    checks->clear();
    QMetaObject::invokeMethod(input, "insert", Q_ARG(int, 11), Q_ARG(QString, "2"));
    EXPECT_EQ(*colourings, 1);
    ASSERT_EQ(checks->size(), 1u);
    EXPECT_EQ(checks->at(0).value(0).toString(), QStringLiteral("local x = 12\n"));

    *colourings = 0;
    editor->window->set_script_text("local x = 12\n");
    EXPECT_EQ(*colourings, 0) << "the same text";
    editor->window->set_script_text("local x = 2\n");
    EXPECT_EQ(*colourings, 1) << "a loaded text";
    EXPECT_EQ(window->property("code").toString(), QStringLiteral("local x = 2\n"));
}

TEST_F(Windows, NodeSearchRowsAndHighlightReachTheWindow) {
    const auto editor = make_script_editor(*set, nullptr, nullptr);
    QQuickWindow* window = set->window(WindowId::ScriptEditor);
    auto* rows = qobject_cast<QAbstractItemModel*>(window->property("graph_search_results").value<QObject*>());
    auto* bridge = qobject_cast<controller::NodeGraphBridge*>(window->property("graph_bridge").value<QObject*>());
    ASSERT_TRUE(rows && bridge);
    const auto highlight = [&] { return window->property("graph_search_highlight").toInt(); };

    const auto everything = node_editor::search_palette("");
    EXPECT_EQ(rows->rowCount(), static_cast<int>(everything.size()));
    EXPECT_EQ(highlight(), node_editor::first_item_row(everything));

    bridge->search_changed("osc");
    const auto osc = node_editor::search_palette("osc");
    ASSERT_EQ(rows->rowCount(), static_cast<int>(osc.size()));
    const int first = node_editor::first_item_row(osc);
    EXPECT_EQ(highlight(), first);
    EXPECT_EQ(rows->data(rows->index(first, 0), controller::SearchRowModel::Label).toString().toStdString(),
              osc[static_cast<std::size_t>(first)].title);

    // The arrow keys move through the window's rows.
    bridge->search_step(1);
    EXPECT_EQ(highlight(), node_editor::step_search_highlight(osc, first, 1));
    bridge->search_step(-1);
    EXPECT_EQ(highlight(), first);

    bridge->search_changed("no node is called this");
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(highlight(), -1);
}

}  // namespace
}  // namespace nv::shell
