#include "project/ods_rewrite_memo.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <tuple>

namespace nv::project::ods {
namespace {

// The project workbook and the odd other file rewritten more than once; the bytes around our
// sheets are a person's other sheets and styles, worth keeping only while they are small.
constexpr std::size_t kMemos = 2;
constexpr std::size_t kMaxMemoBytes = 16u << 20;

struct Memos {
    std::mutex lock;
    std::deque<std::shared_ptr<RewriteMemo>> held;  // newest first
    std::atomic<std::size_t> recalled{0}, blocks{0};
};

Memos& memos() {
    static Memos m;
    return m;
}

std::size_t bytes_of(const RewriteMemo& memo) {
    std::size_t bytes = memo.before().size() + memo.after().size();
    for (const auto& [name, kept] : memo.kept)
        bytes += kept.table_attributes.size() + kept.before_rows.size() + kept.after_rows.size();
    return bytes;
}

}  // namespace

const RewriteMemo::Block* RewriteMemo::block(const std::string& sheet, const PartIdentity& identity) const {
    const auto it = blocks.find(sheet);
    if (it == blocks.end()) return nullptr;
    const auto& list = it->second;
    const auto first = std::lower_bound(list.begin(), list.end(), identity.name,
                                        [](const Block& b, const std::string& name) { return b.identity->name < name; });
    for (auto b = first; b != list.end() && b->identity->name == identity.name; ++b)
        if (b->identity->same(identity)) return &*b;
    return nullptr;
}

void block_recalled() { memos().blocks.fetch_add(1, std::memory_order_relaxed); }

std::shared_ptr<RewriteMemo> take_rewrite(std::string_view file, const std::vector<std::string>& sheets) {
    auto& m = memos();
    {
        std::lock_guard guard(m.lock);
        if (m.held.empty()) return nullptr;
    }
    const auto digest = core::sha256(file);
    std::lock_guard guard(m.lock);
    for (auto it = m.held.begin(); it != m.held.end(); ++it)
        if ((*it)->digest == digest && (*it)->sheets == sheets) {
            m.recalled.fetch_add(1, std::memory_order_relaxed);
            auto memo = std::move(*it);
            m.held.erase(it);
            return memo;
        }
    return nullptr;
}

void remember_rewrite(RewriteMemo memo) {
    if (bytes_of(memo) > kMaxMemoBytes) return;
    // Looked up by name; blocks of one name in the order they were written.
    for (auto& [sheet, list] : memo.blocks)
        std::sort(list.begin(), list.end(), [](const RewriteMemo::Block& a, const RewriteMemo::Block& b) {
            return std::tie(a.identity->name, a.begin) < std::tie(b.identity->name, b.begin);
        });
    auto held = std::make_shared<RewriteMemo>(std::move(memo));
    auto& m = memos();
    std::lock_guard guard(m.lock);
    std::erase_if(m.held, [&](const auto& old) { return old->digest == held->digest; });
    m.held.push_front(std::move(held));
    if (m.held.size() > kMemos) m.held.pop_back();
}

void forget_rewrites() {
    auto& m = memos();
    std::lock_guard guard(m.lock);
    m.held.clear();
}

Recalled rewrites_recalled() {
    return {memos().recalled.load(std::memory_order_relaxed), memos().blocks.load(std::memory_order_relaxed)};
}

}  // namespace nv::project::ods
