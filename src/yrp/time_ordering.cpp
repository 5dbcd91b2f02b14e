#include "yrp/time_ordering.h"

#include <algorithm>

#include "core/log.h"
#include "platform/interfaces.h"

namespace nv::yrp {

namespace {

using std::chrono::steady_clock;

// A stored instant in the future counts as recent.
bool within(steady_clock::time_point stored, steady_clock::time_point now, steady_clock::duration window) {
    return now < stored || now - stored < window;
}

int ord_difference(std::uint8_t newer, std::uint8_t older) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(newer - older));
}

}  // namespace

std::string sender_text(const SenderAddress& a) { return platform::ipv4_to_text(a.ip) + ":" + std::to_string(a.port); }

bool TimeOrdering::accept(const yrp_wire::YrpTimePacket& packet, std::span<const std::uint8_t> record,
                          const SenderAddress& from, steady_clock::time_point now) {
    const bool pass = !packet.ord || judge(packet, record, from, now);
    summarise(now);
    return pass;
}

bool TimeOrdering::judge(const yrp_wire::YrpTimePacket& packet, std::span<const std::uint8_t> record,
                         const SenderAddress& from, steady_clock::time_point now) {
    using namespace std::chrono_literals;
    const std::uint8_t ord = *packet.ord;
    auto s = stats_.find(from);
    if (s == stats_.end()) {
        // Past the cap a new sender is passed through untracked until the next prune.
        if (stats_.size() >= kMaxSenders) return true;
        s = stats_.emplace(from, SenderStats{}).first;
    }
    SenderStats& st = s->second;
    const auto key = std::make_pair(from, packet.deck);
    auto l = last_.find(key);
    if (l != last_.end() && within(l->second.time, now, 100ms)) {
        const LastDeckPacket& last = l->second;
        if (ord == last.ord && std::equal(record.begin(), record.end(), last.bytes.begin(), last.bytes.end())) {
            ++st.duplicate;
            return false;
        }
        if (ord != last.ord && ord_difference(ord, last.ord) < 0) {
            ++st.late;
            return false;
        }
    }
    ++st.used;
    if (st.last_time && within(*st.last_time, now, 100ms)) {
        const int diff = ord_difference(ord, st.last_ord);
        if (diff >= 1) {
            st.missing += static_cast<std::uint64_t>(diff - 1);
            st.last_ord = ord;
            st.last_time = now;
        }
    } else {
        st.last_ord = ord;
        st.last_time = now;
    }
    if (l == last_.end()) {
        if (last_.size() >= kMaxDeckEntries) return true;
        l = last_.emplace(key, LastDeckPacket{}).first;
    }
    l->second.ord = ord;
    l->second.time = now;
    l->second.bytes.assign(record.begin(), record.end());
    return true;
}

void TimeOrdering::summarise(steady_clock::time_point now) {
    using namespace std::chrono_literals;
    if (!report_time_) {
        report_time_ = now;
        return;
    }
    if (now < *report_time_ || now - *report_time_ < 60s) return;
    report_time_ = now;
    for (auto& [from, st] : stats_) {
        if (st.late + st.duplicate + st.missing > 0)
            if (auto held = summary_lines_.admit(now))
                log::info(log::kNetworking,
                          "YRP deck packets from {} in the last {}s: {} used, {} late (dropped), {} duplicate "
                          "(dropped), {} missing{}",
                          sender_text(from), 60, st.used, st.late, st.duplicate, st.missing, log::held_note(*held));
        st.used = st.late = st.duplicate = st.missing = 0;
    }
    std::erase_if(last_, [&](const auto& e) { return now - e.second.time >= 60s; });
    std::erase_if(stats_, [&](const auto& e) { return !e.second.last_time || now - *e.second.last_time >= 60s; });
}

}  // namespace nv::yrp
