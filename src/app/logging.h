#pragma once
// Process-wide logging set-up: the filter, the daily file writer and the crash-report
// forwarding, stacked into one sink.
#include <expected>
#include <filesystem>
#include <memory>

#include "app/crash_report.h"
#include "core/error.h"
#include "app/log_writer.h"
#include "core/log.h"

namespace nv::app {

// Every event that passes the filter goes to the file writer; the ones crash_event_filter
// picks also go to the crash-report client.
class ForwardingSink final : public log::Sink {
public:
    ForwardingSink(std::shared_ptr<log::Sink> file, std::shared_ptr<CrashReportClient> reports)
        : file_(std::move(file)), reports_(std::move(reports)) {}
    void write(log::Event event) override;
    // The file writer's real-time road; it hands the lines to the crash reports from its own thread.
    void write_real_time(log::Record& record) override { file_->write_real_time(record); }

private:
    std::shared_ptr<log::Sink> file_;
    std::shared_ptr<CrashReportClient> reports_;
};

// Held by main until the exit path; releasing it uninstalls the sink and stops the writer
// (up to 1 s to write out what is queued). Events logged afterwards are lost.
class LogHandle {
public:
    LogHandle() = default;
    LogHandle(std::shared_ptr<LogWriter> writer, std::shared_ptr<log::Sink> sink)
        : writer_(std::move(writer)), sink_(std::move(sink)) {}
    LogHandle(LogHandle&&) noexcept = default;
    LogHandle& operator=(LogHandle&& other) noexcept;
    ~LogHandle() { release(); }

    void release();
    LogWriter* writer() const { return writer_.get(); }

private:
    std::shared_ptr<LogWriter> writer_;
    std::shared_ptr<log::Sink> sink_;
};

// Opens today's file in `folder` (creating it), starts the writer and installs the sink.
// Fails when the file cannot be opened, the thread cannot start or a sink is already installed.
std::expected<LogHandle, core::Error> init_logging(const std::filesystem::path& folder,
                                             std::shared_ptr<CrashReportClient> reports,
                                             LogWriterOptions options = {});

}  // namespace nv::app
