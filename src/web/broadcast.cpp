#include "web/broadcast.h"

#include "web/ws_frames.h"

namespace nv::web {

EventBroadcast::Receiver& EventBroadcast::Receiver::operator=(Receiver&& o) noexcept {
    if (this != &o) {
        reset();
        channel_ = std::move(o.channel_);
        cursor_ = o.cursor_;
        id_ = o.id_;
        o.channel_.reset();
    }
    return *this;
}

void EventBroadcast::Receiver::reset() {
    if (channel_) channel_->wakers_.erase(id_);
    channel_.reset();
}

std::optional<EventBroadcast::EventRef> EventBroadcast::Receiver::try_next() {
    if (!channel_) return std::nullopt;
    const auto& ch = *channel_;
    const std::uint64_t oldest = ch.next_seq_ - ch.ring_.size();
    if (cursor_ < oldest) cursor_ = oldest;  // fell behind: the missed events are gone
    if (cursor_ >= ch.next_seq_) return std::nullopt;
    return ch.ring_[static_cast<std::size_t>(cursor_++ - oldest)];
}

void EventBroadcast::Receiver::on_wake(std::function<void()> fn) {
    if (channel_) channel_->wakers_[id_] = std::move(fn);
}

EventBroadcast::Receiver EventBroadcast::subscribe() {
    Receiver r;
    r.channel_ = shared_from_this();
    r.cursor_ = next_seq_;
    r.id_ = next_id_++;
    wakers_[r.id_] = [] {};
    return r;
}

void EventBroadcast::send(msg::WebEvent event) {
    if (closed_ || wakers_.empty()) return;
    auto frame = frame_for_event(event);
    ring_.push_back(std::make_shared<const Item>(Item{std::move(event), std::move(frame)}));
    ++next_seq_;
    if (ring_.size() > slots_) ring_.pop_front();
    wake_all();
}

void EventBroadcast::close() {
    if (closed_) return;
    closed_ = true;
    wake_all();
}

void EventBroadcast::wake_all() {
    // A waker may unsubscribe its receiver: call copies.
    std::vector<std::function<void()>> calls;
    calls.reserve(wakers_.size());
    for (const auto& [id, fn] : wakers_) calls.push_back(fn);
    for (auto& fn : calls) fn();
}

}  // namespace nv::web
