// The line the program prints on start: the log folder and the YRP address, as a person reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/start_line.h"
#include "settings/settings.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;

struct StartLineCase {
    const char* name;
    fs::path folder;
    std::string ip;
    std::uint16_t port;
    std::string expected;
};

TEST(StartLine, NamesTheLogFolderAndTheYrpAddress) {
    const std::string here = fs::current_path().string();
    const StartLineCase cases[] = {
        {"defaults", "/home/dj/.config/NembraViewerPro/logs", "127.0.0.1", 3650,
         "NembraViewer3 4.3.15: log folder /home/dj/.config/NembraViewerPro/logs, listening for YRP on 127.0.0.1:3650"},
        {"a LAN address", "/cfg/logs", "192.168.1.20", 3651,
         "NembraViewer3 4.3.15: log folder /cfg/logs, listening for YRP on 192.168.1.20:3651"},
        {"every interface", "/cfg/logs", "", 3650,
         "NembraViewer3 4.3.15: log folder /cfg/logs, listening for YRP on 0.0.0.0:3650"},
        {"no configuration folder", "logs", "127.0.0.1", 3650,
         "NembraViewer3 4.3.15: log folder " + here + "/logs, listening for YRP on 127.0.0.1:3650"},
        {"a control character from the file", "/cfg/logs", "10.0.0.1\n", 3650,
         "NembraViewer3 4.3.15: log folder /cfg/logs, listening for YRP on 10.0.0.1\\n:3650"},
    };
    for (const auto& c : cases) {
        auto s = settings::initial_settings();
        s.ip = c.ip;
        s.port = c.port;
        EXPECT_EQ(start_line(c.folder, s), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace nv::app
