#include "platform/process.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace nv::platform {
namespace {

ResourceUsage usage_of(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw, usage.ru_minflt, usage.ru_maxrss};
}

}  // namespace

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::uint64_t thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

ResourceUsage process_resource_usage() { return usage_of(RUSAGE_SELF); }

ResourceUsage thread_resource_usage() { return usage_of(RUSAGE_THREAD); }

ResidentSize resident_size() {
    ResidentSize size;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) size.now_kib = std::stoll(line.substr(6));
        if (line.starts_with("VmHWM:")) size.peak_kib = std::stoll(line.substr(6));
    }
    return size;
}

void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::vector<std::string> copy_arguments(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) out.emplace_back(argv[i]);
    return out;
}

std::string restart_self(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return std::string("cannot start the program again: ") + std::strerror(errno);
}

}  // namespace nv::platform
