#include "yrp/waveform_sender.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/log.h"
#include "platform/udp.h"
#include "yrp_wire/datagrams.h"
#include "yrp_wire/records_common.h"
#include "yrp_wire/records_payloads.h"

namespace nv::yrp {

namespace asio = boost::asio;

namespace {
constexpr std::string_view kQuiet = "nembra::sentry_ignore";
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
}  // namespace

bool TransfersInFlight::begin(const std::string& host, const std::string& key) {
    std::lock_guard lock(mutex_);
    return running_.emplace(host, key).second;
}

void TransfersInFlight::end(const std::string& host, const std::string& key) {
    std::lock_guard lock(mutex_);
    running_.erase({host, key});
}

asio::awaitable<void> send_waveform_packet(msg::cmd::SendWaveformData args, std::vector<std::uint8_t> data,
                                           async::UdpSocketRef socket, WaveformSenderContext context) {
    const std::string hash_shown = log::escape_control(args.hash);
    const std::string host_shown = log::escape_control(args.host);
    const yrp_wire::Hash32 hash = yrp_wire::hash_from_key(args.hash);
    yrp_wire::WaveformData record{hash, std::move(data), false};
    auto payload = yrp_wire::WaveformData::serialize(record);
    record.data = {};
    if (!payload) {
        log::error(log::kNetworking, "Failed to serialize waveform data for hash {}: {}", hash_shown,
                   payload.error().message);
        co_return;
    }
    auto target = platform::parse_target(args.host, args.port);
    if (!target) {
        log::error(log::kNetworking, "Invalid UDP target address {}: {}", host_shown, target.error());
        co_return;
    }
    if (context.subnet && target->address().is_v4()) {
        const auto filter = context.subnet->get();
        if (filter && !filter->inside(target->address().to_v4().to_uint())) {
            log::info(log::kNetworking, "Not sending waveform {} to {}: outside the listen subnet", hash_shown,
                      host_shown);
            co_return;
        }
    }
    if (!context.in_flight->begin(args.host, args.hash)) {
        log::debug(log::kNetworking, "Waveform {} is already being sent to {}", hash_shown, host_shown);
        co_return;
    }
    struct Finish {
        std::shared_ptr<TransfersInFlight> in_flight;
        std::string host, key;
        ~Finish() { in_flight->end(host, key); }
    } finish{context.in_flight, args.host, args.hash};

    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto count = yrp_wire::chunk_count(payload->size());
    for (std::size_t i = 0; i < count; ++i) {
        auto datagram = yrp_wire::waveform_chunk_datagram(hash, *payload, static_cast<std::uint32_t>(i));
        timer.expires_after(context.gap);
        auto [wait_ec] = co_await timer.async_wait(kAwait);
        if (wait_ec) co_return;
        if (!datagram) {
            log::error(kQuiet, "Failed to send waveform packet to {}: {}", host_shown, datagram.error().message);
            continue;
        }
        auto [ec, n] = co_await socket->async_send_to(asio::buffer(*datagram), *target, kAwait);
        (void)n;
        if (ec) log::error(kQuiet, "Failed to send waveform packet to {}: {}", host_shown, ec.message());
    }
}

}  // namespace nv::yrp
