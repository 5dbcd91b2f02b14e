// The Chat window as the program wires it: the saved name and colour, their changes, and one road
// for its rows (received messages and the history after a send), with the chat's colours.
#include <gtest/gtest.h>

#include <QColor>
#include <QQmlContext>
#include <QQmlExpression>
#include <cstdlib>

#include "app/shell/windows/chat_window.h"
#include "controller/chat_row_model.h"
#include "core/channel.h"
#include "testsupport/temp_dir.h"
#include "web/chat_cipher.h"
#include "web/chat_log.h"
#include "web/chat_send.h"
#include "window_set_fixture.h"

namespace nv::shell {
namespace {

using controller::ChatRowModel;

class ChatWiring : public test::LoadedWindows {
protected:
    void SetUp() override {
        test::LoadedWindows::SetUp();
        // The chat log goes to the config folder.
        ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        auto [tx, rx] = core::make_channel<msg::NetworkCommand>();
        commands = std::move(rx);
        ports.chat = std::make_shared<web::SharedChatState>();
        ports.chat->state = web::make_chat_state("0123456789abcdef", "", std::move(tx));
        ports.deck.state = std::make_shared<app::SharedState>();
    }
    QQuickWindow* window() const { return set->window(WindowId::Chat); }
    ChatRowModel* rows() const { return qobject_cast<ChatRowModel*>(window()->property("messages").value<QObject*>()); }
    void run_js(const char* script) {
        QQmlExpression expression(qmlContext(window()), window(), QString::fromUtf8(script));
        expression.evaluate();
        EXPECT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    }
    // A message from another copy of the program, as the network hands it in.
    void receive(const char* sender, const char* message, std::optional<std::string> color) {
        std::vector<std::uint8_t> payload;
        {
            std::lock_guard lock(ports.chat->mutex);
            auto plain = web::serialize_chat_plaintext({sender, message, 1767261600, std::move(color)});
            ASSERT_TRUE(plain);
            auto sealed = web::chat_encrypt(ports.chat->state.lan_cipher, *plain);
            ASSERT_TRUE(sealed);
            payload = std::move(*sealed);
        }
        web::chat_receive(*ports.chat, 0x0A000002, payload, chat_window_port(*set).get());
    }

    nv::test::TempDir dir;
    core::Receiver<msg::NetworkCommand> commands;
    WiringPorts ports;
};

TEST_F(ChatWiring, TheSavedNameAndOnlyTheExactColourTextComeBack) {
    const std::pair<const char*, int> cases[] = {{"#4DABF7", 7}, {"#4dabf7", -1}, {"", -1}, {"#FF6B6B", 0}};
    for (const auto& [saved, index] : cases) {
        ports.deck.state->value.chat_username = "dj max";
        ports.deck.state->value.chat_color = saved;
        wire_chat_window(*set, ports);
        EXPECT_EQ(window()->property("selected_color_index").toInt(), index) << saved;
    }
    EXPECT_EQ(window()->property("username").toString(), "dj max");
    EXPECT_EQ(window()->property("recipients").toStringList(), QStringList{"Everyone"});
    const auto colors = window()->property("chat_colors").toList();
    ASSERT_EQ(colors.size(), 10);
    EXPECT_EQ(colors[0].value<QColor>(), QColor("#ff6b6b"));
    EXPECT_EQ(colors[9].value<QColor>(), QColor("#f783ac"));

    run_js("chat_username_changed('Ana')");
    EXPECT_EQ(ports.deck.state->value.chat_username, "Ana");
    for (const auto& [index, stored] : {std::pair{0, "#FF6B6B"}, {9, "#F783AC"}, {-1, ""}, {10, ""}}) {
        run_js(("chat_color_selected(" + std::to_string(index) + ")").c_str());
        EXPECT_EQ(ports.deck.state->value.chat_color, stored) << index;
    }
}

TEST_F(ChatWiring, ReceivedRowsStayAndASendAddsOneRowWithTheStatesColour) {
    wire_chat_window(*set, ports);
    ChatRowModel* model = rows();
    ASSERT_NE(model, nullptr);
    int resets = 0;
    std::vector<int> inserted;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int) { inserted.push_back(first); });

    receive("System", "imposter", std::string("#ff0000"));
    receive("ana", "hi", std::string("#00ff00"));
    receive("bo", "yo", std::nullopt);
    ports.deck.state->value.chat_color = "#FFD43B";
    emit set->bridge(WindowId::Chat)->send_chat("Local", "me", "hello");

    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(model->count(), 4);
    const auto& r = model->rows();
    // The colours of the chat: grey for "System", the message's own, else the name's palette entry.
    EXPECT_EQ((std::array{r[0].red, r[0].green, r[0].blue, r[0].alpha}), (std::array<std::uint8_t, 4>{150, 150, 150, 255}));
    EXPECT_EQ((std::array{r[1].red, r[1].green, r[1].blue}), (std::array<std::uint8_t, 3>{0, 255, 0}));
    const auto bo = web::chat_row_from_message({"bo", "x", 0, std::nullopt}).color;
    EXPECT_EQ((std::array{r[2].red, r[2].green, r[2].blue}), (std::array{bo.r, bo.g, bo.b}));
    EXPECT_EQ(r[3].sender, "me \u2192 Local");
    EXPECT_EQ(r[3].message, "hello");
    bool sent = false;
    while (auto c = commands.try_recv()) sent = sent || std::holds_alternative<msg::cmd::SendUdp>(*c);
    EXPECT_TRUE(sent);
}

TEST_F(ChatWiring, AMessageDecodedOffTheProgramsRoadGetsTheSameRow) {
    wire_chat_window(*set, ports);
    add_chat_message(*chat_window_port(*set), {"System", "hi", "#00ff00", 1767261600});
    add_chat_message(*chat_window_port(*set), {"ana", "yo", "#00FF00", 1767261600});
    ASSERT_EQ(rows()->count(), 2);
    EXPECT_EQ(rows()->rows()[0].red, 150);
    EXPECT_EQ(rows()->rows()[1].green, 255);
    EXPECT_EQ(rows()->rows()[1].time, web::chat_local_time_text(1767261600));
}

}  // namespace
}  // namespace nv::shell
