#pragma once
// Saving a copy of the LAN chat's log (<config>/chat_log.csv) where the user chooses: a byte
// copy, or the header line alone when there is no log yet.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "project/file_dialogs.h"

namespace nv::project {

// <config>/chat_log.csv, nothing without a configuration folder.
std::optional<std::filesystem::path> chat_log_path();

// "Time (UTC),From,Message\n"
std::string chat_log_header();

void export_chat_log(std::shared_ptr<FileDialogs> dialogs,
                     std::optional<std::filesystem::path> chat_log = chat_log_path(),
                     const core::Clock& clock = core::system_clock());

}  // namespace nv::project
