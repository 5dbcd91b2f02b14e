#include "app/mcp_start.h"

#include <future>

namespace nv::app {
namespace {

class EnginePort final : public mcp::ScriptPort {
public:
    explicit EnginePort(std::shared_ptr<scripting::ScriptEngine> engine) : engine_(std::move(engine)) {}

    std::optional<mcp::Validation> validate(std::string source, mcp::Deadline deadline) override {
        auto result = engine_->validate_script(std::move(source), deadline);
        if (!result) return std::nullopt;
        if (result->valid) return mcp::Validation{};
        return mcp::Validation{result->message};
    }
    std::optional<std::optional<std::string>> read(std::uint32_t cue_id, mcp::Deadline deadline) override {
        auto source = engine_->request_for_cue(cue_id, deadline);
        if (!source) return std::nullopt;
        return std::move(*source);
    }
    std::optional<std::string> last_error(std::uint32_t cue_id) override { return engine_->script_last_error(cue_id); }
    std::optional<std::expected<void, std::string>> install(std::uint32_t cue_id, std::string source,
                                                            mcp::Deadline deadline) override {
        const std::expected<void, std::string> stopped = std::unexpected(std::string("the script engine has stopped"));
        msg::script_command::SetScript command{cue_id, std::move(source), std::promise<std::optional<std::string>>()};
        auto outcome = command.saved->get_future();
        if (!engine_->commands().send(std::move(command))) return stopped;
        if (outcome.wait_until(deadline) != std::future_status::ready) return std::nullopt;
        try {
            if (auto error = outcome.get()) return std::unexpected(std::move(*error));
            return std::expected<void, std::string>();
        } catch (const std::future_error&) {
            return stopped;  // dropped unanswered: the command thread has ended
        }
    }

private:
    std::shared_ptr<scripting::ScriptEngine> engine_;
};

}  // namespace

std::shared_ptr<mcp::ScriptPort> mcp_script_port(std::shared_ptr<scripting::ScriptEngine> engine) {
    if (!engine) return nullptr;
    return std::make_shared<EnginePort>(std::move(engine));
}

std::shared_ptr<mcp::McpServer> start_mcp_server(std::shared_ptr<project::SharedCuelist> cuelist,
                                                 std::shared_ptr<project::SharedSetlist> setlist,
                                                 core::Sender<msg::DeckCommand> deck_commands,
                                                 std::shared_ptr<scripting::ScriptEngine> engine,
                                                 std::uint8_t mcp_mode,
                                                 std::function<void(const std::string&)> report_fault,
                                                 std::filesystem::path project_file) {
    mcp::McpServerOptions options;
    options.tools.project_file = std::move(project_file);
    options.tools.cuelist = std::move(cuelist);
    options.tools.setlist = std::move(setlist);
    options.tools.deck_commands = std::move(deck_commands);
    options.tools.scripts = mcp_script_port(std::move(engine));
    options.report_fault = std::move(report_fault);
    auto server = std::make_shared<mcp::McpServer>(std::move(options));
    server->set_mode(mcp::mode_from_setting(mcp_mode));
    return server;
}

}  // namespace nv::app
