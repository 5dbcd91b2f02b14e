#include "app/shell/feedback_actions.h"

#include "core/unicode_text.h"

namespace nv::shell {

bool feedback_accepted(std::string_view message, std::string_view email) {
    if (core::trim_unicode_space(message).empty()) return false;
    return core::trim_unicode_space(email).empty() || email.find('@') != std::string_view::npos;
}

void submit_feedback(const NetworkSend& send, std::string message, std::string email) {
    if (!send || !feedback_accepted(message, email)) return;
    send(msg::cmd::SubmitFeedback{std::move(message), std::move(email)});
}

void launch_support_client(const NetworkSend& send) {
    if (send) send(msg::cmd::LaunchScreenShare{});
}

}  // namespace nv::shell
