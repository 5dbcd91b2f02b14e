#include "diag/feedback.h"

#include <gtest/gtest.h>

namespace nv::diag {
namespace {

TEST(FeedbackForm, EncodesLikeTheWhatwgSerializer) {
    EXPECT_EQ(form_urlencode("aZ09*-._"), "aZ09*-._");
    EXPECT_EQ(form_urlencode("a b+c&d=e/~"), "a+b%2Bc%26d%3De%2F%7E");
    EXPECT_EQ(form_urlencode("\"\n\u00e9"), "%22%0A%C3%A9");
    EXPECT_EQ(feedback_form_body({"a@b", "a@b", "Nembra Feedback Submission", "hi!"}),
              "name=a%40b&email=a%40b&subject=Nembra+Feedback+Submission&message=hi%21");
}

TEST(FeedbackForm, QueueLineIsOneSortedCompactLine) {
    EXPECT_EQ(feedback_queue_line({"e@x", "e@x", "Nembra Feedback Submission", "say \"hi\"\nbye \u00e9\\"}),
              "{\"email\":\"e@x\",\"message\":\"say \\\"hi\\\"\\nbye \u00e9\\\\\",\"name\":\"e@x\","
              "\"subject\":\"Nembra Feedback Submission\"}\n");
}

}  // namespace
}  // namespace nv::diag
