#include "web/chat_state.h"

#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "yrp_wire/records_viewer_payloads.h"

namespace nv::web {

namespace {

void note_key(const ChatCipher& c) {
    if (c.unencrypted) log::info(log::kNetworking, "LAN chat is unencrypted: no Encryption Key is set");
}

void set_keys(ChatState& s, const ChatCipher& c) {
    s.lan_cipher = c.lan;
    s.server_cipher = c.server;
    s.lan_unencrypted = c.unencrypted;
}

}  // namespace

ChatState make_chat_state(std::optional<std::string_view> encryption_key, std::string listen_ip,
                          core::Sender<msg::NetworkCommand> network) {
    ChatState s;
    const ChatCipher c = make_chat_cipher(encryption_key);
    note_key(c);
    set_keys(s, c);
    s.listen_ip = std::move(listen_ip);
    s.network = std::move(network);
    return s;
}

void rekey_chat_state(ChatState& state, std::optional<std::string_view> encryption_key, std::string listen_ip) {
    const ChatCipher c = make_chat_cipher(encryption_key);
    note_key(c);
    set_keys(state, c);
    state.listen_ip = std::move(listen_ip);
}

void remember_nonce(ChatState& s, const Nonce& nonce) {
    if (!s.seen_nonces.insert(nonce).second) return;
    s.nonce_order.push_back(nonce);
    if (s.nonce_order.size() > kRememberedNonces) {
        s.seen_nonces.erase(s.nonce_order.front());
        s.nonce_order.pop_front();
    }
}

std::optional<ChatPlaintext> chat_decode(ChatState& s, std::span<const std::uint8_t> data) {
    // Anyone can send these at will: one line of a kind every 10 s, with the count held back.
    ChatIntake& intake = *s.intake;
    const auto now = s.clock->now();
    if (data.size() < kNonceBytes) {
        if (auto held = intake.too_short.admit(now))
            log::warn(log::kNetworking, "Chat data too short to contain nonce{}", log::held_note(*held));
        return std::nullopt;
    }
    Nonce nonce;
    std::copy_n(data.begin(), kNonceBytes, nonce.begin());
    if (s.seen_nonces.contains(nonce)) return std::nullopt;
    auto plain = chat_decrypt(s.lan_cipher, data);
    if (!plain) {
        if (auto held = intake.undecryptable.admit(now))
            log::warn(log::kNetworking, "Chat decryption failed: {}{}", plain.error(), log::held_note(*held));
        return std::nullopt;
    }
    auto line = deserialize_chat_plaintext(*plain);
    if (!line) {
        if (auto held = intake.undecodable.admit(now))
            log::warn(log::kNetworking, "Chat plaintext decode failed: {}{}", log::escape_control(line.error()),
                      log::held_note(*held));
        return std::nullopt;
    }
    remember_nonce(s, nonce);
    return std::move(*line);
}

std::optional<std::vector<std::uint8_t>> encode_chat_envelope(std::vector<std::uint8_t> payload) {
    auto bytes = yrp_wire::YrpDataPacket::serialize_datagram(yrp_wire::viewer_packet("chat", std::move(payload)));
    if (!bytes) {
        log::error(log::kNetworking, "Error serializing chat envelope: {}", bytes.error().message);
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::uint64_t unix_now_secs() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) {
        log::error(log::kNetworking, "System time before UNIX EPOCH: {}", "the clock reads a time before 1970");
        return 0;
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace nv::web
