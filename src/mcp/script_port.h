#pragma once
// What the MCP tools need of the script engine. The program hands in an adapter of its engine;
// tests hand in fakes. Every wait ends at the deadline.
#include <chrono>
#include <cstdint>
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
    // Queues the source as the cue's script; false when it cannot be sent.
    virtual bool install(std::uint32_t cue_id, std::string source) = 0;
};

}  // namespace nv::mcp
