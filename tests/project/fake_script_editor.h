#pragma once
// A Script Editor window that records what the script file actions did to it.
#include <cstdint>
#include <string>
#include <vector>

#include "project/script_files.h"

namespace nv::project::test {

struct FakeEditor : ScriptEditor {
    std::int64_t id = -1;
    std::string code = "old code";
    std::string message;
    std::vector<std::string> saved;  // what the save-script action received, with its cue id
    std::int64_t cue_id() const override { return id; }
    std::string example_text() const override { return "example"; }
    void set_script_text(const std::string& text) override { code = text; }
    void on_save_script(const std::string& text, std::int64_t cue, const std::string& example) override {
        saved.push_back(std::to_string(cue) + "|" + example + "|" + text);
    }
    void set_message_line(const std::string& text) override { message = text; }
};

}  // namespace nv::project::test
