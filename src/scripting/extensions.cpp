#include "scripting/extensions.h"

#include "core/log.h"
#include "platform/files.h"
#include "scripting/lua_vm.h"
#include "settings/config_dir.h"

namespace nv::scripting {

void load_extensions_lua(LuaVm& vm, const ConfigDirSource& config_dir) {
    const auto dir = config_dir ? config_dir() : std::nullopt;
    if (!dir) {
        log::error(kScriptingLog, "Failed to resolve extensions path: config dir");
        return;
    }
    if (auto made = settings::ensure_config_dir_at(*dir); !made) {
        log::error(kScriptingLog, "Failed to resolve extensions path: {}", made.error());
        return;
    }
    auto text = platform::read_file(*dir / "scripts" / "extensions.lua", kMaxExtensionsBytes);
    if (!text) {
        if (text.error().missing) return;
        log::error(kScriptingLog, "Failed to read extensions.lua: {}", text.error().text);
        return;
    }
    if (auto loaded = vm.load_environment("user", *text, "extensions.lua"); !loaded)
        log::info(kScriptingLog, "Failed to load extensions.lua: {}", loaded.error());
}

}  // namespace nv::scripting
