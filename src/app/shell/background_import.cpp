#include "app/shell/background_import.h"

#include "app/update_client.h"

namespace nv::shell {

BackgroundImport::BackgroundImport(Post post) : post_(std::move(post)) {
    if (!post_) post_ = [](std::function<void()> task) { return app::post_to_ui_loop(std::move(task)); };
}

std::shared_ptr<BackgroundImport> BackgroundImport::inline_runner() {
    return std::shared_ptr<BackgroundImport>(new BackgroundImport(Inline{}));
}

bool BackgroundImport::start(Read read) {
    if (busy_->exchange(true)) return false;
    if (inline_) {
        if (auto apply = read()) apply();
        busy_->store(false);
        return true;
    }
    // The last thread has posted its result already; this only reaps it.
    worker_.join();
    worker_ = core::Worker("import", [read = std::move(read), post = post_, busy = busy_](std::stop_token) mutable {
        auto apply = read();
        read = nullptr;
        const bool posted = post([apply = std::move(apply), busy] {
            busy->store(false);
            if (apply) apply();
        });
        if (!posted) busy->store(false);
    });
    return true;
}

void show_import_running(project::FileDialogs& dialogs) {
    dialogs.show_error("Import running", "Another import is still being read; import again when it has finished.",
                       [] {});
}

}  // namespace nv::shell
