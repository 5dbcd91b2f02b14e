#include "web/chat_send.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>

#include "core/log.h"
#include "core/unicode_text.h"
#include "platform/interfaces.h"
#include "platform/udp.h"
#include "project/chat_export.h"
#include "web/chat_log.h"

namespace nv::web {

namespace asio = boost::asio;

const std::array<std::string_view, 10> kChatPalette{"#ff6b6b", "#ffa94d", "#ffd43b", "#a9e34b", "#69db7c",
                                                    "#38d9a9", "#66d9e8", "#4dabf7", "#9775fa", "#f783ac"};

namespace {

constexpr std::uint32_t kChatGroup = 0xEF000001;  // 239.0.0.1
constexpr std::uint32_t kLocalSender = 0x7F000001;
constexpr std::uint32_t kLocalSourceAlias = 0x7F000002;

// Names and messages are typed in any script: white space as Unicode defines it.
std::string_view trim(std::string_view s) { return core::trim_unicode_space(s); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<ChatRgb> parse_hex_color(std::string_view text) {
    text = trim(text);
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint8_t v[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[1 + 2 * i]), lo = hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return ChatRgb{v[0], v[1], v[2]};
}

std::size_t palette_index(std::string_view sender) {
    const std::string_view t = trim(sender);
    if (t.empty()) return 1;
    std::uint32_t h = 2166136261u;
    for (char c : core::unicode_lower(t)) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h % kChatPalette.size();
}

std::string now_text() { return chat_local_time_text(unix_now_secs()); }

std::optional<std::filesystem::path> log_path_of(const ChatSendOptions& o) {
    return o.log_path ? o.log_path() : project::chat_log_path();
}

void refresh(const ChatState& s, ChatWindowPort* window) {
    if (!window) return;
    std::vector<ChatMessage> rows;
    rows.reserve(s.history.size());
    for (const auto& line : s.history) rows.push_back(chat_row_from_message(line));
    window->replace_rows(std::move(rows));
}

std::expected<void, std::string> send_chat_udp(ChatState& s, std::string host, std::uint16_t port,
                                               std::vector<std::uint8_t> payload, std::optional<std::string> group) {
    auto sent = s.network.send(msg::cmd::SendUdp{std::move(host), port, std::move(group), std::move(payload)});
    if (!sent) return std::unexpected(std::string(core::to_text(sent.error())));
    return {};
}

std::expected<void, std::string> send_to_server(ChatState& s, std::uint32_t address, std::string_view sender,
                                                std::string_view message, std::uint16_t port) {
    if (!s.server_cipher)
        return std::unexpected(std::string("the encryption key must be 16, 24 or 32 characters to message a server"));
    std::string text = trim(sender).empty() ? std::string(message) : std::string(sender) + ": " + std::string(message);
    auto payload =
        chat_encrypt(*s.server_cipher, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!payload) return std::unexpected(std::string("couldn't encrypt the message"));
    auto envelope = encode_chat_envelope(std::move(*payload));
    if (!envelope) return std::unexpected(std::string("couldn't encode the message"));
    return send_chat_udp(s, platform::ipv4_to_text(address), port, std::move(*envelope), std::nullopt);
}

// Every interface: the group and the interface's broadcast address. True when anything went out.
bool send_on_interfaces(const std::vector<ChatInterface>& interfaces, const std::vector<std::uint8_t>& envelope,
                        std::uint16_t port) {
    asio::io_context io;
    bool sent = false;
    for (const auto& itf : interfaces) {
        const std::string via = platform::ipv4_to_text(itf.address);
        auto socket = platform::open_udp(io.get_executor(), {.bind_address = asio::ip::address_v4(itf.address)});
        if (!socket) {
            log::warn(log::kSentryIgnore, "Chat: couldn't bind {}: {}", via, socket.error().code.message());
            continue;
        }
        boost::system::error_code ignored;
        socket->set_option(asio::socket_base::broadcast(true), ignored);
        socket->set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4(itf.address)), ignored);
        socket->set_option(asio::ip::multicast::enable_loopback(true), ignored);
        const std::pair<const char*, std::uint32_t> targets[] = {{"multicast", kChatGroup},
                                                                 {"broadcast", itf.broadcast}};
        for (const auto& [kind, target] : targets) {
            const asio::ip::udp::endpoint to(asio::ip::address_v4(target), port);
            boost::system::error_code ec;
            socket->send_to(asio::buffer(envelope), to, 0, ec);
            if (ec)
                log::warn(log::kSentryIgnore, "Chat: {} to {}:{} via {} failed: {}", kind,
                          platform::ipv4_to_text(target), port, via, ec.message());
            else
                sent = true;
        }
    }
    return sent;
}

// Every interface, or the network thread when there is none; the text of what went wrong.
std::expected<void, std::string> send_to_everyone(ChatState& s, ChatPlaintext line, const ChatSendOptions& o) {
    auto plain = serialize_chat_plaintext(line);
    if (!plain) {
        log::error(log::kNetworking, "Error serializing chat plaintext: {}", plain.error());
        return std::unexpected("couldn't encode the message");
    }
    auto payload = chat_encrypt(s.lan_cipher, *plain);
    if (!payload) {
        log::error(log::kNetworking, "Error encrypting chat message: {}", payload.error());
        return std::unexpected("couldn't encrypt the message");
    }
    Nonce nonce;
    std::copy_n(payload->begin(), kNonceBytes, nonce.begin());
    remember_nonce(s, nonce);  // so that it is not taken in again when it comes back
    auto envelope = encode_chat_envelope(*payload);
    if (!envelope) return std::unexpected("couldn't encode the message");
    const auto interfaces = select_chat_interfaces(s.listen_ip, o.addresses ? o.addresses() : list_chat_addresses());
    bool sent = false;
    if (!interfaces.empty()) {
        sent = send_on_interfaces(interfaces, *envelope, o.group_port);
    } else {
        sent = send_chat_udp(s, "", o.group_port, *envelope, std::string("239.0.0.1")) &&
               send_chat_udp(s, "255.255.255.255", o.group_port, *envelope, std::nullopt);
    }
    if (!sent) {
        log::warn(log::kSentryIgnore, "Chat message couldn't be sent on any interface");
        return std::unexpected("no network interface took it");
    }
    chat_log_append(s, std::move(line), log_path_of(o));
    (void)s.network.send(msg::cmd::PublishChat{std::move(*payload)});
    return {};
}

}  // namespace

