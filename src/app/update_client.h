#pragma once
// The update-client layer. It keeps the set-up calls of the update library the program was
// built around (feed address, signature key, the two shutdown callbacks, init), the
// interactive check and cleanup. Here it only reads the update feed, and only when an address
// is configured (NEMBRA_UPDATE_FEED; none by default): it says whether a newer version is
// listed. It never downloads or runs anything.
#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/worker.h"

namespace nv::app {

// The version this program reports (the Settings window's "Version ", the update check).
inline constexpr std::string_view kProgramVersion = "4.3.15";

struct UpdateCheckResult {
    enum class Kind { NotConfigured, UpToDate, UpdateAvailable, Failed };
    Kind kind = Kind::NotConfigured;
    std::string version;  // newest version the feed lists, when read
    std::string error;    // for Failed
};

// Newest version in an appcast (RSS items with sparkle:shortVersionString / sparkle:version,
// as enclosure attributes or child elements).
std::expected<std::string, core::Error> newest_appcast_version(std::string_view xml);

// Numeric dotted-version order: "4.3.15" < "4.3.16" < "4.10".
int compare_versions(std::string_view a, std::string_view b);

// The feed address from NEMBRA_UPDATE_FEED; empty when unset.
std::string update_feed_from_env(const std::function<const char*(const char*)>& getenv);

class UpdateClient {
public:
    using Fetch =
        std::function<std::expected<std::string, core::Error>(const std::string& url, const std::atomic<bool>& cancel)>;
    using ResultHandler = std::function<void(const UpdateCheckResult&)>;

    // `fetch` defaults to an HTTPS GET of at most 1 MiB.
    explicit UpdateClient(std::string current_version = std::string(kProgramVersion), Fetch fetch = {});
    ~UpdateClient();
    UpdateClient(const UpdateClient&) = delete;
    UpdateClient& operator=(const UpdateClient&) = delete;

    // Set-up, in this order, before init. Texts with a NUL byte are refused. The shutdown
    // callbacks are kept for an installer; this layer installs nothing, so never calls them.
    std::expected<void, core::Error> set_appcast_url(std::string_view url);  // "" = no feed
    std::expected<void, core::Error> set_eddsa_public_key(std::string_view base64);
    void set_can_shutdown_callback(std::function<int()> callback);
    void set_shutdown_request_callback(std::function<void()> callback);
    void init();

    // Where the outcome of a check goes (the settings window); it runs on the check's thread.
    void set_result_handler(ResultHandler handler);

    // Starts a check on its own thread and returns at once; each call starts one.
    void check_update_with_ui();

    // Cancels running checks and waits for them; idempotent.
    void cleanup();

private:
    void run_check();

    std::string current_version_;
    Fetch fetch_;
    std::mutex mutex_;
    std::string appcast_url_;
    std::string public_key_;
    std::function<int()> can_shutdown_;
    std::function<void()> shutdown_request_;
    ResultHandler result_handler_;
    bool initialised_ = false;
    std::atomic<bool> cancel_{false};
    std::vector<core::Worker> checks_;
};

// The two callbacks the program gives the update client.
// Always 1: the program may be shut down at any time.
int update_can_shutdown();
// Asks the UI event loop to quit by posting a task to it; does nothing before the loop exists.
void update_shutdown_request();

// Set by main once the UI event loop exists (and cleared with empty functions): how to post a
// task to the loop, and how the loop is asked to quit.
void set_ui_loop(std::function<void(std::function<void()>)> post, std::function<void()> quit);

// Posts a task to the UI event loop; false (and the task dropped) while there is no loop.
bool post_to_ui_loop(std::function<void()> task);

}  // namespace nv::app
