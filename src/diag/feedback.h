#pragma once
// User feedback: posted form-encoded to the feedback endpoint; what is not delivered is queued,
// one JSON object a line, in <config>/feedback.json and sent again by a flush.
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "async/https_client.h"
#include "async/service_args.h"

namespace nv::diag {

// application/x-www-form-urlencoded serialisation of one value: ASCII letters, digits and
// "*-._" stay, a space becomes "+", every other byte is percent-encoded.
std::string form_urlencode(std::string_view value);

// "name=..&email=..&subject=..&message=.."
std::string feedback_form_body(const async::FeedbackRecord& record);

// The queue line: a compact JSON object with the four keys sorted, then a line feed.
std::string feedback_queue_line(const async::FeedbackRecord& record);

struct FeedbackEndpoint {
    std::string url;      // https; empty: nothing is sent
    std::string ca_file;  // trusted roots instead of the system's (tests)
    long timeout_seconds = 60;
    const std::atomic<bool>* cancel = nullptr;
};

// Posts one record; an error text when it was not delivered (no final answer, or 400-599).
std::expected<void, std::string> post_feedback(const FeedbackEndpoint& endpoint, const async::FeedbackRecord& record);

// The queue file. Appends and a flush exclude each other, so a record queued while a flush runs
// is never deleted unsent. Blocking calls: run them off the network thread.
class FeedbackQueue {
public:
    explicit FeedbackQueue(std::filesystem::path file) : file_(std::move(file)) {}

    // Posts the record; queues it when it was not delivered. Logs every failure.
    void submit(const FeedbackEndpoint& endpoint, const async::FeedbackRecord& record);
    // Appends one record; logs a failure.
    void append(const async::FeedbackRecord& record);
    // Sends every queued record in order; deletes the file when all went (or were unreadable).
    void flush(const FeedbackEndpoint& endpoint);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace nv::diag
