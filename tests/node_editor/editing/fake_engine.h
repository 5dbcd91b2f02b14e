#pragma once
// A script engine that keeps scripts in a map, answers at once, or never (a stuck engine).
#include <map>
#include <string>
#include <vector>

#include "node_editor/open_script.h"

namespace nv::node_editor::test {

class FakeEngine : public ScriptEnginePort {
public:
    std::map<std::uint32_t, std::string> scripts;
    std::map<std::uint32_t, std::string> errors;
    std::vector<std::pair<std::uint32_t, std::string>> set_calls;
    std::vector<std::string> requests;  // "get <cue>", "validate"
    bool stuck = false;
    bool validation_stuck = false;
    std::chrono::steady_clock::duration longest_wait{0};

    StoredScript request_for_cue(std::uint32_t cue, Deadline deadline) override {
        note_wait(deadline);
        requests.push_back("get " + std::to_string(cue));
        if (stuck) return {Stored::NoAnswer, {}};
        auto it = scripts.find(cue);
        if (it == scripts.end()) return {Stored::None, {}};
        return {Stored::Text, it->second};
    }
    std::optional<Validation> validate_script(const std::string& source, Deadline deadline) override {
        note_wait(deadline);
        requests.push_back("validate");
        if (stuck || validation_stuck) return std::nullopt;
        if (source.find("syntax error here") != std::string::npos)
            return Validation{false, "[string \"script\"]:1: syntax error near 'error'"};
        return Validation{true, "Script is valid"};
    }
    std::optional<std::string> script_last_error(std::uint32_t cue) override {
        auto it = errors.find(cue);
        if (it == errors.end()) return std::nullopt;
        return it->second;
    }
    void set_script(std::uint32_t cue, const std::string& source) override {
        set_calls.push_back({cue, source});
        scripts[cue] = source;
    }
    std::optional<std::string> check_duplicate_event_handlers(const std::string& source) override {
        std::size_t n = 0;
        for (std::size_t at = source.find("function onBeat("); at != std::string::npos;
             at = source.find("function onBeat(", at + 1))
            ++n;
        if (n < 2) return std::nullopt;
        return "onBeat is defined " + std::to_string(n) + " times; only the last definition runs";
    }

private:
    void note_wait(Deadline d) { longest_wait = std::max(longest_wait, d - std::chrono::steady_clock::now()); }
};

}  // namespace nv::node_editor::test
