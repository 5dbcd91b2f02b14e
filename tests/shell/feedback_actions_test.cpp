// The Feedback window's handlers: what reaches the network thread.
#include <gtest/gtest.h>

#include "app/shell/feedback_actions.h"

namespace nv::shell {
namespace {

TEST(FeedbackActions, OnlyAnswerableSubmissionsLeaveAndTheyLeaveUntrimmed) {
    struct Case {
        const char* message;
        const char* email;
        bool sent;
    };
    const Case cases[] = {
        {" great show ", "", true},
        {"hi", "  ", true},
        {"hi", " dj@example.org ", true},
        {"hi", "@", true},
        {"", "", false},
        {" \t\u3000", "dj@example.org", false},
        {"hi", "dj.example.org", false},
    };
    for (const auto& c : cases) {
        std::vector<msg::NetworkCommand> sent;
        submit_feedback([&](msg::NetworkCommand cmd) { sent.push_back(std::move(cmd)); }, c.message, c.email);
        EXPECT_EQ(feedback_accepted(c.message, c.email), c.sent) << c.message << " / " << c.email;
        if (!c.sent) {
            EXPECT_TRUE(sent.empty()) << c.message << " / " << c.email;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], msg::NetworkCommand(msg::cmd::SubmitFeedback{c.message, c.email}));
    }
    std::vector<msg::NetworkCommand> launched;
    launch_support_client([&](msg::NetworkCommand cmd) { launched.push_back(std::move(cmd)); });
    EXPECT_EQ(launched, (std::vector<msg::NetworkCommand>{msg::cmd::LaunchScreenShare{}}));
    submit_feedback({}, "hi", "");  // no network: nothing to do, no crash
}

}  // namespace
}  // namespace nv::shell
