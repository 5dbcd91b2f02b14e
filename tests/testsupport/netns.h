#pragma once
// Network tests run in a private network namespace so nothing they send can leave this host.
#include <string>
#include <utility>
#include <vector>

namespace nv::test {

// Moves the calling process (call before any thread starts) into a fresh network namespace
// with lo up, multicast on, and 224.0.0.0/4 routed to lo. Falls back to a user namespace when
// not privileged. Returns an error text, empty on success.
std::string enter_fresh_netns();

// Adds a veth pair `name`/`name`p in the current namespace, gives `name` the address `cidr`
// (e.g. "10.77.0.1/24") and brings both ends up. Returns an error text, empty on success.
std::string add_veth(const std::string& name, const std::string& cidr);

// Moves the calling process (call before any thread starts) into a fresh mount namespace and
// bind-mounts each (source, target) file over its target there, e.g. a CA bundle over the system
// one and a hosts file over /etc/hosts. Returns an error text, empty on success.
std::string enter_mount_namespace(const std::vector<std::pair<std::string, std::string>>& binds);

// Runs a shell command; returns its exit status.
int run_command(const std::string& command);

}  // namespace nv::test
