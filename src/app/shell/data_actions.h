#pragma once
// The Actions window's three clearings, on the UI thread: the track log emptied, the chat log
// deleted while no message is being written to it, the cache folder emptied.
#include <filesystem>
#include <memory>
#include <optional>

#include "web/chat_state.h"

namespace nv::shell {

struct DataActionPorts {
    std::optional<std::filesystem::path> track_log;
    std::optional<std::filesystem::path> chat_log;
    // The folder holding cache/.
    std::optional<std::filesystem::path> config_dir;
    // Held around the chat log's deletion, as the receive path appends under it.
    std::shared_ptr<web::SharedChatState> chat;
};

void clear_history(const DataActionPorts& ports);
void clear_chat_log(const DataActionPorts& ports);
void clear_cache(const DataActionPorts& ports);

}  // namespace nv::shell
