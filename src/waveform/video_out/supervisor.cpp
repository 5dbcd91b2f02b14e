#include "waveform/video_out/supervisor.h"

#include <algorithm>

#include "core/log.h"
#include "waveform/video_out/framing.h"
#include "waveform/video_out/reader.h"
#include "waveform/video_out/to_helper.h"

namespace nv::waveform::video_out {
namespace {

constexpr const char* kStoppedAnswering = "the output helper stopped answering";

class Supervisor {
public:
    Supervisor(std::shared_ptr<VideoOutShared> shared, core::Receiver<SupervisorInput> inbox,
               core::Sender<SupervisorInput> events, SupervisorOptions options, std::stop_token stop)
        : shared_(std::move(shared)),
          inbox_(std::move(inbox)),
          events_(std::move(events)),
          options_(std::move(options)),
          stop_(std::move(stop)) {}

    void run() {
        Next next = Next::Idle;
        while (next != Next::End) next = next == Next::Idle ? idle() : running();
        if (run_) stop_run_in_order();
    }

private:
    enum class Next { Idle, Running, End };
    enum class Sent { Ok, Dropped, Stuck };

    Next idle() {
        // A failed start keeps its reason on show until a command changes what is wanted.
        if (!std::exchange(keep_status_, false)) shared_->set_status(status::Off{});
        for (;;) {
            auto input = inbox_.recv(stop_);
            if (!input) return Next::End;
            auto* command = std::get_if<VideoOutCommand>(&*input);
            if (!command) continue;  // an ended run's event
            if (auto* c = std::get_if<command::Configure>(command)) {
                config_ = std::move(c->config);
                if (config_) return start_run();
                shared_->set_status(status::Off{});
            } else if (auto* c = std::get_if<command::SetCaptions>(command)) {
                captions_ = std::move(c->lines);
            } else if (std::holds_alternative<command::ListDevices>(*command)) {
                listing_pending_ = true;
                return start_run();
            } else {
                return Next::End;
            }
        }
    }

    Next start_run() {
        if (config_) shared_->set_status(status::Starting{});
        auto program = options_.locate_helper ? options_.locate_helper()
                                              : std::expected<std::filesystem::path, std::string>(
                                                    std::unexpected(std::string("can't find the Viewer's own folder")));
        if (!program) return start_failed(program.error());
        auto events = events_;
        auto run = HelperRun::start(*program, ++run_id_, shared_,
                                    [events](HelperEvent e) mutable { (void)events.send(SupervisorInput(e)); });
        if (!run) return start_failed(run.error());
        run_ = std::move(*run);
        run_started_ = options_.clock->now();
        shared_->helper_input.set(run_->input());

        if (send(to_helper::ListDevices{}) == Sent::Stuck) return end_of_run(kStoppedAnswering);
        if (!captions_.empty() && send(to_helper::Caption{captions_}) == Sent::Stuck)
            return end_of_run(kStoppedAnswering);
        if (config_ && send(start_message(*config_)) == Sent::Stuck) return end_of_run(kStoppedAnswering);
        return Next::Running;
    }

    Next start_failed(const std::string& reason) {
        log::error(kLogTarget, "video out: {}", log::escape_control(reason, 4096));
        return keep_failure(reason);
    }

    // The reason stays on show until a command changes what is wanted; nothing restarts it.
    Next keep_failure(const std::string& reason) {
        shared_->set_status(status::NotPlaying{reason});
        config_.reset();
        listing_pending_ = false;
        keep_status_ = true;
        return Next::Idle;
    }

    // A helper of another protocol version (the reader logged it) would fail the same way on every
    // start: it goes at once, like a helper that failed to start.
    Next refuse(const std::string& reason) {
        shared_->helper_input.set(std::nullopt);
        run_->kill();
        run_.reset();
        shared_->playing.set(std::nullopt);
        return keep_failure(reason);
    }

    Next running() {
        for (;;) {
            auto input = inbox_.recv(stop_);
            if (!input) return shutdown();
            if (auto* event = std::get_if<HelperEvent>(&*input)) {
                if (event->run != run_->id()) continue;  // left over from an earlier run
                if (event->kind == HelperEvent::Kind::OutputClosed) return end_of_run(std::nullopt);
                if (event->kind == HelperEvent::Kind::Refused) return refuse(event->reason);
                listing_pending_ = false;
                if (!config_) {
                    stop_run_in_order();
                    return Next::Idle;
                }
                continue;
            }
            auto& command = std::get<VideoOutCommand>(*input);
            Sent sent = Sent::Ok;
            if (auto* c = std::get_if<command::Configure>(&command)) {
                config_ = std::move(c->config);
                if (config_) {
                    shared_->set_status(status::Starting{});
                    sent = send(start_message(*config_));
                } else {
                    sent = send(to_helper::Stop{});
                    shared_->playing.set(std::nullopt);
                    if (sent != Sent::Stuck && !listing_pending_) {
                        stop_run_in_order();
                        return Next::Idle;
                    }
                }
            } else if (auto* c = std::get_if<command::SetCaptions>(&command)) {
                sent = send(to_helper::Caption{c->lines});
                captions_ = std::move(c->lines);
            } else if (std::holds_alternative<command::ListDevices>(command)) {
                sent = send(to_helper::ListDevices{});
                listing_pending_ = true;
            } else {
                return shutdown();
            }
            if (sent == Sent::Stuck) return end_of_run(kStoppedAnswering);
        }
    }

