#pragma once
// Dialogs that answer at once from a queue of paths (an empty queue cancels) and record what
// was asked.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/file_dialogs.h"

namespace nv::project::test {

class FakeDialogs : public FileDialogs {
public:
    struct Asked {
        std::string kind;  // "open" or "save"
        FileDialogRequest request;
    };
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<Asked> asked;
    std::vector<std::pair<std::string, std::string>> errors;  // title, text
    std::vector<std::filesystem::path> replace_asked;
    bool replace = false;  // the answer to every replace question

    void open_file(const FileDialogRequest& request, FileChosen done) override { answer("open", request, done); }
    void save_file(const FileDialogRequest& request, FileChosen done) override { answer("save", request, done); }
    void ask_replace(const std::filesystem::path& path, std::function<void(bool)> answer) override {
        replace_asked.push_back(path);
        answer(replace);
    }
    void show_error(const std::string& title, const std::string& text, std::function<void()> closed) override {
        errors.emplace_back(title, text);
        closed();
    }

private:
    void answer(std::string kind, const FileDialogRequest& request, const FileChosen& done) {
        asked.push_back({std::move(kind), request});
        std::optional<std::filesystem::path> path;
        if (!answers.empty()) {
            path = answers.front();
            answers.pop_front();
        }
        done(path);
    }
};

}  // namespace nv::project::test
