// GCC 12 misreads the coroutine frames' own operator delete (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "diag/diag_services.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>

#include "core/log.h"
#include "diag/feedback.h"
#include "diag/site_info.h"
#include "platform/url_opener.h"

#ifndef NV_SITE_TRACE_URL
#define NV_SITE_TRACE_URL ""
#endif
#ifndef NV_FEEDBACK_URL
#define NV_FEEDBACK_URL ""
#endif
#ifndef NV_SUPPORT_URL
#define NV_SUPPORT_URL ""
#endif

namespace nv::diag {

namespace {

using boost::asio::awaitable;

constexpr std::size_t kMaxTraceBytes = 64 * 1024;

// Everything the four entries share. The pool goes first when this goes, so no request outlives it.
struct DiagState {
    DiagConfig config;
    FeedbackQueue queue;
    RemoteSupport support;
    BlockingPool pool;  // declared last: destroyed first, joining the threads that use the rest

    explicit DiagState(DiagConfig c)
        : config(std::move(c)),
          queue(config.feedback_file),
          support(config.support_url, config.open_url, config.support_release) {}

    FeedbackEndpoint endpoint() const {
        return {config.feedback_url, config.ca_file, config.feedback_timeout_seconds, pool.cancel_flag()};
    }
};

awaitable<void> lookup_public_site(std::shared_ptr<DiagState> s) {
    if (s->config.trace_url.empty()) {
        log::debug(log::kSentryIgnore, "Public-site lookup: no trace address configured");
        co_return;
    }
    async::HttpsRequest request;
    request.url = trace_page_url(s->config.trace_url);
    request.timeout_seconds = s->config.trace_timeout_seconds;
    request.follow_redirects = true;
    request.max_body = kMaxTraceBytes;
    request.ca_file = s->config.ca_file;
    request.cancel = s->pool.cancel_flag();
    for (;;) {
        // Named, not a temporary of the co_await expression: g++ 12 destroys those twice.
        auto job = [request] { return async::https_request(request); };
        auto response = co_await s->pool.run(std::move(job));
        // Failures are silent: the next pass tries again.
        if (response) {
            if (auto site = parse_trace_page(decode_body(response->body, response->content_type)))
                take_site_result(*site);  // on this thread, so its crash-report scope carries the tags
        }
        // Made for each pause: nothing of the runtime is held while a request is in flight.
        boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, s->config.lookup_pause);
        auto [ec] = co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) co_return;
    }
}

awaitable<void> submit_feedback(std::shared_ptr<DiagState> s, async::FeedbackRecord record) {
    auto job = [queue = &s->queue, endpoint = s->endpoint(), record = std::move(record)] {
        queue->submit(endpoint, record);
    };
    co_await s->pool.run(std::move(job));
}

awaitable<void> flush_saved_feedback(std::shared_ptr<DiagState> s) {
    auto job = [queue = &s->queue, endpoint = s->endpoint()] { queue->flush(endpoint); };
    co_await s->pool.run(std::move(job));
}

awaitable<void> launch_screen_share(std::shared_ptr<DiagState> s) { co_await s->support.launch(s->pool); }

// Held by the network thread's service entries: when they go (the network thread is ending),
// requests in flight are aborted and the pool is joined while the runtime still exists.
struct Owner {
    std::shared_ptr<DiagState> state;
    explicit Owner(std::shared_ptr<DiagState> s) : state(std::move(s)) {}
    ~Owner() { state->pool.shutdown(); }
};

std::string https_only(const char* name, std::string value) {
    if (value.empty() || value.starts_with("https://")) return value;
    log::warn(log::kSentryIgnore, "Ignoring {}: only https addresses are allowed", name);
    return {};
}

}  // namespace

std::string trace_page_url(std::string base) {
    while (base.ends_with('/')) base.pop_back();
    return base + "/cdn-cgi/trace";
}

DiagConfig diag_config_from_env(const std::function<const char*(const char*)>& getenv,
                                const std::filesystem::path& config_dir) {
    auto pick = [&](const char* name, const char* built_in) {
        const char* v = getenv(name);
        return https_only(name, v && *v ? std::string(v) : std::string(built_in));
    };
    DiagConfig c;
    c.trace_url = pick("NEMBRA_SITE_TRACE_URL", NV_SITE_TRACE_URL);
    c.feedback_url = pick("NEMBRA_FEEDBACK_URL", NV_FEEDBACK_URL);
    c.support_url = pick("NEMBRA_SUPPORT_URL", NV_SUPPORT_URL);
    if (!config_dir.empty()) c.feedback_file = config_dir / "feedback.json";
    return c;
}

DiagServices make_diag_services(DiagConfig config) {
    if (!config.open_url) {
        // Goes with the opener: a browser still running then is left running.
        auto reaper = std::make_shared<platform::ChildReaper>();
        config.open_url = [reaper](const std::string& url) { return platform::open_url(url, *reaper); };
    }
    auto owner = std::make_shared<Owner>(std::make_shared<DiagState>(std::move(config)));
    DiagServices services;
    services.lookup_public_site = [owner] { return lookup_public_site(owner->state); };
    services.submit_feedback = [owner](async::FeedbackRecord record) {
        return submit_feedback(owner->state, std::move(record));
    };
    services.flush_saved_feedback = [owner] { return flush_saved_feedback(owner->state); };
    services.launch_screen_share = [owner] { return launch_screen_share(owner->state); };
    return services;
}

}  // namespace nv::diag
