#include "app/shell/windows/feedback_window.h"

#include "app/shell/feedback_actions.h"
#include "app/shell/signal_hook.h"

namespace nv::shell {

void wire_feedback_window(WindowSet& set, const WiringPorts& ports) {
    QQuickWindow* window = set.window(WindowId::Feedback);
    NetworkSend send;
    if (ports.network)
        send = [tx = *ports.network](msg::NetworkCommand c) mutable { (void)tx.send(std::move(c)); };
    on_signal(window, "submit_feedback", [send](const QVariantList& a) {
        submit_feedback(send, text(a.value(0)).toStdString(), text(a.value(1)).toStdString());
    });
    on_signal(window, "launch_support_client", [send](const QVariantList&) { launch_support_client(send); });
}

}  // namespace nv::shell
