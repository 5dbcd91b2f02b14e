#include "app/shell/quit_signals.h"

#include "core/log.h"
#include "platform/signals.h"

namespace nv::shell {

std::unique_ptr<QSocketNotifier> watch_quit_signals(int read_fd, std::function<void()> quit) {
    if (read_fd < 0) return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(read_fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [read_fd, quit = std::move(quit)] {
        if (!platform::take_quit_signal(read_fd)) return;
        log::info(log::kApp, "Quit signal received");
        quit();
    });
    return notifier;
}

}  // namespace nv::shell