ChatMessage chat_row_from_message(const ChatPlaintext& line) {
    ChatMessage row;
    row.sender = line.sender;
    row.message = line.message;
    row.time = chat_local_time_text(line.timestamp);
    if (row.time.empty()) row.time = now_text();
    if (line.sender == "System") {
        row.color = {150, 150, 150};
    } else if (auto c = line.color ? parse_hex_color(*line.color) : std::nullopt) {
        row.color = *c;
    } else {
        row.color = *parse_hex_color(kChatPalette[palette_index(line.sender)]);
    }
    return row;
}

std::vector<InterfaceAddress> list_chat_addresses() {
    std::vector<InterfaceAddress> out;
    auto listed = platform::list_ipv4_interfaces();
    if (!listed) return out;
    for (const auto& itf : *listed) {
        if (!itf.running || (itf.address >> 24) == 127) continue;
        bool seen = false;
        for (const auto& o : out) seen = seen || o.address == itf.address;
        if (!seen) out.push_back({itf.address, itf.netmask});
    }
    return out;
}

std::vector<ChatInterface> select_chat_interfaces(std::string_view listen_ip,
                                                  const std::vector<InterfaceAddress>& addresses) {
    const std::string_view ip = trim(listen_ip);
    std::optional<std::uint32_t> only;
    if (ip.size() <= 15)
        if (auto parsed = platform::parse_ipv4(ip))
            for (const auto& a : addresses)
                if (a.address == *parsed) only = *parsed;
    std::vector<ChatInterface> out;
    for (const auto& a : addresses) {
        if (only && a.address != *only) continue;
        const bool link_local = (a.address >> 16) == 0xA9FE;
        const std::uint32_t broadcast = (a.netmask == 0 || link_local) ? 0xFFFFFFFFu : (a.address | ~a.netmask);
        out.push_back({a.address, broadcast});
    }
    return out;
}

