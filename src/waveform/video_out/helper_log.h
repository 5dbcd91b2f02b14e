#pragma once
// The helper's standard error as log lines: split at line feeds (a CR before the LF dropped),
// each line cut at 4 KiB, bytes that are not UTF-8 and control characters escaped, so that
// nothing the helper writes stops the logger or forges a log line.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace nv::waveform::video_out {

// Under the log's own bound on a line, so the note of what was cut here is kept.
inline constexpr std::size_t kMaxHelperLine = 3072;

class HelperLogLines {
public:
    explicit HelperLogLines(std::function<void(const std::string&)> emit) : emit_(std::move(emit)) {}
    void feed(std::string_view bytes);
    // The last line when the stream ended without a line feed.
    void finish();

private:
    void flush_line();

    std::function<void(const std::string&)> emit_;
    std::string line_;
    std::size_t dropped_ = 0;  // bytes of the current line past the cut
    bool pending_ = false;
};

// Valid UTF-8 kept, other bytes as "\xNN", control characters escaped.
std::string printable_line(std::string_view bytes);

}  // namespace nv::waveform::video_out
