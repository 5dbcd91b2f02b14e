#pragma once
// LibreOffice headless as the reference reader and writer of workbooks: a conversion with a
// private profile, its output kept beside the profile for failure messages.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace nv::test {

inline std::filesystem::path find_soffice() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/opt/libreoffice/program"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / "soffice";
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// soffice --convert-to <filter> --outdir <out> <file>, with a private profile. What it says goes
// to soffice.txt beside the profile.
inline bool soffice_convert(const std::filesystem::path& soffice, const std::filesystem::path& profile,
                            const std::string& filter, const std::filesystem::path& out,
                            const std::filesystem::path& file) {
    const std::string env = "-env:UserInstallation=file://" + profile.string();
    std::vector<std::string> args = {soffice.string(), env,        "--headless", "--norestore", "--convert-to",
                                     filter,           "--outdir", out.string(), file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string said = (profile.parent_path() / "soffice.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace nv::test
