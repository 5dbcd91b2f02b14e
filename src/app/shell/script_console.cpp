#include "app/shell/script_console.h"

#include <utility>

namespace nv::shell {

std::string cut_console_line(std::string_view line) {
    if (line.size() <= kConsoleLineBytes) return std::string(line);
    std::size_t end = kConsoleLineBytes;
    // Back to the first byte of a character.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return std::string(line.substr(0, end)) + "\xE2\x80\xA6";
}

std::shared_ptr<ScriptConsole> ScriptConsole::make(Post post, Show show) {
    return std::shared_ptr<ScriptConsole>(new ScriptConsole(std::move(post), std::move(show)));
}

void ScriptConsole::append(std::string_view line) {
    std::string kept = cut_console_line(line);
    bool post = false;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mutex_);
        if (lines_.size() >= kConsoleLines) lines_.pop_front();
        lines_.push_back(std::move(kept));
        post = !std::exchange(pending_, true);
        const auto since = std::chrono::steady_clock::now() - last_update_;
        if (post && since < kConsoleUpdateGap)
            delay = std::chrono::ceil<std::chrono::milliseconds>(kConsoleUpdateGap - since);
    }
    if (post && post_)
        post_(
            [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->flush();
            },
            delay);
}

std::string ScriptConsole::join_locked() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i) text.push_back('\n');
        text += lines_[i];
    }
    return text;
}

std::string ScriptConsole::joined() const {
    std::lock_guard lock(mutex_);
    return join_locked();
}

void ScriptConsole::flush() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        pending_ = false;
        last_update_ = std::chrono::steady_clock::now();
        text = join_locked();
    }
    if (show_) show_(text);
}

void ScriptConsole::clear() {
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    if (show_) show_("");
}

}  // namespace nv::shell
