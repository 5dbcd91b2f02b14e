#include "app/logging.h"

namespace nv::app {

void ForwardingSink::write(log::Event event) {
    if (!log::passes_filter(event.level, event.target)) return;
    if (reports_ && crash_event_filter(event.level, event.target) == ForwardAction::ErrorEventAndLogRecord)
        reports_->capture(event);
    file_->write(std::move(event));
}

LogHandle& LogHandle::operator=(LogHandle&& other) noexcept {
    if (this != &other) {
        release();
        writer_ = std::move(other.writer_);
        sink_ = std::move(other.sink_);
    }
    return *this;
}

void LogHandle::release() {
    if (sink_) {
        // Only take out our own sink; a test may have put another one in meanwhile.
        auto current = log::set_sink(nullptr);
        if (current != sink_) log::set_sink(std::move(current));
        sink_.reset();
    }
    if (writer_) {
        writer_->stop();
        writer_.reset();
    }
}

std::expected<LogHandle, core::Error> init_logging(const std::filesystem::path& folder,
                                             std::shared_ptr<CrashReportClient> reports, LogWriterOptions options) {
    if (reports)
        options.real_time_forward = [reports](const log::Event& event) {
            if (crash_event_filter(event.level, event.target) == ForwardAction::ErrorEventAndLogRecord)
                reports->capture(event);
        };
    auto writer = LogWriter::start(folder, options);
    if (!writer) return std::unexpected(writer.error());
    auto sink = std::make_shared<ForwardingSink>(*writer, std::move(reports));
    if (auto previous = log::set_sink(sink)) {
        log::set_sink(std::move(previous));
        (*writer)->stop();
        return std::unexpected(core::Error{"a log sink is already installed"});
    }
    return LogHandle(std::move(*writer), std::move(sink));
}

}  // namespace nv::app
