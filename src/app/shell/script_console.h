#pragma once
// The script editor's console: the last 200 lines the script engine reports, kept under their own
// lock on whatever thread reports them. At most one update waits on the UI loop; it shows the
// lines as they are when it runs, and comes at least kConsoleUpdateGap after the one before, so a
// printing loop cannot flood the loop.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace nv::shell {

inline constexpr std::size_t kConsoleLines = 200;
inline constexpr std::size_t kConsoleLineBytes = 4096;
inline constexpr std::chrono::milliseconds kConsoleUpdateGap{100};

// A line over kConsoleLineBytes, cut at a character boundary and ended with "…".
std::string cut_console_line(std::string_view line);

class ScriptConsole : public std::enable_shared_from_this<ScriptConsole> {
public:
    // `post` runs a task on the UI loop after the delay; `show` sets the window's console text there.
    using Post = std::function<void(std::function<void()>, std::chrono::milliseconds)>;
    using Show = std::function<void(const std::string&)>;
    static std::shared_ptr<ScriptConsole> make(Post post, Show show);

    // Any thread.
    void append(std::string_view line);
    // UI thread: empties the lines and the window's text.
    void clear();
    std::string joined() const;

private:
    ScriptConsole(Post post, Show show) : post_(std::move(post)), show_(std::move(show)) {}
    void flush();
    std::string join_locked() const;

    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    bool pending_ = false;
    std::chrono::steady_clock::time_point last_update_{};
    Post post_;
    Show show_;
};

}  // namespace nv::shell
