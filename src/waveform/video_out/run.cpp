#include "waveform/video_out/run.h"

#include <array>
#include <system_error>

#include "core/log.h"
#include "waveform/video_out/helper_log.h"
#include "waveform/video_out/reader.h"

namespace nv::waveform::video_out {

std::expected<std::unique_ptr<HelperRun>, std::string> HelperRun::start(const std::filesystem::path& program,
                                                                        std::uint64_t id,
                                                                        std::shared_ptr<VideoOutShared> shared,
                                                                        EventSink events) {
    platform::ChildOptions options;
    options.program = program;
    auto child = platform::ChildProcess::spawn(options);
    if (!child) return std::unexpected("can't start " + program.string() + ": " + child.error().text);

    std::unique_ptr<HelperRun> run(new HelperRun());
    run->id_ = id;
    run->child_ = std::move(*child);
    auto [input_tx, input_rx] = core::make_bounded_channel<InputBuffer>(kInputQueueSlots);
    run->input_ = std::move(input_tx);

    try {
        run->start_workers(std::move(input_rx), std::move(shared), std::move(events));
    } catch (const std::system_error& e) {
        return std::unexpected(std::string("can't start the helper's threads: ") + e.what());  // the run kills it
    }
    return run;
}

void HelperRun::start_workers(core::Receiver<InputBuffer> input_rx, std::shared_ptr<VideoOutShared> shared,
                              EventSink events) {
    HelperRun* run = this;
    const std::uint64_t id = id_;
    run->writer_ = core::Worker("video-out write", [pipe = std::move(run->child_.input()),
                                                    queue = std::move(input_rx)](std::stop_token stop) mutable {
        for (;;) {
            auto buffer = queue.recv(stop);
            if (!buffer) break;                         // closed and empty, or stopped
            if (!pipe.write_all(*buffer, stop)) break;  // the message in hand is dropped
        }
        queue = core::Receiver<InputBuffer>();  // later messages to this run are refused at once
        pipe.close();
    });

    run->logger_ =
        core::Worker("video-out log", [pipe = std::move(run->child_.errors())](std::stop_token stop) mutable {
            // Read to its end whatever it holds, but logged at a pace the log can take.
            log::RateLimit limit(std::chrono::seconds(1), kHelperLinesPerSecond);
            HelperLogLines lines([&limit](const std::string& line) {
                if (auto held = limit.admit())
                    log::info(kLogTarget, "video out helper: {}{}", line, log::held_note(*held));
            });
            std::array<std::byte, 4096> buffer{};
            for (;;) {
                auto n = pipe.read_some(buffer, stop);
                if (!n || *n == 0) break;
                lines.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n));
            }
            lines.finish();
            if (auto held = limit.take_held()) log::info(kLogTarget, "video out helper:{}", log::held_note(held));
            pipe.close();
        });

    run->reader_ = core::Worker("video-out read", [pipe = std::move(run->child_.output()), shared = std::move(shared),
                                                   events = std::move(events), id](std::stop_token stop) mutable {
        MessageReader reader([&](std::span<std::byte> out) -> std::expected<std::size_t, std::string> {
            auto n = pipe.read_some(out, stop);
            if (!n)
                return std::unexpected(n.error().kind == platform::PipeEnd::IoError::Stopped ? "stopped"
                                                                                             : n.error().text);
            return *n;
        });
        auto end = read_helper_output(reader, *shared, [&] {
            events(HelperEvent{id, HelperEvent::Kind::DevicesListed});
        });
        pipe.close();
        if (end.refused) events(HelperEvent{id, HelperEvent::Kind::Refused, std::move(end.reason)});
        events(HelperEvent{id, HelperEvent::Kind::OutputClosed});
    });
}

HelperRun::~HelperRun() {
    kill();
    writer_.request_stop();
    logger_.request_stop();
    reader_.request_stop();
    writer_.join();
    logger_.join();
    reader_.join();
}

void HelperRun::stop_in_order(std::chrono::milliseconds grace) {
    input_.reset();
    if (child_.wait_for(grace, std::chrono::milliseconds(50))) return;
    log::warn(kLogTarget, "video out helper didn't exit; killing it");
    kill();
}

std::optional<platform::ExitStatus> HelperRun::wait_after_output_closed(std::chrono::milliseconds grace) {
    return child_.wait_for(grace, std::chrono::milliseconds(50));
}

void HelperRun::kill() {
    if (child_.running()) (void)child_.kill_and_reap();
}

}  // namespace nv::waveform::video_out
