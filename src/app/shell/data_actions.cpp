#include "app/shell/data_actions.h"

#include <mutex>

#include "project/track_log.h"
#include "settings/cache.h"
#include "web/chat_log.h"

namespace nv::shell {

void clear_history(const DataActionPorts& ports) { project::clear_track_log(ports.track_log); }

void clear_chat_log(const DataActionPorts& ports) {
    if (!ports.chat) return web::clear_chat_log(ports.chat_log);
    std::lock_guard lock(ports.chat->mutex);
    web::clear_chat_log(ports.chat_log);
}

void clear_cache(const DataActionPorts& ports) { (void)settings::clear_cache_in(ports.config_dir); }

}  // namespace nv::shell
