#pragma once
// The engine's way to the "scripts" sheet of the project workbook, handed over at start so the
// engine needs no workbook code of its own.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>

namespace nv::scripting {

using ScriptTexts = std::map<std::uint32_t, std::string>;

struct SheetError {
    bool missing = false;  // there is no workbook yet
    std::string text;
};

struct ScriptSheet {
    // Every stored script by id.
    std::function<std::expected<ScriptTexts, SheetError>()> read;
    // Reads the sheet, applies `edit` and writes the sheet back, in one hold of the workbook's
    // lock so that no other writer's change in between is lost. `edit` returns false when it
    // changed nothing; then nothing is written. A missing workbook starts a new one.
    std::function<std::expected<void, SheetError>(const std::function<bool(ScriptTexts&)>& edit)> update;
};

}  // namespace nv::scripting
