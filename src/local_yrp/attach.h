#pragma once
// The "yrp-local" thread: finds a local sender's region, attaches, announces the "Local" source,
// reads until the region is retired or quiet, and looks again, for the life of the program.
#include <chrono>
#include <stop_token>
#include <string>

#include "core/worker.h"
#include "local_yrp/reader_loop.h"

namespace nv::local_yrp {

inline constexpr std::string_view kThreadLog = "NembraViewer3::local_yrp";

struct LocalYrpOptions {
    std::string region_name = "default";
    std::chrono::milliseconds retry_delay{2000};
    ReaderOptions reader;  // its stop token is replaced by the one passed to local_yrp_attach
};

// Runs until the event channel is closed or `stop` is requested.
void local_yrp_attach(EventSender events, const LocalYrpOptions& options, std::stop_token stop);

struct LocalYrpDeps {
    EventSender events;  // to the YRP processing thread
    LocalYrpOptions options;
};

// Owns the "yrp-local" thread; stopping (or destroying) it ends the thread within one reader
// pass and joins it, so shutdown never leaves it behind.
class LocalYrpRuntime {
public:
    // Starts the thread; when it cannot be created, logs "Local YRP: couldn't start the reader
    // thread: ..." and returns a runtime without it (the program carries on without the local road).
    static LocalYrpRuntime start(const LocalYrpDeps& deps);

    LocalYrpRuntime() = default;
    bool running() const { return worker_.joinable(); }
    void stop();

private:
    core::Worker worker_;
};

}  // namespace nv::local_yrp
