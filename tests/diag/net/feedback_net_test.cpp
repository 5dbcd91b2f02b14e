// Feedback against an HTTPS server on 127.0.0.1: delivery, the queue and its flush, the services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "../diag_harness.h"
#include "core/log.h"
#include "diag/diag_services.h"
#include "diag/feedback.h"
#include "https_test_server.h"
#include "testsupport/eventually.h"

namespace nv::diag {
namespace {

namespace fs = std::filesystem;

class Feedback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    FeedbackEndpoint endpoint() const { return {server.url("/"), server.ca_file(), 5, nullptr}; }
    fs::path queue_file() const { return config_dir / "feedback.json"; }

    test::HttpsTestServer server;
    test::TempDir config_dir;
};

TEST_F(Feedback, DeliveredAnswersQueueNothing) {
    FeedbackQueue queue(queue_file());
    for (const char* status : {"200", "204", "redirect"}) {
        server.set("status", status);
        log::ScopedCapture capture;
        queue.submit(endpoint(), {"a@b", "a@b", "S", "m"});
        EXPECT_TRUE(capture.events().empty()) << status;
        EXPECT_FALSE(fs::exists(queue_file())) << status;
    }
    EXPECT_EQ(server.posts(), std::string() +
                                  "application/x-www-form-urlencoded name=a%40b&email=a%40b&subject=S&message=m\n"
                                  "application/x-www-form-urlencoded name=a%40b&email=a%40b&subject=S&message=m\n"
                                  "application/x-www-form-urlencoded name=a%40b&email=a%40b&subject=S&message=m\n");
}

TEST_F(Feedback, NotDeliveredIsQueuedAndResentFormEncoded) {
    FeedbackQueue queue(queue_file());
    const async::FeedbackRecord tricky{"e@x", "e@x", "Nembra Feedback Submission", "say \"hi\"\nline two \u00e9"};
    server.set("status", "500");
    {
        log::ScopedCapture capture;
        queue.submit(endpoint(), tricky);
        EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to send feedback, saving for later: "));
    }
    {
        log::ScopedCapture capture;
        queue.submit({"https://127.0.0.1:1/", server.ca_file(), 5, nullptr}, {"r@x", "r@x", "S", "refused"});
        EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to send feedback, saving for later: "));
    }
    const std::string text = test::read_file(queue_file());
    EXPECT_EQ(text, feedback_queue_line(tricky) + feedback_queue_line({"r@x", "r@x", "S", "refused"}));
    struct stat st {};
    ASSERT_EQ(::stat(queue_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    server.set("status", "200");
    fs::remove(server.dir / "posts");
    log::ScopedCapture capture;
    queue.flush(endpoint());
    EXPECT_TRUE(capture.events().empty());
    EXPECT_FALSE(fs::exists(queue_file()));
    EXPECT_EQ(server.posts(), "application/x-www-form-urlencoded " + feedback_form_body(tricky) + "\n" +
                                  "application/x-www-form-urlencoded " +
                                  feedback_form_body({"r@x", "r@x", "S", "refused"}) + "\n");
}

TEST_F(Feedback, FlushSkipsBadLinesAndKeepsTheFileOnAFailure) {
    FeedbackQueue queue(queue_file());
    // No file: nothing at all.
    {
        log::ScopedCapture capture;
        queue.flush(endpoint());
        EXPECT_TRUE(capture.events().empty());
    }
    // An empty and a broken line between two good ones, one without a subject.
    test::write_file(queue_file(), feedback_queue_line({"a", "a", "S", "one"}) + "\n  \nnot json\r\n" +
                                       "{\"email\":\"b\",\"message\":\"two\",\"name\":\"b\"}");
    {
        log::ScopedCapture capture;
        queue.flush(endpoint());
        const auto events = capture.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].message.starts_with("Failed to parse saved feedback line, skipping: "));
        EXPECT_FALSE(fs::exists(queue_file()));
        EXPECT_EQ(server.posts(),
                  "application/x-www-form-urlencoded name=a&email=a&subject=S&message=one\n"
                  "application/x-www-form-urlencoded name=b&email=b&subject=&message=two\n");
    }
    // Three lines whose second fails: the file stays exactly as it was, the third is not tried.
    fs::remove(server.dir / "posts");
    const std::string three = feedback_queue_line({"a", "a", "S", "1"}) + feedback_queue_line({"a", "a", "S", "fail"}) +
                              feedback_queue_line({"a", "a", "S", "3"});
    test::write_file(queue_file(), three);
    server.set("status", "200,503,200");
    log::ScopedCapture capture;
    queue.flush(endpoint());
    EXPECT_EQ(test::read_file(queue_file()), three);
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to resend saved feedback, keeping file: "));
    EXPECT_EQ(server.posts(),
              "application/x-www-form-urlencoded name=a&email=a&subject=S&message=1\n"
              "application/x-www-form-urlencoded name=a&email=a&subject=S&message=fail\n");
}

TEST_F(Feedback, NotUtf8OrMissingFolder) {
    test::write_file(queue_file(), "\xFF\xFE\n");
    FeedbackQueue queue(queue_file());
    {
        log::ScopedCapture capture;
        queue.flush(endpoint());
        EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to read saved feedback file: "));
        EXPECT_EQ(test::read_file(queue_file()), "\xFF\xFE\n");
    }
    FeedbackQueue lost(config_dir / "missing" / "feedback.json");
    log::ScopedCapture capture;
    lost.append({"a", "a", "S", "m"});
    EXPECT_TRUE(capture.contains(log::Level::Error, "Failed to open feedback file: "));
}

TEST_F(Feedback, SubmissionDuringAFlushSurvives) {
    // The flush's post is slow; a submission queued meanwhile must not go with the flushed file.
    FeedbackQueue queue(queue_file());
    test::write_file(queue_file(), feedback_queue_line({"a", "a", "S", "old"}));
    server.set("status", "slow");
    std::thread flusher([&] { queue.flush(endpoint()); });
    ASSERT_TRUE(test::eventually([&] { return !server.posts().empty(); }, std::chrono::seconds(10)));
    std::thread submitter([&] { queue.submit({"", "", 0, nullptr}, {"b", "b", "S", "new"}); });
    flusher.join();
    submitter.join();
    EXPECT_EQ(test::read_file(queue_file()), feedback_queue_line({"b", "b", "S", "new"}));
}

TEST_F(Feedback, ServicesOnTheRuntime) {
    DiagConfig config;
    config.feedback_url = server.url("/");
    config.ca_file = server.ca_file();
    config.feedback_file = queue_file();
    server.set("status", "500");
    {
        test::TestRuntime runtime;
        runtime.services = make_diag_services(config);
        runtime.start();
        runtime.spawn(runtime.services.submit_feedback({"a", "a", "S", "m"}));
        ASSERT_TRUE(test::eventually([&] { return fs::exists(queue_file()); }, std::chrono::seconds(10)));
        server.set("status", "200");
        runtime.spawn(runtime.services.flush_saved_feedback());
        ASSERT_TRUE(test::eventually([&] { return !fs::exists(queue_file()); }, std::chrono::seconds(10)));
    }
    // Unconfigured: the submission is queued, the flush sends nothing and keeps it.
    config.feedback_url.clear();
    fs::remove(server.dir / "posts");
    log::ScopedCapture capture;
    {
        test::TestRuntime runtime;
        runtime.services = make_diag_services(config);
        runtime.start();
        runtime.spawn(runtime.services.submit_feedback({"a", "a", "S", "m"}));
        ASSERT_TRUE(test::eventually([&] { return fs::exists(queue_file()); }, std::chrono::seconds(10)));
        runtime.spawn(runtime.services.flush_saved_feedback());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(capture.contains(log::Level::Error, "saving for later: no feedback address configured"));
    EXPECT_TRUE(fs::exists(queue_file()));
    EXPECT_EQ(server.posts(), "");
}

}  // namespace
}  // namespace nv::diag
