#include "relay/room_code.h"

#include <gnutls/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/hash.h"
#include "core/log.h"
#include "core/unicode_text.h"
#include "platform/files.h"

namespace nv::relay {

namespace fs = std::filesystem;

namespace {

constexpr platform::FileMode kPrivateFile = 0600;

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

SenderId new_sender_id(const RandomSource& random) {
    SenderId id{};
    random(id);
    return id;
}

}  // namespace

void os_random(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    // The kernel's source seeds GnuTLS's generator; a failure here means the process cannot
    // make secrets at all, so do not hand out predictable ones.
    if (gnutls_rnd(GNUTLS_RND_RANDOM, out.data(), out.size()) != 0) std::abort();
}

std::string new_room_code(const RandomSource& random) {
    std::string code;
    std::array<std::uint8_t, 16> pool{};
    std::size_t next = pool.size();
    while (code.size() < 8) {
        if (next == pool.size()) {
            random(pool);
            next = 0;
        }
        const std::uint8_t b = pool[next++];
        if (b >= 250) continue;  // 250 = 25 * 10: keeps every digit equally likely
        code.push_back(static_cast<char>('0' + b % 10));
    }
    return code;
}

bool is_usable_room_code(std::string_view code) {
    if (code.empty() || code.size() > 63) return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::string load_or_create_room_code(const ConfigDir& config, bool regenerate, const RandomSource& random) {
    if (!config) {
        log::error(log::kNetworking, "Ambrel: no config directory for the room code");
        return {};
    }
    const fs::path file = *config / kRoomCodeFile;
    if (!regenerate) {
        if (auto text = platform::read_file(file, 4096)) {
            const auto trimmed = core::trim_unicode_space(*text);
            if (is_usable_room_code(trimmed)) return std::string(trimmed);
            // A code that is not one host label could reshape the relay host name or the
            // viewer link; replace it like a missing one.
            if (!trimmed.empty() && is_valid_utf8(*text))
                log::warn(log::kNetworking, "Ambrel: ignoring malformed room code in {}",
                          log::escape_control(file.string()));
        } else if (text.error().too_large) {
            log::warn(log::kNetworking, "Ambrel: ignoring malformed room code in {}",
                      log::escape_control(file.string()));
        }
    }
    std::string code = new_room_code(random);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) log::error(log::kNetworking, "Failed to create config directory: {}", ec.message());
    if (auto written = platform::write_file_replacing(file, code, kPrivateFile); !written)
        log::error(log::kNetworking, "Failed to write code to file: {}", written.error());
    return code;
}

SenderId resolve_sender_id(const ConfigDir& config, const RandomSource& random) {
    if (!config) return new_sender_id(random);
    const fs::path file = *config / kSenderIdFile;
    if (auto text = platform::read_file(file, 4096)) {
        const auto trimmed = core::trim_unicode_space(*text);
        if (trimmed.size() == 32 && std::all_of(trimmed.begin(), trimmed.end(), is_hex_digit)) {
            auto bytes = core::from_hex(trimmed);
            if (bytes && bytes->size() == 16) {
                SenderId id{};
                std::copy(bytes->begin(), bytes->end(), id.begin());
                return id;
            }
        }
        log::warn(log::kNetworking, "Ambrel: ignoring malformed sender id in {}", log::escape_control(file.string()));
    }
    const SenderId id = new_sender_id(random);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (auto written = platform::write_file_replacing(file, core::to_hex(id), kPrivateFile); !written)
        log::error(log::kNetworking, "Ambrel: failed to save sender id: {}", written.error());
    return id;
}

}  // namespace nv::relay
