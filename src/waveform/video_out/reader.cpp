#include "waveform/video_out/reader.h"

#include <fmt/format.h>

#include <string_view>

#include "core/log.h"

namespace nv::waveform::video_out {
namespace {

using namespace std::chrono_literals;

struct Handle {
    VideoOutShared& shared;
    const std::function<void()>& devices_listed;
    log::RateLimit& error_lines;

    void operator()(from_helper::Hello& m) const {
        for (const auto& b : m.backends)
            log::info(kLogTarget, "video out: {} backend, driver {}", log::escape_control(b.name),
                      b.driver ? log::escape_control(*b.driver) : std::string("not installed"));
        shared.backends.set(std::move(m.backends));
        shared.notify_changed();
    }
    void operator()(from_helper::Devices& m) const {
        shared.devices.set(std::move(m.devices));
        shared.notify_changed();
        if (devices_listed) devices_listed();
    }
    void operator()(from_helper::Started& m) const {
        log::info(kLogTarget, "video out: playing out {}{}", log::escape_control(m.mode.name), m.bgra ? " (BGRA)" : "");
        shared.playing.set(PlayingOutput{m.mode, m.bgra});
        shared.set_status(status::Playing{std::move(m.mode)});
    }
    void operator()(const from_helper::Tick& m) const {
        if (m.dropped) log::debug(kLogTarget, "video out: the card dropped a frame");
        (void)shared.tick_sender.try_send(TickSignal{});
    }
    void operator()(const from_helper::Stopped&) const { shared.playing.set(std::nullopt); }
    void operator()(from_helper::Error& m) const {
        if (auto held = error_lines.admit())
            log::warn(kLogTarget, "video out: {}{}", log::escape_control(m.message), log::held_note(*held));
        shared.playing.set(std::nullopt);
        shared.set_status(status::NotPlaying{std::move(m.message)});
    }
};

ReadEnd read_messages(MessageReader& reader, VideoOutShared& shared, const std::function<void()>& devices_listed,
                      log::RateLimit& error_lines, log::RateLimit& unreadable_lines) {
    for (;;) {
        auto message = reader.next();
        if (!message) return {message.error()};
        if (message->tag == kTagJson) {
            const std::string_view text(reinterpret_cast<const char*>(message->payload.data()),
                                        message->payload.size());
            auto decoded = decode_from_helper(text);
            if (!decoded) {
                if (auto held = unreadable_lines.admit())
                    log::warn(kLogTarget, "video out helper said something unreadable: {}{}",
                              log::escape_control(decoded.error()), log::held_note(*held));
                continue;
            }
            // Another version's messages may mean something else: none of them is acted on.
            if (const auto* hello = std::get_if<from_helper::Hello>(&*decoded);
                hello && hello->version != kProtocolVersion) {
                ReadEnd end{fmt::format("the output helper speaks protocol version {}, not {}", hello->version,
                                        kProtocolVersion),
                            true};
                log::error(kLogTarget, "video out: {}; refused", end.reason);
                return end;
            }
            std::visit(Handle{shared, devices_listed, error_lines}, *decoded);
        } else if (message->tag == kTagFrame) {
            if (auto frame = validate_frame(message->payload); !frame) return {frame.error()};
        } else {
            return {"unknown message tag " + std::to_string(message->tag)};
        }
    }
}

}  // namespace

ReadEnd read_helper_output(MessageReader& reader, VideoOutShared& shared, const std::function<void()>& devices_listed) {
    log::RateLimit error_lines(1s, kHelperLinesPerSecond);
    log::RateLimit unreadable_lines(1s, kHelperLinesPerSecond);
    auto end = read_messages(reader, shared, devices_listed, error_lines, unreadable_lines);
    if (auto held = error_lines.take_held()) log::warn(kLogTarget, "video out:{}", log::held_note(held));
    if (auto held = unreadable_lines.take_held())
        log::warn(kLogTarget, "video out helper said something unreadable:{}", log::held_note(held));
    return end;
}

}  // namespace nv::waveform::video_out
