#include "relay/relay_services.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "relay/client.h"
#include "relay/room_code.h"

namespace nv::relay {

namespace asio = boost::asio;

RelayServices make_relay_services(std::function<std::optional<std::filesystem::path>()> config_dir) {
    RelayServices services;
    // The identity file is read and written here, off the network runtime.
    auto files = std::make_shared<asio::thread_pool>(1);
    // Not a coroutine itself: g++ 12 destroys a lambda temporary twice inside a co_await expression.
    auto sender_id = [files, config_dir]() -> asio::awaitable<SenderId> {
        return asio::co_spawn(
            files->get_executor(),
            [config_dir]() -> asio::awaitable<SenderId> { co_return resolve_sender_id(config_dir()); },
            asio::use_awaitable);
    };
    services.relay_client = [sender_id](async::RelayArgs args, std::stop_token stop) {
        return ambrel_client(std::move(args), std::move(stop), real_client_deps(sender_id));
    };
    services.load_or_create_room_code = [config_dir](bool regenerate) {
        return load_or_create_room_code(config_dir(), regenerate);
    };
    return services;
}

std::string regenerate_room_code(const std::optional<std::filesystem::path>& config_dir) {
    return load_or_create_room_code(config_dir, true);
}

}  // namespace nv::relay
