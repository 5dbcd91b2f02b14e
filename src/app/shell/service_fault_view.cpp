#include "app/shell/service_fault_view.h"

#include <QTimer>
#include <array>
#include <utility>

namespace nv::shell {
namespace {

using net::Service;

constexpr std::array<std::pair<Service, const char*>, net::kServiceCount> kKeys{{
    {Service::YrpListener, "yrp"},
    {Service::OscListener, "osc"},
    {Service::ArtnetListener, "artnet"},
    {Service::SacnListener, "sacn"},
    {Service::Tcnet, "tcnet"},
    {Service::WebServer, "web"},
    {Service::Mcp, "mcp"},
    {Service::OscOutput, "osc_out"},
}};

constexpr int kPollMs = 200;

}  // namespace

QVariantMap service_fault_map(const net::ServiceFaults& faults) {
    QVariantMap out;
    for (const auto& [service, key] : kKeys) {
        const std::string cause = faults.cause(service);
        if (!cause.empty()) out.insert(QString::fromLatin1(key), QString::fromStdString(cause));
    }
    return out;
}

void watch_service_faults(QQuickWindow* window, std::shared_ptr<const net::NetworkShared> shared) {
    if (!window || !shared) return;
    auto* timer = new QTimer(window);
    timer->setInterval(kPollMs);
    // The serial the window shows; a fresh window shows none yet.
    auto shown = std::make_shared<std::uint64_t>(~std::uint64_t{0});
    const auto refresh = [window, shared, shown] {
        const std::uint64_t serial = shared->faults.serial();
        if (serial == *shown) return;
        *shown = serial;
        window->setProperty("service_faults", service_fault_map(shared->faults));
    };
    QObject::connect(timer, &QTimer::timeout, window, refresh);
    QObject::connect(window, &QWindow::visibleChanged, timer, [timer, refresh](bool visible) {
        if (!visible) {
            timer->stop();
            return;
        }
        refresh();
        timer->start();
    });
    if (window->isVisible()) {
        refresh();
        timer->start();
    }
}

}  // namespace nv::shell
