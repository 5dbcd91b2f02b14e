#pragma once
// Brings the registrations in line with a scan: registrations of vanished interfaces, or made
// under an older topology generation, are removed (their group membership left with the last
// registration of the index); new interfaces are registered and get a receive task.
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "link/discovery/messenger.h"
#include "link/task_set.h"

namespace nv::link {

// The last registration error logged per interface: a repeat is logged at DEBUG only.
using InterfaceFailures = std::unordered_map<Ipv4Interface, std::string, Ipv4InterfaceHash>;

// Runs to its end without waiting; every failure is logged.
void interface_membership(boost::asio::any_io_executor ex, IngressSocket& discovery_socket,
                          const ReceiveContext& context, TaskSet& receive_tasks,
                          const std::vector<Ipv4Interface>& scanned, std::uint64_t generation,
                          InterfaceFailures& failures);

}  // namespace nv::link
