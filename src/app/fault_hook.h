#pragma once
// The fault hook: every fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), every
// std::terminate and every report_fault appends a block to panic.log and writes it to stderr:
//
//   (empty line)
//   === panic @ <100-ns intervals since 1601-01-01 UTC> ===
//   <where and what>
//   backtrace:
//   <one frame a line>
//
// and leaves a copy in the crash-report folder for the report client to send. Fatal signals are
// then raised again with the action that was installed before (the default one: the process ends).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

namespace nv::app {

struct FaultHookConfig {
    std::filesystem::path panic_log;   // <logs>/panic.log
    std::filesystem::path report_dir;  // crash-report files; empty: none
};

// Installs the hook for the whole process. Calling it again only changes the paths.
void install_fault_hook(const FaultHookConfig& config);

// Records a fault that the program itself found; the caller decides whether to go on.
void report_fault(std::string_view text, std::source_location where = std::source_location::current());

// The fault block's time: a count of 100-ns intervals since 1601-01-01 UTC.
std::uint64_t file_time(std::chrono::system_clock::time_point time);

}  // namespace nv::app
