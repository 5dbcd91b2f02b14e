#include "scripting/extensions.h"

#include "core/log.h"
#include "platform/files.h"
#include "scripting/lua_vm.h"
#include "scripting/script_print.h"
#include "settings/config_dir.h"

namespace nv::scripting {

void load_extensions_lua(LuaVm& vm, const ConfigDirSource& config_dir) {
    const auto dir = config_dir ? config_dir() : std::nullopt;
    if (!dir) {
        log::error(kScriptingLog, "Failed to resolve extensions path: config dir");
        return;
    }
    if (auto made = settings::ensure_config_subdir_at(*dir, "scripts"); !made) {
        log::error(kScriptingLog, "Failed to resolve extensions path: {}", made.error());
        return;
    }
    auto text = platform::read_file(*dir / "scripts" / "extensions.lua", kMaxExtensionsBytes);
    if (!text) {
        if (text.error().missing) return;
        log::error(kScriptingLog, "Failed to read extensions.lua: {}", text.error().text);
        return;
    }
    // The file is read as UTF-8 text; other bytes are a read error, not a script.
    if (!is_valid_utf8(*text)) {
        log::error(kScriptingLog, "Failed to read extensions.lua: the file is not valid UTF-8 text");
        return;
    }
    if (auto loaded = vm.load_environment("user", *text, "extensions.lua"); !loaded)
        log::info(kScriptingLog, "Failed to load extensions.lua: {}", loaded.error());
}

}  // namespace nv::scripting
