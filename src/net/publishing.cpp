// Deck events and viewer settings turned into events for the web viewers and the relay.
#include "net/network_state.h"

namespace nv::net {

using boost::asio::awaitable;

void NetworkState::send_to_web(const msg::WebEvent& e) {
    // Unbounded: never waits. A server that has gone simply misses the event.
    if (web_events_) (void)web_events_->try_send(e);
}

void NetworkState::offer_to_relay(const msg::WebEvent& e) {
    // One attempt: a stalled relay client costs at most its 256 queued events.
    if (relay_events_) (void)relay_events_->try_send(e);
}

void NetworkState::publish_everywhere(const msg::WebEvent& e) {
    send_to_web(e);
    offer_to_relay(e);
}

awaitable<void> NetworkState::on(msg::cmd::PublishTimecode& c) {
    publish_everywhere(std::move(c));
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::PublishCue& c) {
    publish_everywhere(std::move(c));
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::PublishChat& c) {
    // Chat stays on the LAN: never offered to the relay.
    if (web_events_) send_to_web(std::move(c));
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::PublishDeck& c) {
    const bool to_web = webviewer_mode_->load() == 1 && web_events_;
    const bool to_relay = ambrel_mode_->load() == 1 && relay_events_;
    if (!to_web && !to_relay) co_return;
    const msg::WebEvent e = std::move(c);
    if (to_web) send_to_web(e);
    if (to_relay) offer_to_relay(e);
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::PublishMode& c) {
    if (webviewer_mode_->exchange(c.mode) != c.mode) send_to_web(c);
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SetAmbrelMode& c) {
    if (ambrel_mode_->exchange(c.mode) != c.mode) offer_to_relay(msg::web::Mode{c.mode});
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SetAmbrelRole& c) {
    ambrel_role_->store(c.role);
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SetLiveTrackInfo& c) {
    on_air_levels_->replace(std::move(c.levels));
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::SetDeckTitles& c) {
    // Readers wake only on a real change.
    deck_titles_->replace_if_changed(std::move(c.titles));
    co_return;
}

awaitable<void> NetworkState::on(msg::cmd::PublishTrack& c) {
    publish_everywhere(std::move(c));
    co_return;
}

}  // namespace nv::net