void chat_send(SharedChatState& chat, std::string_view channel, std::string_view sender, std::string_view message,
               std::string_view color, ChatWindowPort* window, const ChatSendOptions& options) {
    std::optional<std::string> colour;
    if (!color.empty()) colour = std::string(color);
    if (trim(message).empty()) return;
    std::lock_guard lock(chat.mutex);
    ChatState& s = chat.state;

    if (channel.empty() || channel == "Everyone") {
        // The window clears its input whatever happens: a failure shows in the conversation.
        auto sent =
            send_to_everyone(s, ChatPlaintext{std::string(sender), std::string(message), unix_now_secs(), colour}, options);
        if (!sent)
            chat_log_append(s, ChatPlaintext{"System", "Not sent: " + sent.error(), unix_now_secs(), std::nullopt},
                            log_path_of(options));
    } else {
        std::expected<std::uint32_t, std::string> target = kLocalSender;
        if (channel != "Local") {
            if (channel.size() > 15)
                target = std::unexpected(std::string("not an address: invalid IPv4 address syntax"));
            else if (auto parsed = platform::parse_ipv4(channel))
                target = *parsed == kLocalSourceAlias ? kLocalSender : *parsed;
            else
                target = std::unexpected("not an address: " + parsed.error());
        }
        auto sent = target ? send_to_server(s, *target, sender, message, options.server_port)
                           : std::expected<void, std::string>(std::unexpected(target.error()));
        if (sent) {
            const std::string who = trim(sender).empty() ? std::string("you") : std::string(sender);
            chat_log_append(s,
                            ChatPlaintext{who + " \u2192 " + std::string(channel), std::string(message),
                                          unix_now_secs(), std::nullopt},
                            log_path_of(options));
        } else {
            log::warn(log::kNetworking, "Chat to {} not sent: {}", log::escape_control(channel),
                      log::escape_control(sent.error()));
            chat_log_append(s,
                            ChatPlaintext{"System", fmt::format("Not sent to {}: {}", channel, sent.error()),
                                          unix_now_secs(), std::nullopt},
                            log_path_of(options));
        }
    }
    refresh(s, window);
}

void chat_receive(SharedChatState& chat, std::uint32_t source, std::span<const std::uint8_t> data,
                  ChatWindowPort* window, const ChatSendOptions& options) {
    std::optional<ChatPlaintext> line;
    core::Sender<msg::NetworkCommand> network;
    {
        std::lock_guard lock(chat.mutex);
        ChatState& s = chat.state;
        line = chat_decode(s, data);
        if (!line) return;
        const auto now = s.clock->now();
        if (!s.intake->per_sender.admit(source, now)) {
            if (auto held = s.intake->over_rate.admit(now))
                log::warn(log::kSentryIgnore, "Chat from {} dropped: more than {} messages a second{}",
                          platform::ipv4_to_text(source), s.intake->per_sender.per_key(), log::held_note(*held));
            return;
        }
        network = s.network;
    }
    // Kept within the page's own limits; a colour that is not one would show as the palette's anyway.
    cut_chat_text(line->message, kChatMessageChars);
    cut_chat_text(line->sender, kChatSenderChars);
    if (line->color && !parse_hex_color(*line->color)) line->color.reset();
    (void)network.send(msg::cmd::PublishChat{std::vector<std::uint8_t>(data.begin(), data.end())});
    if (window) window->append_row(chat_row_from_message(*line));
    std::lock_guard lock(chat.mutex);
    chat_log_append(chat.state, std::move(*line), log_path_of(options));
}

}  // namespace nv::web
