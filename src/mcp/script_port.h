#pragma once
// What the MCP tools need of the script engine. The program hands in an adapter of its engine;
// tests hand in fakes. Every wait ends at the deadline.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace nv::mcp {

using Deadline = std::chrono::steady_clock::time_point;

// Compiles without installing: nothing when it compiles, else the compiler's message.
struct Validation {
    std::optional<std::string> error;
};

class ScriptPort {
public:
    virtual ~ScriptPort() = default;
    // Nothing when the engine did not answer in time.
    virtual std::optional<Validation> validate(std::string source, Deadline deadline) = 0;
    // The stored source of the cue (nothing inside when it has none); nothing when no answer came.
    virtual std::optional<std::optional<std::string>> read(std::uint32_t cue_id, Deadline deadline) = 0;
    virtual std::optional<std::string> last_error(std::uint32_t cue_id) = 0;
    // Stores the source as the cue's script and waits for the store's outcome: nothing when no
    // answer came in time, else success or why it was not stored.
    virtual std::optional<std::expected<void, std::string>> install(std::uint32_t cue_id, std::string source,
                                                                    Deadline deadline) = 0;
};

}  // namespace nv::mcp