    Next shutdown() {
        shared_->playing.set(std::nullopt);
        stop_run_in_order();
        return Next::End;
    }

    // The helper's output closed, or it stopped taking input (`forced` names why).
    Next end_of_run(std::optional<std::string> forced) {
        shared_->playing.set(std::nullopt);
        std::string reason;
        if (forced) {
            reason = *forced;
        } else {
            reason = end_reason(run_->wait_after_output_closed(options_.gone_grace));
        }
        // A helper that stopped answering still holds the card: it goes now, not with the next run.
        run_->kill();
        shared_->helper_input.set(std::nullopt);
        log::error(kLogTarget, "video out: {}", reason);
        const bool long_run = options_.clock->now() - run_started_ > options_.long_run;
        run_.reset();
        shared_->playing.set(std::nullopt);
        if (!config_) {
            listing_pending_ = false;
            return Next::Idle;
        }

        if (long_run) backoff_seconds_ = 1;
        const auto deadline = options_.clock->now() + std::chrono::seconds(backoff_seconds_);
        shared_->set_status(status::Restarting{reason});
        for (bool waiting = true; waiting;) {
            auto input = wait_until(deadline);
            if (!input) {
                if (input.error() == core::RecvError::Timeout) break;
                return Next::End;
            }
            auto* command = std::get_if<VideoOutCommand>(&*input);
            if (!command) continue;
            if (auto* c = std::get_if<command::Configure>(command)) {
                config_ = std::move(c->config);
                waiting = false;
            } else if (std::holds_alternative<command::ListDevices>(*command)) {
                listing_pending_ = true;
                waiting = false;
            } else if (auto* c = std::get_if<command::SetCaptions>(command)) {
                captions_ = std::move(c->lines);
            } else {
                return Next::End;
            }
        }
        backoff_seconds_ = 2 * std::min(backoff_seconds_, 5);
        if (config_ || listing_pending_) return start_run();
        return Next::Idle;
    }

    void stop_run_in_order() {
        if (!run_) return;
        shared_->helper_input.set(std::nullopt);
        run_->stop_in_order(options_.exit_grace);
        run_.reset();
        shared_->playing.set(std::nullopt);
    }

    Sent send(const ToHelper& message) {
        const std::string text = encode_to_helper(message);
        InputBuffer buffer;
        if (!write_framed_message(buffer, kTagJson, std::as_bytes(std::span(text)))) return Sent::Dropped;
        auto sent = run_->input().send_timeout(std::move(buffer), options_.send_wait);
        if (!sent && sent.error() == core::SendError::Timeout) return Sent::Stuck;
        return sent ? Sent::Ok : Sent::Dropped;
    }

    static ToHelper start_message(const VideoOutConfig& c) {
        return to_helper::Start{c.backend, c.device, c.mode, c.timecode, c.key, c.captions};
    }

    // Waits for an input until `deadline` on the injected clock, in short real slices so that a
    // test clock moved forward is noticed.
    std::expected<SupervisorInput, core::RecvError> wait_until(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (stop_.stop_requested()) return std::unexpected(core::RecvError::Stopped);
            const auto now = options_.clock->now();
            if (now >= deadline) return std::unexpected(core::RecvError::Timeout);
            const auto slice =
                std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(20));
            auto input = inbox_.recv_timeout(slice);
            if (input || input.error() != core::RecvError::Timeout) return input;
        }
    }

    std::shared_ptr<VideoOutShared> shared_;
    core::Receiver<SupervisorInput> inbox_;
    core::Sender<SupervisorInput> events_;
    SupervisorOptions options_;
    std::stop_token stop_;

    std::optional<VideoOutConfig> config_;
    std::vector<std::string> captions_;
    bool listing_pending_ = false;
    bool keep_status_ = false;
    int backoff_seconds_ = 1;
    std::unique_ptr<HelperRun> run_;
    std::uint64_t run_id_ = 0;
    std::chrono::steady_clock::time_point run_started_{};
};

}  // namespace

std::string end_reason(const std::optional<platform::ExitStatus>& status) {
    if (!status) return kStoppedAnswering;
    if (status->success()) return "the output helper exited";
    return "the output helper stopped unexpectedly (" + status->text() + ")";
}

void run_supervisor(std::shared_ptr<VideoOutShared> shared, core::Receiver<SupervisorInput> inbox,
                    core::Sender<SupervisorInput> events, SupervisorOptions options, std::stop_token stop) {
    Supervisor(std::move(shared), std::move(inbox), std::move(events), std::move(options), std::move(stop)).run();
}

}  // namespace nv::waveform::video_out
