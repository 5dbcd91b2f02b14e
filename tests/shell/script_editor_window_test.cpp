// The Script Editor window wired as the program wires it, offscreen: the colours reach the code
// input's document at the right characters (UTF-8 offsets as UTF-16), and the Graph tab's
// rebuild runs on the window's text; the node search's rows and highlight reach the window.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "app/shell/windows/script_editor_window.h"
#include "controller/node_graph_bridge.h"
#include "controller/search_row_model.h"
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

TEST_F(Windows, ScriptEditorColoursTheCodeInputAndRebuildsTheGraph) {
    const auto editor = make_script_editor(*set, nullptr, nullptr);
    WiringPorts ports;
    ports.script_editor = editor;
    wire_script_editor_window(*set, ports);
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
