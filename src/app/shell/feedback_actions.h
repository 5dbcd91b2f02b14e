#pragma once
// The Feedback window's two actions, on the UI thread: a submission goes to the network thread
// only when it can be answered, and the support client is asked for.
#include <functional>
#include <string>
#include <string_view>

#include "msg/network_command.h"

namespace nv::shell {

using NetworkSend = std::function<void(msg::NetworkCommand)>;

// A message that is not blank, and an email that is blank or has an "@" (white space as Unicode
// defines it). The window applies the same rule before it clears the form.
bool feedback_accepted(std::string_view message, std::string_view email);

// Sends SubmitFeedback with both texts unchanged when they are accepted; otherwise nothing.
void submit_feedback(const NetworkSend& send, std::string message, std::string email);

void launch_support_client(const NetworkSend& send);

}  // namespace nv::shell
