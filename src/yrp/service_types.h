#pragma once
// The shapes of the network thread's service slots, spelled in std and Asio terms so that
// this module needs nothing from the network module.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace nv::yrp {

using ServiceResult = std::expected<void, std::string>;
using UdpSocketRef = std::shared_ptr<boost::asio::ip::udp::socket>;
// A listener: started with its command, runs until stop is requested on its token.
template <typename Command>
using ListenerBody = std::function<boost::asio::awaitable<ServiceResult>(Command, std::stop_token)>;

}  // namespace nv::yrp
