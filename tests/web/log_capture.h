#pragma once
// Collects the log lines written while it lives.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

namespace nv::web::test {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { previous_ = log::set_sink(sink_); }
    ~LogCapture() { log::set_sink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines as "LEVEL target: message".
    std::vector<std::string> lines() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->lines;
    }
    std::size_t count_containing(std::string_view text) const {
        auto l = lines();
        return static_cast<std::size_t>(
            std::count_if(l.begin(), l.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; }));
    }

private:
    struct Sink : log::Sink {
        void write(log::Event e) override {
            std::lock_guard lock(mutex);
            lines.push_back(std::string(log::level_name(e.level)) + " " + e.target + ": " + e.message);
        }
        mutable std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<log::Sink> previous_;
};

}  // namespace nv::web::test
