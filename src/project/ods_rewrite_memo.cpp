#include "project/ods_rewrite_memo.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace nv::project::ods {
namespace {

// A project workbook and the odd export written beside it; the bytes around our sheets are a
// person's other sheets and styles, worth keeping only while they are small next to a parse.
constexpr std::size_t kMemos = 4;
constexpr std::size_t kMaxMemoBytes = 16u << 20;

struct Memos {
    std::mutex lock;
    std::deque<RewriteMemo> held;  // newest first
    std::atomic<std::size_t> recalled{0};
};

Memos& memos() {
    static Memos m;
    return m;
}

std::size_t bytes_of(const RewriteMemo& memo) {
    std::size_t bytes = memo.before.size() + memo.after.size();
    for (const auto& [name, kept] : memo.kept)
        bytes += kept.table_attributes.size() + kept.before_rows.size() + kept.after_rows.size();
    return bytes;
}

}  // namespace

std::optional<RewriteMemo> recall_rewrite(std::string_view file, const std::vector<std::string>& sheets) {
    auto& m = memos();
    {
        std::lock_guard guard(m.lock);
        if (m.held.empty()) return std::nullopt;
    }
    const auto digest = core::sha256(file);
    std::lock_guard guard(m.lock);
    for (const auto& memo : m.held)
        if (memo.digest == digest && memo.sheets == sheets) {
            m.recalled.fetch_add(1, std::memory_order_relaxed);
            return memo;
        }
    return std::nullopt;
}

void remember_rewrite(RewriteMemo memo) {
    if (bytes_of(memo) > kMaxMemoBytes) return;
    auto& m = memos();
    std::lock_guard guard(m.lock);
    std::erase_if(m.held, [&](const RewriteMemo& held) { return held.digest == memo.digest; });
    m.held.push_front(std::move(memo));
    if (m.held.size() > kMemos) m.held.pop_back();
}

void forget_rewrites() {
    auto& m = memos();
    std::lock_guard guard(m.lock);
    m.held.clear();
}

std::size_t rewrites_recalled() { return memos().recalled.load(std::memory_order_relaxed); }

}  // namespace nv::project::ods
