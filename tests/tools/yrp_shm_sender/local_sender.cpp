// A local YRP sender for program checks: publishes the region a sender on this machine would
// ("default", layout 3) and plays one track on its first player for a while.
//   local_sender <title> <seconds>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "local_yrp/fixture.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: local_sender <title> <seconds>\n");
        return 2;
    }
    const std::string title = argv[1];
    const double seconds = std::stod(argv[2]);
    using nv::local_yrp::test::metadata_record;
    using nv::local_yrp::test::time_record;
    try {
        nv::testtools::YrpShmSender sender("default", {});
        sender.write(sender.metadata(0), metadata_record(title));
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (played >= seconds) break;
            sender.write(sender.deck(0), time_record(played));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "local_sender: %s\n", e.what());
        return 1;
    }
    return 0;
}
