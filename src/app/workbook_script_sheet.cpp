#include "app/workbook_script_sheet.h"

#include <optional>
#include <utility>

#include "project/workbook.h"

namespace nv::app {

namespace {

scripting::SheetError read_error(const project::IoError& error) {
    return {error.kind == project::IoError::Kind::NotFound, error.message};
}

}  // namespace

scripting::ScriptSheet workbook_script_sheet(std::filesystem::path project_file) {
    scripting::ScriptSheet sheet;
    sheet.read = [project_file]() -> std::expected<scripting::ScriptTexts, scripting::SheetError> {
        // Unlike the writers, a reader tells a missing workbook from an empty sheet.
        auto workbook = project::load_ods_workbook(project_file);
        if (!workbook) return std::unexpected(read_error(workbook.error()));
        return project::scripts_from_workbook(*workbook);
    };
    sheet.update =
        [project_file](
            const std::function<bool(scripting::ScriptTexts&)>& edit) -> std::expected<void, scripting::SheetError> {
        auto written = project::update_scripts_sheet(project_file, edit);
        // A missing workbook is started anew, so every failure here is a real one.
        if (!written) return std::unexpected(scripting::SheetError{false, written.error().message});
        return {};
    };
    return sheet;
}

scripting::ScriptSheet workbook_script_sheet(std::filesystem::path project_file,
                                             std::shared_ptr<project::LiveWorkbook> workbook) {
    auto sheet = workbook_script_sheet(std::move(project_file));
    sheet.update = [workbook = std::move(workbook)](const std::function<bool(scripting::ScriptTexts&)>& edit)
        -> std::expected<void, scripting::SheetError> {
        auto written = workbook->update_scripts(edit);
        if (!written) return std::unexpected(scripting::SheetError{false, written.error()});
        return {};
    };
    return sheet;
}

}  // namespace nv::app
