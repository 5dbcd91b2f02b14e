#include "app/state_saver.h"

#include <mutex>
#include <system_error>

#include "settings/state_file.h"

namespace nv::app {

StateLook::StateLook(std::shared_ptr<SharedState> state, std::filesystem::path path, std::string written)
    : state_(std::move(state)), path_(std::move(path)), written_(std::move(written)) {}

bool StateLook::look(std::chrono::steady_clock::time_point now) {
    std::unique_lock lock(state_->mutex);
    std::string text = settings::state_to_json(state_->value);
    if (text == written_ || (text == failed_ && now < retry_at_)) return false;
    // Failures are logged by the write; the same text is tried again later, not at every look.
    if (!settings::write_state_text(text, path_, lock)) {
        failed_ = std::move(text);
        retry_at_ = now + kStateRetryPeriod;
        return false;
    }
    written_ = std::move(text);
    failed_.clear();
    return true;
}

std::expected<StateSaver, core::Error> StateSaver::start(std::shared_ptr<SharedState> state, std::filesystem::path path,
                                                         std::chrono::milliseconds period) {
    std::string written;
    {
        std::lock_guard lock(state->mutex);
        written = settings::state_to_json(state->value);
    }
    auto last_look = std::make_shared<std::atomic<bool>>(true);
    try {
        return StateSaver(
            core::Worker("state-saver", [look = StateLook(std::move(state), std::move(path), std::move(written)),
                                         period, last_look](std::stop_token stop) mutable {
                while (core::sleep_for(stop, period)) (void)look.look(std::chrono::steady_clock::now());
                if (last_look->load()) (void)look.look(std::chrono::steady_clock::time_point::max());
            }),
            last_look);
    } catch (const std::system_error& e) {
        return std::unexpected(core::Error{std::string("could not start the state saver: ") + e.what()});
    }
}

void StateSaver::stop_before_exit_saves() {
    last_look_->store(false);
    worker_.request_stop();
    worker_.join();
}

}  // namespace nv::app
