#pragma once
// The network thread's diagnostics: the public-site lookup, feedback submission and flush, and
// remote support. Nothing leaves the machine unless its address is configured.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "async/service_args.h"
#include "diag/remote_support.h"

namespace nv::diag {

struct DiagConfig {
    std::string trace_url;                // https base of the CDN trace page; empty: no lookup
    std::string feedback_url;             // https; empty: submissions are queued
    std::string support_url;              // https; empty: nothing is opened
    std::filesystem::path feedback_file;  // <config>/feedback.json; empty: nowhere to queue
    std::string ca_file;                  // trusted roots instead of the system's (tests)
    long trace_timeout_seconds = 10;
    long feedback_timeout_seconds = 60;
    std::chrono::steady_clock::duration lookup_pause = std::chrono::seconds(900);
    std::chrono::steady_clock::duration support_release = std::chrono::seconds(5);
    UrlOpener open_url;  // empty: the desktop's opener
};

// The built-in addresses (build settings, empty unless set), overridden by NEMBRA_SITE_TRACE_URL,
// NEMBRA_FEEDBACK_URL and NEMBRA_SUPPORT_URL. An address that is not https is refused (logged) and
// counts as not configured.
DiagConfig diag_config_from_env(const std::function<const char*(const char*)>& getenv,
                                const std::filesystem::path& config_dir);

// The trace page's address for a base address: "<base>/cdn-cgi/trace".
std::string trace_page_url(std::string base);

// The bodies of the network thread's four diagnostics entries.
struct DiagServices {
    async::Job lookup_public_site;
    std::function<boost::asio::awaitable<void>(async::FeedbackRecord)> submit_feedback;
    async::Job flush_saved_feedback;
    async::Job launch_screen_share;
};

DiagServices make_diag_services(DiagConfig config);

}  // namespace nv::diag
